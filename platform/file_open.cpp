#include "file_open.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

namespace krv::platform {

const char *FileErrorText(FileError error) {
    switch (error) {
    case FileError::None:
        return "no error";
    case FileError::Missing:
        return "no such file";
    case FileError::NotRegular:
        return "not a regular file";
    case FileError::TooLarge:
        return "file too large";
    case FileError::Failed:
        break;
    }
    return "cannot be read";
}

OpenedFile OpenRegularFile(const std::string &path, int flags, mode_t mode) {
    return OpenRegularFileAt(AT_FDCWD, path, flags, mode);
}

OpenedFile OpenRegularFileAt(int folder, const std::string &name, int flags, mode_t mode) {
    OpenedFile file;
    int fd = -1;
    do
        fd = ::openat(folder, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // ENXIO: a pipe with no reader, or a device that is not there;
        // EISDIR: a folder opened for writing; ELOOP: a link where none is
        // followed.
        file.error = errno == ENOENT || errno == ENOTDIR ? FileError::Missing
                     : errno == ENXIO || errno == EISDIR || errno == ENODEV || errno == ELOOP
                         ? FileError::NotRegular
                         : FileError::Failed;
        return file;
    }
    UniqueFd holder(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        file.error = FileError::Failed;
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        file.error = FileError::NotRegular;
        return file;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        file.error = FileError::Failed;
        return file;
    }
    file.size = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
    file.fd = std::move(holder);
    return file;
}

FileError ReadRegularFile(const std::string &path, uint64_t maxBytes, std::string &out) {
    out.clear();
    const OpenedFile file = OpenRegularFile(path);
    return ReadOpenedFile(file, maxBytes, out);
}

FileError ReadOpenedFile(const OpenedFile &file, uint64_t maxBytes, std::string &out) {
    out.clear();
    if (!file)
        return file.error;
    if (file.size > maxBytes)
        return FileError::TooLarge;
    std::string text;
    text.reserve(static_cast<std::size_t>(file.size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(file.fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FileError::Failed;
        if (n == 0)
            break;
        // The file may grow while it is read: the bound holds for what is read.
        if (static_cast<uint64_t>(n) > maxBytes - text.size())
            return FileError::TooLarge;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    out = std::move(text);
    return FileError::None;
}

bool WriteFully(int fd, const void *data, std::size_t size) {
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

FolderAndName SplitFolderAndName(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

void SyncFolder(const std::string &folder) {
    // Through the walk, as every folder written in: never a folder a link
    // or another user put in its place.
    const OpenedFolder held = OpenFolderPath(folder, {}, nullptr, false);
    if (held)
        ::fsync(held.fd.get());
}

const char *FolderRefusalText(FolderRefusal refusal) {
    switch (refusal) {
    case FolderRefusal::None:
        break;
    case FolderRefusal::Link:
        return "is a symbolic link";
    case FolderRefusal::NotFolder:
        return "is not a folder";
    case FolderRefusal::OtherOwner:
        return "is owned by another user";
    case FolderRefusal::OpenToOthers:
        return "is writable by other users";
    case FolderRefusal::OpenToGroup:
        return "is writable by its group, which is not its owner's alone";
    }
    return "";
}

const char *FolderRefusalFix(FolderRefusal refusal, bool setupMakes) {
    if (!setupMakes) {
        // Removing, giving away or opening a folder above the setup's own
        // would lose or expose what its owner keeps there.
        switch (refusal) {
        case FolderRefusal::None:
            return "";
        case FolderRefusal::Link:
            return "Name the folder it points to, or choose another place.";
        case FolderRefusal::NotFolder:
            return "Choose another place.";
        case FolderRefusal::OtherOwner:
            return "Choose another place, or run the setup as that folder's owner.";
        case FolderRefusal::OpenToOthers:
        case FolderRefusal::OpenToGroup:
            break;
        }
        return "Choose another place, one no other user may write.";
    }
    switch (refusal) {
    case FolderRefusal::None:
        break;
    case FolderRefusal::Link:
        return "Remove that link (the setup makes the folder, closed to others) or name the "
               "folder it points to.";
    case FolderRefusal::NotFolder:
        return "Remove what stands there (the setup makes the folder, closed to others).";
    case FolderRefusal::OtherOwner:
        return "Remove that folder (the setup makes it again, closed to others) or give it to "
               "root or to this user.";
    case FolderRefusal::OpenToOthers:
    case FolderRefusal::OpenToGroup:
        return "Remove that folder (the setup makes it again, closed to others) or make it "
               "writable by its owner alone.";
    }
    return "";
}

namespace {

// The resolution limit of the kernel for links in one path.
constexpr int kMaxLinks = 40;

struct PathPart {
    std::string name;
    bool mayFollow; // a part of the base (or of a link's target)
};

void AppendParts(std::deque<PathPart> &parts, std::string_view path, bool mayFollow, bool atFront) {
    std::vector<PathPart> split;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (!name.empty() && name != ".")
            split.push_back({std::string(name), mayFollow});
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    if (atFront)
        parts.insert(parts.begin(), split.begin(), split.end());
    else
        parts.insert(parts.end(), split.begin(), split.end());
}

// One open folder of the walk.
struct WalkLevel {
    UniqueFd fd;
    std::string path;
    bool shared; // this folder or one above it may be written by others
};

// The entry of a user or group from the system's databases, with a buffer
// grown until it fits; false when there is none.
template <typename Entry, typename Key, typename Lookup>
bool LookUp(Lookup lookup, Key key, Entry &entry, std::vector<char> &buffer) {
    buffer.resize(4096);
    for (;;) {
        Entry *found = nullptr;
        const int error = lookup(key, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return error == 0 && found;
    }
}

// Whether the group `gid` is the user `owner`'s alone: the owner's primary
// group (or the group of the owner's name), with no other user among its
// members and no other user's primary group. Nobody but the owner can then
// write a folder through it, as with a user's private group (a secure-shell
// server takes such a folder too).
bool OwnersPrivateGroupNow(uid_t owner, gid_t gid) {
    struct passwd user {};
    struct group group {};
    std::vector<char> userBuffer, groupBuffer, memberBuffer;
    if (!LookUp(::getpwuid_r, owner, user, userBuffer))
        return false;
    const bool known = LookUp(::getgrgid_r, gid, group, groupBuffer);
    if (user.pw_gid != gid && !(known && std::strcmp(group.gr_name, user.pw_name) == 0))
        return false;
    for (char **member = known ? group.gr_mem : nullptr; member && *member; ++member) {
        struct passwd named {};
        if (!LookUp(::getpwnam_r, static_cast<const char *>(*member), named, memberBuffer) ||
            named.pw_uid != owner)
            return false;
    }
    bool othersPrimary = false;
    ::setpwent();
    while (const struct passwd *entry = ::getpwent())
        if (entry->pw_gid == gid && entry->pw_uid != owner) {
            othersPrimary = true;
            break;
        }
    ::endpwent();
    return !othersPrimary;
}

// The same, asked of the user database once per owner and group for the
// process: a walk judges every folder on its way, and the whole list of
// users is read for each answer. getpwent walks one list for the whole
// process, so the answers are made under one lock.
bool OwnersPrivateGroup(uid_t owner, gid_t gid) {
    static std::mutex lock;
    static std::map<std::pair<uid_t, gid_t>, bool> known;
    const std::lock_guard guard(lock);
    const auto key = std::make_pair(owner, gid);
    if (const auto found = known.find(key); found != known.end())
        return found->second;
    const bool alone = OwnersPrivateGroupNow(owner, gid);
    known.emplace(key, alone);
    return alone;
}

// Whether a folder the walk reaches may be used: it belongs to root or to
// this user (another user could rename what it holds away and put their
// own in its place), and neither its group nor others may write it unless
// it has the sticky bit (others may then add names to it, never take or
// replace ours). Below a folder others may write this is what keeps out a
// folder another user made first: nobody else can make one of root's.
// A group its owner's alone may write it: see OwnersPrivateGroup.
FolderRefusal JudgeFolder(const struct stat &info, uid_t self) {
    if (info.st_uid != self && info.st_uid != 0)
        return FolderRefusal::OtherOwner;
    if (info.st_mode & S_ISVTX)
        return FolderRefusal::None;
    if (info.st_mode & S_IWOTH)
        return FolderRefusal::OpenToOthers;
    if ((info.st_mode & S_IWGRP) && !OwnersPrivateGroup(info.st_uid, info.st_gid))
        return FolderRefusal::OpenToGroup;
    return FolderRefusal::None;
}

// A folder others may write (a sticky one, as it passed JudgeFolder).
bool SharedFolder(const struct stat &info) {
    return (info.st_mode & S_IWOTH) ||
           ((info.st_mode & S_IWGRP) && !OwnersPrivateGroup(info.st_uid, info.st_gid));
}

// Starts (or starts again, for a link to a full path) the walk at "/",
// which follows the rule as every folder below it does.
FolderRefusal OpenRoot(std::vector<WalkLevel> &levels, int flags, uid_t self, int &error) {
    UniqueFd root(::open("/", flags));
    struct stat info {};
    if (!root.valid() || ::fstat(root.get(), &info) != 0) {
        error = errno;
        return FolderRefusal::None;
    }
    const FolderRefusal refusal = JudgeFolder(info, self);
    if (refusal != FolderRefusal::None) {
        error = EPERM;
        return refusal;
    }
    levels.clear();
    levels.push_back({std::move(root), "", SharedFolder(info)});
    return FolderRefusal::None;
}

// The walk behind OpenFolderPath and CheckFolderChain. With pathOnly the
// folders are only looked at (O_PATH: a folder this user may enter but not
// list passes too) and nothing is made.
OpenedFolder WalkFolders(const std::string &base, std::string_view below,
                         std::vector<std::string> *created, bool makeMissing, bool pathOnly) {
    OpenedFolder result;
    bool inBelow = false; // the part walked is one of `below`'s
    auto fail = [&](int error, const std::string &at, FolderRefusal refusal) {
        result.error = error;
        result.failedAt = at.empty() ? "/" : at;
        result.refusal = refusal;
        result.setupMakes = inBelow;
        return std::move(result);
    };
    // A relative base is taken from the current folder, so that every path
    // walked (and every ".." in a link's target) is a full one.
    std::string full = base;
    if (full.empty() || full[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return fail(errno, base, FolderRefusal::None);
        full = std::string(cwd) + "/" + full;
    }
    const int kFolderFlags = (pathOnly ? O_PATH : O_RDONLY) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const uid_t self = ::geteuid();
    std::vector<WalkLevel> levels;
    int rootError = 0;
    if (const FolderRefusal refusal = OpenRoot(levels, kFolderFlags, self, rootError);
        levels.empty())
        return fail(rootError, "/", refusal);

    std::deque<PathPart> parts;
    AppendParts(parts, full, true, false);
    AppendParts(parts, below, false, false);
    int links = 0;
    while (!parts.empty()) {
        const PathPart part = std::move(parts.front());
        parts.pop_front();
        inBelow = !part.mayFollow;
        WalkLevel &parent = levels.back();
        const std::string path = parent.path + "/" + part.name;
        if (part.name == "..") {
            if (!part.mayFollow)
                return fail(EINVAL, path, FolderRefusal::None);
            if (levels.size() > 1) // the parent of "/" is "/"
                levels.pop_back();
            continue;
        }
        UniqueFd next(::openat(parent.fd.get(), part.name.c_str(), kFolderFlags));
        bool made = false;
        if (!next.valid() && errno == ENOENT && makeMissing && !pathOnly) {
            // Never group- or world-writable, whatever the umask: a folder
            // others may write is one whose files the setup no longer trusts.
            made = ::mkdirat(parent.fd.get(), part.name.c_str(), parent.shared ? 0700 : 0755) == 0;
            if (!made && errno != EEXIST)
                return fail(errno, path, FolderRefusal::None);
            next.reset(::openat(parent.fd.get(), part.name.c_str(), kFolderFlags));
        }
        if (!next.valid()) {
            const int error = errno;
            struct stat info {};
            if ((error != ELOOP && error != ENOTDIR) ||
                ::fstatat(parent.fd.get(), part.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return fail(error, path, FolderRefusal::None);
            if (!S_ISLNK(info.st_mode))
                return fail(ENOTDIR, path, FolderRefusal::NotFolder);
            if (parent.shared || !part.mayFollow || ++links > kMaxLinks)
                return fail(ELOOP, path, FolderRefusal::Link);
            std::string target(PATH_MAX, '\0');
            const ssize_t length =
                ::readlinkat(parent.fd.get(), part.name.c_str(), target.data(), target.size());
            if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
                return fail(length < 0 ? errno : ENAMETOOLONG, path, FolderRefusal::None);
            target.resize(static_cast<std::size_t>(length));
            if (target[0] == '/') {
                std::vector<WalkLevel> restarted;
                if (const FolderRefusal refusal =
                        OpenRoot(restarted, kFolderFlags, self, rootError);
                    restarted.empty())
                    return fail(rootError, "/", refusal);
                levels = std::move(restarted);
            }
            AppendParts(parts, target, true, true);
            continue;
        }
        struct stat info {};
        if (::fstat(next.get(), &info) != 0)
            return fail(errno, path, FolderRefusal::None);
        if (const FolderRefusal refusal = JudgeFolder(info, self); refusal != FolderRefusal::None)
            return fail(EPERM, path, refusal);
        if (made && created)
            created->push_back(path);
        const bool shared = parent.shared || SharedFolder(info);
        levels.push_back({std::move(next), path, shared});
    }
    result.path = levels.back().path.empty() ? "/" : levels.back().path;
    result.shared = levels.back().shared;
    result.fd = std::move(levels.back().fd);
    return result;
}

} // namespace

FolderRefusal JudgeOpenFolder(int fd, bool *shared) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode))
        return FolderRefusal::NotFolder;
    if (shared)
        *shared = SharedFolder(info);
    return JudgeFolder(info, ::geteuid());
}

bool OthersMayWrite(const struct stat &info) {
    return SharedFolder(info);
}

OpenedFolder OpenFolderPath(const std::string &base, std::string_view below,
                            std::vector<std::string> *created, bool makeMissing) {
    return WalkFolders(base, below, created, makeMissing, false);
}

namespace {

// The first folder on the way to `path` that is missing, is no folder or
// cannot be entered, for a path that cannot be resolved. The way is the
// one the system takes: a link is followed to its target, so the folder
// named is the one that really refuses, not the link's.
void FindUnreachable(const std::string &path, FolderChain &chain) {
    std::deque<PathPart> parts;
    AppendParts(parts, path, true, false);
    // The folder reached so far, without links ("" is "/").
    std::string entered = path[0] == '/' ? "" : ".";
    int links = 0;
    while (!parts.empty()) {
        const std::string name = std::move(parts.front().name);
        parts.pop_front();
        if (name == "..") {
            const std::size_t slash = entered.rfind('/');
            if (entered == "." || entered.ends_with("/..") || slash == std::string::npos)
                entered += entered.empty() ? "" : "/..";
            else
                entered.resize(slash);
            continue;
        }
        const std::string at = entered + "/" + name;
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0) {
            chain.error = errno;
            // Not allowed to look into the folder that holds it.
            chain.failedAt = errno == EACCES ? (entered.empty() ? "/" : entered) : at;
            return;
        }
        if (S_ISLNK(info.st_mode)) {
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
            if (++links > kMaxLinks || length <= 0 ||
                static_cast<std::size_t>(length) >= target.size()) {
                chain.error = length < 0 ? errno : ELOOP;
                chain.failedAt = at;
                return;
            }
            target.resize(static_cast<std::size_t>(length));
            if (target[0] == '/')
                entered.clear();
            AppendParts(parts, target, true, true);
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            chain.error = 0;
            chain.refusal = FolderRefusal::NotFolder;
            chain.failedAt = at;
            return;
        }
        entered = at;
    }
}

} // namespace

FolderChain CheckFolderChain(const std::string &path) {
    FolderChain chain;
    if (path.empty()) {
        chain.error = ENOENT;
        return chain;
    }
    // The path as given, not its resolved form: a link below a folder
    // others may write is refused here as on every other road, and the
    // folders a link's target passes through are judged as well.
    const OpenedFolder walked = WalkFolders(path, {}, nullptr, false, true);
    if (walked) {
        chain.resolved = walked.path;
        return chain;
    }
    chain.failedAt = walked.failedAt;
    chain.refusal = walked.refusal;
    chain.error = walked.refusal == FolderRefusal::None ? walked.error : 0;
    // Not refused, only not reached: name the folder the system's own
    // resolution stops at (a missing one, or one this user may not enter).
    if (walked.refusal == FolderRefusal::None)
        FindUnreachable(path, chain);
    return chain;
}

const char *FolderChainText(const FolderChain &chain) {
    if (chain.refusal != FolderRefusal::None)
        return FolderRefusalText(chain.refusal);
    switch (chain.error) {
    case 0:
        return "";
    case ENOENT:
        return "does not exist";
    case ENOTDIR:
        return FolderRefusalText(FolderRefusal::NotFolder);
    case EACCES:
    case EPERM:
        return "is not open to this user (no rights)";
    default:
        break;
    }
    return "cannot be reached";
}

FolderChain MakeFolderChain(const std::string &path, mode_t mode) {
    // The nearest folder that is there, and the names missing below it.
    std::string there = path;
    while (there.size() > 1 && there.back() == '/')
        there.pop_back();
    std::vector<std::string> missing;
    struct stat info {};
    while (!there.empty() && ::lstat(there.c_str(), &info) != 0 && errno == ENOENT) {
        FolderAndName split = SplitFolderAndName(there);
        if (split.name.empty() || split.name == "." || split.name == "..")
            break;
        missing.push_back(std::move(split.name));
        there = std::move(split.folder);
    }
    // The folder that is there held by the walk, and the missing ones made
    // inside it: nothing is opened by its path again once judged.
    OpenedFolder walked = WalkFolders(there, {}, nullptr, false, false);
    if (!walked) {
        FolderChain chain = CheckFolderChain(there);
        if (chain.trusted()) { // there, but not to be listed by this user
            chain.error = walked.error;
            chain.failedAt = walked.failedAt;
            chain.resolved.clear();
        }
        return chain;
    }
    FolderChain chain;
    chain.resolved = walked.path;
    if (missing.empty())
        return chain;
    constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd at = std::move(walked.fd);
    std::string made = chain.resolved == "/" ? "" : chain.resolved;
    for (auto name = missing.rbegin(); name != missing.rend() && at.valid(); ++name) {
        made += "/" + *name;
        const bool madeNow = ::mkdirat(at.get(), name->c_str(), mode) == 0;
        if (!madeNow && errno != EEXIST) {
            chain.error = errno;
            chain.failedAt = made;
            chain.resolved.clear();
            return chain;
        }
        UniqueFd next(::openat(at.get(), name->c_str(), kFolderFlags));
        // The umask may have taken rights away that the folder needs.
        if (madeNow && next.valid())
            ::fchmod(next.get(), mode);
        at = std::move(next);
    }
    return CheckFolderChain(path);
}

} // namespace krv::platform
