#include "files.h"

#include "file_door.h"
#include "file_open.h"
#include "log.h"
#include "paths.h"
#include "run_stop.h"
#include "ui_strings.h"
#include "unique_fd.h"

#include <setup_system.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace krv::setup {

namespace {

bool StatPath(std::string_view path, struct stat &st) {
    return ::stat(ToNativePath(path).c_str(), &st) == 0;
}

std::optional<uint64_t> StatvfsFreeBytes(const std::string &path) {
    struct statvfs s {};
    if (::statvfs(path.c_str(), &s) != 0)
        return std::nullopt;
    // A file system that tells no size at all (/proc, many FUSE ones) is not
    // full: the write itself says whether it takes the file.
    if (s.f_blocks == 0)
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(s.f_bavail) * static_cast<uint64_t>(s.f_frsize);
}

// Octal escapes of the mount table (\040 for a blank).
std::string UnescapeMountField(const std::string &field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

} // namespace

int CreateFolderTree(std::string_view path, bool lastIsFolder, std::vector<std::string> *created) {
    if (path.empty())
        return ENOENT;
    const std::string native = ToNativePath(path);
    std::string folder = lastIsFolder ? native : platform::SplitFolderAndName(native).folder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // Through the walk: nothing is made in a folder another user could
    // change, nor through a link below a folder others may write.
    std::vector<std::string> made;
    const platform::HeldFolder held = platform::HeldFolder::Open(folder, true, &made);
    if (held) {
        if (created)
            created->insert(created->end(), made.begin(), made.end());
        return 0;
    }
    // Undo only what this call made; folders that were there before stay
    // whatever their content.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        platform::RemoveFolderAt(*it);
    return held.error() != 0 ? held.error() : EPERM;
}

void DeleteFolderTree(std::string_view folder) {
    // Each folder inside is entered through its descriptor, and a link is
    // removed, never followed.
    if (folder.empty())
        return;
    if (const platform::HeldFolder held = platform::HeldFolder::Open(ToNativePath(folder)))
        held.Empty();
}

void RemoveEmptyFolderChain(std::string_view folder, std::string_view base) {
    std::string current = ToNativePath(folder);
    std::string stop = ToNativePath(base);
    while (current.size() > 1 && current.back() == '/')
        current.pop_back();
    if (!stop.empty() && stop.back() == '/')
        stop.pop_back();
    while (current.size() > stop.size()) {
        platform::RemoveFolderAt(current);
        current = GetFolderPart(current);
        if (current.empty())
            break;
    }
}

bool PathExists(std::string_view path) {
    if (path == ".")
        return true;
    if (path.empty())
        return false;
    struct stat st {};
    if (StatPath(path, st))
        return S_ISDIR(st.st_mode);
    return false;
}

bool FileOrFolderExists(std::string_view path) {
    if (path.empty())
        return false;
    if (!IsPathSeparator(path[0]) && path.find(':') == std::string_view::npos)
        return false;
    struct stat st {};
    return StatPath(path, st);
}

bool QueryFileSize(std::string_view path, uint32_t &size) {
    const UniqueFd file = OpenForReading(ToNativePath(path));
    if (!file.valid())
        return false;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > UINT32_MAX)
        return false;
    size = static_cast<uint32_t>(st.st_size);
    return true;
}

uint32_t GetPathFileSize(std::string_view path) {
    uint32_t size = 0;
    return QueryFileSize(path, size) ? size : 0;
}

bool ReadTextFile(std::string_view path, std::string &text) {
    // Only a regular file: a folder opens as a stream but has no text, and
    // a pipe or device would block the read or never end it.
    constexpr uint64_t kMaxTextFileBytes = 64u << 20;
    std::string read;
    if (platform::ReadRegularFile(ToNativePath(path), kMaxTextFileBytes, read) !=
        platform::FileError::None)
        return false;
    text = std::move(read);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);
    return true;
}

