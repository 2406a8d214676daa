#include "lock_file.h"

#include "run_stop.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krv::setup {

namespace {

// Why the file at `path` is no lock file of this user's (nullptr when it
// is, or when nothing stands there), from what stands under the name.
const char *ForeignLock(const std::string &path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return nullptr;
    if (S_ISLNK(info.st_mode))
        return "is a symbolic link";
    if (!S_ISREG(info.st_mode))
        return "is not a regular file";
    return info.st_uid != ::geteuid() ? "is owned by another user" : nullptr;
}

} // namespace

HeldLockFile::Result HeldLockFile::TryAcquire(const std::string &path) {
    Release();
    // The run that held the file may have removed it between our open and
    // our lock: a lock on a file no longer at the path guards nothing, so the
    // file at the path is opened again.
    constexpr int kMaxTries = 100;
    m_error = 0;
    m_refusal = nullptr;
    for (int tries = 0; tries < kMaxTries; ++tries) {
        // Made and registered in one step: a stop's end never falls between.
        const auto hold = HoldStopTakes();
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (m_fd < 0) {
            m_error = errno;
            // Another user's file (in a folder others may add names to) that
            // this user may not open, or a link.
            m_refusal = ForeignLock(path);
            break;
        }
        // Only this user's own file is waited on: another user who holds a
        // lock of theirs there could keep the run waiting for ever.
        struct stat held {};
        if (::fstat(m_fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) {
            m_error = EPERM;
            m_refusal =
                S_ISREG(held.st_mode) ? "is owned by another user" : "is not a regular file";
            break;
        }
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            m_error = errno;
            break;
        }
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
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
    if (m_refusal) {
        m_error = EPERM;
        return Result::kRefused;
    }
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
