#include "lock_file.h"

#include "run_stop.h"

#include <file_door.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krv::setup {

HeldLockFile::Result HeldLockFile::TryAcquire(const std::string &path) {
    Release();
    m_error = 0;
    m_refusal = nullptr;
    // The folder is held once and the file named in it: the walk's rule
    // decides whether anything may be made or locked there.
    std::string name;
    const platform::HeldFolder folder = platform::HeldFolder::OpenParent(path, &name);
    if (!folder) {
        m_error = folder.error();
        switch (folder.refusal()) {
        case platform::FolderRefusal::Link:
        case platform::FolderRefusal::OtherOwner:
        case platform::FolderRefusal::OpenToOthers:
        case platform::FolderRefusal::OpenToGroup:
            m_refusal = "lies in a folder another user could change";
            m_error = EPERM;
            return Result::kRefused;
        case platform::FolderRefusal::None:
        case platform::FolderRefusal::NotFolder:
            break;
        }
        return Result::kFailed;
    }
    // The run that held the file may have removed it between our open and
    // our lock: a lock on a file no longer at the path guards nothing, so the
    // file at the path is opened again.
    constexpr int kMaxTries = 100;
    bool busy = false;
    for (int tries = 0; tries < kMaxTries; ++tries) {
        // Made and registered in one step: a stop's end never falls between.
        const auto hold = HoldStopTakes();
        // Only this user's own file with one name is waited on: another user
        // who holds a lock of theirs there could keep the run waiting for
        // ever, and a link or a second name would lock a file elsewhere.
        platform::HeldFolder::OwnFileResult own = folder.OpenOwnLock(name, 0600);
        if (!own.file) {
            m_error = errno;
            m_refusal = own.refusal;
            // Removed by the run that held it between the two opens of the
            // door (make it, else open what stands): open it anew.
            if (m_error == ENOENT && !m_refusal)
                continue;
            break;
        }
        struct stat held {};
        if (::fstat(own.file.fd.get(), &held) != 0) {
            m_error = errno;
            break;
        }
        if (::flock(own.file.fd.get(), LOCK_EX | LOCK_NB) != 0) {
            m_error = errno;
            busy = m_error == EWOULDBLOCK;
            break;
        }
        struct stat named {};
        if (folder.Stat(name, named) && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            m_fd = own.file.fd.release();
            m_path = path;
            m_device = held.st_dev;
            m_inode = held.st_ino;
            AddFileRemovedOnStop(path, m_device, m_inode);
            return Result::kHeld;
        }
        m_error = ENOENT;
    }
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