bool MakeTempFileNameWithPrefix(std::string_view prefix, std::string &name) {
    const std::string temp = GetTempFolder();
    if (temp.empty())
        return false;
    std::string stem = TruncateUtf8(prefix, 3);
    SanitizeFileName(stem);
    const platform::HeldFolder folder = platform::HeldFolder::Open(ToNativePath(temp));
    std::string made;
    if (!folder || !folder.CreateUniqueFile(stem, 0600, &made))
        return false;
    folder.Remove(made);
    name = folder.PathOf(made);
    return true;
}

std::string MakePrivateTempFolder(std::string_view prefix) {
    const std::string temp = GetTempFolder();
    if (temp.empty())
        return {};
    const platform::HeldFolder folder = platform::HeldFolder::Open(ToNativePath(temp));
    std::string made;
    return folder && folder.CreateUniqueFolder(prefix, 0700, &made) ? folder.PathOf(made)
                                                                    : std::string();
}

namespace {

// The empty folders inside the held folder, deepest first; a link is
// neither followed nor removed, a folder the walk's rule refuses is left.
void RemoveEmptyFoldersIn(const platform::HeldFolder &folder) {
    for (const std::string &name : folder.Names()) {
        struct stat info {};
        if (!folder.Stat(name, info) || !S_ISDIR(info.st_mode))
            continue;
        if (const platform::HeldFolder inside = folder.Folder(name))
            RemoveEmptyFoldersIn(inside);
        folder.RemoveFolder(name);
    }
}

} // namespace

void RemoveEmptyFolders(std::string_view folder) {
    std::string native = ToNativePath(folder);
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    if (const platform::HeldFolder held = platform::HeldFolder::Open(native))
        RemoveEmptyFoldersIn(held);
    platform::RemoveFolderAt(native);
}

RunWorkFolder::~RunWorkFolder() {
    if (!m_path.empty()) {
        // Removed before it is dropped: a stop in between takes it whole.
        RemoveEmptyFolders(m_path);
        DropRemovedOnStop(m_path.substr(0, m_path.size() - 1));
    }
}

const std::string &RunWorkFolder::Get() {
    if (m_path.empty()) {
        // Made and registered in one step: a stop's end never falls between.
        const auto hold = HoldStopTakes();
        m_path = MakePrivateTempFolder("TelmarSetup-");
        if (!m_path.empty()) {
            // A run stopped between its steps takes it away whole.
            AddFolderRemovedOnStop(m_path);
            m_path += "/";
        }
    }
    return m_path;
}

namespace {

// A folder of this user on which nobody else has the permissions of the mask.
bool OwnFolder(const struct stat &info, mode_t othersMask) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & othersMask) == 0;
}

// A folder of this user's, closed to others, that no one but root and this
// user can change a folder on the way to (links resolved): its path without
// links, else empty. With `make` it is made (0700) when missing, and its
// missing parents with it when `withParents`; the way is looked at first,
// so that nothing is made in a folder another user could change (or rename
// away later, and the lock with it). `why`, when given, names a folder
// refused on the way and what to do about it (nothing for a missing one).
std::string OwnPrivateFolder(const std::string &folder, bool make, bool withParents = false,
                             std::string *why = nullptr) {
    if (folder.empty() || folder[0] != '/')
        return {};
    platform::FolderChain chain;
    if (make && !withParents)
        chain = platform::CheckFolderChain(GetFolderPart(folder));
    if (chain.trusted())
        chain = make ? platform::MakeFolderChain(folder, 0700) : platform::CheckFolderChain(folder);
    struct stat info {};
    const bool there = chain.trusted() && ::lstat(chain.resolved.c_str(), &info) == 0;
    if (there && OwnFolder(info, 077))
        return chain.resolved;
    if (!why)
        return {};
    if (chain.refusal != platform::FolderRefusal::None)
        *why = "the folder " + chain.failedAt + " " + platform::FolderRefusalText(chain.refusal) +
               ". " +
               platform::FolderRefusalFix(chain.refusal,
                                          platform::SplitFolderAndName(chain.failedAt).name ==
                                              platform::SplitFolderAndName(folder).name);
    else if (there)
        *why = "the folder " + chain.resolved +
               (info.st_uid != ::geteuid() ? " is owned by another user"
                                           : " is not closed to other users") +
               ". Remove that folder (the setup makes it again, closed to others).";
    return {};
}

