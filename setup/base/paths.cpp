/*
 * Reads and rebuilds path texts that may use either separator, maps the folder names, shell folder
 * numbers and known-folder ids of package settings to Linux folders, chooses a temporary folder
 * that other users cannot change, and expands [folder], %variable% and !registry! references in
 * text. Every folder lookup ends in CurrentUserFolders and FolderOfCsidl, so the name table, the
 * number switch and the id table share one mapping, and the fixed system folders are prefixed with
 * the setup root when one is set. GetTempFolder keeps its refusals in mutex-guarded shared state,
 * which TempFolderRefusal and TempFolderRefusalMessage read afterwards, so those two report on the
 * most recent call. The setup folder is shared state as well: set by SetSetupExeDir or filled on
 * first read from the running program's path.
 */
#include "paths.h"

#include "command_line_text.h"
#include "log.h"
#include "system.h"

#include <file_door.h>
#include <file_open.h>
#include <setup_system.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

namespace krv::setup {

namespace {

// Four characters long; HasLongPathPrefix and every substr(4) in this file depend on that length.
constexpr std::string_view kLongPathPrefix = "\\\\?\\";

// Counting i down from size to 1 and reading path[i - 1] keeps the unsigned index from wrapping
// below zero. Example: "a/b\c" gives 3; "file" gives npos.
std::size_t FindLastSeparator(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsPathSeparator(path[i - 1]))
            return i - 1;
    }
    return std::string_view::npos;
}

// A start at or past the end returns npos without reading any character.
std::size_t FindSeparatorFrom(std::string_view path, std::size_t from) {
    for (std::size_t i = from; i < path.size(); ++i) {
        if (IsPathSeparator(path[i]))
            return i;
    }
    return std::string_view::npos;
}

// Takes the path by value so the caller's string is untouched; an empty path stays empty.
std::string WithTrailingSeparator(std::string path) {
    AddTrailingBackslash(path);
    return path;
}

// Folders of the user, honouring the XDG variables unless a setup root holds
// everything.
struct UserFolders {
    std::string root; // setup root or empty
    std::string home;
    std::string config; // no trailing "/"
    // XDG_DATA_HOME when it starts with "/", else home + "/.local/share".
    std::string data;
};

// Under a setup root the XDG variables are never read, so config and data always come from the
// home directory. Example: XDG_CONFIG_HOME="conf" is relative and is dropped, giving home +
// "/.config".
UserFolders CurrentUserFolders() {
    UserFolders f;
    f.root = platform::SetupRootDirectory();
    f.home = platform::HomeDirectory();
    std::string config;
    std::string data;
    if (f.root.empty()) {
        config = platform::GetEnvironmentVariable("XDG_CONFIG_HOME").value_or("");
        data = platform::GetEnvironmentVariable("XDG_DATA_HOME").value_or("");
    }
    // XDG asks to ignore relative values.
    f.config = !config.empty() && config[0] == '/' ? config : f.home + "/.config";
    f.data = !data.empty() && data[0] == '/' ? data : f.home + "/.local/share";
    return f;
}

// Far past any small settings file of the system.
constexpr uint64_t kMaxSmallFileBytes = 1u << 20;

// A folder of xdg-user-dirs ("XDG_DOWNLOAD_DIR"), else home/fallback.
std::string XdgUserDir(const UserFolders &f, const std::string &key, const char *fallback) {
    std::string text;
    // The result of the read is not checked; when text stays empty, no line matches and the
    // fallback is returned.
    platform::ReadRegularFile(f.config + "/user-dirs.dirs", kMaxSmallFileBytes, text);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Comparing key.size() + 1 characters against key + "=" matches only lines that start with
        // exactly this key, not a longer key with the same start.
        if (line.compare(0, key.size() + 1, key + "=") != 0)
            continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // Only a leading "$HOME" is replaced: "$HOME/Downloads" becomes home + "/Downloads".
        if (value.compare(0, 5, "$HOME") == 0)
            value = f.home + value.substr(5);
        // A relative value, or one naming home itself, is refused, and the break then ends the
        // search at the first matching line, so the fallback is used.
        if (!value.empty() && value[0] == '/' && value != f.home && value != f.home + "/")
            return value;
        break;
    }
    return f.home + "/" + fallback;
}

