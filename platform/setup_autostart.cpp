/*
 * Writes, reads and removes autostart entries: key files with a [Desktop Entry] group whose Exec
 * value is an argument list, quoted per argument and then key-file escaped as a whole.
 * WriteAutostartEntry opens the folder through HeldFolder, making missing folders, and writes the
 * file in it. Under g_madeLock it records the folders made and the folder and file written (device
 * and inode). RemoveAutostartEntry uses that record to take only the file this process wrote, then
 * removes the folders made, newest first. ReadAutostartEntry reads by path through ReadRegularFile
 * and undoes both encodings.
 */
#include "setup_autostart.h"
#include "file_door.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>

#include <sys/stat.h>

namespace krv::platform {
namespace {

// Characters that force an argument into double quotes; an empty argument is quoted as well.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// Key-file escapes of a text value.
std::string EscapeKeyFileValue(std::string_view text) {
    // Only backslash, newline, tab and carriage return are escaped; spaces stay as they are.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Reverses EscapeKeyFileValue and also reads "\s" as a space, so "a\sb" gives "a b". A lone
// trailing backslash or any other escape makes the whole value invalid.
std::optional<std::string> UnescapeKeyFileValue(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 's':
            out += ' ';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// The folders an entry's write made in this process, in the order made:
// they go again with the last entry removed from them, so that a run whose
// entry was only needed for a while leaves no empty folder behind.
std::mutex g_madeLock;
// Paths as walked, in the order made. Removal pops from the back, so the deepest folder goes
// first, and it stops at the first one that cannot be removed.
std::vector<std::string> g_madeFolders;

// An entry this process wrote: the folder it was written in, held since,
// and the file (device and inode). Its removal acts in that folder and
// takes only that file, whatever became of the folder's path.
struct WrittenEntry {
    // Moved in from the write, so the folder stays open until the entry is removed.
    HeldFolder folder;
    dev_t folderDevice = 0;
    ino_t folderInode = 0;
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
};
std::vector<WrittenEntry> g_written; // under g_madeLock

// Compares by device and inode, so a folder reached under another path still matches, and a
// different folder now at the same path does not.
bool SameFolder(const WrittenEntry &written, const struct stat &folder) {
    return written.folderDevice == folder.st_dev && written.folderInode == folder.st_ino;
}

} // namespace

// Adds one '/' unless the folder is empty or already ends in '/'; an empty folder gives the bare
// name.
std::string AutostartEntryPath(const std::string &folder, const std::string &fileName) {
    if (folder.empty() || folder.back() == '/')
        return folder + fileName;
    return folder + "/" + fileName;
}

// Every '%' is doubled first. Quoting then adds a backslash only before " ` $ and \, so "50% off"
// becomes "\"50%% off\"".
std::string QuoteExecArgument(std::string_view argument) {
    std::string out;
    for (char c : argument)
        out += c == '%' ? std::string("%%") : std::string(1, c);
    if (!argument.empty() && argument.find_first_of(kReserved) == std::string_view::npos)
        return out;
    std::string quoted = "\"";
    for (char c : out) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string BuildExecValue(const std::vector<std::string> &arguments) {
    std::string line;
    for (const std::string &argument : arguments) {
        if (!line.empty())
            line += ' ';
        line += QuoteExecArgument(argument);
    }
    // The escape runs after quoting, so a backslash added by quoting is doubled: the argument a"b
    // becomes "a\"b" and is stored as "a\\"b".
    return EscapeKeyFileValue(line);
}

// Undoes BuildExecValue in reverse order: key-file unescape, split on spaces, then halve each
// doubled '%'. An unclosed quote or a trailing backslash inside quotes fails the whole value.
std::optional<std::vector<std::string>> ParseExecValue(std::string_view value) {
    std::optional<std::string> line = UnescapeKeyFileValue(value);
    if (!line)
        return std::nullopt;
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line->size(); ++i) {
        char c = (*line)[i];
        if (quoted) {
            if (c == '\\') {
                if (++i == line->size())
                    return std::nullopt;
                current += (*line)[i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
            continue;
        }
        // Runs of spaces outside quotes never produce empty arguments.
        if (c == ' ') {
            if (inArgument)
                arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
            continue;
        }
        // A quote can open mid-argument and is not kept: a"b c" gives the single argument "ab c".
        // A bare "" still yields one empty argument.
        inArgument = true;
        if (c == '"')
            quoted = true;
        else
            current += c;
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments.push_back(std::move(current));
    // Every "%" was doubled, quoted or not.
    for (std::string &argument : arguments) {
        std::string plain;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            plain += argument[i];
            // Each "%%" becomes one '%' and a lone '%' is kept, so "%%%" gives "%%".
            if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%')
                ++i;
        }
        argument = std::move(plain);
    }
    return arguments;
}

AutostartWrite WriteAutostartEntry(const std::string &folder, const std::string &fileName,
                                   const AutostartEntry &entry) {
    AutostartWrite result;
    // The name must be a single component with no '/', and an entry needs at least one argument.
    if (fileName.empty() || fileName.find('/') != std::string::npos || entry.arguments.empty()) {
        result.failure = "no entry to write";
        return result;
    }
    // The folder through the walk: one another user owns or could change
    // (a link of theirs on the way, their home) is refused, and nothing is
    // written through it.
    std::vector<std::string> created;
    HeldFolder held = HeldFolder::Open(folder, true, &created);
    // The lock is taken before the open is checked, so folders made by an open that then failed
    // are still recorded and can go on a later removal.
    const std::lock_guard guard(g_madeLock);
    g_madeFolders.insert(g_madeFolders.end(), created.begin(), created.end());
    struct stat folderInfo {};
    if (!held || ::fstat(held.fd(), &folderInfo) != 0) {
        result.failure = held.FailureText();
        return result;
    }
    const std::string text =
        "[Desktop Entry]\nType=Application\nName=" + EscapeKeyFileValue(entry.name) +
        "\nExec=" + BuildExecValue(entry.arguments) + "\nNoDisplay=true\nTerminal=false\n";
    struct stat info {};
    // Stat after the replace gives the device and inode of the file now under the name. The
    // failure text uses errno as the failing call left it.
    if (!held.ReplaceFile(fileName, text, 0644) || !held.Stat(fileName, info)) {
        result.failure = held.PathOf(fileName) + ": " + std::strerror(errno);
        return result;
    }
    // Drops an older record for the same name in the same folder, so only the newest file written
    // there is ever removed as ours.
    std::erase_if(g_written, [&](const WrittenEntry &written) {
        return written.name == fileName && SameFolder(written, folderInfo);
    });
    result.written = true;
    result.path = held.PathOf(fileName);
    result.device = info.st_dev;
    result.inode = info.st_ino;
    g_written.push_back({std::move(held), folderInfo.st_dev, folderInfo.st_ino, fileName,
                         info.st_dev, info.st_ino});
    return result;
}

std::optional<AutostartEntry> ReadAutostartEntry(const std::string &folder,
                                                 const std::string &fileName) {
    // One MiB: an entry larger than this is not read.
    constexpr uint64_t kMaxEntryBytes = 1u << 20;
    std::string text;
    if (ReadRegularFile(AutostartEntryPath(folder, fileName), kMaxEntryBytes, text) !=
        FileError::None)
        return std::nullopt;
    std::istringstream in(text);
    AutostartEntry entry;
    bool inGroup = false;
    bool haveExec = false;
    std::string line;
    // Only keys inside the [Desktop Entry] group count; any other header turns reading off until
    // the next header. A later Exec replaces an earlier one.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup)
            continue;
        if (line.rfind("Name=", 0) == 0) {
            // A Name with a bad escape becomes empty and does not fail the read.
            entry.name = UnescapeKeyFileValue(line.substr(5)).value_or("");
        } else if (line.rfind("Exec=", 0) == 0) {
            auto arguments = ParseExecValue(std::string_view(line).substr(5));
            // An invalid or empty Exec fails the whole read, even if an earlier Exec parsed.
            if (!arguments || arguments->empty())
                return std::nullopt;
            entry.arguments = std::move(*arguments);
            haveExec = true;
        }
    }
    if (!haveExec)
        return std::nullopt;
    return entry;
}

bool RemoveAutostartEntry(const std::string &folder, const std::string &fileName) {
    if (fileName.empty() || fileName.find('/') != std::string::npos)
        return false;
    const HeldFolder held = HeldFolder::Open(folder);
    struct stat folderInfo {};
    // The folder's device and inode, not its path, match it against the write record.
    if (!held || ::fstat(held.fd(), &folderInfo) != 0)
        return false;
    const std::lock_guard guard(g_madeLock);
    const auto written = std::find_if(g_written.begin(), g_written.end(), [&](const auto &entry) {
        return entry.name == fileName && SameFolder(entry, folderInfo);
    });
    bool removed = false;
    if (written != g_written.end()) {
        // Ours: only the file written, in the folder it was written in.
        removed = written->folder.RemoveIfStill(fileName, written->device, written->inode);
        g_written.erase(written);
    } else {
        // An entry an earlier run of this program left for this one.
        removed = held.Remove(fileName);
    }
    if (!removed)
        return false;
    // Folder cleanup runs only after a file was really removed.
    while (!g_madeFolders.empty() && RemoveFolderAt(g_madeFolders.back()))
        g_madeFolders.pop_back();
    return true;
}

} // namespace krv::platform