// "krv-setup" in the data folder, made (with the data folder) when missing.
std::string DataRuntimeFolder(std::string data) {
    if (data.empty())
        return {};
    if (data.back() != '/')
        data += '/';
    return OwnPrivateFolder(data + "krv-setup", true, true);
}

// "krv-setup-<uid>" in the temporary folder, else "krv-setup" in the user's
// own data folder.
std::string FallbackRuntimeFolder() {
    const std::string temp = GetTempFolder();
    if (!temp.empty()) {
        std::string folder =
            OwnPrivateFolder(ToNativePath(temp) + "krv-setup-" + std::to_string(::geteuid()), true);
        if (!folder.empty())
            return folder;
    }
    // Another user took that name in the shared temporary folder first: the
    // user's own data folder is one nobody else can take.
    std::string data;
    if (!GetFolderPathByCsidl(0x1C, data) || data.empty())
        return {};
    return DataRuntimeFolder(ToNativePath(data));
}

} // namespace

std::string UserRuntimeFolder() {
    std::string folder;
    if (GetEnvironmentText("XDG_RUNTIME_DIR", folder)) {
        folder = OwnPrivateFolder(folder, false);
        if (!folder.empty())
            return folder;
    }
    return FallbackRuntimeFolder();
}

std::string RootRuntimeFolder(const std::string &root, uid_t uid) {
    if (root.empty())
        return {};
    std::string folder = ToNativePath(root);
    AddTrailingBackslash(folder);
    // A first run may find no root at all yet: its parents are made too,
    // as the system has them (0755, whatever the umask).
    const platform::FolderChain parents = platform::MakeFolderChain(folder + "run/user", 0755);
    if (!parents.trusted())
        return {};
    const platform::HeldFolder run = platform::HeldFolder::Open(parents.resolved);
    const std::string name = std::to_string(uid);
    if (!run)
        return {};
    // Only a folder of this user, not a link, and private to it: one of
    // this user's left open to others is closed first.
    if (const UniqueFd found(
            ::openat(run.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        found.valid()) {
        struct stat info {};
        if (::fstat(found.get(), &info) != 0 || info.st_uid != uid ||
            ((info.st_mode & 077) && ::fchmod(found.get(), 0700) != 0))
            return {};
    }
    const platform::HeldFolder user = run.Folder(name, true, 0700);
    struct stat info {};
    if (!user || ::fstat(user.fd(), &info) != 0 || info.st_uid != uid)
        return {};
    return user.path();
}

std::string UserLockFolder(std::string *refusal) {
    // From the root and the user alone: a run from a desktop session (with
    // XDG_RUNTIME_DIR), one through sudo (without) and the login's autostart
    // all find the same folder. Each place is taken only when no other user
    // could rename it away (and the lock with it), and nothing is made in
    // one before that is known.
    const std::string root = platform::SetupRootDirectory();
    const uid_t self = ::geteuid();
    std::string folder = root.empty() ? OwnPrivateFolder("/run/user/" + std::to_string(self), false)
                                      : RootRuntimeFolder(root, self);
    if (!folder.empty())
        return folder;
    // The system's temporary folder (of the root), not TMPDIR's; then the
    // data folder below the home folder, not XDG_DATA_HOME's (nor the
    // temporary folder's fallback, which follows TMPDIR).
    // The folder of the setup's own name there is the one to tell of when
    // none is had: the user may remove it, never a home folder.
    std::string why;
    folder = OwnPrivateFolder(ToNativePath(root) + "/tmp/krv-setup-" + std::to_string(self), true,
                              false, &why);
    const std::string home = platform::HomeDirectory();
    if (folder.empty() && !home.empty())
        folder = DataRuntimeFolder(home + "/.local/share");
    if (folder.empty() && refusal)
        *refusal = why;
    return folder;
}

std::string ResumableDownloadFolder(const std::string &packageId) {
    std::string id = packageId;
    SanitizeFileName(id);
    if (id.empty())
        return {};
    std::string cache;
    if (platform::SetupRootDirectory().empty())
        cache = platform::GetEnvironmentVariable("XDG_CACHE_HOME").value_or("");
    if (cache.empty() || cache[0] != '/')
        cache = platform::HomeDirectory() + "/.cache";
    // Looked at before anything is made: nothing lands in a folder another
    // user could change, and what is refused stays as it was.
    const std::string folder = cache + "/krv-setup/" + id;
    const platform::FolderChain chain = platform::MakeFolderChain(folder, 0700);
    const char *why = nullptr;
    if (!chain.trusted()) {
        why = platform::FolderChainText(chain);
    } else {
        const platform::HeldFolder opened = platform::HeldFolder::Open(chain.resolved);
        struct stat info {};
        if (!opened || ::fstat(opened.fd(), &info) != 0)
            why = "cannot be opened";
        else if (info.st_uid != ::geteuid())
            why = platform::FolderRefusalText(platform::FolderRefusal::OtherOwner);
        else if ((info.st_mode & 077) && ::fchmod(opened.fd(), 0700) != 0)
            why = "cannot be made private";
    }
    if (why) {
        LogLine("Downloads are not kept for a later run: " +
                (chain.failedAt.empty() ? folder : chain.failedAt) + " " + why +
                "; remove or fix that folder.");
        return {};
    }
    return chain.resolved + "/";
}

void RemoveEmptyDownloadFolder(const std::string &folder) {
    // Subfolders the downloads made go with it; a file kept (a cancelled
    // download's .part, one KeepFiles keeps) keeps its folders.
    if (!folder.empty())
        RemoveEmptyFolders(folder);
}

namespace {

const char *OwnFileFolderRefusal(platform::FolderRefusal refusal) {
    switch (refusal) {
    case platform::FolderRefusal::Link:
        return "its folder is a symbolic link";
    case platform::FolderRefusal::OtherOwner:
        return "its folder is owned by another user";
    case platform::FolderRefusal::OpenToOthers:
    case platform::FolderRefusal::OpenToGroup:
        return "its folder may be written by another user";
    case platform::FolderRefusal::None:
    case platform::FolderRefusal::NotFolder:
        break;
    }
    return "its folder cannot be opened";
}

} // namespace

OwnFile OpenOwnFile(std::string_view path, bool stickyFolder) {
    OwnFile file;
    const auto [folderPath, leaf] = platform::SplitFolderAndName(ToNativePath(path));
    // No folder another user could change is entered on the way, and below
    // a folder others may write (the shared temporary folder) no link is
    // followed: nobody else can point the path at a file of ours somewhere
    // else. Nothing is made.
    const platform::OpenedFolder folder =
        platform::OpenFolderPath(folderPath, {}, nullptr, /*makeMissing=*/false);
    struct stat info {};
    if (!folder || ::fstat(folder.fd.get(), &info) != 0) {
        file.refusal = OwnFileFolderRefusal(folder.refusal);
        return file;
    }
    // The owner of a sticky folder may still rename what others keep in it.
    const uid_t self = ::geteuid();
    const bool sticky =
        stickyFolder && (info.st_mode & S_ISVTX) && (info.st_uid == self || info.st_uid == 0);
    if (!sticky && (info.st_uid != self || platform::OthersMayWrite(info))) {
        file.refusal = OwnFileFolderRefusal(info.st_uid != self && info.st_uid != 0
                                                ? platform::FolderRefusal::OtherOwner
                                                : platform::FolderRefusal::OpenToOthers);
        return file;
    }
    UniqueFd fd(
        ::openat(folder.fd.get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        file.refusal = errno == ELOOP ? "it is a symbolic link" : "it cannot be opened";
        return file;
    }
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        file.refusal = "it is not a regular file";
        return file;
    }
    if (info.st_uid != self) {
        file.refusal = "it is owned by another user";
        return file;
    }
    // A file of this user with a second name may be one that someone else
    // linked here (where the system lets anyone link any file): not a file
    // this run wrote.
    if (info.st_nlink != 1) {
        file.refusal = "it has another name";
        return file;
    }
    if (sticky && (info.st_mode & (S_IWGRP | S_IWOTH))) {
        file.refusal = "it may be written by another user";
        return file;
    }
    file.fd = std::move(fd);
    file.size = static_cast<uint64_t>(info.st_size);
    file.device = static_cast<uint64_t>(info.st_dev);
    file.inode = static_cast<uint64_t>(info.st_ino);
    return file;
}

void MakeOwnerExecutable(std::string_view path) {
    const platform::OpenedFile file = platform::OpenForReadingAt(ToNativePath(path));
    struct stat info {};
    if (file && ::fstat(file.fd.get(), &info) == 0 && info.st_uid == ::geteuid() &&
        (info.st_mode & S_IXUSR) == 0)
        ::fchmod(file.fd.get(), (info.st_mode & 07777) | S_IXUSR);
}

std::string MakeTempFileName() {
    std::string name;
    return MakeTempFileNameWithPrefix("log", name) ? name : std::string();
}

std::vector<MountEntry> ParseMountTable(const std::string &mountTable) {
    std::vector<MountEntry> entries;
    std::istringstream in(mountTable);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        MountEntry entry;
        if (!(fields >> entry.device >> entry.point))
            continue;
        fields >> entry.type;
        entry.device = UnescapeMountField(entry.device);
        entry.point = UnescapeMountField(entry.point);
        entry.type = UnescapeMountField(entry.type);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string ReadMountTable() {
    constexpr uint64_t kMaxMountTableBytes = 16u << 20;
    std::string table;
    if (platform::ReadRegularFile("/proc/self/mounts", kMaxMountTableBytes, table) !=
        platform::FileError::None)
        table.clear();
    return table;
}

std::vector<std::string> ListFixedDrives() {
    return FixedDrivesOfMountTable(ReadMountTable());
}

std::vector<std::string> FixedDrivesOfMountTable(const std::string &mountTable) {
    std::vector<std::string> drives;
    for (const MountEntry &entry : ParseMountTable(mountTable)) {
        if (entry.device.compare(0, 5, "/dev/") != 0 ||
            entry.device.compare(0, 9, "/dev/loop") == 0)
            continue;
        std::string point = entry.point;
        AddTrailingBackslash(point);
        if (std::find(drives.begin(), drives.end(), point) == drives.end())
            drives.push_back(point);
    }
    return drives;
}

bool HasEnoughDiskSpace(std::string_view path, uint64_t neededBytes,
                        const FreeSpaceQuery &freeSpace) {
    std::string work = ToNativePath(path);
    while (work.size() > 1 && work.back() == '/')
        work.pop_back();
    if (work.empty())
        return false;
    for (;;) {
        if (auto free = freeSpace ? freeSpace(work) : StatvfsFreeBytes(work))
            return *free > neededBytes;
        // The folder may not exist yet: ask its parent.
        if (work == "/")
            return false;
        std::size_t cut = work.rfind('/');
        if (cut == std::string::npos)
            return false;
        work = cut == 0 ? std::string("/") : work.substr(0, cut);
    }
}

} // namespace krv::setup
