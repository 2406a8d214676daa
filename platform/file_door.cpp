/*
 * Acts on files and folders relative to a folder descriptor that the walk of file_open.cpp
 * (OpenFolderPath) judged and opened, so no later call resolves a path again. A HeldFolder keeps
 * that descriptor with the walked path, or on failure the errno, the refusal kind and the failing
 * path. Folder descends one name at a time under the same judgement, and each file call takes one
 * validated name in the held folder. The free functions at the end open the parent of a full path
 * through OpenParent and act on its last name. The counters behind generated names are
 * process-wide atomics shared by all threads.
 */
#include "file_door.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <sys/random.h>

namespace krv::platform {

namespace {

// O_NOFOLLOW makes a link at the name fail instead of being entered, and O_DIRECTORY refuses
// anything that is not a folder.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One name in a folder: anything else could reach past the folder judged.
bool ValidName(std::string_view name) {
    // errno is set to EINVAL so that callers returning false report it. An embedded NUL would cut
    // the name short once it is passed as a C string.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// The copy gives c_str() a NUL-terminated name for the system calls.
std::string Name(std::string_view name) {
    return std::string(name);
}

// A name of its own beside `name`: the pid keeps processes apart, the
// counter the calls of one process.
std::string NameBeside(std::string_view name) {
    // fetch_add gives each call, from any thread, its own number. For example, the first two calls
    // in process 4242 for "conf" give "conf.krv-4242-0" and "conf.krv-4242-1".
    static std::atomic<unsigned> counter{0};
    return Name(name) + ".krv-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

// The names the open folder `fd` holds (not "." and ".."); false when it
// cannot be listed.
bool ListNames(int fd, std::vector<std::string> &names) {
    // A copy no child inherits: a program started from another thread
    // meanwhile must not get the folder.
    const int listFd = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    // An invalid `fd` (-1) fails here before any listing starts.
    if (listFd < 0)
        return false;
    // On success fdopendir owns listFd and closedir closes it, so the descriptor is closed by hand
    // only when fdopendir fails.
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return false;
    }
    ::rewinddir(dir);
    // The duplicate shares its read position with `fd`, so the rewind above makes a second listing
    // of the same folder start again from its first entry.
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    return true;
}

// Removes everything inside the open folder `fd`; true when nothing stayed.
bool EmptyFolder(int fd) {
    std::vector<std::string> names;
    // All names are listed first and removed afterwards, so the directory stream is not read while
    // its entries change.
    if (!ListNames(fd, names))
        return false;
    bool whole = true;
    for (const std::string &name : names) {
        struct stat info {};
        // A name that has gone since the listing is skipped and does not count against `whole`.
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            // The folder is entered by openat with O_NOFOLLOW. If a link was put in its place
            // after the fstatat, the open fails, the link is not followed, and the AT_REMOVEDIR
            // below fails on it.
            const UniqueFd child(::openat(fd, name.c_str(), kFolderFlags));
            if (child.valid())
                EmptyFolder(child.get());
            // ENOENT counts as removed, because the name was taken away meanwhile.
            if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                whole = false;
        } else if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
            whole = false;
        }
    }
    return whole;
}

} // namespace

// A failed walk brings an invalid descriptor, so the object tests false and carries the walk's
// failure details.
HeldFolder::HeldFolder(OpenedFolder opened)
    : m_fd(std::move(opened.fd)), m_path(std::move(opened.path)), m_shared(opened.shared),
      m_error(opened.error), m_refusal(opened.refusal), m_failedAt(std::move(opened.failedAt)),
      m_setupMakes(opened.setupMakes) {}

HeldFolder HeldFolder::Open(const std::string &path, bool makeMissing,
                            std::vector<std::string> *created) {
    return HeldFolder(OpenFolderPath(path, {}, created, makeMissing));
}

HeldFolder HeldFolder::Open(const std::string &base, std::string_view below, bool makeMissing,
                            std::vector<std::string> *created) {
    return HeldFolder(OpenFolderPath(base, below, created, makeMissing));
}

