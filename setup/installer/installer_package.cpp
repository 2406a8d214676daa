/*
 * Reads, unpacks and writes installer packages: xz-compressed tar archives whose leading entries
 * are a property table and an optional instance table (lines of a name and a value split by one
 * tab), followed by the product's files under kPackageFilesPrefix. OpenPackageDatabase reads only
 * the tables, ListPackageEntries only the names, and ExtractPackageFiles writes each file, link
 * and folder below a held install folder, opening every folder part by part through EnterFolderOf
 * and creating each file new. WriteInstallerPackage is the other end: it packs a tree by the same
 * name rules, in a fixed order, into a file beside the package's name and renames it into place.
 * Each pass over an archive runs under an extraction::ArchiveNameScope.
 */
#include "installer_package.h"

#include "archive_names.h"
#include "file_open.h"
#include "files.h"
#include "group_reader.h"
#include "paths.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krv::setup {

namespace {

// The reader does not own the descriptor it reads from: the deleter closes
// it after the reader is freed.
struct ReadArchiveFree {
    // -1 leaves no descriptor to close.
    int fd = -1;
    // The reader is freed first and the descriptor closed after, so the reader never outlives what
    // it reads.
    void operator()(archive *a) const {
        archive_read_free(a);
        if (fd >= 0)
            ::close(fd);
    }
};
struct WriteArchiveFree {
    void operator()(archive *a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};
using ReadArchive = std::unique_ptr<archive, ReadArchiveFree>;
using WriteArchive = std::unique_ptr<archive, WriteArchiveFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

// Gives an empty pointer when the file cannot be opened as a regular file, the reader cannot be
// made or the archive cannot be opened; only xz-filtered tar is read, in 64 KiB blocks.
ReadArchive OpenForReading(std::string_view path) {
    // A package is a regular file: a pipe under its name would block the
    // open until something writes to it. The file checked is the one read,
    // so nothing can be swapped in under the name between the two.
    platform::OpenedFile file = platform::OpenRegularFile(ToNativePath(path));
    if (!file)
        return {};
    archive *raw = archive_read_new();
    if (!raw)
        return {};
    // From here the deleter owns the descriptor, so a failed open below closes it together with
    // the reader.
    const int fd = file.fd.release();
    ReadArchive a(raw, ReadArchiveFree{fd});
    archive_read_support_filter_xz(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_fd(a.get(), fd, 64 * 1024) != ARCHIVE_OK)
        return {};
    return a;
}

// Accepts a null archive, as when archive_write_new failed, and then gives the bare description.
std::string ArchiveError(archive *a, std::string_view what) {
    const char *text = a ? archive_error_string(a) : nullptr;
    return std::string(what) + (text ? std::string(": ") + text : std::string());
}

// The current entry's data as text, refused beyond the table limit.
std::optional<std::string> ReadTable(archive *a, archive_entry *entry) {
    // The header's size turns a large table away before any read; the running total below catches
    // a size the header does not give.
    if (archive_entry_size_is_set(entry) &&
        archive_entry_size(entry) > la_int64_t(kPackageTableLimit))
        return std::nullopt;
    std::string text;
    char buffer[16384];
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return text;
        if (text.size() + std::size_t(n) > kPackageTableLimit)
            return std::nullopt;
        text.append(buffer, std::size_t(n));
    }
}

// Each non-empty line must hold exactly one tab, not in its first column; the value may be empty.
// "A\tb\n\nC\t\n" gives (A, b) and (C, empty), while a line "A\tb\tc" clears the rows and sets ok
// false.
std::vector<std::pair<std::string, std::string>> SplitTabLines(std::string_view text, bool &ok) {
    std::vector<std::pair<std::string, std::string>> rows;
    ok = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty())
            continue;
        const std::size_t tab = line.find('\t');
        if (tab == 0 || tab == std::string_view::npos ||
            line.find('\t', tab + 1) != std::string_view::npos) {
            ok = false;
            return {};
        }
        rows.emplace_back(std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)));
    }
    return rows;
}

