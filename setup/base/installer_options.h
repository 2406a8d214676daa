// The options of the installer's argument line (krv-msiexec). One table
// serves the installer's parser, the usage it prints and the setup's own
// command line, which hands such options on and must tell them from a value
// that begins with "/" (a path such as /srv).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace krv::setup {

enum class InstallerOption {
    Install,
    Reinstall,
    Patch,
    Uninstall,
    Instance,
    UiLevel,
    NoRestart,
    PromptRestart,
    ForceRestart,
    Log,
};

struct InstallerOptionRow {
    InstallerOption option;
    std::string_view name;  // after "/" or "-", in lower case
    std::string_view marks; // what may follow the name in the same word, as the usage writes it
    std::string_view value; // the value it takes, as the usage names it; empty: none
    std::string_view help;
};

std::span<const InstallerOptionRow> InstallerOptionTable();

// The row an argument names: "/" or "-", a name of the table in any case
// and only the marks that name allows ("/qb-", "/fvomus", "/l*v"); null for
// any other argument. `marks` receives what follows the name, in lower case.
const InstallerOptionRow *FindInstallerOption(std::string_view argument,
                                              std::string *marks = nullptr);

// The usage's lines of the options, one row a line.
std::string InstallerOptionsUsage();

} // namespace krv::setup
