// Folders the installer and the registry store make for the whole machine:
// never open to others (mode 0755, less what the umask takes away). A
// folder others may write is one in which any user could replace an
// installed program or rewrite a record.
#pragma once

#include <string>
#include <vector>

namespace krv::platform {

// Makes each missing folder of `path`, the last one included, from the top
// down, through the walk of file_door.h (mode 0755, 0700 below a folder
// others may write); each one made is appended to *created. 0 when the
// folder is there at the end, else the errno of the first one that could
// not be made or was refused (ENOTDIR when something else stands on the
// way, EPERM or ELOOP for a folder another user could change or a link).
int MakePublicFolders(const std::string &path, std::vector<std::string> *created = nullptr);

} // namespace krv::platform
