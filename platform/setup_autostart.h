// Entries of the desktop session's autostart folder (XDG Autostart: a
// ".desktop" file in $XDG_CONFIG_HOME/autostart), through which the setup
// bootstrapper starts again once the user logs in after a restart.
//
// The Exec line follows the Desktop Entry rules in two layers: each argument
// that holds a blank or another reserved character is wrapped in double
// quotes, with " ` $ and \ escaped by a backslash inside them, and "%" is
// doubled (it starts a field code); then the whole value gets the key file's
// escapes (\\ \n \t \r). ParseExecValue undoes both.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace krv::platform {

// One argument as it stands in an Exec line (before the key-file escapes).
std::string QuoteExecArgument(std::string_view argument);
// The Exec value as it is written to the file.
std::string BuildExecValue(const std::vector<std::string> &arguments);
// The arguments of an Exec value as read from the file; nothing when the
// quoting is broken (an unclosed quote, a lone backslash at the end).
std::optional<std::vector<std::string>> ParseExecValue(std::string_view value);

struct AutostartEntry {
    std::string name;                   // Name=
    std::vector<std::string> arguments; // Exec=, program first
};

// The entry's file: folder/fileName.
std::string AutostartEntryPath(const std::string &folder, const std::string &fileName);
// What a write of an entry did: the file written (its path, device and
// inode), or why nothing was.
struct AutostartWrite {
    bool written = false;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    // The folder refused with what to do about it, or the error.
    std::string failure;
    explicit operator bool() const { return written; }
};
// Writes (or replaces) folder/fileName through a temporary file renamed into
// place, creating the folder when needed. The folder is reached through the
// walk of file_door.h: one another user owns or could change, or a link of
// theirs on the way, is refused and nothing is written.
AutostartWrite WriteAutostartEntry(const std::string &folder, const std::string &fileName,
                                   const AutostartEntry &entry);
// The entry's name and command; nothing when the file is missing or has no
// valid Exec line.
std::optional<AutostartEntry> ReadAutostartEntry(const std::string &folder,
                                                 const std::string &fileName);
// False when there was no such entry or it could not be removed. An entry
// this process wrote is removed in the folder it was written in, and only
// while its name still holds the file written; one written by another
// process or run is taken by its name in the folder as walked now. The
// folders an entry's write made in this process go with it once empty.
bool RemoveAutostartEntry(const std::string &folder, const std::string &fileName);

} // namespace krv::platform
