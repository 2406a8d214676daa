/*
 * Reads the setup's own leading switches from a command line and keeps the rest as pass-through
 * text, then rebuilds a command line from them. It also removes reserved installer properties,
 * takes a one-time command line stored in the registry (/cmdloc), quotes arguments the Windows way
 * and masks passwords in log text. ParseCommandLine fills CommandLineOptions with switches in the
 * order given. FindSwitch, SetSwitchValue and RemoveSwitch edit that list, and BuildCommandLine
 * writes it back through the switch table. Names are looked up case-insensitively; ids resolve to
 * the first row that has them.
 */
#include "command_line.h"

#include "command_line_text.h"
#include "installer_options.h"
#include "system.h"

#include <setup_registry.h>

#include <algorithm>
#include <utility>

namespace krv::setup {

namespace {

using K = SwitchKind;
// Several rows share an id (/? and /help, /username and /proxyusername, /password and
// /proxypassword). LookupSwitchId returns the first of them, so a rebuilt line always writes /?,
// /username or /password.
constexpr std::array<CommandLineSwitch, kSwitchCount> kSwitchTable = {{
    {"/?", K::None, switch_id::kHelp, false, true},
    {"/help", K::None, switch_id::kHelp, false, true},
    {"/extract", K::Text, switch_id::kExtract, true, true},
    {"/originalPath", K::Text, switch_id::kOriginalPath, false, false},
    {"/extractlzma", K::None, switch_id::kExtractLzma, false, false},
    {"/deletelzma", K::None, switch_id::kDeleteLzma, false, true},
    {"/exenoui", K::None, switch_id::kExeNoUi, false, false},
    {"/exebasicui", K::None, switch_id::kExeBasicUi, false, false},
    {"/exefullui", K::None, switch_id::kExeFullUi, false, false},
    {"/exelang", K::Number, switch_id::kExeLang, false, false},
    {"/listlangs", K::None, switch_id::kListLangs, false, true},
    {"/exelog", K::Text, switch_id::kExeLog, true, false},
    {"/groupsextract", K::Text, switch_id::kGroupsExtract, false, false},
    {"/callbackid", K::Number, switch_id::kCallbackId, false, false},
    {"/out", K::Text, switch_id::kOut, false, false},
    {"/username", K::Text, switch_id::kUserName, false, false},
    {"/password", K::Text, switch_id::kPassword, false, false},
    {"/proxyusername", K::Text, switch_id::kUserName, false, false},
    {"/proxypassword", K::Text, switch_id::kPassword, false, false},
    {"/exenoupdates", K::None, switch_id::kExeNoUpdates, false, false},
    {"/aespassword", K::Text, switch_id::kAesPassword, false, false},
    {"/prereqs", K::Text, switch_id::kPrereqs, false, false},
    {"/noprereqs", K::None, switch_id::kNoPrereqs, false, false},
}};

// Only a space separates items here; a tab stays inside the item.
bool IsBlank(char c) {
    return c == ' ';
}

// End of a NAME=value item or of a plain token that starts at `pos`: the
// first blank outside double quotes ("" inside quotes is one quote).
// npos when the item runs to the end of the text.
std::size_t ItemEnd(const std::string &text, std::size_t pos) {
    // Example: in `A="x y" B=1`, from 2 the quote opens at 2, the blank at 4 is skipped, the quote
    // at 6 closes, and 7 is returned. A doubled quote inside quotes is stepped over without
    // closing.
    bool quoted = false;
    for (std::size_t i = pos; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                ++i;
                continue;
            }
            quoted = !quoted;
        } else if (IsBlank(c) && !quoted) {
            return i;
        }
    }
    return std::string::npos;
}

std::size_t SkipBlanks(const std::string &text, std::size_t pos) {
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    return pos;
}

// An optional value that names a switch of ours ("/exelang:1049" too) or an
// option of the installer (/qn, /l*v) is the next switch, not the value. Any
// other stays the value: Linux absolute paths begin with "/" too, and one of
// one part (/srv, /m12.log) is as much a path as /tmp/setup.log.
bool LooksLikeSwitch(std::string_view token) {
    // find(':') gives npos when there is no colon, so substr takes the whole token;
    // "/exelang:1049" is looked up as "/exelang".
    if (token.empty() || token.front() != '/')
        return false;
    return LookupSwitchName(token.substr(0, token.find(':'))) || FindInstallerOption(token);
}