// Makes the folder when it is missing, with exactly `mode` whatever the
// umask (one already there stays as it is).
void MakeFolderWithMode(std::string path, mode_t mode) {
    // Trailing slashes are dropped so that OpenParent sees the last component as the name; a lone
    // "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::string name;
    const platform::HeldFolder parent = platform::HeldFolder::OpenParent(path, &name);
    bool made = false;
    // When the open fails, folder tests false and fchmod is skipped; the caller is never told.
    const platform::HeldFolder folder = parent.Folder(name, true, mode, &made);
    // The door makes no folder others may write: the sticky mode of a
    // temporary folder is set on the folder made.
    if (made && folder)
        ::fchmod(folder.fd(), mode);
}

// Only a path is built here, not checked; GetTempFolder tries it first. A relative TMPDIR such as
// "tmp" is ignored in favour of "/tmp".
std::string TempFolderPath() {
    std::string root = platform::SetupRootDirectory();
    if (!root.empty()) {
        // A test root starts empty; its temporary folder must exist like
        // the system's does: the root 0755, its tmp sticky and open to all
        // as /tmp. A group-writable folder from a umask of 002 would be
        // refused as one other users could change.
        std::string tmp = root + "/tmp";
        MakeFolderWithMode(root, 0755);
        MakeFolderWithMode(tmp, 01777);
        return tmp + "/";
    }
    std::string tmp = platform::GetEnvironmentVariable("TMPDIR").value_or("");
    if (tmp.empty() || tmp[0] != '/')
        tmp = "/tmp";
    return WithTrailingSeparator(tmp);
}

// The folder of a shell folder number, "" when there is none.
std::string FolderOfCsidl(int csidl) {
    // The user folders are read afresh on each call, so a change to the environment shows on the
    // next lookup.
    UserFolders f = CurrentUserFolders();
    const std::string &r = f.root;
    switch (csidl) {
    case 0x26: // program files
        return r + "/opt/";
    case 0x2B: // common program files
        return r + "/usr/local/lib/";
    case 0x10: // desktop
        return WithTrailingSeparator(XdgUserDir(f, "XDG_DESKTOP_DIR", "Desktop"));
    case 0x19: // all users' desktop
        return r + "/usr/local/share/applications/";
    case 0x1A: // application data
        return f.config + "/";
    case 0x06: // favorites
        return f.data + "/favorites/";
    case 0x0B: // start menu
    case 0x02: // programs
        return f.data + "/applications/";
    case 0x07: // startup
        return f.config + "/autostart/";
    case 0x14: // fonts
        return f.data + "/fonts/";
    case 0x1C: // local application data
        return f.data + "/";
    case 0x23: // common application data
        return r + "/var/lib/";
    case 0x05: // documents
        return WithTrailingSeparator(XdgUserDir(f, "XDG_DOCUMENTS_DIR", "Documents"));
    case 0x25: // system
        return r + "/usr/lib/";
    case 0x24: // windows
        return r + "/usr/";
    // Empty text is what GetFolderPathByCsidl turns into false.
    default:
        return {};
    }
}

// One folder name of the settings and the shell folder number it resolves through.
struct FolderRow {
    const char *name;
    int csidl;
};

// Searched by exact, case-sensitive name in ResolveFolderName. Several names share a number, and
// ProgramFiles64Folder reaches this table only when ProgramW6432 is unset or empty.
constexpr std::array<FolderRow, 14> kFolderTable{{
    {"ProgramFilesFolder", 0x26},
    {"CommonFilesFolder", 0x2B},
    {"DesktopFolder", 0x10},
    {"AllUsersDesktopFolder", 0x19},
    {"AppDataFolder", 0x1A},
    {"FavoritesFolder", 0x06},
    {"StartMenuFolder", 0x0B},
    {"ProgramMenuFolder", 0x02},
    {"StartupFolder", 0x07},
    {"FontsFolder", 0x14},
    {"LocalAppDataFolder", 0x1C},
    {"CommonAppDataFolder", 0x23},
    {"ProgramFiles64Folder", 0x26},
    {"ProgramFiles", 0x26},
}};

// Guards g_setupExeDir, which SetSetupExeDir writes and GetSetupExeDir fills lazily.
std::mutex g_setupDirMutex;
// Empty until set or first read; once filled it always ends with "/".
std::string g_setupExeDir;

} // namespace

bool IsPathSeparator(char c) {
    return c == '\\' || c == '/';
}

