#include "single_instance_lock.h"

#include "files.h"
#include "log.h"

#include <cstring>

namespace krv::setup {

bool SingleInstanceLock::TryAcquire(const std::string &name) {
    Release();
    // In a folder only this user can write: in the shared temporary folder
    // another user could make the file first and hold it.
    std::string refusal;
    const std::string folder = UserLockFolder(&refusal);
    if (folder.empty()) {
        LogLine("Cannot guard against a second setup: " +
                (refusal.empty() ? std::string("no runtime folder of this user.") : refusal));
        return true;
    }
    const std::string path = folder + "/" + name + ".lock";
    switch (m_file.TryAcquire(path)) {
    case HeldLockFile::Result::kHeld:
        return true;
    case HeldLockFile::Result::kBusy:
        return false;
    case HeldLockFile::Result::kRefused:
        // Only another run of this user is waited for or taken for one.
        LogLine("Cannot guard against a second setup: " + path + " " + m_file.Refusal() +
                "; remove that file.");
        return true;
    case HeldLockFile::Result::kFailed:
        break;
    }
    LogLine("Cannot guard against a second setup: " + path + ": " + std::strerror(m_file.Error()));
    return true;
}

void SingleInstanceLock::Release() {
    m_file.Release();
}

} // namespace krv::setup