// The reverse of SplitTabLines: a row that could not be read back, with an empty name or a tab,
// line feed or carriage return in it, stops it. The caller tests error, not the text, as no rows
// also give empty text.
std::string TableText(const std::vector<std::pair<std::string, std::string>> &rows,
                      std::string &error) {
    std::string text;
    for (const auto &[name, value] : rows) {
        const auto bad = [](const std::string &s) {
            return s.find_first_of("\t\n\r") != std::string::npos;
        };
        if (name.empty() || bad(name) || bad(value)) {
            error = "a table row holds a tab or a line break: " + name;
            return {};
        }
        text += name + '\t' + value + '\n';
    }
    return text;
}

// Only a regular entry carries a size and data; the link target is used only for AE_IFLNK.
bool AddEntry(archive *a, const std::string &name, mode_t type, int perm, const std::string &data,
              std::string &error, const std::string &linkTarget = {}) {
    Entry entry(archive_entry_new());
    // A package's names are UTF-8: a name on disk that is not cannot go in.
    if (!archive_entry_update_pathname_utf8(entry.get(), name.c_str()) ||
        (type == AE_IFLNK && !archive_entry_update_symlink_utf8(entry.get(), linkTarget.c_str()))) {
        error = "a name that is not UTF-8: " + QuotedName(name) +
                (type == AE_IFLNK ? " -> " + QuotedName(linkTarget) : "");
        return false;
    }
    archive_entry_set_filetype(entry.get(), type);
    archive_entry_set_perm(entry.get(), perm);
    archive_entry_set_size(entry.get(), type == AE_IFREG ? la_int64_t(data.size()) : 0);
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK) {
        error = ArchiveError(a, "cannot write the entry " + name);
        return false;
    }
    if (!data.empty() &&
        archive_write_data(a, data.data(), data.size()) != la_ssize_t(data.size())) {
        error = ArchiveError(a, "cannot write the entry " + name);
        return false;
    }
    return true;
}

// Reads the whole file with no size limit; the error text gives why the open failed only when the
// open is what failed.
bool AddFile(archive *a, const std::string &name, const std::filesystem::path &source, int perm,
             std::string &error) {
    // Never through a link: the tree is packed as it stands.
    const platform::OpenedFile file = platform::OpenRegularFile(source, O_RDONLY | O_NOFOLLOW);
    std::string data;
    if (platform::ReadOpenedFile(file, std::numeric_limits<uint64_t>::max(), data) !=
        platform::FileError::None) {
        error = "cannot read " + source.string() +
                (file ? std::string() : std::string(": ") + platform::FileErrorText(file.error));
        return false;
    }
    return AddEntry(a, name, AE_IFREG, perm, data, error);
}

// The refusal of an entry whose name is not UTF-8, naming it as it stands.
std::string NotUtf8Error(archive_entry *entry) {
    const char *raw = archive_entry_pathname(entry);
    return "the package holds a name that is not UTF-8: " + QuotedName(raw ? raw : "");
}

} // namespace

// A property named twice makes the whole table invalid rather than letting one value win.
std::optional<std::map<std::string, std::string>> ParsePropertyTable(std::string_view text) {
    bool ok = false;
    auto rows = SplitTabLines(text, ok);
    if (!ok)
        return std::nullopt;
    std::map<std::string, std::string> table;
    for (auto &[name, value] : rows)
        if (!table.emplace(std::move(name), std::move(value)).second)
            return std::nullopt; // a property given twice
    return table;
}

// Rows keep their order and a name may repeat; only an empty product code is refused.
std::optional<std::vector<PackageInstance>> ParseInstanceTable(std::string_view text) {
    bool ok = false;
    auto rows = SplitTabLines(text, ok);
    if (!ok)
        return std::nullopt;
    std::vector<PackageInstance> instances;
    for (auto &[name, code] : rows) {
        if (code.empty())
            return std::nullopt;
        instances.push_back({std::move(name), std::move(code)});
    }
    return instances;
}

