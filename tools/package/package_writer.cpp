/*
 * Writes a copy of the setup program with a package behind it: the entries' bytes, an entry table,
 * a name table and a footer. PackageWriter's Add functions only queue ContentWriter callbacks.
 * Write runs them in queue order, each into a FileEntryOutput that counts and, if asked, scrambles
 * bytes on one file descriptor, and it records each entry's offset from the end of the program
 * copy. Files stream through StreamFile in 1 MiB blocks, and folders become tar.xz streams through
 * libarchive, whose write callback feeds the same EntryOutput. The footer is written with an id of
 * '0' characters, then given the MD5 of everything before it, and the temporary file is renamed to
 * the output name.
 */
#include "package_writer.h"

#include "archive_names.h"
#include "file_door.h"
#include "file_open.h"
#include "md5.h"
#include "shown_text.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace krv::package {

using namespace setup::payload;
namespace fs = std::filesystem;

namespace {

// Counts the bytes of one entry and scrambles its window when asked.
class FileEntryOutput : public EntryOutput {
  public:
    // The scrambler is set up even for unscrambled entries; only m_scrambled decides whether it is
    // used.
    FileEntryOutput(int fd, bool scrambled) : m_fd(fd), m_scrambled(scrambled) {
        m_scrambler.SetWindowLength(KRV_SCRAMBLE_WINDOW);
    }
    // Transform works in place and the caller's buffer is const, so scrambled data goes through a
    // copy. Either way only bytes that were written are counted.
    bool Write(const void *data, std::size_t length) override {
        if (!m_scrambled)
            return Count(platform::WriteFully(m_fd, data, length), length);
        std::vector<unsigned char> copy(static_cast<const unsigned char *>(data),
                                        static_cast<const unsigned char *>(data) + length);
        m_scrambler.Transform(copy.data(), copy.size());
        return Count(platform::WriteFully(m_fd, copy.data(), copy.size()), length);
    }
    uint64_t Size() const { return m_size; }

  private:
    bool Count(bool ok, std::size_t length) {
        if (ok)
            m_size += length;
        return ok;
    }
    int m_fd;
    bool m_scrambled;
    PayloadWindowDescrambler m_scrambler;
    uint64_t m_size = 0;
};

// Hands the file's bytes to `sink` block by block. False when the file
// cannot be read (with the reason in `error`) or `sink` refuses a block
// (`error` left to the caller).
bool StreamFile(const std::string &source,
                const std::function<bool(const char *data, std::size_t size)> &sink,
                std::string &error) {
    const platform::OpenedFile file = platform::OpenRegularFile(source);
    if (!file) {
        error = "cannot open " + source + ": " +
                (file.error == platform::FileError::Failed ? std::strerror(errno)
                                                           : platform::FileErrorText(file.error));
        return false;
    }
    const platform::UniqueFd &fd = file.fd;
    // One 1 MiB buffer is reused for every read of the file.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        // A read cut off by a signal is simply repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = "cannot read " + source + ": " + std::strerror(errno);
            return false;
        }
        if (got == 0)
            return true;
        if (!sink(buffer.data(), static_cast<std::size_t>(got)))
            return false;
    }
}

bool CopyFileInto(const std::string &source, EntryOutput &out, std::string &error) {
    return StreamFile(
        source,
        [&](const char *data, std::size_t size) {
            if (out.Write(data, size))
                return true;
            // errno is read right after the refused write, before anything else can change it.
            error = std::string("cannot write the package: ") + std::strerror(errno);
            return false;
        },
        error);
}

// libarchive's write callback: data is the EntryOutput given to archive_write_open. Returning -1
// makes libarchive fail the write, which shows up in archive_write_header, archive_write_data or
// archive_write_close.
la_ssize_t WriteArchiveBlock(struct archive *, void *data, const void *buffer, size_t length) {
    return static_cast<EntryOutput *>(data)->Write(buffer, length) ? static_cast<la_ssize_t>(length)
                                                                   : -1;
}

} // namespace

