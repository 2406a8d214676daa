#include "lock_file.h"

#include "run_stop.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krv::setup {

HeldLockFile::Result HeldLockFile::TryAcquire(const std::string &path) {
    Release();
    // The run that held the file may have removed it between our open and
    // our lock: a lock on a file no longer at the path guards nothing, so the
    // file at the path is opened again.
    constexpr int kMaxTries = 100;
    m_error = 0;
    for (int tries = 0; tries < kMaxTries; ++tries) {
        // Made and registered in one step: a stop's end never falls between.
        const auto hold = HoldStopTakes();
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            m_error = errno;
            break;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(m_fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            m_path = path;
            m_device = held.st_dev;
            m_inode = held.st_ino;
            AddFileRemovedOnStop(path, m_device, m_inode);
            return Result::kHeld;
        }
        ::close(m_fd);
        m_fd = -1;
        m_error = ENOENT;
    }
    const bool busy = m_fd >= 0 && m_error == EWOULDBLOCK;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    return busy ? Result::kBusy : Result::kFailed;
}

void HeldLockFile::Release() {
    if (m_fd >= 0) {
        if (!m_path.empty()) {
            UnlinkIfStill(m_path, m_device, m_inode);
            DropRemovedOnStop(m_path);
        }
        ::close(m_fd);
    }
    m_fd = -1;
    m_path.clear();
}

} // namespace krv::setup