// Example: "\\?\C:\a\b" loses its four-character prefix and becomes "C:/a/b".
std::string ToNativePath(std::string_view path) {
    std::string out = SkipLongPathPrefix(path);
    for (char &c : out) {
        if (c == '\\')
            c = '/';
    }
    return out;
}

// Appends "/" rather than a backslash; a path already ending in "\" is left as it is.
void AddTrailingBackslash(std::string &path) {
    if (!path.empty() && !IsPathSeparator(path.back()))
        path += '/';
}

// Example: "dir/sub\file" gives "dir/sub"; both "/file" and a path with no separator give "".
std::string GetFolderPart(std::string_view path) {
    std::size_t pos = FindLastSeparator(path);
    return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos));
}

namespace {

// The last "." of the file name; a "." in a folder name is no extension.
std::size_t ExtensionPosition(std::string_view path) {
    // Example: in "a.b/c" the last dot is at 1, but the "/" after it puts that dot in a folder
    // name, so npos results; ".bashrc" gives 0, the whole name.
    const std::size_t pos = path.rfind('.');
    if (pos == std::string_view::npos)
        return pos;
    for (std::size_t i = pos + 1; i < path.size(); ++i)
        if (IsPathSeparator(path[i]))
            return std::string_view::npos;
    return pos;
}

} // namespace

std::string GetExtension(std::string_view path) {
    const std::size_t pos = ExtensionPosition(path);
    return pos == std::string_view::npos ? std::string() : std::string(path.substr(pos));
}

// Only the last extension is replaced: "a/b.tar.gz" with ".zip" becomes "a/b.tar.zip".
void StripExtension(std::string &path, std::string_view replacement) {
    const std::size_t pos = ExtensionPosition(path);
    if (pos == std::string::npos)
        return;
    path.erase(pos);
    path += replacement;
}

// Unlike StripExtension, this appends even when there was no extension: "file" with ".txt" gives
// "file.txt".
std::string WithExtension(std::string_view path, std::string_view extension) {
    std::string out(path);
    const std::size_t pos = ExtensionPosition(out);
    if (pos != std::string::npos)
        out.erase(pos);
    return out + std::string(extension);
}

// The size must exceed 4, so ".exe" alone stays as it is; "SETUP.EXE" becomes "SETUP".
std::string_view WithoutExeSuffix(std::string_view path) {
    if (path.size() > 4 && EqualsIgnoreCase(path.substr(path.size() - 4), ".exe"))
        path.remove_suffix(4);
    return path;
}

// Each character is replaced in place, one for one, so the length never changes.
void SanitizeFileName(std::string &name) {
    for (char &c : name) {
        switch (c) {
        case '<':
        case '>':
        case ':':
        case '"':
        case '/':
        case '\\':
        case '|':
        case '?':
        case '*':
            c = '_';
            break;
        default:
            break;
        }
    }
}

bool HasLongPathPrefix(std::string_view path) {
    // substr(0, 4) also takes paths shorter than four characters, which simply compare unequal.
    return path.substr(0, 4) == kLongPathPrefix;
}

std::string SkipLongPathPrefix(std::string_view path) {
    return std::string(HasLongPathPrefix(path) ? path.substr(4) : path);
}

// Example: "//srv" is UNC, "\\?\x" is not because of the "?", and "//" alone is too short.
bool IsUncPath(std::string_view path) {
    return path.size() > 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]) &&
           path[2] != '?';
}

// Example: "/a" and "C:x" are full, "a/b" and "" are not. Only the second character is tested, so
// "1:" also counts.
bool IsFullPath(std::string_view path) {
    if (path.empty())
        return false;
    return IsPathSeparator(path[0]) || (path.size() >= 2 && path[1] == ':');
}

std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> parts;
    std::string prefix;
    // The prefix is glued back onto the root so that the parts can be joined again.
    if (HasLongPathPrefix(path)) {
        prefix = std::string(kLongPathPrefix);
        path.remove_prefix(4);
    }
    // For a UNC path the search starts after the two leading separators, so the root takes in the
    // server: "\\srv\share" gives "\\srv", then "share".
    std::size_t rootEnd = FindSeparatorFrom(path, IsUncPath(path) ? 2 : 0);
    if (rootEnd == std::string_view::npos) {
        parts.push_back(prefix + std::string(path));
        return parts;
    }
    std::string root = prefix + std::string(path.substr(0, rootEnd));
    // A path starting with "/" gives an empty root, which is skipped unless a long-path prefix
    // makes it non-empty.
    if (!root.empty())
        parts.push_back(std::move(root));
    std::string_view rest = path.substr(rootEnd + 1);
    while (!rest.empty()) {
        std::size_t sep = FindSeparatorFrom(rest, 0);
        if (sep == std::string_view::npos) {
            parts.emplace_back(rest);
            break;
        }
        parts.emplace_back(rest.substr(0, sep));
        rest.remove_prefix(sep + 1);
    }
    return parts;
}