// An installer property name: a letter or "_", then letters, digits, "_"
// and ".".
bool IsPropertyName(std::string_view name) {
    // '_' counts as a letter, so it may start a name.
    const auto isLetter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    if (name.empty() || !isLetter(name.front()))
        return false;
    return std::all_of(name.begin(), name.end(), [&isLetter](char c) {
        return isLetter(c) || (c >= '0' && c <= '9') || c == '.';
    });
}

bool IsReservedProperty(std::string_view name) {
    return std::find(kReservedProperties.begin(), kReservedProperties.end(), name) !=
           kReservedProperties.end();
}

} // namespace

const std::array<CommandLineSwitch, kSwitchCount> &CommandLineSwitchTable() {
    return kSwitchTable;
}

// Parsing stops at the first token that names no switch. passStart marks the end of the last
// switch taken, so everything from there on, that token included, is the pass-through text.
CommandLineOptions ParseCommandLine(std::string_view text) {
    CommandLineOptions options;
    std::size_t passStart = 0;
    std::size_t cursor = 0;
    std::string token;
    for (;;) {
        // The name token also ends at ':', so "/exelang:1049" yields the name "/exelang" and then
        // "1049" as the value.
        if (!NextQuotedToken(text, cursor, token, ":"))
            break;
        const CommandLineSwitch *row = LookupSwitchName(token);
        if (!row)
            break;
        std::string value;
        if (row->kind != SwitchKind::None) {
            // Restoring the cursor lets the next pass read that token as a switch name.
            const std::size_t beforeValue = cursor;
            if (!NextQuotedToken(text, cursor, value)) {
                if (!row->valueOptional)
                    break; // the switch name stays at the head of the pass-through text
                value.clear();
            } else if (row->valueOptional && LooksLikeSwitch(value)) {
                value.clear();
                cursor = beforeValue; // the token is the next switch
            }
        }
        // A switch given twice is kept twice; FindSwitch then sees only the first.
        options.switches.push_back({row->id, std::move(value)});
        passStart = cursor;
        if (row->stopAfter)
            break;
    }
    // When no switch was taken, passStart is 0 and the whole text, trimmed, passes through.
    options.passThrough = std::string(
        TrimBlanks(passStart < text.size() ? text.substr(passStart) : std::string_view{}));
    return options;
}

const SwitchValue *FindSwitch(const CommandLineOptions &options, int id) {
    for (const auto &pair : options.switches)
        if (pair.id == id)
            return &pair;
    return nullptr;
}

// Only the first entry with the id is replaced; with none, the switch is appended at the end.
void SetSwitchValue(CommandLineOptions &options, int id, std::string value) {
    for (auto &pair : options.switches) {
        if (pair.id == id) {
            pair.value = std::move(value);
            return;
        }
    }
    options.switches.push_back({id, std::move(value)});
}

// Only the first entry with the id is erased; a second one given on the line stays.
void RemoveSwitch(CommandLineOptions &options, int id) {
    auto it = std::find_if(options.switches.begin(), options.switches.end(),
                           [id](const SwitchValue &pair) { return pair.id == id; });
    if (it != options.switches.end())
        options.switches.erase(it);
}

// The pointer is into the static table, so it stays valid for the program's life.
const CommandLineSwitch *LookupSwitchName(std::string_view token) {
    for (const auto &row : kSwitchTable)
        if (EqualsIgnoreCase(token, row.name))
            return &row;
    return nullptr;
}

const CommandLineSwitch *LookupSwitchId(int id) {
    for (const auto &row : kSwitchTable)
        if (row.id == id)
            return &row;
    return nullptr;
}

// Example: `a"b` of a number kind gives `"a""b"`, and `/tmp/x` of text kind gives `"/tmp/x"`. An
// empty value gives nothing at all, even for text.
std::string QuoteSwitchValue(std::string_view value, bool textKind) {
    if (value.empty())
        return {};
    std::string quoted;
    bool doubled = false;
    for (char c : value) {
        quoted.push_back(c);
        if (c == '"') {
            quoted.push_back('"');
            doubled = true;
        }
    }
    if (doubled || textKind)
        return '"' + quoted + '"';
    return quoted;
}

// Every switch is followed by its value and a space, so a switch without a value leaves two
// spaces. An entry whose id has no row is dropped.
std::string BuildCommandLine(const CommandLineOptions &options, bool stripReserved) {
    std::string line;
    for (const auto &pair : options.switches) {
        const CommandLineSwitch *row = LookupSwitchId(pair.id);
        if (!row)
            continue;
        line += row->name;
        line += ' ';
        line += QuoteSwitchValue(pair.value, row->kind == SwitchKind::Text);
        line += ' ';
    }
    std::string passThrough = options.passThrough;
    if (stripReserved)
        StripReservedProperties(passThrough);
    line += passThrough;
    return line;
}