bool WriteTarXz(const std::string &folder, EntryOutput &out, std::string &error) {
    std::vector<fs::path> paths;
    std::error_code ec;
    // Folders and links are listed along with files, so the archive holds every member under the
    // folder.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec))
        paths.push_back(it->path());
    if (ec) {
        error = "cannot list " + folder + ": " + ec.message();
        return false;
    }
    // Sorting makes the member order, and so the archive bytes, independent of the order the
    // directory listing returns.
    std::sort(paths.begin(), paths.end());
    const extraction::ArchiveNameScope utf8Names;
    struct archive *writer = archive_write_new();
    struct archive *disk = archive_read_disk_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_xz(writer);
    // A last block of 1 byte means libarchive does not pad the end of the stream to a full block.
    archive_write_set_bytes_in_last_block(writer, 1);
    bool ok = archive_write_open(writer, &out, nullptr, WriteArchiveBlock, nullptr) == ARCHIVE_OK;
    for (const fs::path &path : paths) {
        if (!ok)
            break;
        struct archive_entry *entry = archive_entry_new();
        archive_entry_copy_sourcepath(entry, path.c_str());
        if (archive_read_disk_entry_from_file(disk, entry, -1, nullptr) != ARCHIVE_OK) {
            archive_entry_free(entry);
            error = "cannot read " + path.string();
            ok = false;
            break;
        }
        // A group's names keep the installer's rule (UTF-8, no control
        // character): a name on disk that breaks it cannot go in.
        const std::string name = path.lexically_relative(folder).string();
        std::string fault = setup::PackageNameFault(name);
        if (fault.empty() && !archive_entry_update_pathname_utf8(entry, name.c_str()))
            fault = "a name that is not UTF-8";
        if (!fault.empty()) {
            archive_entry_free(entry);
            error = fault + ": " + setup::QuotedName(path.string());
            ok = false;
            break;
        }
        // Every member is owned by root (uid and gid 0), so the archive does not depend on the
        // account that built it.
        archive_entry_set_uid(entry, 0);
        archive_entry_set_gid(entry, 0);
        archive_entry_set_uname(entry, "root");
        archive_entry_set_gname(entry, "root");
        ok = archive_write_header(writer, entry) == ARCHIVE_OK;
        // Only regular files with content get data; folders, links and empty files are headers
        // alone.
        if (ok && archive_entry_filetype(entry) == AE_IFREG && archive_entry_size(entry) > 0)
            ok = StreamFile(
                path.string(),
                [&](const char *data, std::size_t size) {
                    return archive_write_data(writer, data, size) == static_cast<la_ssize_t>(size);
                },
                error);
        archive_entry_free(entry);
        // An error that StreamFile already set keeps its text; only otherwise is libarchive's
        // message used.
        if (!ok && error.empty())
            error = "cannot pack " + path.string() + ": " + archive_error_string(writer);
    }
    // Close flushes the xz stream and can still fail; that is reported only when nothing failed
    // before, so the first error is kept.
    if (archive_write_close(writer) != ARCHIVE_OK && ok) {
        error = std::string("cannot finish the group: ") + archive_error_string(writer);
        ok = false;
    }
    archive_write_free(writer);
    archive_read_free(disk);
    return ok;
}

void PackageWriter::AddEntry(uint32_t type, uint32_t set, std::string name, uint32_t entryFlags,
                             ContentWriter content) {
    m_entries.push_back({type, set, entryFlags, std::move(name), std::move(content)});
}

void PackageWriter::AddFile(uint32_t type, uint32_t set, std::string name, std::string source,
                            uint32_t entryFlags) {
    // stat follows links. A set owner-execute bit adds kEntryExecutable, and a failed stat leaves
    // the flags as given, since the open at Write time reports the error.
    if (struct stat info{}; ::stat(source.c_str(), &info) == 0 && (info.st_mode & S_IXUSR))
        entryFlags |= kEntryExecutable;
    AddEntry(type, set, std::move(name), entryFlags,
             [source](EntryOutput &out, std::string &error) {
                 return CopyFileInto(source, out, error);
             });
}

void PackageWriter::AddBytes(uint32_t type, uint32_t set, std::string name, std::string content,
                             uint32_t entryFlags) {
    // The callback holds its own copy of the bytes until Write runs it.
    AddEntry(type, set, std::move(name), entryFlags, [content](EntryOutput &out, std::string &) {
        return out.Write(content.data(), content.size());
    });
}

bool PackageWriter::AddTree(uint32_t type, uint32_t set, const std::string &folder,
                            std::string &error, uint32_t entryFlags) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec))
            files.push_back(it->path());
    if (ec) {
        error = "cannot list " + folder + ": " + ec.message();
        return false;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path &file : files) {
        const std::string name = file.lexically_relative(folder).string();
        if (const std::string fault = setup::PackageNameFault(name); !fault.empty()) {
            error = fault + ": " + setup::QuotedName(file.string());
            return false;
        }
        AddFile(type, set, name, file.string(), entryFlags);
    }
    return true;
}

void PackageWriter::AddGroup(uint32_t type, uint32_t set, std::string name, std::string source,
                             uint32_t entryFlags) {
    AddEntry(type, set, std::move(name), entryFlags,
             [source](EntryOutput &out, std::string &error) {
                 std::error_code ec;
                 // Whether source is a folder is decided when Write runs, not when the entry is
                 // queued.
                 return fs::is_directory(source, ec) ? WriteTarXz(source, out, error)
                                                     : CopyFileInto(source, out, error);
             });
}

void PackageWriter::AddExtractionLibrary(std::string source) {
    AddFile(entry_type::kExtractionLibrary, set_id::kExtractionLibrary, "libkrv_extraction.so",
            std::move(source));
}

void PackageWriter::AddSettings(std::string text) {
    // Adding settings always sets the container's settings flag as well, on top of any flags set
    // with SetContainerFlags.
    m_flags |= container::kSettingsEntry;
    AddBytes(entry_type::kSettings, set_id::kSettings, "settings.ini", std::move(text));
}

