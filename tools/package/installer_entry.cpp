/*
 * Turns a NAME=VALUE properties file and a folder tree into one entry of a package being written.
 * AddInstallerPackage reads the file whole with ReadWholeFile, parses it with ParsePropertyLines,
 * has setup::WriteInstallerPackage write an installer package into a fresh temporary file, reads
 * that file back and queues its bytes on the PackageWriter with AddBytes. The temporary file is
 * removed once it is read back, whether or not that worked.
 */
#include "installer_entry.h"

#include "file_door.h"
#include "file_open.h"
#include "installer_package.h"

#include <filesystem>
#include <sstream>

#include <unistd.h>

namespace krv::package {

// Lines may end in CRLF, and blank or whitespace-only lines are skipped. Every other line needs an
// '=' that is not its first character, and the value is everything after the first '=', so "A=b=c"
// gives A = "b=c". Names are not trimmed, so " A" and "A" are different names. A repeated name, or
// the first bad line, stops the parse with the reason in error, leaving the lines before it in
// properties.
bool ParsePropertyLines(std::string_view text, std::map<std::string, std::string> &properties,
                        std::string &error) {
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == 0 || equals == std::string::npos) {
            error = "not a NAME=VALUE line: " + line;
            return false;
        }
        if (!properties.emplace(line.substr(0, equals), line.substr(equals + 1)).second) {
            error = "property given twice: " + line.substr(0, equals);
            return false;
        }
    }
    return true;
}

bool ReadWholeFile(const std::string &path, std::string &content, std::string &error) {
    // An entry's source is read whole into memory, so it is bounded.
    constexpr uint64_t kMaxEntryBytes = uint64_t{1} << 30;
    const platform::FileError failure = platform::ReadRegularFile(path, kMaxEntryBytes, content);
    if (failure == platform::FileError::None)
        return true;
    error = "cannot read " + path + ": " + platform::FileErrorText(failure);
    return false;
}

bool AddInstallerPackage(PackageWriter &writer, uint32_t type, uint32_t set,
                         const std::string &name, const std::string &tree,
                         const std::string &propertiesFile, uint32_t entryFlags,
                         std::string &error) {
    std::string text;
    if (!ReadWholeFile(propertiesFile, text, error))
        return false;
    std::map<std::string, std::string> properties;
    if (!ParsePropertyLines(text, properties, error))
        return false;
    // A name of this run's own in the temporary folder, held through the
    // walk; the installer package writes its file there and it goes again.
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    const platform::HeldFolder folder =
        ec ? platform::HeldFolder() : platform::HeldFolder::Open(temp.string());
    std::string made;
    // The file is made with mode 0600, so only this user can read it while it waits.
    if (!folder || !folder.CreateUniqueFile("krv-installer-", 0600, &made)) {
        error = "cannot make a temporary file" +
                (folder ? std::string() : std::string(": ") + folder.FailureText());
        return false;
    }
    const std::string temporary = folder.PathOf(made);
    // From here error doubles as the status: empty means every step so far worked.
    error = setup::WriteInstallerPackage(temporary, properties, {}, tree);
    std::string bytes;
    if (error.empty())
        ReadWholeFile(temporary, bytes, error);
    // Removed before error is checked, so the temporary file goes on the failure paths as well as
    // on success.
    folder.Remove(made);
    if (!error.empty())
        return false;
    writer.AddBytes(type, set, name, std::move(bytes), entryFlags);
    return true;
}

} // namespace krv::package