HeldFolder HeldFolder::OpenParent(const std::string &path, std::string *name, bool makeMissing,
                                  std::vector<std::string> *created) {
    // For example, "/var/lib/x" splits into "/var/lib" and "x". A bare "x" gives folder ".", which
    // the walk resolves from the current folder. Both "/var/" and "/" give an empty name, refused
    // before any walk.
    FolderAndName split = SplitFolderAndName(path);
    if (!ValidName(split.name)) {
        // A default HeldFolder has no descriptor, so it tests false while m_error and m_failedAt
        // tell why.
        HeldFolder failed;
        failed.m_error = EINVAL;
        failed.m_failedAt = path;
        return failed;
    }
    if (name)
        *name = std::move(split.name);
    return Open(split.folder, makeMissing, created);
}

std::string HeldFolder::PathOf(std::string_view name) const {
    // The root's "/" is dropped to avoid "//": the root with "etc" gives "/etc", and "/var" with
    // "log" gives "/var/log".
    return (m_path == "/" ? std::string() : m_path) + "/" + Name(name);
}

std::string HeldFolder::FailureText() const {
    // For a refused folder, FolderRefusalFix picks its advice by whether the setup makes that
    // folder itself.
    if (m_refusal != FolderRefusal::None)
        return m_failedAt + " " + FolderRefusalText(m_refusal) + ". " +
               FolderRefusalFix(m_refusal, m_setupMakes);
    // For example "/opt/x: No such file or directory" for ENOENT.
    return m_failedAt + ": " + std::strerror(m_error);
}