void PackageWriter::AddName(uint32_t key, std::string text) {
    m_names.push_back({key, std::move(text)});
}

bool PackageWriter::Write(const std::string &output, std::string &error) const {
    // Written under a name of its own beside the output, in the folder the
    // walk holds, and given the output's name only once whole: nothing is
    // written through a link or into a file that stood there.
    std::string outputName, temporary;
    const platform::HeldFolder folder = platform::HeldFolder::OpenParent(output, &outputName);
    if (!folder) {
        error = "cannot write " + output + ": " + folder.FailureText();
        return false;
    }
    // Mode 0755 because the result is the runnable setup program.
    platform::OpenedFile made = folder.CreateFileBeside(outputName, 0755, &temporary, true);
    if (!made) {
        error = "cannot create a file beside " + output + ": " + std::strerror(errno);
        return false;
    }
    const int fd = made.fd.get();
    // Closes the descriptor before removing the temporary file, so no partial package is left
    // under any name.
    auto fail = [&](const std::string &why) {
        error = why;
        made.fd.reset();
        folder.Remove(temporary);
        return false;
    };
    FileEntryOutput program(fd, false);
    if (!CopyFileInto(m_program, program, error))
        return fail(error);
    // Offsets in the tables count from here. For a 1000-byte program and entries of 300 and 50
    // bytes, the offsets are 0 and 300, and position ends at 1350.
    const uint64_t base = program.Size();
    uint64_t position = base;
    std::string entryTable;
    // Offsets and sizes are stored as 32-bit values, and each one is checked after its entry has
    // been written.
    auto offsetFits = [](uint64_t value) { return value <= UINT32_MAX; };
    for (const QueuedEntry &queued : m_entries) {
        FileEntryOutput out(fd, queued.flags & kEntryScrambled);
        if (!queued.content(out, error))
            return fail(queued.name + ": " + error);
        if (!offsetFits(position - base) || !offsetFits(out.Size()))
            return fail(queued.name + ": the package would pass 4 GiB");
        PayloadEntry entry;
        entry.type = queued.type;
        entry.setId = queued.set;
        entry.flags = queued.flags;
        entry.size = static_cast<uint32_t>(out.Size());
        entry.offset = static_cast<uint32_t>(position - base);
        entry.name = queued.name;
        entryTable += EncodeEntryRecord(entry);
        position += out.Size();
    }
    PayloadFooter footer;
    footer.flags = m_flags;
    footer.entryCount = static_cast<uint32_t>(m_entries.size());
    // The entry table sits right after the last entry, and the name table right after it.
    footer.entryTableOffset = static_cast<uint32_t>(position - base);
    std::string nameTable;
    for (const PayloadNameRecord &name : m_names)
        nameTable += EncodeNameRecord(name);
    footer.nameCount = static_cast<uint32_t>(m_names.size());
    footer.nameTableOffset = static_cast<uint32_t>(position - base + entryTable.size());
    // An absolute file position, used for the pwrite below.
    const uint64_t footerAt = position + entryTable.size() + nameTable.size();
    if (!offsetFits(footerAt - base))
        return fail("the package would pass 4 GiB");
    footer.footerDistance = static_cast<uint32_t>(footerAt - base);
    // The placeholder gives the footer its final size, so the hash below covers the right bytes.
    std::memset(footer.packageId.data(), '0', footer.packageId.size());
    const auto placeholder = EncodeFooter(footer);
    if (!platform::WriteFully(fd, entryTable.data(), entryTable.size()) ||
        !platform::WriteFully(fd, nameTable.data(), nameTable.size()) ||
        !platform::WriteFully(fd, placeholder.data(), placeholder.size()))
        return fail(std::string("cannot write the tables: ") + std::strerror(errno));
    // The package id: the MD5 of everything but the footer.
    setup::Md5Digest digest;
    // Hashes the open file except its last kFooterSize bytes, the footer itself.
    if (!setup::ComputeOpenFileMd5(fd, kFooterSize, digest))
        return fail("cannot hash " + folder.PathOf(temporary));
    const std::string id = setup::Md5Hex(digest);
    // The id field takes exactly kPackageIdSize characters; any other hex length is treated as a
    // hashing failure.
    if (id.size() != kPackageIdSize)
        return fail("cannot hash " + folder.PathOf(temporary));
    std::memcpy(footer.packageId.data(), id.data(), kPackageIdSize);
    const auto bytes = EncodeFooter(footer);
    // Overwrites the placeholder in place. fsync makes the data reach the disk before the rename
    // gives it the output's name.
    if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(footerAt)) !=
            static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd) != 0)
        return fail(std::string("cannot write the footer: ") + std::strerror(errno));
    // release() first, so a failed close is reported here and fail does not close the descriptor a
    // second time.
    if (::close(made.fd.release()) != 0)
        return fail(std::string("cannot write the package: ") + std::strerror(errno));
    // Renaming last means the output name only ever names a finished package.
    if (!folder.Rename(temporary, outputName))
        return fail("cannot rename to " + output + ": " + std::strerror(errno));
    return true;
}

} // namespace krv::package
