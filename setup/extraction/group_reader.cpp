#include "group_reader.h"

#include "archive_names.h"
#include "file_door.h"

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace krv::extraction {

namespace {

constexpr std::size_t kReadBlock = 256 * 1024;

struct LibraryState {
    uint64_t fileSize = 0;
    uint64_t total = 0; // 0 until TotalSize found it
};

// Reads the group as one stream through libarchive's client callbacks.
struct GroupSource {
    ExtractionContext *context;
    uint64_t position = 0;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(kReadBlock);
};

bool ReadAt(int fd, uint64_t offset, unsigned char *buffer, std::size_t length) {
    while (length > 0) {
        const ssize_t got = pread(fd, buffer, length, static_cast<off_t>(offset));
        if (got <= 0)
            return false;
        buffer += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

la_ssize_t ReadGroup(struct archive *archive, void *data, const void **block) {
    auto *source = static_cast<GroupSource *>(data);
    ExtractionContext *context = source->context;
    const uint64_t left = context->groupSize - source->position;
    const std::size_t length = left < kReadBlock ? static_cast<std::size_t>(left) : kReadBlock;
    *block = source->buffer.data();
    if (length == 0)
        return 0;
    if (!ReadAt(context->sourceFile, context->groupOffset + source->position, source->buffer.data(),
                length)) {
        archive_set_error(archive, EIO, "short read of the group");
        return -1;
    }
    if (context->descrambler)
        context->descrambler->transform(context->descrambler->self, source->buffer.data(), length);
    source->position += length;
    return static_cast<la_ssize_t>(length);
}

struct ArchiveCloser {
    void operator()(struct archive *archive) const { archive_read_free(archive); }
};
using ReadArchive = std::unique_ptr<struct archive, ArchiveCloser>;

// A fresh pass over the group: the descrambler starts at the stream's start.
ReadArchive OpenGroup(GroupSource &source) {
    ExtractionContext *context = source.context;
    if (context->descrambler)
        context->descrambler->setWindowLength(context->descrambler->self, KRV_SCRAMBLE_WINDOW);
    ReadArchive archive(archive_read_new());
    if (!archive)
        return nullptr;
    archive_read_support_filter_xz(archive.get());
    archive_read_support_format_tar(archive.get());
    if (archive_read_open(archive.get(), &source, nullptr, ReadGroup, nullptr) != ARCHIVE_OK)
        return nullptr;
    return archive;
}

void EndPass(ExtractionContext *context) {
    if (context->descrambler)
        context->descrambler->clearWindowLength(context->descrambler->self);
}

// The uncompressed size recorded in the xz index at the end of the group;
// 0 when the tail is not one plain xz stream (or lies in the scrambled
// window), so the caller counts by reading instead.
uint64_t SizeFromIndex(ExtractionContext *context) {
    uint64_t end = context->groupSize;
    unsigned char footer[LZMA_STREAM_HEADER_SIZE];
    // Stream padding: zero bytes in groups of four after the stream.
    while (end >= 4 + LZMA_STREAM_HEADER_SIZE) {
        unsigned char pad[4];
        if (!ReadAt(context->sourceFile, context->groupOffset + end - 4, pad, 4))
            return 0;
        if (pad[0] || pad[1] || pad[2] || pad[3])
            break;
        end -= 4;
    }
    if (end < 2 * LZMA_STREAM_HEADER_SIZE)
        return 0;
    const uint64_t footerAt = end - LZMA_STREAM_HEADER_SIZE;
    if (!ReadAt(context->sourceFile, context->groupOffset + footerAt, footer, sizeof footer))
        return 0;
    lzma_stream_flags flags;
    if (lzma_stream_footer_decode(&flags, footer) != LZMA_OK)
        return 0;
    if (flags.backward_size > footerAt - LZMA_STREAM_HEADER_SIZE ||
        flags.backward_size > 64 * 1024 * 1024)
        return 0;
    const uint64_t indexAt = footerAt - flags.backward_size;
    if (context->descrambler && indexAt < KRV_SCRAMBLE_WINDOW)
        return 0;
    std::vector<unsigned char> index(flags.backward_size);
    if (!ReadAt(context->sourceFile, context->groupOffset + indexAt, index.data(), index.size()))
        return 0;
    lzma_index *decoded = nullptr;
    uint64_t memlimit = UINT64_MAX;
    std::size_t position = 0;
    if (lzma_index_buffer_decode(&decoded, &memlimit, nullptr, index.data(), &position,
                                 index.size()) != LZMA_OK)
        return 0;
    // Only when this one stream is the whole group does its index count it.
    const uint64_t streamSize = lzma_index_file_size(decoded);
    const uint64_t size = streamSize == end ? lzma_index_uncompressed_size(decoded) : 0;
    lzma_index_end(decoded, nullptr);
    return size;
}

// "a/./b/" -> "a/b"; false for an absolute name or a ".." component.
bool NormaliseName(const std::string &name, std::string &out) {
    out.clear();
    if (name.empty() || name[0] == '/')
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".") {
            if (!out.empty())
                out += '/';
            out += part;
        }
        start = end + 1;
    }
    return true;
}

int Report(ExtractionContext *context, const char *file, uint64_t done) {
    return context->progress ? context->progress(context->progressArgument, file, done) : 0;
}

// A program 0755, another file 0644: never a set-id bit, nor another
// user's right to write what root may run later (the umask can only take
// rights away). Folders are 0755 (MemberFolders).
mode_t MemberMode(mode_t packed) {
    return (packed & 0111) ? 0755 : 0644;
}

bool AllowedType(mode_t type) {
    return type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK;
}

} // namespace

bool SafeMemberName(const std::string &name) {
    std::string normalised;
    return NormaliseName(name, normalised) && !normalised.empty();
}

bool SafeLinkTarget(const std::string &linkName, const std::string &target) {
    std::string normalisedLink;
    if (target.empty() || target[0] == '/' || !NormaliseName(linkName, normalisedLink))
        return false;
    // Depth of the link's folder, then walk the target from there. A ".."
    // may only lead the target: after a name it would climb out of whatever
    // that name is on disk, and an earlier link of the group ("y" -> ".")
    // makes "y/.." the folder's parent.
    int depth = 0;
    for (char c : normalisedLink)
        depth += c == '/';
    bool named = false;
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t end = target.find('/', start);
        if (end == std::string::npos)
            end = target.size();
        const std::string part = target.substr(start, end - start);
        if (part == "..") {
            if (named || --depth < 0)
                return false;
        } else if (!part.empty() && part != ".") {
            named = true;
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

int Init(ExtractionContext *context) {
    if (!context || context->sourceFile < 0 || context->libraryState)
        return KRV_EXTRACT_FAILED;
    struct stat info;
    if (fstat(context->sourceFile, &info) != 0 || !S_ISREG(info.st_mode))
        return KRV_EXTRACT_FAILED;
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
    // The group must lie inside the file.
    if (context->groupOffset > fileSize || context->groupSize > fileSize - context->groupOffset)
        return KRV_EXTRACT_FAILED;
    if (memchr(context->outputFolder, 0, sizeof context->outputFolder) == nullptr)
        return KRV_EXTRACT_FAILED;
    auto *state = new (std::nothrow) LibraryState;
    if (!state)
        return KRV_EXTRACT_FAILED;
    state->fileSize = fileSize;
    context->libraryState = state;
    return KRV_EXTRACT_OK;
}

uint64_t TotalSize(ExtractionContext *context) {
    auto *state = context ? static_cast<LibraryState *>(context->libraryState) : nullptr;
    if (!state)
        return 0;
    if (state->total == 0)
        state->total = SizeFromIndex(context);
    if (state->total == 0) {
        const ArchiveNameScope utf8Names;
        GroupSource source{context};
        ReadArchive archive = OpenGroup(source);
        struct archive_entry *entry;
        bool complete = false;
        if (archive) {
            int status;
            while ((status = archive_read_next_header(archive.get(), &entry)) == ARCHIVE_OK)
                archive_read_data_skip(archive.get());
            complete = status == ARCHIVE_EOF;
            if (complete)
                state->total = static_cast<uint64_t>(archive_filter_bytes(archive.get(), 0));
        }
        EndPass(context);
    }
    return state->total;
}

bool ListMembers(ExtractionContext *context, const std::function<void(const std::string &)> &each) {
    const ArchiveNameScope utf8Names;
    GroupSource source{context};
    ReadArchive archive = OpenGroup(source);
    bool complete = false;
    if (archive) {
        struct archive_entry *entry;
        int status;
        std::string name;
        while ((status = archive_read_next_header(archive.get(), &entry)) == ARCHIVE_OK) {
            const char *path = archive_entry_pathname_utf8(entry);
            if (path && NormaliseName(path, name) && !name.empty())
                each(name);
            archive_read_data_skip(archive.get());
        }
        complete = status == ARCHIVE_EOF;
    }
    EndPass(context);
    return complete;
}

namespace {

// The folders members are written in, held open by their path below the
// group's folder (the empty path). Members of one folder mostly follow each
// other: a folder is walked once for all of them, and a new one from the
// nearest folder held above it, never from "/" again. Each folder is taken by
// the rule of the walk (HeldFolder::Folder): never a link, root's or this
// user's, not writable by others without the sticky bit.
class MemberFolders {
  public:
    MemberFolders(platform::HeldFolder top, mode_t mode) : m_mode(mode) {
        m_held.emplace(std::string(), std::move(top));
    }
    // Lets go of the folders held once there are many (the group's own
    // stays); what Get returned before is no longer valid.
    void Trim() {
        if (m_held.size() > kMostHeld)
            std::erase_if(m_held, [](const auto &held) { return !held.first.empty(); });
    }
    // The folder `relative`, each missing folder on the way made with
    // makeMissing; null when one fails or is refused.
    const platform::HeldFolder *Get(const std::string &relative, bool makeMissing) {
        const platform::HeldFolder *at = &m_held.find(std::string())->second;
        std::size_t next = 0;
        for (std::size_t end = relative.size(); !relative.empty();) {
            if (const auto held = m_held.find(relative.substr(0, end)); held != m_held.end()) {
                at = &held->second;
                next = end + 1;
                break;
            }
            end = relative.rfind('/', end - 1);
            if (end == std::string::npos || end == 0)
                break;
        }
        while (next < relative.size()) {
            std::size_t end = relative.find('/', next);
            if (end == std::string::npos)
                end = relative.size();
            bool made = false;
            platform::HeldFolder folder = at->Folder(
                std::string_view(relative).substr(next, end - next), makeMissing, m_mode, &made);
            if (!folder)
                return nullptr;
            // The walk makes a folder 0700 below one others may write; a
            // member's folder is 0755 less the umask wherever the group goes,
            // as the files in it are, and never writable by others.
            if (made)
                ::fchmod(folder.fd(), m_mode);
            at = &m_held.insert_or_assign(relative.substr(0, end), std::move(folder)).first->second;
            next = end + 1;
        }
        return at;
    }

  private:
    static constexpr std::size_t kMostHeld = 64;
    std::map<std::string, platform::HeldFolder> m_held;
    mode_t m_mode;
};

// What the process's umask takes away from the modes given below.
// Read, not set and set back: another thread may make a file meanwhile.
mode_t CurrentUmask() {
    std::string status;
    if (platform::ReadRegularFile("/proc/self/status", 1 << 16, status) ==
        platform::FileError::None) {
        const std::size_t at = status.find("\nUmask:");
        if (at != std::string::npos)
            return static_cast<mode_t>(std::strtoul(status.c_str() + at + 8, nullptr, 8) & 0777);
    }
    return 022;
}

// The member's times, for futimens and utimensat; false when it has none.
bool MemberTimes(struct archive_entry *entry, struct timespec (&times)[2]) {
    if (!archive_entry_mtime_is_set(entry))
        return false;
    times[1] = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    times[0] = archive_entry_atime_is_set(entry)
                   ? timespec{archive_entry_atime(entry), archive_entry_atime_nsec(entry)}
                   : times[1];
    return true;
}

// Where a member being written stands, so that a failure takes it away.
struct Partial {
    const platform::HeldFolder *folder = nullptr;
    std::string name;
};

// A regular member's bytes into `fd`, holes where the group has them; the
// result code.
int WriteData(ExtractionContext *context, struct archive *archive, struct archive_entry *entry,
              int fd) {
    const void *block;
    size_t length;
    la_int64_t offset;
    la_int64_t end = 0;
    int status;
    while ((status = archive_read_data_block(archive, &block, &length, &offset)) == ARCHIVE_OK) {
        if ((offset != end && ::lseek(fd, offset, SEEK_SET) < 0) ||
            !platform::WriteFully(fd, block, length))
            return KRV_EXTRACT_FAILED;
        end = offset + static_cast<la_int64_t>(length);
        if (Report(context, nullptr, static_cast<uint64_t>(archive_filter_bytes(archive, 0))))
            return KRV_EXTRACT_CANCELLED;
    }
    if (status != ARCHIVE_EOF)
        return KRV_EXTRACT_FAILED;
    const la_int64_t size = archive_entry_size(entry);
    return size > end && ::ftruncate(fd, size) != 0 ? KRV_EXTRACT_FAILED : KRV_EXTRACT_OK;
}

// One member written under a name of its own beside its place, which it
// takes only once complete: what stood under the name (another user's file,
// a second name of a file elsewhere, a link) is replaced, never written
// through, and keeps its content and mode; a folder there fails it.
int PlaceMember(ExtractionContext *context, struct archive *archive, struct archive_entry *entry,
                const platform::HeldFolder &folder, const std::string &leaf, mode_t mask,
                Partial &partial) {
    struct timespec times[2];
    const bool timed = MemberTimes(entry, times);
    std::string part;
    if (archive_entry_filetype(entry) == AE_IFLNK) {
        part = platform::HeldFolder::BesideName(leaf);
        if (!folder.MakeLink(archive_entry_symlink_utf8(entry), part))
            return KRV_EXTRACT_FAILED;
        partial = {&folder, part};
        if (timed)
            ::utimensat(folder.fd(), part.c_str(), times, AT_SYMLINK_NOFOLLOW);
    } else {
        const mode_t mode = MemberMode(archive_entry_perm(entry)) & ~mask;
        platform::OpenedFile out = folder.CreateFileBeside(leaf, mode, &part);
        if (!out)
            return KRV_EXTRACT_FAILED;
        partial = {&folder, part};
        if (const int result = WriteData(context, archive, entry, out.fd.get()))
            return result;
        if ((timed && ::futimens(out.fd.get(), times) != 0) || ::close(out.fd.release()) != 0)
            return KRV_EXTRACT_FAILED;
    }
    if (!folder.Rename(part, leaf))
        return KRV_EXTRACT_FAILED;
    partial = {};
    return KRV_EXTRACT_OK;
}

// "a/b/c" -> "a/b" and "c"; "c" -> "" and "c".
std::pair<std::string, std::string> SplitMember(const std::string &name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), name};
    return {name.substr(0, slash), name.substr(slash + 1)};
}

} // namespace

int ExtractAll(ExtractionContext *context) {
    auto *state = context ? static_cast<LibraryState *>(context->libraryState) : nullptr;
    if (!state)
        return KRV_EXTRACT_FAILED;
    // The group's folder is walked from "/" by the rule of every folder the
    // setup writes in, and each member is written relative to the folders
    // held from there, never by its path: another user's folder, or a link,
    // on the way to a member fails the whole group.
    platform::HeldFolder top = platform::HeldFolder::Open(context->outputFolder);
    if (!top)
        return KRV_EXTRACT_FAILED;
    std::string folder = top.path();
    if (folder.back() != '/')
        folder += '/';
    const mode_t mask = CurrentUmask();
    MemberFolders folders(std::move(top), 0755 & ~mask);
    const ArchiveNameScope utf8Names;
    GroupSource source{context};
    ReadArchive archive = OpenGroup(source);
    if (!archive) {
        EndPass(context);
        return KRV_EXTRACT_FAILED;
    }
    int result = KRV_EXTRACT_OK;
    std::string name, target;
    std::vector<std::pair<std::string, std::array<struct timespec, 2>>> folderTimes;
    Partial partial;
    struct archive_entry *entry;
    for (;;) {
        int status = archive_read_next_header(archive.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            result = KRV_EXTRACT_FAILED;
            break;
        }
        const mode_t type = archive_entry_filetype(entry);
        const char *path = archive_entry_pathname_utf8(entry);
        if (!path || !NormaliseName(path, name) || !AllowedType(type)) {
            result = KRV_EXTRACT_FAILED;
            break;
        }
        if (name.empty())
            continue; // the archive's own top folder "./"
        // A link text that is not UTF-8 cannot be checked: it is refused. A
        // hard link (a tar reader gives it no type of its own) would make a
        // second name for a file: it is refused too.
        const char *link = archive_entry_symlink_utf8(entry);
        if ((!link && archive_entry_symlink(entry)) || archive_entry_hardlink(entry) ||
            (type == AE_IFLNK && (!link || !SafeLinkTarget(name, link)))) {
            result = KRV_EXTRACT_FAILED;
            break;
        }
        target = folder + name;
        if (Report(context, target.c_str(),
                   static_cast<uint64_t>(archive_filter_bytes(archive.get(), 0)))) {
            result = KRV_EXTRACT_CANCELLED;
            break;
        }
        folders.Trim();
        if (type == AE_IFDIR) {
            // Made when missing, taken as it is when there and allowed.
            const platform::HeldFolder *made = folders.Get(name, true);
            struct timespec times[2];
            if (!made) {
                result = KRV_EXTRACT_FAILED;
                break;
            }
            if (MemberTimes(entry, times))
                folderTimes.push_back({name, {times[0], times[1]}});
            continue;
        }
        const auto [parent, leaf] = SplitMember(name);
        const platform::HeldFolder *into = folders.Get(parent, true);
        if (!into) {
            result = KRV_EXTRACT_FAILED;
            break;
        }
        result = PlaceMember(context, archive.get(), entry, *into, leaf, mask, partial);
        if (result != KRV_EXTRACT_OK)
            break;
    }
    // Never half a file or a link left beside a name.
    if (partial.folder)
        partial.folder->Remove(partial.name);
    if (result == KRV_EXTRACT_OK) {
        // A folder's times last: writing in it moved them.
        for (const auto &[folderName, times] : folderTimes) {
            folders.Trim();
            if (const platform::HeldFolder *made = folders.Get(folderName, false))
                ::futimens(made->fd(), times.data());
        }
        const uint64_t done = static_cast<uint64_t>(archive_filter_bytes(archive.get(), 0));
        Report(context, nullptr, state->total > done ? state->total : done);
    }
    EndPass(context);
    return result;
}

void End(ExtractionContext *context) {
    if (!context)
        return;
    delete static_cast<LibraryState *>(context->libraryState);
    context->libraryState = nullptr;
}

} // namespace krv::extraction