// Entries before the property table are skipped unread; a second property table, or a table that
// cannot be read or parsed, fails the whole database. A later instance table replaces an earlier
// one. An entry whose name is not UTF-8 reads as "" and is skipped like a file.
std::optional<PackageDatabase> OpenPackageDatabase(std::string_view path) {
    const extraction::ArchiveNameScope utf8Names;
    ReadArchive a = OpenForReading(path);
    if (!a)
        return std::nullopt;
    PackageDatabase database;
    database.path = std::string(path);
    bool haveProperties = false;
    archive_entry *entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK)
            return std::nullopt;
        const char *name = archive_entry_pathname_utf8(entry);
        const std::string_view entryName = name ? name : "";
        if (entryName == kPackagePropertyEntry || entryName == kPackageInstanceEntry) {
            const auto text = ReadTable(a.get(), entry);
            if (!text)
                return std::nullopt;
            if (entryName == kPackagePropertyEntry) {
                auto table = ParsePropertyTable(*text);
                if (!table || haveProperties)
                    return std::nullopt;
                database.properties = std::move(*table);
                haveProperties = true;
            } else {
                auto table = ParseInstanceTable(*text);
                if (!table)
                    return std::nullopt;
                database.instances = std::move(*table);
            }
            continue;
        }
        // The tables lead the archive; the first file ends the search.
        if (haveProperties)
            break;
        if (archive_read_data_skip(a.get()) != ARCHIVE_OK)
            return std::nullopt;
    }
    if (!haveProperties)
        return std::nullopt;
    return database;
}

std::optional<std::string> QueryMsiProperty(const PackageDatabase &database,
                                            std::string_view name) {
    // An exact, case-sensitive lookup.
    const auto it = database.properties.find(std::string(name));
    if (it == database.properties.end())
        return std::nullopt;
    return it->second;
}

// True for a relative path of "/"-separated parts, each non-empty and neither "." nor "..", with
// no backslash or line feed: "bin/tool" passes, while "/bin", "bin//tool", "bin/" and "a/../b"
// fail.
bool RecordedFileName(std::string_view relative) {
    if (relative.empty() || relative.find_first_of("\\\n") != std::string_view::npos)
        return false;
    std::size_t pos = 0;
    // The <= makes the last part checked too, including the empty one after a trailing slash.
    while (pos <= relative.size()) {
        std::size_t end = relative.find('/', pos);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string_view part = relative.substr(pos, end - pos);
        if (part.empty() || part == "." || part == "..")
            return false;
        pos = end + 1;
    }
    return true;
}

// Yields the path below kPackageFilesPrefix, or nothing for an entry outside it or one whose name
// RecordedFileName or PackageNameFault refuses.
std::optional<std::string> SafeRelativeEntryPath(std::string_view entryName) {
    if (entryName.substr(0, kPackageFilesPrefix.size()) != kPackageFilesPrefix)
        return std::nullopt;
    std::string_view rest = entryName.substr(kPackageFilesPrefix.size());
    // Only one trailing slash is dropped, so "x//" still fails.
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1); // a folder entry
    if (!RecordedFileName(rest) || !PackageNameFault(rest).empty())
        return std::nullopt;
    return std::string(rest);
}

// Lists every entry's name as stored, tables and prefix included, without reading any data; names
// is cleared first and, on failure, keeps the names read before it.
bool ListPackageEntries(std::string_view packagePath, std::vector<std::string> &names,
                        std::string &error) {
    names.clear();
    const extraction::ArchiveNameScope utf8Names;
    ReadArchive a = OpenForReading(packagePath);
    if (!a) {
        error = "cannot open the package " + std::string(packagePath);
        return false;
    }
    archive_entry *entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            return true;
        if (r != ARCHIVE_OK || archive_read_data_skip(a.get()) != ARCHIVE_OK) {
            error = ArchiveError(a.get(), "the package is damaged");
            return false;
        }
        const char *name = archive_entry_pathname_utf8(entry);
        if (!name) {
            error = NotUtf8Error(entry);
            return false;
        }
        names.emplace_back(name);
    }
}

