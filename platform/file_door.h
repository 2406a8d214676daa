// The one door to the disk for what the setup, its installer and the
// extraction library write: every file and folder they make, open for
// writing, lock, rename or remove is reached through a folder the walk of
// file_open.h decided may be used (OpenFolderPath: root's or this user's all
// the way from "/", never writable by others without the sticky bit, no link
// below a folder others may write), held open, and named relative to that
// folder's descriptor, never by its path again. Whatever another user does
// to the names on the way after the walk, the call acts in the folder judged.
//
// A name handed to a HeldFolder is one name in that folder: no "/", not "."
// or ".." (such a name fails with EINVAL). No call follows a link at the
// name: a link is opened as nothing, removed or moved as a link.
//
// The calls that make, write, rename or remove files live here and in
// file_open.cpp alone; scripts/check-file-door.py fails the build's tests
// when such a call appears anywhere else in the setup, the platform layers
// or the installer.
#pragma once

#include "file_open.h"

#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace krv::platform {

class HeldFolder {
  public:
    HeldFolder() = default;
    HeldFolder(HeldFolder &&) noexcept = default;
    HeldFolder &operator=(HeldFolder &&) noexcept = default;

    // The folder at `path` (OpenFolderPath(path, {}, ...)): with makeMissing
    // each missing folder is made (0755, or 0700 below a folder others may
    // write), appended to *created. A failed walk leaves the object false,
    // with the reason in error(), refusal() and failedAt().
    static HeldFolder Open(const std::string &path, bool makeMissing = false,
                           std::vector<std::string> *created = nullptr);
    // The folder `below` inside `base`: the setup's own names below a folder
    // it was given (they never pass through a link, ".." is refused).
    static HeldFolder Open(const std::string &base, std::string_view below, bool makeMissing,
                           std::vector<std::string> *created = nullptr);
    // The folder holding the last name of `path`, and that name in *name.
    // A path ending in "/" or naming "/" has no last name (EINVAL).
    static HeldFolder OpenParent(const std::string &path, std::string *name,
                                 bool makeMissing = false,
                                 std::vector<std::string> *created = nullptr);

    explicit operator bool() const { return m_fd.valid(); }
    int fd() const { return m_fd.get(); }
    // The folder's path as walked, without links ("/" for the root).
    const std::string &path() const { return m_path; }
    // The path of `name` in it.
    std::string PathOf(std::string_view name) const;
    // It, or a folder above it, may be written by others (the sticky bit
    // keeps our names ours, but anyone may add names of their own).
    bool shared() const { return m_shared; }
    int error() const { return m_error; }
    FolderRefusal refusal() const { return m_refusal; }
    const std::string &failedAt() const { return m_failedAt; }
    // The folder refused is one the setup makes itself (see OpenedFolder).
    bool setupMakes() const { return m_setupMakes; }
    // "<folder> is owned by another user. <what to do>" for a refused walk,
    // "<folder>: <errno text>" for one that failed otherwise.
    std::string FailureText() const;

    // The folder `name` inside, by the same rule: never a link, root's or
    // this user's, not writable by others without the sticky bit. With
    // makeMissing it is made when missing with exactly `mode` (0700 below a
    // folder others may write), and *made tells whether this call made it.
    HeldFolder Folder(std::string_view name, bool makeMissing = false, mode_t mode = 0755,
                      bool *made = nullptr) const;

    // A new file `name` (it must not exist, nothing is created through a
    // link), opened for writing (O_RDWR with readToo), with exactly `mode`
    // whatever the umask.
    OpenedFile CreateFile(std::string_view name, mode_t mode, bool readToo = false) const;
    // A new file with a name of its own beside `name` ("<name>.krv-<pid>-<n>"),
    // for a write that takes `name` only once complete (Rename); a name
    // that stands is passed over for the next. The name made is in *made.
    OpenedFile CreateFileBeside(std::string_view name, mode_t mode, std::string *made,
                                bool readToo = false) const;
    // A file of this user's to append to or to lock (a log, a lock file):
    // made with `mode` when missing; what stands there is taken only when it
    // is a regular file of this process's user with one name (another
    // user's file, a link, a pipe or a second name of a file elsewhere is
    // refused with EPERM, and `refusal` says why). `flags` adds to
    // O_NOFOLLOW: O_WRONLY | O_APPEND for a log, O_RDWR for a lock. Without
    // makeMissing a missing file fails (FileError::Missing).
    struct OwnFileResult {
        OpenedFile file;
        const char *refusal = nullptr; // why what stood there is not ours
        bool made = false;             // this call made the file
    };
    OwnFileResult OpenOwnFile(std::string_view name, int flags, mode_t mode = 0644,
                              bool makeMissing = true) const;
    // An existing regular file for reading, never through a link.
    OpenedFile OpenForReading(std::string_view name) const;
    // `name` replaced in one rename by a new file holding `content`: written
    // beside it, synced, renamed over it, the folder synced.
    bool ReplaceFile(std::string_view name, std::string_view content, mode_t mode = 0644) const;