std::string JoinPathParts(std::string_view path) {
    std::string result;
    std::string_view body = HasLongPathPrefix(path) ? path.substr(4) : path;
    std::string_view split = path;
    // An absolute Linux path keeps its leading "/" (after a long-path
    // prefix, when there is one).
    if (!body.empty() && IsPathSeparator(body[0]) && !IsUncPath(body)) {
        // result gets the prefix, if any, plus "/", and SplitPath is given only the body so the
        // prefix is not repeated. Example: "/a/b./" becomes "/a/b".
        result = std::string(path.substr(0, path.size() - body.size())) + "/";
        split = body;
    }
    for (std::string part : SplitPath(split)) {
        while (!part.empty() && (part.back() == ' ' || part.back() == '.'))
            part.pop_back();
        // Example: "[TempFolder]\sub" joins to "[TempFolder]sub", leaving the separator to the
        // folder's expansion. After an empty part, result already ends with "/" and nothing is
        // added.
        if (!result.empty() && result.back() != ']')
            AddTrailingBackslash(result);
        result += part;
    }
    return result;
}

std::string GetPathRoot(std::string_view path) {
    std::string_view body = HasLongPathPrefix(path) ? path.substr(4) : path;
    if (IsUncPath(body)) {
        std::size_t afterServer = FindSeparatorFrom(body, 2);
        if (afterServer == std::string_view::npos)
            return {};
        // Example: "\\srv\share\dir" gives "\\srv\share", while "\\srv\share" with nothing after
        // it gives empty text.
        std::size_t afterShare = FindSeparatorFrom(body, afterServer + 1);
        if (afterShare == std::string_view::npos)
            return {};
        return std::string(body.substr(0, afterShare));
    }
    if (body.size() >= 2 && body[1] == ':')
        return std::string(body.substr(0, 3));
    if (!body.empty() && IsPathSeparator(body[0]))
        return "/";
    return {};
}