// Opens the folders of relative below base one part at a time and returns the last part as name; a
// relative that ends in "/" has an empty name and every part taken as a folder, so "a/b/" enters
// a/b. reached is set only when every part opened.
FolderBelow EnterFolderOf(const platform::HeldFolder &base, std::string_view relative,
                          const std::function<bool(std::string_view)> &make, mode_t mode) {
    FolderBelow result;
    result.base = &base;
    const std::size_t slash = relative.rfind('/');
    result.name = relative.substr(slash == std::string_view::npos ? 0 : slash + 1);
    // Without a base only the name is filled in.
    if (!base)
        return result;
    const std::string_view folders =
        relative.substr(0, slash == std::string_view::npos ? 0 : slash);
    for (std::size_t pos = 0; pos < folders.size();) {
        std::size_t end = folders.find('/', pos);
        if (end == std::string_view::npos)
            end = folders.size();
        const std::string_view part = folders.substr(pos, end - pos);
        const platform::HeldFolder &at = result.folder();
        platform::HeldFolder next = at.Folder(part);
        // Only a part that is plainly absent is made: a link or a non-folder in its way is not,
        // and ends the walk with below holding the refusal. make is asked with the path so far,
        // "a/b" for the part b of "a/b/c", and a false from it stops the walk.
        if (!next && make && next.error() == ENOENT &&
            next.refusal() == platform::FolderRefusal::None) {
            if (!make(folders.substr(0, end))) {
                result.stopped = true;
                return result;
            }
            next = at.Folder(part, true, mode);
        }
        result.below = std::move(next);
        if (!result.below)
            return result;
        pos = end + 1;
    }
    result.reached = true;
    return result;
}

// Opens the target by its path and hands it to the overload below; a folder that cannot be opened
// fails before the package is opened.
PackageExtraction ExtractPackageFiles(std::string_view packagePath, std::string_view targetFolder,
                                      const std::function<bool()> &cancelled,
                                      const std::function<void(std::string_view)> &step,
                                      const std::function<void(std::string_view)> &placing) {
    const platform::HeldFolder target =
        platform::HeldFolder::Open(ToNativePath(targetFolder), true);
    if (!target) {
        PackageExtraction result;
        result.error = "cannot open the folder " + target.FailureText();
        return result;
    }
    return ExtractPackageFiles(packagePath, target, cancelled, step, placing);
}

// Handles the entries in archive order, checking for a cancel before each. Entries are listed in
// result.files as they are placed, so after a failure or a cancel it names what was made so far
// while ok stays false.
PackageExtraction ExtractPackageFiles(std::string_view packagePath,
                                      const platform::HeldFolder &targetFolder,
                                      const std::function<bool()> &cancelled,
                                      const std::function<void(std::string_view)> &step,
                                      const std::function<void(std::string_view)> &placing) {
    PackageExtraction result;
    const extraction::ArchiveNameScope utf8Names;
    ReadArchive a = OpenForReading(packagePath);
    if (!a) {
        result.error = "cannot open the package " + std::string(packagePath);
        return result;
    }
    const std::string target = targetFolder.path();
    archive_entry *entry = nullptr;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        if (cancelled && cancelled()) {
            result.cancelled = true;
            return result;
        }
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK) {
            result.error = ArchiveError(a.get(), "the package is damaged");
            return result;
        }
        const char *rawName = archive_entry_pathname_utf8(entry);
        if (!rawName) {
            result.error = NotUtf8Error(entry);
            return result;
        }
        const std::string_view name = rawName;
        // Tables are read by OpenPackageDatabase, not installed.
        if (name == kPackagePropertyEntry || name == kPackageInstanceEntry)
            continue;
        const auto relative = SafeRelativeEntryPath(name);
        const mode_t type = archive_entry_filetype(entry);
        // A link is kept when its target stays inside the install folder
        // (a library's version names); any other is refused.
        const char *rawLink = type == AE_IFLNK ? archive_entry_symlink_utf8(entry) : nullptr;
        const bool insideLink =
            relative && rawLink && extraction::SafeLinkTarget(*relative, rawLink);
        if (!relative || (type != AE_IFREG && type != AE_IFDIR && !insideLink)) {
            result.error =
                "the package holds an entry that is not a file to install: " + std::string(name);
            return result;
        }
        const std::string path = target + "/" + *relative;
        // A folder entry is entered whole; a file's folders hold it. No
        // name is ever made through a link an earlier entry made.
        const FolderBelow entered =
            EnterFolderOf(targetFolder, type == AE_IFDIR ? *relative + "/" : *relative,
                          [](std::string_view) { return true; });
        if (!entered.reached) {
            // A link or a file in the way is blamed on the package; any other failure is reported
            // as the disk's.
            const platform::FolderRefusal refusal = entered.below.refusal();
            result.error =
                refusal == platform::FolderRefusal::Link ||
                        refusal == platform::FolderRefusal::NotFolder
                    ? "the package places an entry through a link or a file: " + std::string(name)
                    : "cannot create the folder for " + path + ": " + entered.below.FailureText();
            return result;
        }
        const platform::HeldFolder &folder = entered.folder();
        const std::string &leaf = entered.name;
        PackageFile file;
        file.relativePath = *relative;
        file.folder = type == AE_IFDIR;
        // Any execute bit, for owner, group or others, marks the entry executable.
        file.executable = (archive_entry_perm(entry) & 0111) != 0;
        if (file.folder) {
            // A folder entry is recorded with no step and no placing call; its folders are already
            // made.
            result.files.push_back(file);
            continue;
        }
        // Each file and link reports its step and its name before it is made.
        if (step)
            step("write");
        if (placing)
            placing(file.relativePath);
        if (insideLink) {
            // Like a file, never made over an existing name.
            file.executable = false;
            file.linkTarget = rawLink;
            if (!folder.MakeLink(rawLink, leaf)) {
                result.error = "cannot create " + path + ": " + std::strerror(errno);
                return result;
            }
            result.files.push_back(file);
            continue;
        }
        // A name given twice, or a folder where a file goes, fails here:
        // nothing is ever written through an existing path. The package's
        // mode may take rights away, never give others the right to write
        // or the program another user's rights; the umask has no say.
        const mode_t mode = archive_entry_perm(entry) & 0755;
        const platform::OpenedFile created = folder.CreateFile(leaf, mode);
        if (!created) {
            result.error = "cannot create " + path + ": " + std::strerror(errno);
            return result;
        }
        const int fd = created.fd.get();
        bool ok = true;
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
            if (n < 0) {
                result.error =
                    ArchiveError(a.get(), "the package is damaged at " + file.relativePath);
                ok = false;
                break;
            }
            if (n == 0)
                break;
            if (!platform::WriteFully(fd, buffer.data(), std::size_t(n))) {
                result.error = "cannot write " + path + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            file.size += uint64_t(n);
        }
        // The file is synced even after a failed write; an fsync error is reported only when
        // nothing failed before it.
        if (::fsync(fd) != 0 && ok) {
            result.error = "cannot write " + path + ": " + std::strerror(errno);
            ok = false;
        }
        if (!ok)
            return result;
        result.files.push_back(file);
    }
    result.ok = true;
    return result;
}

