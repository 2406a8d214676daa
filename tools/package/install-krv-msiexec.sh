#!/bin/sh
# The setup file of the package's installer prerequisite: puts the
# krv-msiexec extracted beside this script at the path given, which the
# setup's settings name as [SystemFolder]krv-msiexec.
#
# The program is written under a name of its own in the target's folder and
# then renamed over the target: two setups placing it at once each end with
# the whole program in place, and a run that starts the old one meanwhile
# starts a whole file.
set -eu
if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $0 TARGET" >&2
    exit 2
fi
# The folders made on the way hold a program root starts: whatever the
# caller's umask, nobody else may write into them.
umask 022
folder=$(dirname "$1")
mkdir -p "$folder"
temporary=$(mktemp "$folder/.krv-msiexec.XXXXXX")
trap 'rm -f "$temporary"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
cp "$(dirname "$0")/krv-msiexec" "$temporary"
chmod 0755 "$temporary"
mv -f "$temporary" "$1"
trap - EXIT TERM INT HUP