// Example: with R reserved, `A=1 R="x y" B=2` gives `A=1 B=2`. A is skipped to its item end at 3
// and p moves to 4. R's item ends at 11, after its closing quote, and [4,12) is erased together
// with the blank.
void StripReservedProperties(std::string &text) {
    std::size_t p = 0;
    for (;;) {
        const std::size_t equals = text.find('=', p);
        if (equals == std::string::npos)
            return;
        const std::string_view name(text.data() + p, equals - p);
        if (IsReservedProperty(name)) {
            const std::size_t end = ItemEnd(text, equals + 1);
            if (end == std::string::npos) {
                text.erase(p); // the pair was the last item
                return;
            }
            text.erase(p, SkipBlanks(text, end) - p);
        } else {
            const std::size_t end = ItemEnd(text, p);
            if (end == std::string::npos)
                return;
            p = SkipBlanks(text, end);
        }
    }
}

// The switch name is compared case-sensitively, and the line must hold exactly two tokens.
// Example: "HKCU\Software\Vendor\Cmd" gives the hive HKCU, the key path "Software\Vendor" and the
// value "Cmd". "HKLM\Cmd" reads from the hive itself.
bool ReadCommandLineFromRegistry(std::string_view commandLine, std::string &out) {
    const std::vector<std::string> tokens = SplitQuotedTokens(commandLine);
    if (tokens.size() != 2 || tokens[0] != "/cmdloc")
        return false;
    const std::string &reference = tokens[1];
    const std::size_t lastSlash = reference.rfind('\\');
    if (lastSlash == std::string::npos)
        return false;
    const std::string valueName = reference.substr(lastSlash + 1);
    const std::string keyText = reference.substr(0, lastSlash);
    const std::size_t firstSlash = keyText.find('\\');
    const std::string root = keyText.substr(0, firstSlash);
    const std::string keyPath =
        firstSlash == std::string::npos ? std::string() : keyText.substr(firstSlash + 1);
    using platform::RegistryHive;
    // Any root other than the four named below, including a lower-case one, reads from Users.
    RegistryHive hive = RegistryHive::Users;
    if (root == "HKLM")
        hive = RegistryHive::LocalMachine;
    else if (root == "HKCU")
        hive = RegistryHive::CurrentUser;
    else if (root == "HKCR")
        hive = RegistryHive::ClassesRoot;
    else if (root == "HKCC")
        hive = RegistryHive::CurrentConfig;
    const auto key = platform::RegistryOpenKey(hive, keyPath);
    if (!key)
        return false;
    // True once the key opens, even when the value is missing; out is then empty.
    out.clear();
    QueryRegistryValueText(*key, valueName, out); // a missing value leaves it empty
    // The stored command line is used once. The key goes too when nothing is
    // left in it (never the hive itself).
    platform::RegistryDeleteValue(*key, valueName);
    // The key is removed only when it holds no value and no subkey, so a key that still holds
    // other data stays.
    if (!keyPath.empty() && platform::RegistryListValues(*key).empty() &&
        platform::RegistryListSubkeys(*key).empty())
        platform::RegistryDeleteKey(hive, keyPath);
    return true;
}

// Backslashes are doubled only before a quote or the closing quote, and a quote is written as "".
// Example: `say "hi"` gives `"say ""hi"""`, `a b\` gives `"a b\\"`, and `a\b` stays unquoted.
std::string QuoteWindowsArgument(std::string_view argument) {
    const bool needsQuotes =
        argument.empty() || argument.find_first_of(" \t\"") != std::string_view::npos;
    if (!needsQuotes)
        return std::string(argument);
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2, '\\');
            quoted += "\"\"";
        } else {
            quoted.append(backslashes, '\\');
            quoted.push_back(c);
        }
        backslashes = 0;
    }
    quoted.append(backslashes * 2, '\\'); // they precede the closing quote
    quoted.push_back('"');
    return quoted;
}