// Builds a package from the tree at sourceTree and returns an empty string on success, else the
// error; on any failure the half-written file beside the package is removed and the package's own
// name is left untouched.
std::string WriteInstallerPackage(std::string_view packagePath,
                                  const std::map<std::string, std::string> &properties,
                                  const std::vector<PackageInstance> &instances,
                                  std::string_view sourceTree) {
    std::string error;
    // Rows come out in the map's order of names.
    const std::string propertyText = TableText({properties.begin(), properties.end()}, error);
    if (!error.empty())
        return error;
    std::vector<std::pair<std::string, std::string>> instanceRows;
    for (const PackageInstance &instance : instances)
        instanceRows.emplace_back(instance.name, instance.productCode);
    const std::string instanceText = TableText(instanceRows, error);
    if (!error.empty())
        return error;

    // The tree, sorted so that the same tree always gives the same package.
    const std::filesystem::path root(ToNativePath(sourceTree));
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        paths.push_back(it->path());
    if (ec)
        return "cannot list " + root.string() + ": " + ec.message();
    // Paths compare part by part, so a folder sorts before its contents and the package lists "a"
    // before "a/b".
    std::sort(paths.begin(), paths.end());

    // Written beside its name and renamed over it once whole, in the folder
    // the walk held.
    const std::string target = ToNativePath(packagePath);
    std::string leaf, temporaryName;
    const platform::HeldFolder folder = platform::HeldFolder::OpenParent(target, &leaf);
    if (!folder)
        return "cannot create " + target + ": " + folder.FailureText();
    platform::OpenedFile file = folder.CreateFileBeside(leaf, 0644, &temporaryName);
    if (!file)
        return "cannot create a file beside " + target + ": " + std::strerror(errno);
    const std::string temporary = folder.PathOf(temporaryName);
    {
        const extraction::ArchiveNameScope utf8Names;
        WriteArchive a(archive_write_new());
        // The fast end of xz: the programs shrink nearly as well, in a
        // fraction of the time.
        if (!a || archive_write_add_filter_xz(a.get()) != ARCHIVE_OK ||
            archive_write_set_filter_option(a.get(), "xz", "compression-level", "1") !=
                ARCHIVE_OK ||
            archive_write_set_format_pax_restricted(a.get()) != ARCHIVE_OK ||
            archive_write_open_fd(a.get(), file.fd.get()) != ARCHIVE_OK) {
            error = ArchiveError(a.get(), "cannot create " + temporary);
            folder.Remove(temporaryName);
            return error;
        }
        // The property table always leads, the instance table follows only when there are
        // instances, and then come the files, the order OpenPackageDatabase expects.
        bool ok = AddEntry(a.get(), std::string(kPackagePropertyEntry), AE_IFREG, 0644,
                           propertyText, error);
        if (ok && !instances.empty())
            ok = AddEntry(a.get(), std::string(kPackageInstanceEntry), AE_IFREG, 0644, instanceText,
                          error);
        for (const auto &path : paths) {
            if (!ok)
                break;
            const std::string relative = path.lexically_relative(root).generic_string();
            // The installer's own rule: what it would refuse never goes in.
            if (const std::string fault = PackageNameFault(relative); !fault.empty()) {
                error = fault + ": " + QuotedName(path.string());
                ok = false;
                continue;
            }
            const std::string name = std::string(kPackageFilesPrefix) + relative;
            auto status = std::filesystem::symlink_status(path, ec);
            std::filesystem::path source = path;
            // A link in lib naming libx.so.1 beside it is kept as a link; a link to a file inside
            // the tree whose own text SafeLinkTarget refuses is stored as a copy of that file; a
            // link to anything outside the tree, to a folder, or one that cannot be resolved is
            // refused.
            if (!ec && std::filesystem::is_symlink(status)) {
                // A link to a file of the tree (a library's version names)
                // is stored as that link when its own text stays inside the
                // tree, else as a copy of the file; any other link is refused.
                source = std::filesystem::canonical(path, ec);
                const auto inside = source.lexically_relative(std::filesystem::canonical(root, ec));
                status = std::filesystem::status(source, ec);
                if (ec || inside.empty() || *inside.begin() == ".." ||
                    !std::filesystem::is_regular_file(status)) {
                    error = "a link that leaves the tree: " + path.string();
                    ok = false;
                    continue;
                }
                const std::string text = std::filesystem::read_symlink(path, ec).string();
                if (!ec && extraction::SafeLinkTarget(
                               path.lexically_relative(root).generic_string(), text)) {
                    // A kept link always carries 0777.
                    ok = AddEntry(a.get(), name, AE_IFLNK, 0777, {}, error, text);
                    continue;
                }
                // The copy goes on below, with source set to the link's canonical target and
                // status to that target's.
                ec.clear();
            }
            if (ec) {
                error = "not a plain file: " + path.string();
                ok = false;
            } else if (std::filesystem::is_directory(status)) {
                ok = AddEntry(a.get(), name + "/", AE_IFDIR, 0755, {}, error);
            } else if (std::filesystem::is_regular_file(status)) {
                // Only the owner's execute bit decides between 0755 and 0644; the tree's other
                // rights are not kept.
                const bool exec = (status.permissions() & std::filesystem::perms::owner_exec) !=
                                  std::filesystem::perms::none;
                ok = AddFile(a.get(), name, source, exec ? 0755 : 0644, error);
            } else {
                error = "not a plain file: " + path.string();
                ok = false;
            }
        }
        // Closing writes the archive's end; the data is then synced before the rename makes it the
        // package.
        if (ok && archive_write_close(a.get()) != ARCHIVE_OK) {
            error = ArchiveError(a.get(), "cannot finish " + temporary);
            ok = false;
        }
        if (ok && ::fsync(file.fd.get()) != 0) {
            error = "cannot write " + temporary + ": " + std::strerror(errno);
            ok = false;
        }
        if (!ok) {
            folder.Remove(temporaryName);
            return error;
        }
    }
    if (!folder.Rename(temporaryName, leaf)) {
        error = "cannot rename " + temporary + ": " + std::strerror(errno);
        folder.Remove(temporaryName);
        return error;
    }
    return {};
}

} // namespace krv::setup
