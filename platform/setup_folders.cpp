#include "setup_folders.h"

#include "file_door.h"

#include <cerrno>

namespace krv::platform {

int MakePublicFolders(const std::string &path, std::vector<std::string> *created) {
    if (path.empty())
        return ENOENT;
    // Through the walk: a folder another user owns or could change on the
    // way is refused (EPERM), and nothing is made in it.
    const HeldFolder folder = HeldFolder::Open(path, true, created);
    return folder ? 0 : folder.error();
}

} // namespace krv::platform