    // Renames `from` here to `to` in `target` (a folder on the same file
    // system; *this for a rename in place). With noReplace an existing `to`
    // fails the call (EEXIST).
    bool Rename(std::string_view from, const HeldFolder &target, std::string_view to,
                bool noReplace = false) const;
    bool Rename(std::string_view from, std::string_view to, bool noReplace = false) const {
        return Rename(from, *this, to, noReplace);
    }
    // A symbolic link `name` holding `target`.
    bool MakeLink(std::string_view target, std::string_view name) const;
    // Removes the file or link `name` (never a folder).
    bool Remove(std::string_view name) const;
    // Removes the file or link `name` only while the name still holds the
    // file made (device and inode): one another run or user put there since
    // stays.
    bool RemoveIfStill(std::string_view name, dev_t device, ino_t inode) const;
    // Removes the folder `name` when it is empty.
    bool RemoveFolder(std::string_view name) const;
    // Removes the folder `name` with all it holds; a link in it is removed,
    // never followed, and each folder is entered through its descriptor.
    // False when something stayed.
    bool RemoveTree(std::string_view name) const;
    // Removes everything this folder holds; the folder stays.
    bool Empty() const;
    // The names this folder holds (not "." and "..").
    std::vector<std::string> Names() const;
    // What stands at `name` (lstat: a link is told as a link).
    bool Stat(std::string_view name, struct stat &info) const;
    // The folder's entries flushed to disk.
    void Sync() const;

    // OpenOwnFile for the two uses a caller names: a log to append to
    // (O_WRONLY | O_APPEND), and a lock file or a file rewritten in place
    // (O_RDWR).
    OwnFileResult OpenOwnLog(std::string_view name, mode_t mode = 0644) const;
    OwnFileResult OpenOwnLock(std::string_view name, mode_t mode = 0644) const;

    // A new file "<prefix>XXXXXX" (six letters or digits drawn at random,
    // drawn again while the name is taken), as mkstemp makes one but in this
    // folder, with exactly `mode`. The name made is in *made.
    OpenedFile CreateUniqueFile(std::string_view prefix, mode_t mode, std::string *made) const;
    // A new folder "<prefix>XXXXXX" likewise, as mkdtemp makes one, with
    // exactly `mode` (never writable by group or others); held as Folder
    // holds it. The name made is in *made.
    HeldFolder CreateUniqueFolder(std::string_view prefix, mode_t mode, std::string *made) const;

    // A name of its own beside `name` ("<name>.krv-<pid>-<n>", as
    // CreateFileBeside makes), for a link made there that takes `name` only
    // once complete (Rename).
    static std::string BesideName(std::string_view name);

  private:
    HeldFolder(OpenedFolder opened);

    UniqueFd m_fd;
    std::string m_path;
    bool m_shared = false;
    int m_error = 0;
    FolderRefusal m_refusal = FolderRefusal::None;
    std::string m_failedAt;
    bool m_setupMakes = false;
};

// By full path, for a caller that names one file or folder once: the folder
// holding it is walked (nothing is made), and the act is relative to it.
// The regular file at `path` for reading, opened in its walked folder
// (never through a link there); FileError::Failed when the folder is refused.
OpenedFile OpenForReadingAt(const std::string &path);
bool RemoveFileAt(const std::string &path);
bool RemoveFileIfStill(const std::string &path, dev_t device, ino_t inode);
bool RemoveFolderAt(const std::string &path);
bool RemoveTreeAt(const std::string &path);
// /dev/null for writing, for a child's or a library's output that nobody
// reads.
UniqueFd OpenNullForWriting();

// For a signal handler: removes the file or link `name` (one name) in the
// folder open at `folderFd` (a HeldFolder's, kept for this) only while the
// name still holds the file of `device` and `inode`. Makes async-signal-safe
// calls alone (fstatat, unlinkat) and allocates nothing.
bool RemoveIfStillFromSignal(int folderFd, const char *name, dev_t device, ino_t inode) noexcept;

} // namespace krv::platform
