/*
 * Answers what the setup asks of a Linux machine through the platform layer: versions read from
 * ELF files, values from the platform's registry store, the system's name and kernel version, and
 * whether machine-wide folders may be written. It also finds Java homes and starts programs or the
 * desktop's opener. The kernel version is read once into a mutex-guarded cache that IsWow64 and
 * GetOsFamily share. Each process start goes through the given ProcessLauncher and is waited on
 * only when the caller passes a place for the exit code.
 */
#include "system.h"

#include "paths.h"
#include "ui_strings.h"

#include <setup_process.h>
#include <setup_system.h>
#include <version_info.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <cerrno>

#include <elf.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krv::setup {

namespace {

// Only regular files are read: a pipe or device standing at the path would
// block the read or never end it.
bool IsRegularFile(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Where a library named without a folder is looked for: the loader's
// environment, the setup folder, then the usual library folders.
std::string FindLibrary(std::string_view library) {
    // A library given with a folder is used only at that path; the search below runs only for a
    // bare name.
    std::string name = ToNativePath(library);
    if (name.find('/') != std::string::npos)
        return IsRegularFile(name) ? name : std::string();
    std::vector<std::string> dirs;
    std::string env = platform::GetEnvironmentVariable("LD_LIBRARY_PATH").value_or("");
    // LD_LIBRARY_PATH is split at colons and empty entries are skipped, so "a::b" yields the
    // folders a and b.
    for (std::size_t start = 0; start < env.size();) {
        std::size_t end = env.find(':', start);
        if (end == std::string::npos)
            end = env.size();
        if (end > start)
            dirs.push_back(env.substr(start, end - start));
        start = end + 1;
    }
    std::string setupDir = GetSetupExeDir();
    if (!setupDir.empty())
        dirs.push_back(setupDir);
    for (const char *d : {"/usr/local/lib", "/usr/lib/x86_64-linux-gnu",
                          "/usr/lib/aarch64-linux-gnu", "/usr/lib", "/lib"})
        dirs.emplace_back(d);
    // The first folder holding a regular file of that name wins, in the order the folders were
    // added.
    for (auto dir : dirs) {
        AddTrailingBackslash(dir);
        if (IsRegularFile(dir + name))
            return dir + name;
    }
    return {};
}

// Filled by GetOsVersionCache under g_osMutex; g_osFilled marks it filled, so the kernel is read
// at most once per process.
std::mutex g_osMutex;
bool g_osFilled = false;
OsVersionCache g_os;

// Negative version parts count as 0.
uint32_t PartOrZero(int32_t part) {
    return part < 0 ? 0u : static_cast<uint32_t>(part);
}

std::string JavaBinPath(std::string home, std::string_view wantedFile) {
    AddTrailingBackslash(home);
    return ToNativePath(home) + "bin/" + std::string(wantedFile);
}

// The wanted file in the "bin" folder of the first home that has it.
std::string FirstHomeWithFile(const std::vector<JavaHome> &homes, std::string_view wantedFile) {
    for (const auto &home : homes) {
        std::string candidate = JavaBinPath(home.home, wantedFile);
        if (IsRegularFile(candidate))
            return candidate;
    }
    return {};
}

// Runs the program; the exit code is filled only when the program was
// waited for.
bool RunAndTakeExitCode(const platform::ProcessLauncher &launcher,
                        const platform::ProcessStartInfo &info, uint32_t *exitCode) {
    // Waiting is asked for only when the caller wants the exit code. A program started but not
    // waited for leaves *exitCode untouched, and the result is only whether it started.
    platform::ProcessResult result = platform::ProcessRunWith(launcher, info, exitCode != nullptr);
    if (result.started && exitCode && result.waited)
        *exitCode = result.exitCode;
    return result.started;
}

void InsertJavaHome(std::vector<JavaHome> &list, JavaHome entry, bool ascending) {
    // Inserts before the first entry that sorts after the new one, so the list stays ordered and
    // equal versions keep their arrival order: ascending [8, 11] with 9 gives [8, 9, 11].
    auto pos = std::find_if(list.begin(), list.end(), [&](const JavaHome &h) {
        int c = CompareVersions(h.version, entry.version);
        return ascending ? c > 0 : c < 0;
    });
    list.insert(pos, std::move(entry));
}

} // namespace

bool GetDllVersion(std::string_view library, uint32_t &major, uint32_t &minor) {
    std::string path = FindLibrary(library);
    if (path.empty())
        return false;
    // Only the major and minor parts of the file's version are handed back.
    auto version = platform::ReadFileVersion(path);
    if (!version)
        return false;
    major = version->major;
    minor = version->minor;
    return true;
}

int GetFileVersionQuad(std::string_view path, uint32_t &high, uint32_t &low) {
    std::string native = ToNativePath(path);
    // A path that is not a regular file gives ENOENT; a regular file whose version cannot be read
    // still gives 0 and leaves high and low as they were.
    if (!IsRegularFile(native))
        return ENOENT;
    if (auto v = platform::ReadFileVersion(native)) {
        high = (uint32_t(v->major) << 16) | v->minor;
        low = (uint32_t(v->release) << 16) | v->build;
    }
    return 0;
}

bool GetVersionInfoString(std::string &pathInValueOut, std::string_view valueName) {
    // The strings come from the file's .krv.verstrings section, capped at 65536 bytes, as
    // NUL-separated name=value entries.
    auto data =
        krv::platform::ReadElfSection(ToNativePath(pathInValueOut), ".krv.verstrings", 65536);
    if (!data)
        return false;
    std::size_t pos = 0;
    while (pos < data->size()) {
        std::size_t end = data->find('\0', pos);
        if (end == std::string::npos)
            end = data->size();
        std::string_view entry(data->data() + pos, end - pos);
        pos = end + 1;
        auto eq = entry.find('=');
        // The name must match in length and, ignoring case, in letters: "productname=X" matches
        // ProductName, "ProductNameX=Y" does not.
        if (eq == std::string_view::npos || eq != valueName.size())
            continue;
        if (::strncasecmp(entry.data(), valueName.data(), eq) != 0)
            continue;
        std::string_view value = entry.substr(eq + 1);
        // An entry with an empty value ends the search with false instead of going on to later
        // entries.
        if (value.empty())
            return false;
        // On success the path the caller passed in is replaced by the value.
        pathInValueOut = std::string(value);
        return true;
    }
    return false;
}

bool GetProductNameOfFile(std::string &pathInValueOut) {
    return GetVersionInfoString(pathInValueOut, "ProductName");
}

bool GetInternetExplorerVersion(uint32_t &major) {
    auto key = platform::RegistryOpenKey(platform::RegistryHive::LocalMachine,
                                         "Software\\Microsoft\\Internet Explorer");
    if (!key)
        return false;
    if (auto v = platform::RegistryGetValue(*key, "Version");
        v && v->type == platform::RegistryValueType::Text) {
        const std::string &text = v->text;
        // The Version text counts only with at least two dots, and its part before the first dot
        // must be all digits: "9.11.9600" gives 9.
        if (std::count(text.begin(), text.end(), '.') >= 2) {
            uint64_t n = 0;
            for (char c : text.substr(0, text.find('.'))) {
                // Checked before each multiply so n stays within 32 bits. A non-digit or an
                // overflowing number gives false without falling back to IVer.
                if (c < '0' || c > '9' || n > UINT32_MAX / 10)
                    return false;
                n = n * 10 + static_cast<uint64_t>(c - '0');
            }
            if (n > UINT32_MAX)
                return false;
            major = static_cast<uint32_t>(n);
            return true;
        }
    }
    // Reached when Version is missing, is not text or has fewer than two dots; IVer is then mapped
    // by the table below, and any other value gives false.
    std::string iver;
    if (!QueryRegistryValueText(*key, "IVer", iver))
        return false;
    if (iver == "100")
        major = 1;
    else if (iver == "101" || iver == "102")
        major = 2;
    else if (iver == "103")
        major = 3;
    else
        return false;
    return true;
}

std::optional<platform::RegistryHive> ParseRegistryRoot(std::string_view reference) {
    // The root is the part before the first backslash; a reference without one has no root.
    std::size_t slash = reference.find('\\');
    if (slash == std::string_view::npos)
        return std::nullopt;
    std::string root(reference.substr(0, slash));
    if (::strcasecmp(root.c_str(), "HKLM") == 0)
        return platform::RegistryHive::LocalMachine;
    if (::strcasecmp(root.c_str(), "HKCU") == 0)
        return platform::RegistryHive::CurrentUser;
    if (::strcasecmp(root.c_str(), "HKCR") == 0)
        return platform::RegistryHive::ClassesRoot;
    if (::strcasecmp(root.c_str(), "HKCC") == 0)
        return platform::RegistryHive::CurrentConfig;
    // Any root other than the four named ones, whatever its text, maps to the users hive.
    return platform::RegistryHive::Users;
}

std::string ResolveRegistryReference(std::string_view reference) {
    auto hive = ParseRegistryRoot(reference);
    if (!hive)
        return {};
    // The key path lies between the first and the last backslash, and the value name after the
    // last. "HKLM\Software\A\B" opens Software\A and reads B, while "HKCU\B" reads B with an empty
    // key path.
    std::size_t first = reference.find('\\');
    std::size_t last = reference.rfind('\\');
    std::string_view keyPath =
        last > first ? reference.substr(first + 1, last - first - 1) : std::string_view();
    std::string_view valueName = reference.substr(last + 1);
    auto key = platform::RegistryOpenKey(*hive, keyPath);
    std::string text;
    if (!key || !QueryRegistryValueText(*key, valueName, text))
        return {};
    return text;
}

bool QueryRegistryValueText(const platform::RegistryKey &key, std::string_view valueName,
                            std::string &text) {
    auto value = platform::RegistryGetValue(key, valueName);
    if (!value)
        return false;
    // Text is given as it is and a number in decimal; binary data has no text form and gives
    // false.
    switch (value->type) {
    case platform::RegistryValueType::Text:
        text = value->text;
        return true;
    case platform::RegistryValueType::Number:
        text = std::to_string(value->number);
        return true;
    case platform::RegistryValueType::Binary:
        return false;
    }
    return false;
}

std::string GetOsDisplayName() {
    // The os-release pretty name comes first, then its name with the version id. Without either,
    // the kernel's name and release are used, and "OsNotIdentified" when even those are empty.
    if (auto release = platform::ReadOsRelease()) {
        if (!release->prettyName.empty())
            return release->prettyName;
        if (!release->name.empty())
            return release->versionId.empty() ? release->name
                                              : release->name + " " + release->versionId;
    }
    platform::KernelInfo kernel = platform::ReadKernelInfo();
    if (!kernel.sysname.empty())
        return kernel.sysname + " " + kernel.release;
    return "OsNotIdentified";
}

int GetOsFamily() {
    // IsWow64 reads the cache, which sets wow64 to false, so this gives 1.
    return IsWow64() ? 2 : 1;
}

bool IsWow64() {
    return GetOsVersionCache().wow64;
}

OsVersionCache GetOsVersionCache() {
    std::lock_guard lock(g_osMutex);
    // Filled on the first call only; later calls return a copy of the same values. A kernel
    // release that does not parse leaves the version parts as they started, yet the cache is still
    // marked filled.
    if (!g_osFilled) {
        VersionQuad v;
        if (ParseVersion(platform::ReadKernelInfo().release, v)) {
            g_os.major = PartOrZero(v.major);
            g_os.minor = PartOrZero(v.minor);
            g_os.build = PartOrZero(v.build);
        }
        g_os.servicePack = 0;
        g_os.wow64 = false;
        g_osFilled = true;
    }
    return g_os;
}

bool OsVersionAtLeast(const VersionQuad &version, bool sameMajorMinor, const OsVersionCache &os) {
    // With sameMajorMinor only an exact match of major and minor counts.
    uint32_t major = PartOrZero(version.major), minor = PartOrZero(version.minor);
    if (sameMajorMinor)
        return os.major == major && os.minor == minor;
    const uint32_t mine[] = {os.major, os.minor, os.servicePack, os.build};
    const uint32_t wanted[] = {major, minor, PartOrZero(version.revision),
                               PartOrZero(version.build)};
    for (int i = 0; i < 4; ++i) {
        if (mine[i] != wanted[i])
            return mine[i] > wanted[i];
    }
    return true;
}

bool IsVistaOrLater(bool sameMajorMinor, const OsVersionCache &os) {
    return OsVersionAtLeast(SetVersion(6, 0, 0, 0), sameMajorMinor, os);
}

// There is no file-system redirection on Linux: the record stays as it is.
void DisableFsRedirection(FsRedirection &) {}
// Undoing a redirection that never took place only clears the record's flag.
void RevertFsRedirection(FsRedirection &record) {
    record.disabled = false;
}
bool IsRunningUnderWow64() {
    return false;
}

namespace {

// Whether this process could create or change things at the folder: the
// nearest part of the path that exists must be a folder the effective user
// may write and search.
bool MayWriteFolder(std::string path) {
    // Trailing slashes are dropped so that the parent is found by cutting at the last slash; "/"
    // itself is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    for (;;) {
        struct stat info {};
        // The nearest existing part decides, with the effective user's rights: "/opt/app/new"
        // where only /opt exists is judged by /opt.
        if (::stat(path.c_str(), &info) == 0)
            return S_ISDIR(info.st_mode) &&
                   ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
        const std::size_t slash = path.rfind('/');
        // Only a part that does not exist lets the walk go up; any other stat failure, or reaching
        // "/" without success, gives false.
        if (errno != ENOENT || path == "/" || slash == std::string::npos)
            return false;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

} // namespace

bool CanLockServiceDatabase() {
    // What an install changes for the whole machine: the system folder (the
    // installer program), the program folders and the machine's registry
    // store (installed products, the installer's lock).
    for (const char *name : {"SystemFolder", "ProgramFilesFolder"}) {
        // Each folder name must resolve and be writable, and the first that fails gives false; the
        // local machine's registry store folder is checked last.
        std::string folder = name;
        if (!ResolveFolderName(folder) || !MayWriteFolder(ToNativePath(folder)))
            return false;
    }
    return MayWriteFolder(platform::RegistryHiveDirectory(platform::RegistryHive::LocalMachine));
}

bool RunProcessAndWait(std::string_view program, std::string_view commandLine, uint32_t *exitCode,
                       uint32_t creationFlags, bool /*withoutRedirection*/,
                       const platform::ProcessLauncher &launcher) {
    constexpr uint32_t kCreateNoWindow = 0x08000000;
    constexpr uint32_t kDetachedProcess = 0x8;
    platform::ProcessStartInfo info;
    info.program = program.empty() ? std::string() : ToNativePath(program);
    info.commandLine = std::string(commandLine);
    // Either of the two creation flags starts the process detached; other flags and
    // withoutRedirection have no effect.
    info.detached = (creationFlags & (kCreateNoWindow | kDetachedProcess)) != 0;
    return RunAndTakeExitCode(launcher, info, exitCode);
}

bool ShellExecuteAndWait(std::string_view file, std::string_view parameters, uint32_t *exitCode,
                         bool hidden, const platform::ProcessLauncher &launcher) {
    platform::ProcessResult result =
        ShellExecuteProcess(file, parameters, exitCode != nullptr, hidden, launcher);
    if (result.started && exitCode && result.waited)
        *exitCode = result.exitCode;
    return result.started;
}

platform::ProcessResult ShellExecuteProcess(std::string_view file, std::string_view parameters,
                                            bool wait, bool /*hidden*/,
                                            const platform::ProcessLauncher &launcher) {
    std::string target(file);
    platform::ProcessStartInfo info;
    // A target holding "://" is taken as a web address and is not converted to a native path.
    bool isUrl = target.find("://") != std::string::npos;
    if (!isUrl)
        target = ToNativePath(target);
    // A regular file this process may execute is run directly, with its quoted path, the
    // parameters appended as given and its own folder as working folder.
    if (!isUrl && IsRegularFile(target) && ::access(target.c_str(), X_OK) == 0) {
        info.program = target;
        info.commandLine = platform::QuoteArgument(target);
        if (!parameters.empty())
            info.commandLine += " " + std::string(parameters);
        info.workingDirectory = GetFolderPart(target);
    } else {
        // Documents, packages and web addresses open in the desktop's
        // handler for them.
        info.program = "xdg-open";
        // Parameters are not passed on this path; xdg-open gets only the quoted target.
        info.commandLine = "xdg-open " + platform::QuoteArgument(target);
        if (!isUrl)
            info.workingDirectory = GetFolderPart(target);
    }
    return platform::ProcessRunWith(launcher, info, wait);
}

std::vector<JavaHome> ListJavaHomes(const VersionQuad &minimum, bool developmentKit,
                                    bool ascending) {
    std::vector<JavaHome> list;
    const char *keyPath = developmentKit ? "Software\\JavaSoft\\Java Development Kit"
                                         : "Software\\JavaSoft\\Java Runtime Environment";
    auto key = platform::RegistryOpenKey(platform::RegistryHive::LocalMachine, keyPath);
    if (!key)
        return list;
    for (const auto &name : platform::RegistryListSubkeys(*key)) {
        VersionQuad version;
        // Each subkey name is parsed as a version. Names that do not parse and versions below the
        // minimum are skipped, as are subkeys without a non-empty text JavaHome.
        if (!ParseVersion(name, version) || CompareVersions(version, minimum) < 0)
            continue;
        auto sub = platform::RegistryOpenKey(platform::RegistryHive::LocalMachine,
                                             std::string(keyPath) + "\\" + name);
        if (!sub)
            continue;
        auto home = platform::RegistryGetValue(*sub, "JavaHome");
        if (!home || home->type != platform::RegistryValueType::Text || home->text.empty())
            continue;
        InsertJavaHome(list, {version, home->text}, ascending);
    }
    return list;
}

std::string FindJavaHome(std::string_view wantedFile, std::string_view minimumVersion,
                         std::string_view preferred1, std::string_view preferred2, bool runtime,
                         bool ascending) {
    // Preferred homes are tried first, in order, and only for the wanted file's presence, whatever
    // their version.
    for (std::string_view preferred : {preferred1, preferred2}) {
        if (preferred.empty())
            continue;
        std::string candidate = JavaBinPath(std::string(preferred), wantedFile);
        if (IsRegularFile(candidate))
            return candidate;
    }
    VersionQuad minimum;
    ParseVersion(minimumVersion, minimum);
    // Next the registry store's homes: a runtime search reads the runtime list, any other search
    // the development kit list.
    if (std::string found =
            FirstHomeWithFile(ListJavaHomes(minimum, !runtime, ascending), wantedFile);
        !found.empty())
        return found;
    // Java installed by the distribution: /usr/lib/jvm/<name>, the version
    // taken from the name ("java-11-openjdk-amd64", "java-1.8.0-openjdk").
    std::vector<JavaHome> system;
    std::error_code ec;
    std::string jvm = platform::SetupRootDirectory() + "/usr/lib/jvm";
    // Iterated with an error code: a missing jvm folder ends the loop without an exception, and so
    // does an error partway.
    for (std::filesystem::directory_iterator it(jvm, ec), end; !ec && it != end; it.increment(ec)) {
        VersionQuad version;
        if (!ParseVersion(it->path().filename().string(), version) ||
            CompareVersions(version, minimum) < 0)
            continue;
        InsertJavaHome(system, {version, it->path().string()}, ascending);
    }
    return FirstHomeWithFile(system, wantedFile);
}

namespace {

// The number stays beside a text, so a report can be matched to its cause;
// the engine's own results read best in hexadecimal.
std::string ErrorNumber(uint32_t code) {
    char number[16];
    // Codes from 0xE0000000 up are written as eight hex digits, e.g. 0xE0000001, and smaller ones
    // in decimal, e.g. 5.
    std::snprintf(number, sizeof number, code >= 0xE0000000u ? "0x%08X" : "%u", code);
    return number;
}

} // namespace

std::string GetInternetErrorText(uint32_t code) {
    const std::string number = ErrorNumber(code);
    const auto &english = EnglishResourceModule()->strings;
    // The English table's entry for the code wins, except for code 0, which never takes one.
    if (const auto it = english.find(ui_text::ErrorTextId(code)); code != 0 && it != english.end())
        return it->second + " (" + number + ")";
    // Codes from 1 to 4095 are tried as system error numbers. The GNU strerror_r form returns the
    // text pointer, and a text starting "Unknown error" is passed over, leaving the bare number.
    if (code > 0 && code < 4096) {
        char buffer[256];
        const char *text = ::strerror_r(static_cast<int>(code), buffer, sizeof buffer);
        if (text && std::strncmp(text, "Unknown error", 13) != 0)
            return std::string(text) + " (" + number + ")";
    }
    return number;
}

std::string GetUiErrorText(uint32_t code) {
    const std::string number = ErrorNumber(code);
    // The text is taken in the user interface's language; code 0 or a missing string gives the
    // number alone.
    const std::string text = code != 0 ? LoadUiStringInUiLanguage(ui_text::ErrorTextId(code)) : "";
    return text.empty() ? number : text + " (" + number + ")";
}

std::string FormatByteSize(uint32_t size, bool wholeKilobytes) {
    constexpr uint32_t kKilo = 1024;
    constexpr uint32_t kMega = 1048576;
    // Sizes up to and including 1048576 bytes are shown in KB, larger ones in MB.
    bool kilobytes = size <= kMega;
    uint32_t unit = kilobytes ? kKilo : kMega;
    uint32_t whole = size / unit;
    // Hundredths are truncated, not rounded: 1536 bytes gives 1 and 512 * 100 / 1024 = 50, so
    // "1.50 KB", and 500 bytes gives "0.48 KB".
    auto hundredths = static_cast<uint32_t>(uint64_t(size % unit) * 100 / unit);
    const char *unitName = kilobytes ? "KB" : "MB";
    // The fraction is dropped only when at least one whole kilobyte is there, so 1536 gives "1 KB"
    // but 500 still gives "0.48 KB".
    if (wholeKilobytes && kilobytes && whole != 0)
        return std::to_string(whole) + " " + unitName;
    // Hundredths below 10 get a leading zero: 5 is written ".05".
    return std::to_string(whole) + (hundredths > 9 ? "." : ".0") + std::to_string(hundredths) +
           " " + unitName;
}

std::string FormatDecimal(int64_t number) {
    return std::to_string(number);
}

} // namespace krv::setup