bool PathRootExists(std::string_view path) {
    std::string root = GetPathRoot(path);
    if (root.empty())
        return false;
    struct stat st {};
    // Only a folder counts, and the root is turned into native form first, so "\\srv\share" is
    // looked up as "//srv/share".
    return ::stat(ToNativePath(root).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool GetEnvironmentText(std::string_view name, std::string &value) {
    auto v = platform::GetEnvironmentVariable(std::string(name));
    value = v.value_or("");
    // A variable that is set but empty gives true with empty text, unlike an unset one.
    return v.has_value();
}

void SetSetupExeDir(std::string_view path) {
    std::lock_guard lock(g_setupDirMutex);
    // A path without a separator stores just "/".
    g_setupExeDir = GetFolderPart(path) + "/";
}

std::string GetSetupExeDir() {
    std::lock_guard lock(g_setupDirMutex);
    // An empty ExecutablePath leaves the folder empty, so the lookup is tried again on the next
    // call.
    if (g_setupExeDir.empty()) {
        std::string own = platform::ExecutablePath();
        if (!own.empty())
            g_setupExeDir = GetFolderPart(own) + "/";
    }
    return g_setupExeDir;
}

namespace {

// A temporary folder refused, and why.
struct TempRefusal {
    std::string reason; // "candidate (folder reason)"
    std::string fix;    // what the user can do about it
    // TempFolderRefusalMessage picks its wording by whether every stored refusal has this set.
    bool othersCouldChange;
};

// Guards the three vectors below.
std::mutex g_tempRefusalLock;
std::vector<TempRefusal> g_tempRefusals; // the reasons of the last look
// Never cleared, so each distinct reason text is logged once even across calls.
std::vector<std::string> g_tempLogged;   // refusals logged already

// The first test that matches decides: a folder others could change comes first, then a
// non-folder, then the errno value.
std::string TempFolderFix(const platform::FolderChain &chain) {
    const std::string &at = chain.failedAt;
    // A temporary folder is the user's or the system's, never one the setup
    // makes: what it holds is not the setup's to remove or give away.
    if (chain.othersCouldChange())
        return "Choose a folder other than " + at + ".";
    if (chain.refusal == platform::FolderRefusal::NotFolder)
        return "Put a folder in the place of " + at + ".";
    if (chain.error == ENOENT)
        return "Make the folder " + at + ".";
    if (chain.error == EACCES || chain.error == EPERM)
        return "Give your user the rights to " + at + ".";
    return "Check " + at + ".";
}

} // namespace

std::string GetTempFolder() {
    // Another user who may change a folder on the way could swap the run's
    // folder or its files between their writing and their start.
    std::vector<std::string> candidates{TempFolderPath()};
    const std::string root = platform::SetupRootDirectory();
    const std::string system = root.empty() ? std::string("/tmp/") : root + "/tmp/";
    if (system != candidates.front())
        candidates.push_back(system);
    std::vector<TempRefusal> refusals;
    for (const std::string &candidate : candidates) {
        const platform::FolderChain chain = platform::CheckFolderChain(candidate);
        // On success the stored refusals are cleared, so TempFolderRefusal then gives empty text.
        if (chain.trusted()) {
            std::lock_guard guard(g_tempRefusalLock);
            g_tempRefusals.clear();
            return WithTrailingSeparator(chain.resolved);
        }
        // The reason names the candidate and, in parentheses, the folder on the chain that failed
        // and the text of its failure.
        const std::string reason =
            candidate + " (" + chain.failedAt + " " + platform::FolderChainText(chain) + ")";
        refusals.push_back({reason, TempFolderFix(chain), chain.othersCouldChange()});
        // The lock covers only the logging check; refusals stays local until every candidate has
        // failed.
        std::lock_guard guard(g_tempRefusalLock);
        if (LoggingEnabled &&
            std::find(g_tempLogged.begin(), g_tempLogged.end(), reason) == g_tempLogged.end()) {
            g_tempLogged.push_back(reason);
            LogLine(chain.othersCouldChange()
                        ? "The temporary folder is not used, another user could change it: " +
                              reason
                        : "The temporary folder cannot be used: " + reason);
        }
    }
    std::lock_guard guard(g_tempRefusalLock);
    // The shared list changes only when all candidates are refused, and then it is replaced as a
    // whole.
    g_tempRefusals = std::move(refusals);
    return {};
}

// Reasons are joined with "; " in the order the candidates were tried; empty before any call or
// after a success.
std::string TempFolderRefusal() {
    std::lock_guard guard(g_tempRefusalLock);
    std::string reasons;
    for (const TempRefusal &refusal : g_tempRefusals)
        reasons += (reasons.empty() ? "" : "; ") + refusal.reason;
    return reasons;
}

std::string TempFolderRefusalMessage() {
    // TempFolderRefusal takes the same mutex, so it runs before the lock here; std::mutex is not
    // recursive, and locking first would deadlock.
    const std::string reasons = TempFolderRefusal();
    std::lock_guard guard(g_tempRefusalLock);
    // Starts true, so with no stored refusal the first message is the one returned.
    bool othersOnly = true;
    std::string fixes;
    for (const TempRefusal &refusal : g_tempRefusals) {
        othersOnly = othersOnly && refusal.othersCouldChange;
        // A fix already in the text is not added again, so two candidates failing the same way
        // give their advice once.
        if (fixes.find(refusal.fix) == std::string::npos)
            fixes += " " + refusal.fix;
    }
    if (othersOnly)
        return "Setup cannot keep its work files from other users: no temporary folder may be "
               "used (" +
               reasons +
               "). Set TMPDIR to a folder only you may write, or run the setup as the owner of the "
               "folder named.";
    return "Setup has no temporary folder for its work files (" + reasons + ")." + fixes +
           " Or set TMPDIR to a folder only you may write.";
}

// path is written only when the number is known.
bool GetFolderPathByCsidl(int csidl, std::string &path) {
    std::string folder = FolderOfCsidl(csidl);
    if (folder.empty())
        return false;
    path = folder;
    return true;
}

bool ResolveFolderName(std::string &name) {
    std::string root = platform::SetupRootDirectory();
    // ProgramW6432 is used when set and non-empty; otherwise the name falls through to the table
    // below.
    if (name == "ProgramFiles64Folder") {
        auto w6432 = platform::GetEnvironmentVariable("ProgramW6432");
        if (w6432 && !w6432->empty()) {
            name = WithTrailingSeparator(*w6432);
            return true;
        }
    } else if (name == "SystemFolder") {
        name = FolderOfCsidl(0x25);
        return true;
    } else if (name == "WindowsFolder") {
        name = FolderOfCsidl(0x24);
        return true;
    } else if (name == "WindowsVolume") {
        name = root + "/";
        return true;
    } else if (name == "TempFolder") {
        // The name counts as resolved even when GetTempFolder returns empty text.
        name = GetTempFolder();
        return true;
    } else if (name == "SETUPEXEDIR") {
        // Among the special names, only this one can fail, and name then stays unchanged.
        std::string dir = GetSetupExeDir();
        if (dir.empty())
            return false;
        name = dir;
        return true;
    }
    for (const auto &row : kFolderTable) {
        if (name == row.name)
            return GetFolderPathByCsidl(row.csidl, name);
    }
    return false;
}

bool GetKnownFolderPath(std::string_view folderId, std::string &path) {
    struct KnownFolder {
        const char *id;
        int csidl;          // or -1
        const char *xdgKey; // for folders of xdg-user-dirs
        const char *fallback;
    };
    static constexpr KnownFolder kKnown[] = {
        {"{374DE290-123F-4565-9164-39C4925E467B}", -1, "XDG_DOWNLOAD_DIR", "Downloads"},
        {"{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}", 0x10, nullptr, nullptr},
        {"{FDD39AD0-238F-46AF-ADB4-6C85480369C7}", 0x05, nullptr, nullptr},
        {"{905E63B6-C1BF-494E-B29C-65B732D3D21A}", 0x26, nullptr, nullptr},
        {"{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}", 0x1A, nullptr, nullptr},
        {"{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}", 0x1C, nullptr, nullptr},
        {"{62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}", 0x23, nullptr, nullptr},
    };
    std::string id(folderId);
    for (const auto &k : kKnown) {
        // The id is compared without regard to case; strcasecmp needs the terminated copy.
        if (::strcasecmp(id.c_str(), k.id) != 0)
            continue;
        // An entry without a number reads xdg-user-dirs with its own key and fallback.
        std::string folder = k.csidl >= 0 ? FolderOfCsidl(k.csidl)
                                          : XdgUserDir(CurrentUserFolders(), k.xdgKey, k.fallback);
        // Trailing slashes are stripped, leaving a lone "/"; the empty check below fails only when
        // FolderOfCsidl gives nothing.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (folder.empty())
            return false;
        path = folder;
        return true;
    }
    return false;
}

std::string ExpandReferences(std::string_view text) {
    std::string result;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The first opener of any kind is taken; the text before it is copied as it is.
        std::size_t open = text.find_first_of("[%!", pos);
        if (open == std::string_view::npos)
            break;
        result.append(text.substr(pos, open - pos));
        char opener = text[open];
        char closer = opener == '[' ? ']' : opener;
        // For "[" a search from the opener finds only "]". For "%" it starts after the opener, so
        // "%%" gives an empty name. For "!" it starts one character later, so the registry name is
        // never empty.
        std::size_t searchFrom = opener == '[' ? open : opener == '%' ? open + 1 : open + 2;
        std::size_t close =
            searchFrom < text.size() ? text.find(closer, searchFrom) : std::string_view::npos;
        if (close == std::string_view::npos) {
            result.append(text.substr(open));
            return result;
        }
        std::string name(text.substr(open + 1, close - open - 1));
        if (opener == '[') {
            std::string folder = name;
            if (ResolveFolderName(folder))
                result += folder;
            else
                result += "[" + name + "]";
        } else if (opener == '%') {
            std::string value;
            // An unset variable adds nothing; the returned flag is not used.
            GetEnvironmentText(name, value);
            result += value;
        } else {
            result += ResolveRegistryReference(name);
        }
        // Example: "%HOME%/[Foo]" with Foo unknown gives HOME's value, then "/", then "[Foo]"
        // again.
        pos = close + 1;
    }
    // Copies any text after the last reference.
    if (pos < text.size())
        result.append(text.substr(pos));
    return result;
}

} // namespace krv::setup
