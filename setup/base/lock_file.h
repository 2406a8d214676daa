// A lock file a run holds (flock) while it uses what the file guards: made
// at its path, removed again on release, and taken by a stop while held.
#pragma once

#include <string>

#include <sys/types.h>

namespace krv::setup {

class HeldLockFile {
  public:
    enum class Result { kHeld, kBusy, kFailed, kRefused };

    HeldLockFile() = default;
    ~HeldLockFile() { Release(); }
    // One owner of the descriptor: a copy would let the lock go twice.
    HeldLockFile(const HeldLockFile &) = delete;
    HeldLockFile &operator=(const HeldLockFile &) = delete;

    // kHeld: this run holds the file at the path now; kBusy: another run
    // of this user holds it; kFailed: it could not be made or taken (the
    // errno in Error); kRefused: what stands at the path is no lock file of
    // this user's own (another user's file, a link, no regular file; Refusal
    // says which): only this user's runs are waited for, another user could
    // hold a file of theirs for ever. A run that locked a file which was
    // removed meanwhile takes the new one, so two runs never hold locks on
    // different files of one name.
    Result TryAcquire(const std::string &path);
    // Removed while still held, and only while the path still names the file
    // held (one a later run made after ours went stays): a run waiting on it
    // finds it gone and opens the path anew.
    void Release();
    int Error() const { return m_error; }
    // Why the last TryAcquire refused the file ("is owned by another user"),
    // to follow its path in a log line; nullptr unless kRefused.
    const char *Refusal() const { return m_refusal; }

  private:
    int m_fd = -1;
    int m_error = 0;
    const char *m_refusal = nullptr;
    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

} // namespace krv::setup
