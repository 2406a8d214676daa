#!/usr/bin/env bash
# Installs the dependencies, builds what it runs (the driver, the console and
# the printer emulator) and the packaging programs (the setup program,
# krv-msiexec and krv-package-builder; ./scripts/test.sh builds the rest) and
# runs the service console, handing it this script's arguments. With no
# printer named (KRV_COM1 unset) the console talks to the printer emulator on
# a pseudo-terminal.
#   KRV_SKIP_INSTALL=1  do not run the package installer
#   KRV_JOBS=N          build with N jobs (default: one per processor)
set -euo pipefail

usage() {
    cat <<'TEXT'
usage: ./scripts/main.sh [console arguments...]     e.g.  ./scripts/main.sh -free
Installs the dependencies, builds the driver, the console, the printer
emulator and the packaging programs in ./build, and runs the service console
with the arguments given (on the printer emulator when KRV_COM1 is unset).
  KRV_SKIP_INSTALL=1  do not run the package installer
  KRV_JOBS=N          build with N jobs (default: one per processor)
  KRV_COM1=PORT       a real printer instead of the emulator
TEXT
}
for argument in "$@"; do
    case $argument in
    -h | --help)
        usage
        exit 0
        ;;
    esac
done

cd "$(dirname "$0")/.."
. ./scripts/jobs.sh
if [ "${KRV_SKIP_INSTALL:-0}" != 1 ]; then ./scripts/install-deps.sh; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRV_BUILD_CONSOLE=ON -DKRV_SANITIZE=OFF
cmake --build build -j"$jobs" --target KRV_T100DRV Telmar23 krv-emulator \
    TelmarSetup2.3 krv-msiexec krv-package-builder
exec ./scripts/run-console.sh "$@"
