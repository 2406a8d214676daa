// What a run says of a folder or lock file it refuses (platform::OpenFolderPath,
// HeldLockFile): one sentence that names it, says why and what to do. The
// log keeps it in English; a row or box the user reads shows it in the
// interface language (English where that has no text of its own).
#pragma once

#include "file_door.h"
#include "file_open.h"

#include <string>

namespace krv::setup {

enum class RefusedWork { kDownload, kExtract };

struct RefusalSentence {
    std::string log;   // English
    std::string shown; // in the interface language
};

// The folder that `folder` failed at, refused for the work.
RefusalSentence FolderRefusalSentence(const platform::OpenedFolder &folder, RefusedWork work);
RefusalSentence FolderRefusalSentence(const platform::HeldFolder &folder, RefusedWork work);
// The lock file `path` beside a download, refused for `reason`
// (HeldLockFile::Refusal).
RefusalSentence LockFileRefusalSentence(const std::string &path, const char *reason);

} // namespace krv::setup