// Examples: {"/exelog", "A=b c"} gives `/exelog "A=b c"`, because the flag quotes a switch's value
// whole. {"FOO=a b"} gives `FOO="a b"`, and {"/exelog:/tmp/my log"} gives `/exelog:"/tmp/my log"`.
std::string JoinWindowsCommandLine(const std::vector<std::string> &arguments) {
    std::string line;
    bool isSwitchValue = false; // the argument follows a switch that takes a value
    for (const auto &argument : arguments) {
        if (!line.empty())
            line.push_back(' ');
        const std::string_view view(argument);
        // std::exchange clears the flag at once, so it covers only the argument right after the
        // switch.
        const bool afterValueSwitch = std::exchange(isSwitchValue, false);
        if (const CommandLineSwitch *row = LookupSwitchName(view))
            isSwitchValue = row->kind != SwitchKind::None;
        // "/switch:value" keeps its name outside the quotes, so the value is
        // read whole ("/exelog:"/tmp/my log"" means the same argument).
        const std::size_t colon = view.find(':');
        if (colon != std::string_view::npos && LookupSwitchName(view.substr(0, colon))) {
            line += view.substr(0, colon + 1);
            line += QuoteWindowsArgument(view.substr(colon + 1));
            continue;
        }
        // An installer property is written NAME="value", the form the
        // installer expects and the one StripReservedProperties and the
        // instance switches look for at the start of a token; quoting the
        // whole argument would hide a reserved NAME from them.
        // A switch value (a password may hold "=") is quoted whole.
        const std::size_t equals = view.find('=');
        if (!afterValueSwitch && equals != std::string_view::npos &&
            IsPropertyName(view.substr(0, equals))) {
            line += view.substr(0, equals + 1);
            line += QuoteWindowsArgument(view.substr(equals + 1));
            continue;
        }
        line += QuoteWindowsArgument(argument);
    }
    return line;
}

// Only the value is replaced by kPasswordMask: the name, the colon, the blanks and the opening
// quotes are kept, and the closing quotes are copied on the next pass. Example: `/password:"a b"
// /qn` gives `/password:"` then the mask then `" /qn`.
std::string MaskPasswordsInText(std::string_view text) {
    static constexpr std::array<std::string_view, 3> kSecretSwitches = {
        "/password", "/proxypassword", "/aespassword"};
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t nameLength = 0;
        // The name must start the text or follow a blank, quote, ':' or '=', so "/x/password" is
        // not taken as a switch.
        if (text[i] == '/' && (i == 0 || isSpace(text[i - 1]) || text[i - 1] == '"' ||
                               text[i - 1] == ':' || text[i - 1] == '=')) {
            for (std::string_view name : kSecretSwitches) {
                if (text.size() - i >= name.size() &&
                    EqualsIgnoreCase(text.substr(i, name.size()), name)) {
                    const std::size_t after = i + name.size();
                    // The name must end there, so "/passwords" stays text.
                    if (after == text.size() || text[after] == ':' || isSpace(text[after]) ||
                        text[after] == '"') {
                        nameLength = name.size();
                        break;
                    }
                }
            }
        }
        if (nameLength == 0) {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t pos = i + nameLength;
        if (pos < text.size() && text[pos] == ':')
            ++pos;
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
        out.append(text.substr(i, pos - i));
        std::size_t valueStart = pos;
        std::size_t valueEnd = pos;
        if (pos < text.size() && text[pos] == '"') {
            std::size_t run = 0;
            while (pos + run < text.size() && text[pos + run] == '"')
                ++run;
            // `""` followed by a blank or the end is an empty value: nothing is masked and both
            // quotes are copied.
            const bool emptyValue =
                run == 2 && (pos + run == text.size() || isSpace(text[pos + run]));
            // One quote opens a plain quoted value; two open a value nested in
            // a quoted property, where every quote is doubled.
            const std::size_t open = emptyValue ? run : (run % 2 == 1 ? 1 : 2);
            valueStart = pos + open;
            valueEnd = text.size();
            for (std::size_t k = valueStart; !emptyValue && k < text.size();) {
                if (text[k] != '"') {
                    ++k;
                    continue;
                }
                std::size_t length = 0;
                while (k + length < text.size() && text[k + length] == '"')
                    ++length;
                // In the nested form (open 2), a run of 4 quotes is one escaped quote and a run of
                // 2 closes the value. With no closing run, the rest of the text is masked.
                if (length % (2 * open) == open) {
                    valueEnd = k + (length - open);
                    break;
                }
                k += length;
            }
            if (emptyValue)
                valueEnd = valueStart;
            out.append(text.substr(pos, valueStart - pos));
        } else {
            // An unquoted value ends at a blank or a quote.
            while (valueEnd < text.size() && !isSpace(text[valueEnd]) && text[valueEnd] != '"')
                ++valueEnd;
        }
        if (valueEnd > valueStart)
            out += kPasswordMask;
        i = valueEnd;
    }
    return out;
}

} // namespace krv::setup
