/*
 * Keeps one table of the installer's options and serves three uses from it: the table itself, the
 * lookup of an argument, and the usage text. FindInstallerOption lowers the argument's ASCII
 * letters, then checks every row's exact name before trying any row with marks as a prefix.
 * MarksFit decides which marks that row allows. InstallerOptionsUsage writes each row as name,
 * marks and value, with its help from a fixed column.
 */
#include "installer_options.h"

#include <array>

namespace krv::setup {

namespace {

using O = InstallerOption;
// Whole names come before the families of one letter and its marks: a name
// such as /forcerestart is not the /f family.
constexpr std::array<InstallerOptionRow, 14> kOptions = {{
    {O::Install, "i", "", "PACKAGE", "install (again: maintenance)"},
    {O::Install, "package", "", "PACKAGE", "the same as /i"},
    {O::Reinstall, "f", "[modes]", "PACKAGE",
     "reinstall or minor upgrade of the installed product\n(modes: letters of pomusvaecd)"},
    {O::Patch, "p", "", "PACKAGE", "apply a package over the installed product"},
    {O::Patch, "update", "", "PACKAGE", "the same as /p"},
    {O::Uninstall, "x", "", "PACKAGE|CODE", "remove"},
    {O::Uninstall, "uninstall", "", "PACKAGE|CODE", "the same as /x"},
    {O::Instance, "n", "", "CODE", "the installed instance to act on"},
    {O::UiLevel, "q", "[n|b|r|f][+|-|!]", "",
     "user-interface level (at a display, none given: a progress\nwindow and a box with "
     "the result; /qn: nothing)"},
    {O::UiLevel, "passive", "", "", "the same as /qb!-"},
    {O::NoRestart, "norestart", "", "", "no restart (the installer never restarts)"},
    {O::PromptRestart, "promptrestart", "", "", "the same as /norestart"},
    {O::ForceRestart, "forcerestart", "", "", "end with 3010: a restart is required"},
    {O::Log, "l", "[iwearucmopvx+!*]", "FILE", "also write the steps into FILE"},
}};

// The letters each family may take after its name, as MarksFit checks them; they are the same
// letters the table's usage shows in brackets.
constexpr std::string_view kReinstallModes = "pomusvaecd";
constexpr std::string_view kUiLevelLetters = "nbrf";
constexpr std::string_view kUiLevelMarks = "+-!";
constexpr std::string_view kLogFlags = "iwearucmopvx+!*";

bool OnlyOf(std::string_view text, std::string_view allowed) {
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

// Whether `marks` may follow the row's name in one word.
bool MarksFit(const InstallerOptionRow &row, std::string_view marks) {
    if (marks.empty())
        return true;
    switch (row.option) {
    case O::Reinstall:
        return OnlyOf(marks, kReinstallModes);
    case O::UiLevel:
        // At most one level letter comes first and the rest must be marks: "b-" passes, "bn" does
        // not, since n is no mark.
        if (kUiLevelLetters.find(marks.front()) != std::string_view::npos)
            marks.remove_prefix(1);
        return OnlyOf(marks, kUiLevelMarks);
    case O::Log:
        return OnlyOf(marks, kLogFlags);
    default:
        return false;
    }
}

} // namespace

std::span<const InstallerOptionRow> InstallerOptionTable() {
    return kOptions;
}

const InstallerOptionRow *FindInstallerOption(std::string_view argument, std::string *marks) {
    // A lone "/" or "-", or a word without either sign, names no option.
    if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-'))
        return nullptr;
    std::string word;
    for (const char c : argument.substr(1))
        word += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const InstallerOptionRow *found = nullptr;
    // Each name appears once in the table, so at most one row matches exactly here.
    for (const InstallerOptionRow &row : kOptions)
        if (word == row.name)
            found = &row;
    // Only rows with marks are tried as a prefix, and the first that fits is kept: "/fvomus" gives
    // the /f row with marks "vomus", and "/l*v" gives the /l row with "*v".
    for (const InstallerOptionRow &row : kOptions)
        if (!found && !row.marks.empty() && word.starts_with(row.name) &&
            MarksFit(row, std::string_view(word).substr(row.name.size())))
            found = &row;
    if (found && marks)
        *marks = word.substr(found->name.size());
    return found;
}

std::string InstallerOptionsUsage() {
    constexpr std::size_t kHelpColumn = 22;
    std::string text;
    for (const InstallerOptionRow &row : kOptions) {
        std::string line = "  /" + std::string(row.name) + std::string(row.marks);
        if (!row.value.empty())
            line += " " + std::string(row.value);
        // A long name puts its help on a line of its own.
        if (line.size() >= kHelpColumn)
            line += "\n";
        // "  /i PACKAGE" is 12 characters and is padded to 22, while "  /l[iwearucmopvx+!*] FILE"
        // is 26, already ends in a newline, and gets 22 spaces so its help starts under the
        // column.
        line.resize(line.size() >= kHelpColumn ? line.size() + kHelpColumn : kHelpColumn, ' ');
        // Each newline inside a help text is followed by 22 spaces, so every continuation line
        // lines up under the help column.
        for (const char c : row.help)
            line += c == '\n' ? "\n" + std::string(kHelpColumn, ' ') : std::string(1, c);
        text += line + "\n";
    }
    return text;
}

} // namespace krv::setup