HeldFolder HeldFolder::Folder(std::string_view name, bool makeMissing, mode_t mode,
                              bool *made) const {
    HeldFolder folder;
    // Set first so that every failure below names the child's path; on success it moves to m_path
    // and is cleared.
    folder.m_failedAt = PathOf(name);
    if (made)
        *made = false;
    // A holder without a descriptor reports EBADF, and a bad name reports EINVAL.
    if (!m_fd.valid() || !ValidName(name)) {
        folder.m_error = m_fd.valid() ? EINVAL : EBADF;
        return folder;
    }
    const std::string leaf = Name(name);
    UniqueFd next(::openat(m_fd.get(), leaf.c_str(), kFolderFlags));
    bool madeNow = false;
    // Only a missing name is made. Any other open failure falls through to the diagnosis below.
    if (!next.valid() && errno == ENOENT && makeMissing) {
        // Never group- or world-writable, whatever the umask; private below
        // a folder others may write.
        const mode_t exact = m_shared ? 0700 : mode & ~mode_t(S_IWGRP | S_IWOTH);
        // For example, mode 0775 is made as 0755 in a private tree, and below a shared folder 0700
        // is used whatever `mode` asks.
        madeNow = ::mkdirat(m_fd.get(), leaf.c_str(), exact) == 0;
        // EEXIST means another process made the name between the open and the mkdirat. The open
        // below then treats it like any folder that already stood there.
        if (!madeNow && errno != EEXIST) {
            folder.m_error = errno;
            return folder;
        }
        next.reset(::openat(m_fd.get(), leaf.c_str(), kFolderFlags));
        // Only a folder this call made is chmodded, so bits the umask removed come back while an
        // existing folder's rights stay untouched.
        if (madeNow && next.valid())
            ::fchmod(next.get(), exact);
    }
    if (!next.valid()) {
        // errno is kept before fstatat can overwrite it.
        const int error = errno;
        struct stat info {};
        folder.m_error = error;
        // Marking the folder as one the setup makes selects the remove-and-remake advice in
        // FailureText.
        folder.m_setupMakes = true;
        // ELOOP or ENOTDIR under O_NOFOLLOW|O_DIRECTORY means something other than a folder stands
        // there, and the lstat tells a link from any other kind.
        if ((error == ELOOP || error == ENOTDIR) &&
            ::fstatat(m_fd.get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            folder.m_refusal =
                S_ISLNK(info.st_mode) ? FolderRefusal::Link : FolderRefusal::NotFolder;
        }
        return folder;
    }
    bool shared = false;
    // The opened child gets the same owner and write-rights judgement as each level of the walk;
    // `shared` tells whether others may write it.
    if (const FolderRefusal refusal = JudgeOpenFolder(next.get(), &shared);
        refusal != FolderRefusal::None) {
        folder.m_error = EPERM;
        folder.m_refusal = refusal;
        folder.m_setupMakes = true;
        return folder;
    }
    if (made)
        *made = madeNow;
    folder.m_fd = std::move(next);
    folder.m_path = folder.m_failedAt;
    folder.m_failedAt.clear();
    // Shared passes downward: once a folder above may be written by others, every folder below
    // counts as shared and is made 0700.
    folder.m_shared = m_shared || shared;
    return folder;
}

OpenedFile HeldFolder::CreateFile(std::string_view name, mode_t mode, bool readToo) const {
    OpenedFile file;
    // The result starts as failed, and only the full path through open and fchmod sets None.
    file.error = FileError::Failed;
    if (!m_fd.valid() || !ValidName(name))
        return file;
    const std::string leaf = Name(name);
    // O_CREAT|O_EXCL fails with EEXIST when anything stands at the name, a link included. So
    // nothing is created through a link, and the callers' retry loops key on EEXIST.
    UniqueFd fd(::openat(m_fd.get(), leaf.c_str(),
                         (readToo ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC |
                             O_NOCTTY,
                         mode & 07777));
    if (!fd.valid())
        return file;
    // The umask may have taken rights away that the file needs.
    if (::fchmod(fd.get(), mode & 07777) != 0) {
        // The file just made is removed when its mode cannot be set, and errno is restored so the
        // caller sees the fchmod failure.
        const int error = errno;
        ::unlinkat(m_fd.get(), leaf.c_str(), 0);
        errno = error;
        return file;
    }
    file.error = FileError::None;
    file.fd = std::move(fd);
    return file;
}

OpenedFile HeldFolder::CreateFileBeside(std::string_view name, mode_t mode, std::string *made,
                                        bool readToo) const {
    if (!ValidName(name)) {
        OpenedFile file;
        file.error = FileError::Failed;
        return file;
    }
    // A name left by an earlier process of the same pid is passed over.
    OpenedFile file;
    // Only EEXIST leads to another try, and each try draws the next counter value:
    // "data.krv-4242-7" being taken moves on to "data.krv-4242-8". After 100 taken names the last
    // failed result is returned.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string beside = NameBeside(name);
        file = CreateFile(beside, mode, readToo);
        if (file && made)
            *made = beside;
        if (file || errno != EEXIST)
            break;
    }
    return file;
}

HeldFolder::OwnFileResult HeldFolder::OpenOwnFile(std::string_view name, int flags, mode_t mode,
                                                  bool makeMissing) const {
    OwnFileResult result;
    result.file.error = FileError::Failed;
    if (!m_fd.valid() || !ValidName(name))
        return result;
    const std::string leaf = Name(name);
    // Never blocking (a pipe put there), never a link, never a terminal.
    const int common =
        (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // With makeMissing an exclusive create comes first, so `made` is true only for a file this
    // call made. On EEXIST, or without makeMissing, what stands there is opened with the caller's
    // O_CREAT, O_EXCL and O_TRUNC stripped. O_NONBLOCK keeps a FIFO at the name from blocking the
    // open.
    UniqueFd fd(makeMissing
                    ? ::openat(m_fd.get(), leaf.c_str(), common | O_CREAT | O_EXCL, mode & 07777)
                    : -1);
    result.made = fd.valid();
    if (!fd.valid() && (!makeMissing || errno == EEXIST))
        fd.reset(::openat(m_fd.get(), leaf.c_str(), common));
    if (!fd.valid()) {
        const int error = errno;
        struct stat info {};
        // An lstat after the failed open tells why: a link, another kind of file, or another owner
        // becomes a refusal text.
        if (::fstatat(m_fd.get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(info.st_mode))
                result.refusal = "is a symbolic link";
            else if (!S_ISREG(info.st_mode))
                result.refusal = "is not a regular file";
            else if (info.st_uid != ::geteuid())
                result.refusal = "is owned by another user";
        }
        // For example, a FIFO there fails the lstat check for a regular file, giving NotRegular
        // with errno EPERM. A name missing without makeMissing fails the lstat, giving Missing
        // with errno ENOENT.
        result.file.error = result.refusal                      ? FileError::NotRegular
                            : error == ENOENT                   ? FileError::Missing
                            : error == ENXIO || error == EISDIR ? FileError::NotRegular
                                                                : FileError::Failed;
        errno = result.refusal ? EPERM : error;
        return result;
    }
    struct stat info {};
    // The opened file itself is checked, not the name, so a file swapped in after the open is
    // judged as what was actually opened.
    if (::fstat(fd.get(), &info) != 0)
        return result;
    // Only a file of this user's own with no other name: another user's file,
    // or a second name of a file elsewhere, would be written through.
    if (!S_ISREG(info.st_mode))
        result.refusal = "is not a regular file";
    else if (info.st_uid != ::geteuid())
        result.refusal = "is owned by another user";
    else if (info.st_nlink > 1)
        result.refusal = "has another name elsewhere (a hard link)";
    if (result.refusal) {
        result.file.error = FileError::NotRegular;
        errno = EPERM;
        return result;
    }
    // This restores bits the umask removed, and only on a file this call made.
    if (result.made)
        ::fchmod(fd.get(), mode & 07777);
    // O_NONBLOCK is dropped once the file is known to be regular, so later reads and writes block
    // as usual.
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0)
        return result;
    // Truncation comes only after every check, so a refused file is never emptied.
    if ((flags & O_TRUNC) && ::ftruncate(fd.get(), 0) != 0)
        return result;
    // A negative st_size is read as 0.
    result.file.size = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
    result.file.error = FileError::None;
    result.file.fd = std::move(fd);
    return result;
}

OpenedFile HeldFolder::OpenForReading(std::string_view name) const {
    if (!m_fd.valid() || !ValidName(name)) {
        OpenedFile file;
        file.error = FileError::Failed;
        return file;
    }
    // OpenRegularFileAt opens non-blocking and refuses anything but a regular file; a link at the
    // name fails with ELOOP and is reported as NotRegular.
    return OpenRegularFileAt(m_fd.get(), Name(name), O_RDONLY | O_NOFOLLOW);
}

bool HeldFolder::ReplaceFile(std::string_view name, std::string_view content, mode_t mode) const {
    std::string temporary;
    // The content goes to a fresh name beside `name`, so a reader of `name` sees either the old
    // file or the complete new one.
    OpenedFile file = CreateFileBeside(name, mode, &temporary);
    if (!file)
        return false;
    bool ok =
        WriteFully(file.fd.get(), content.data(), content.size()) && ::fsync(file.fd.get()) == 0;
    // release hands the descriptor to close, so the UniqueFd does not close it again. A failing
    // close also fails the replacement.
    ok = ::close(file.fd.release()) == 0 && ok;
    // On any failure the temporary is removed, and errno keeps the write's or the rename's cause.
    if (!ok || !Rename(temporary, name)) {
        const int error = errno;
        Remove(temporary);
        errno = error;
        return false;
    }
    // The folder is synced so the rename itself is on disk.
    Sync();
    return true;
}

bool HeldFolder::Rename(std::string_view from, const HeldFolder &target, std::string_view to,
                        bool noReplace) const {
    if (!m_fd.valid() || !target.m_fd.valid()) {
        errno = EBADF;
        return false;
    }
    // ValidName has already set errno to EINVAL.
    if (!ValidName(from) || !ValidName(to))
        return false;
    const std::string source = Name(from);
    const std::string destination = Name(to);
    // RENAME_NOREPLACE makes the kernel refuse an existing `to` with EEXIST in the same step as
    // the rename.
    if (noReplace)
        return ::renameat2(m_fd.get(), source.c_str(), target.m_fd.get(), destination.c_str(),
                           RENAME_NOREPLACE) == 0;
    return ::renameat(m_fd.get(), source.c_str(), target.m_fd.get(), destination.c_str()) == 0;
}

bool HeldFolder::MakeLink(std::string_view target, std::string_view name) const {
    if (!m_fd.valid() || !ValidName(name))
        return false;
    // `target` is stored as given; only the link's own name must be a single name.
    return ::symlinkat(Name(target).c_str(), m_fd.get(), Name(name).c_str()) == 0;
}

bool HeldFolder::Remove(std::string_view name) const {
    if (!m_fd.valid() || !ValidName(name))
        return false;
    return ::unlinkat(m_fd.get(), Name(name).c_str(), 0) == 0;
}

bool HeldFolder::RemoveIfStill(std::string_view name, dev_t device, ino_t inode) const {
    struct stat info {};
    // Device and inode come from lstat, so a name that now holds another file, or a link, is left
    // alone.
    if (!Stat(name, info) || info.st_dev != device || info.st_ino != inode)
        return false;
    return Remove(name);
}

bool HeldFolder::RemoveFolder(std::string_view name) const {
    if (!m_fd.valid() || !ValidName(name))
        return false;
    return ::unlinkat(m_fd.get(), Name(name).c_str(), AT_REMOVEDIR) == 0;
}

bool HeldFolder::RemoveTree(std::string_view name) const {
    if (!m_fd.valid() || !ValidName(name))
        return false;
    const std::string leaf = Name(name);
    struct stat info {};
    // A missing name counts as removed, since ENOENT gives true.
    if (!Stat(leaf, info))
        return errno == ENOENT;
    // Anything but a folder, links included, is unlinked rather than followed.
    if (!S_ISDIR(info.st_mode))
        return Remove(leaf);
    const UniqueFd child(::openat(m_fd.get(), leaf.c_str(), kFolderFlags));
    if (child.valid())
        EmptyFolder(child.get());
    // ENOENT here means the folder was removed meanwhile, which still counts as success.
    return ::unlinkat(m_fd.get(), leaf.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool HeldFolder::Empty() const {
    return m_fd.valid() && EmptyFolder(m_fd.get());
}

std::vector<std::string> HeldFolder::Names() const {
    std::vector<std::string> names;
    // A folder that cannot be listed yields an empty list, the same as an empty folder.
    ListNames(m_fd.get(), names);
    return names;
}

bool HeldFolder::Stat(std::string_view name, struct stat &info) const {
    if (!m_fd.valid() || !ValidName(name))
        return false;
    return ::fstatat(m_fd.get(), Name(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

void HeldFolder::Sync() const {
    if (m_fd.valid())
        ::fsync(m_fd.get());
}

HeldFolder::OwnFileResult HeldFolder::OpenOwnLog(std::string_view name, mode_t mode) const {
    return OpenOwnFile(name, O_WRONLY | O_APPEND, mode);
}

HeldFolder::OwnFileResult HeldFolder::OpenOwnLock(std::string_view name, mode_t mode) const {
    return OpenOwnFile(name, O_RDWR, mode);
}

namespace {

// Six letters or digits drawn at random, for a name others cannot guess.
std::string RandomSuffix() {
    // Sixty-two characters. Each byte picks one by byte % 62: for example, byte 200 gives index
    // 14, 'O'.
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    // A short or failed read switches to the fallback below.
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Without the kernel's numbers the name is still unique, only guessable:
        // the name is never taken when it stands (O_EXCL).
        static std::atomic<unsigned> counter{0};
        // The fallback mixes the pid with a process-wide counter and spreads the seed's bits over
        // the six bytes, five bits apart.
        const unsigned seed = static_cast<unsigned>(::getpid()) * 7919u + counter.fetch_add(1);
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    std::string suffix;
    for (const unsigned char byte : bytes)
        suffix += kLetters[byte % (sizeof kLetters - 1)];
    return suffix;
}

// Shared by both unique-name loops, where only EEXIST leads to another draw.
constexpr int kUniqueNameTries = 100;

} // namespace

OpenedFile HeldFolder::CreateUniqueFile(std::string_view prefix, mode_t mode,
                                        std::string *made) const {
    OpenedFile file;
    file.error = FileError::Failed;
    for (int tries = 0; tries < kUniqueNameTries; ++tries) {
        const std::string name = Name(prefix) + RandomSuffix();
        // CreateFile's O_EXCL makes a taken name fail with EEXIST, and only that leads to a new
        // draw.
        file = CreateFile(name, mode);
        if (file) {
            if (made)
                *made = name;
            return file;
        }
        if (errno != EEXIST)
            break;
    }
    return file;
}

HeldFolder HeldFolder::CreateUniqueFolder(std::string_view prefix, mode_t mode,
                                          std::string *made) const {
    HeldFolder folder;
    // Before any try, failedAt names the pattern. EEXIST is the default error, and it stands if
    // every try meets a taken name.
    folder.m_failedAt = PathOf(Name(prefix) + "XXXXXX");
    folder.m_error = m_fd.valid() ? EEXIST : EBADF;
    // For example, mode 0777 becomes 0755, because group and other write are always dropped.
    const mode_t exact = mode & 07777 & ~mode_t(S_IWGRP | S_IWOTH);
    for (int tries = 0; m_fd.valid() && tries < kUniqueNameTries; ++tries) {
        const std::string name = Name(prefix) + RandomSuffix();
        // A prefix holding '/' or NUL fails here on the first try, with EINVAL.
        if (!ValidName(name)) {
            folder.m_error = EINVAL;
            break;
        }
        // mkdirat fails with EEXIST on any taken name, so a folder that succeeds here is new and
        // this call's.
        if (::mkdirat(m_fd.get(), name.c_str(), exact) != 0) {
            folder.m_error = errno;
            if (errno == EEXIST)
                continue;
            break;
        }
        // The new folder is opened and judged like any child; one that fails the judgement is
        // removed again.
        folder = Folder(name);
        if (folder) {
            // The umask may have taken rights away.
            ::fchmod(folder.fd(), exact);
            if (made)
                *made = name;
        } else {
            RemoveFolder(name);
        }
        return folder;
    }
    return folder;
}

namespace {

// The folder holding the last name of `path` walked, and `act` done on that
// name in it.
template <typename Act> bool InFolderOf(const std::string &path, Act act) {
    std::string name;
    const HeldFolder folder = HeldFolder::OpenParent(path, &name);
    // The parent is walked without making anything, and a failed walk returns false without
    // calling `act`.
    return folder && act(folder, name);
}

} // namespace

bool ReplaceFileAtomically(const std::string &path, std::string_view content, mode_t mode) {
    return InFolderOf(path, [&](const HeldFolder &folder, const std::string &name) {
        return folder.ReplaceFile(name, content, mode);
    });
}

OpenedFile OpenForReadingAt(const std::string &path) {
    std::string name;
    const HeldFolder folder = HeldFolder::OpenParent(path, &name);
    if (folder)
        return folder.OpenForReading(name);
    // A failed walk gives Failed, even when the folder is simply absent.
    OpenedFile refused;
    refused.error = FileError::Failed;
    return refused;
}

bool RemoveFileAt(const std::string &path) {
    return InFolderOf(path, [](const HeldFolder &folder, const std::string &name) {
        return folder.Remove(name);
    });
}

bool RemoveFileIfStill(const std::string &path, dev_t device, ino_t inode) {
    return InFolderOf(path, [&](const HeldFolder &folder, const std::string &name) {
        return folder.RemoveIfStill(name, device, inode);
    });
}

bool RemoveFolderAt(const std::string &path) {
    return InFolderOf(path, [](const HeldFolder &folder, const std::string &name) {
        return folder.RemoveFolder(name);
    });
}

bool RemoveTreeAt(const std::string &path) {
    return InFolderOf(path, [](const HeldFolder &folder, const std::string &name) {
        return folder.RemoveTree(name);
    });
}

UniqueFd OpenNullForWriting() {
    // /dev/null is opened by its path directly, not through a walk.
    return UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC | O_NOCTTY));
}

std::string HeldFolder::BesideName(std::string_view name) {
    // It draws from the same counter as CreateFileBeside, so the two give distinct numbers within
    // a process.
    return NameBeside(name);
}

bool RemoveIfStillFromSignal(int folderFd, const char *name, dev_t device, ino_t inode) noexcept {
    // These are ValidName's checks done on a C string without allocating: null, empty, a '/', "."
    // and ".." are refused.
    if (folderFd < 0 || !name || !*name || std::strchr(name, '/') ||
        (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))))
        return false;
    struct stat info {};
    if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_dev != device ||
        info.st_ino != inode)
        return false;
    // It is unlinked only after the lstat matched device and inode; any mismatch or failure
    // returns false.
    return ::unlinkat(folderFd, name, 0) == 0;
}

} // namespace krv::platform
