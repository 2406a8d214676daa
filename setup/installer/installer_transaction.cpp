#include "installer_transaction.h"

#include "installed_products.h"
#include "installer_engine.h"
#include "installer_package.h"

#include <file_open.h>

#include <setup_registry.h>
#include <setup_system.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <sys/stat.h>

namespace krv::setup {

namespace fs = std::filesystem;

namespace {

// A work folder of the run in the install folder (0700), under a name of
// its own that nothing held before: `stem` and six letters. The name in
// *name; a false folder (errno set) when none can be made.
platform::HeldFolder MakeWorkFolder(const platform::HeldFolder &root, const char *stem,
                                    std::string *name) {
    platform::HeldFolder folder = root.CreateUniqueFolder(stem, 0700, name);
    if (!folder)
        errno = folder.error();
    return folder;
}

// No folder between a held folder and the file may be a symbolic link (or
// a folder the walk refuses): such a folder would carry the file out of the
// install folder. The file itself may be a link (a library's version
// names): it is only ever renamed, which never follows it.
std::string WayRefused(const FolderBelow &way) {
    return way.below.refusal() == platform::FolderRefusal::Link
               ? " is a link"
               : " cannot be used: " + way.below.FailureText();
}

// Any folder missing on the way is made (unnamed in the journal: one a
// put-back or a move to the backup folder makes is the file's place again).
bool MakeAnyFolder(std::string_view) {
    return true;
}

constexpr char kStagingStem[] = ".krv-staging-";
constexpr char kBackupStem[] = ".krv-backup-";
// Far past the lines of the largest product.
constexpr uint64_t kJournalLimit = 64u << 20;

// A journal value on one line: bytes below 0x20, 0x7F and "%" as %XX, so
// that no name can end a line or pass for another record.
std::string EscapeJournalValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (IsControlCharacter(c) || c == '%') {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> UnescapeJournalValue(std::string_view value) {
    const auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        if (i + 2 >= value.size() || hex(value[i + 1]) < 0 || hex(value[i + 2]) < 0)
            return std::nullopt;
        out += char(hex(value[i + 1]) * 16 + hex(value[i + 2]));
        i += 2;
    }
    return out;
}

} // namespace

void LogRightsNeeded(int error, const std::function<void(std::string_view)> &log) {
    // Root is refused only what the door refuses (another user's folder or
    // file, a link): no right would help there.
    if ((error == EACCES || error == EPERM) && log && ::geteuid() != 0)
        log("installing needs root rights: run krv-msiexec with sudo");
}

void Step(const StepHook &step, std::string_view kind) {
    if (step)
        step(kind);
}

std::string Journal::Path() {
    return (fs::path(InstallerLockPath()).parent_path() / "installer.journal").string();
}

bool Journal::Start(const std::string &root, const StepHook &step) {
    m_step = step;
    Step(m_step, "journal");
    const std::string path = Path();
    m_folder = platform::HeldFolder::OpenParent(path, &m_name);
    if (!m_folder) {
        m_failure = m_folder.FailureText();
        errno = m_folder.error();
        return false;
    }
    // Only a file of root's own, never a link or a second name; written
    // from its start.
    platform::HeldFolder::OwnFileResult own = m_folder.OpenOwnLog(m_name, 0644);
    struct stat st {};
    if (!own.file || ::ftruncate(own.file.fd.get(), 0) != 0 ||
        ::fstat(own.file.fd.get(), &st) != 0) {
        const int error = errno;
        m_failure = path + (own.refusal ? std::string(" ") + own.refusal
                                        : ": " + std::string(std::strerror(error)));
        errno = error;
        return false;
    }
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_fd = std::move(own.file.fd);
    // The journal itself outlives a power loss, not only its lines.
    m_folder.Sync();
    return Add("root", root);
}

bool Journal::Add(std::string_view kind, std::string_view value) {
    if (!m_fd.valid()) {
        errno = EBADF;
        return false;
    }
    Step(m_step, "journal");
    const std::string line = std::string(kind) + "\t" + EscapeJournalValue(value) + "\n";
    return platform::WriteFully(m_fd.get(), line.data(), line.size()) &&
           ::fdatasync(m_fd.get()) == 0;
}

void Journal::End() {
    if (m_fd.valid()) {
        Step(m_step, "unlink");
        m_folder.RemoveIfStill(m_name, m_device, m_inode);
    }
    m_fd.reset();
}

void Journal::Keep() {
    m_fd.reset();
}

namespace {

// A full path as the journal names folders: absolute, nothing to resolve.
bool PlainFullPath(const std::string &path) {
    return path.size() > 1 && path[0] == '/' && path.back() != '/' &&
           fs::path(path).lexically_normal().string() == path;
}

// `folder` is `root` or one of the folders above it.
bool AtOrAbove(const std::string &folder, const std::string &root) {
    return root == folder || root.starts_with(folder + "/");
}

} // namespace

Change Journal::Read(const std::string &text) {
    Change change;
    const auto foreign = [&change](std::size_t number, std::string_view line) {
        change.foreign = "line " + std::to_string(number) + " is no step of this installer's: \"" +
                         EscapeJournalValue(line.substr(0, 80)) + "\"";
    };
    std::size_t pos = 0;
    for (std::size_t number = 1; pos < text.size() && change.foreign.empty(); ++number) {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            break; // a line cut short was never acted on
        const std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        const std::size_t tab = line.find('\t');
        const auto value = tab == std::string_view::npos
                               ? std::nullopt
                               : UnescapeJournalValue(line.substr(tab + 1));
        const std::string_view kind = line.substr(0, tab);
        // The install folder first, and nothing after the commit.
        if (!value || change.committed || (number == 1) != (kind == "root")) {
            foreign(number, line);
            break;
        }
        const std::string &root = change.root.native();
        const bool code =
            UsableProductCode(*value) && change.record.empty() && change.unrecord.empty();
        if (kind == "root" && PlainFullPath(*value))
            change.root = *value;
        else if (kind == "folder" && PlainFullPath(*value) &&
                 (AtOrAbove(*value, root) || value->starts_with(root + "/")))
            change.folders.push_back(*value);
        else if (kind == "backup" && value->starts_with(kBackupStem) &&
                 value->find('/') == std::string::npos &&
                 (change.backup.empty() || change.backup == *value))
            change.backup = *value;
        else if (kind == "moved" && RecordedFileName(*value))
            change.moved.push_back(*value);
        else if (kind == "placed" &&
                 SafeRelativeEntryPath(std::string(kPackageFilesPrefix) + *value))
            change.placed.push_back(*value);
        else if (kind == "record" && code)
            change.record = *value;
        else if (kind == "unrecord" && code)
            change.unrecord = *value;
        else if (kind == "unfolder" && PlainFullPath(*value) && AtOrAbove(*value, root))
            change.unfolders.push_back(*value);
        else if (kind == "commit" && value->empty())
            change.committed = true;
        else
            foreign(number, line);
    }
    // A change this installer commits has a record to put in place (files
    // placed come with one) or one to take away.
    if (change.foreign.empty() && change.committed && change.record.empty() &&
        (change.unrecord.empty() || !change.placed.empty()))
        change.foreign = "a commit that names no record of the change";
    return change;
}

namespace {

// The work folders a change made directly in the install folder.
std::vector<fs::path> WorkFolders(const fs::path &root) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if ((name.starts_with(kStagingStem) || name.starts_with(kBackupStem)) &&
            it->symlink_status(ec).type() == fs::file_type::directory)
            out.push_back(it->path());
    }
    return out;
}

// All but `keep` (a name in the root), when one is given.
void DropWorkFolders(const platform::HeldFolder &root, const StepHook &step,
                     const std::string &keep = {}) {
    for (const std::string &name : root.Names()) {
        struct stat st {};
        if ((!name.starts_with(kStagingStem) && !name.starts_with(kBackupStem)) ||
            (!keep.empty() && name == keep) || !root.Stat(name, st) || !S_ISDIR(st.st_mode))
            continue;
        Step(step, "rmdir");
        root.RemoveTree(name);
    }
}

void RemoveFolder(const std::string &folder, const StepHook &step) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    Step(step, "rmdir");
    platform::RemoveFolderAt(folder);
}

// The walk refused the folder, or could not open it; not merely missing
// (a folder that is gone holds nothing to put back or take away).
bool Unusable(const platform::HeldFolder &folder) {
    return !folder &&
           (folder.error() != ENOENT || folder.refusal() != platform::FolderRefusal::None);
}

bool IsEmptyFolder(const fs::path &folder) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(folder, ec)) && fs::is_empty(folder, ec) && !ec;
}

// Puts back what a change did: files it placed go (or give way to the
// installed file they replaced), files it moved aside return, its work
// folders and the folders it made go, and its staged record is dropped; the
// products store keeps the record it had. Each step can be done again, so
// that a run killed while undoing is undone by the next. False when a file
// could not be put back: the backup folder then stays, with every file not
// yet back, and the caller keeps the journal for the next run.
bool UndoChange(const Change &change, const platform::HeldFolder &rootFolder, const LogHook &log,
                const StepHook &step) {
    const fs::path &root = change.root;
    const fs::path backup = change.backup.empty() ? fs::path() : root / change.backup;
    const std::set<std::string> moved(change.moved.begin(), change.moved.end());
    const std::set<std::string> placed(change.placed.begin(), change.placed.end());
    // Nothing is put back into a folder the walk does not hold.
    if ((!change.moved.empty() || !change.placed.empty()) && Unusable(rootFolder)) {
        log("cannot put back anything in " + root.string() + ": " + rootFolder.FailureText());
        return false;
    }
    // The backup folder is one a run made: a real folder in the install
    // folder. A link in its place would bring back files from anywhere.
    platform::HeldFolder backupFolder;
    if (struct stat st{}; !change.backup.empty() && rootFolder.Stat(change.backup, st)) {
        if (S_ISDIR(st.st_mode))
            backupFolder = rootFolder.Folder(change.backup);
        if (!backupFolder) {
            log("cannot put back anything from " + backup.string() + ": " +
                (!S_ISDIR(st.st_mode) ? std::string("it is not a folder (") +
                                            (S_ISLNK(st.st_mode) ? "a link" : "a file") + ")"
                                      : backupFolder.FailureText()));
            return false;
        }
    }
    bool whole = true;
    const auto putBack = [&](const std::string &relative) {
        if (!backupFolder)
            return;
        // Both ends stay inside their folders: the file in the backup
        // folder, and its place in the install folder.
        const FolderBelow from = EnterFolderOf(backupFolder, relative);
        if (!from.reached) {
            if (from.missing())
                return; // never moved
            log("cannot put back " + (root / relative).string() + ": a folder on its way in " +
                backup.string() + WayRefused(from));
            whole = false;
            return;
        }
        struct stat st {};
        if (!from.folder().Stat(from.name, st))
            return; // never moved, or back already
        Step(step, "rename");
        const FolderBelow to = EnterFolderOf(rootFolder, relative, MakeAnyFolder);
        if (!to.reached) {
            log("cannot put back " + (root / relative).string() + ": a folder on its way" +
                WayRefused(to));
            whole = false;
        } else if (!from.folder().Rename(from.name, to.folder(), to.name)) {
            log("cannot put back " + (root / relative).string() + ": " + std::strerror(errno));
            whole = false;
        }
    };
    for (auto it = change.placed.rbegin(); it != change.placed.rend(); ++it) {
        if (moved.count(*it)) {
            putBack(*it); // the old file takes its place again
            continue;
        }
        const FolderBelow at = EnterFolderOf(rootFolder, *it);
        if (struct stat st{}; at.reached && at.folder().Stat(at.name, st)) {
            Step(step, "unlink");
            at.folder().Remove(at.name);
        }
    }
    for (auto it = change.moved.rbegin(); it != change.moved.rend(); ++it)
        if (!placed.count(*it))
            putBack(*it);
    if (!whole)
        log("kept " + backup.string() + " with what could not be put back");
    DropWorkFolders(rootFolder, step, whole ? std::string() : change.backup);
    if (!change.record.empty()) {
        Step(step, "store");
        DropStagedProductRecord(change.record);
    }
    for (auto it = change.folders.rbegin(); it != change.folders.rend(); ++it)
        RemoveFolder(*it, step);
    return whole;
}

// Finishes a change whose commit is written: the staged record takes the
// old one's place (or the record goes), the work folders go, and so do the
// folders that the files moved away leave empty and, with a removed record,
// the folders its first install made. Each step can be done again. False
// when the store could not be changed: the files are the new ones and the
// record the old one until a run does it again. A damaged record in the way
// is no reason: the files are final, and the staged record tells them.
bool FinishChange(const Change &change, const platform::HeldFolder &rootFolder, const LogHook &log,
                  const StepHook &step) {
    const fs::path &root = change.root;
    bool stored = true;
    std::string error, aside;
    const auto setAside = [&](const std::string &code) {
        if (!aside.empty())
            log("the record of the product " + code + " in the store cannot be read; kept as " +
                aside);
        aside.clear();
    };
    if (!change.record.empty()) {
        Step(step, "store");
        if (!ApplyStagedProductRecord(change.record, error, &aside)) {
            log("cannot put the new record of " + change.record + " in place: " + error);
            stored = false;
        }
        setAside(change.record);
    }
    if (!change.unrecord.empty()) {
        Step(step, "store");
        if (!RemoveProductRecord(change.unrecord, error, aside)) {
            log("cannot remove the product " + change.unrecord + " from the store: " + error);
            stored = false;
        }
        setAside(change.unrecord);
    }
    DropWorkFolders(rootFolder, step);
    const std::set<std::string> placed(change.placed.begin(), change.placed.end());
    // Up to the install folder itself; a folder already gone (a run killed
    // while it removed them) is passed over, and a way through a link
    // leaves the folders it passes alone.
    const fs::path stop = root.parent_path();
    for (const std::string &relative : change.moved) {
        if (placed.count(relative))
            continue;
        if (const FolderBelow way = EnterFolderOf(rootFolder, relative);
            !way.reached && !way.missing())
            continue;
        for (fs::path at = (root / relative).parent_path();
             at.string().size() > stop.string().size(); at = at.parent_path()) {
            std::error_code ec;
            if (!fs::exists(fs::symlink_status(at, ec)))
                continue;
            if (!IsEmptyFolder(at))
                break;
            RemoveFolder(at.string(), step);
        }
    }
    if (stored)
        RemoveEmptyChain(root, change.unfolders, step);
    return stored;
}

} // namespace

void RemoveEmptyChain(const std::string &root, std::vector<std::string> folders,
                      const StepHook &step) {
    std::erase_if(folders, [&root](const std::string &folder) { return !AtOrAbove(folder, root); });
    std::sort(folders.begin(), folders.end(),
              [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    for (const std::string &folder : folders) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(folder, ec)) && !IsEmptyFolder(folder))
            break;
        RemoveFolder(folder, step);
    }
}

namespace {

// A folder that no record in the store names and that holds no work folder
// of a run is no install folder of ours: a journal that would change a file
// there is not one a run wrote. (A run killed before it made its work
// folders, or after its recovery took them away, has no file left to
// change there.)
std::string ChangeOutsideInstallFolders(const Change &change) {
    const std::string &root = change.root.native();
    if (!WorkFolders(root).empty())
        return {};
    for (std::string location : RecordedInstallLocations()) {
        while (location.size() > 1 && location.back() == '/')
            location.pop_back();
        if (location == root)
            return {};
    }
    for (const auto *files : {&change.placed, &change.moved})
        for (const std::string &relative : *files) {
            struct stat st {};
            if (::lstat((change.root / relative).c_str(), &st) == 0)
                return "its install folder " + root +
                       " is named by no record and holds no work folder of a run, yet it names " +
                       (change.root / relative).string() + " to change";
        }
    return {};
}

} // namespace

bool RecoverDeadRun(const LogHook &log, const StepHook &step) {
    const std::string path = Journal::Path();
    // Read in its walked folder, and removed at the end only as the very
    // file read: a journal another run wrote meanwhile stays.
    std::string text;
    const platform::OpenedFile journal = platform::OpenForReadingAt(path);
    struct stat identity {};
    const platform::FileError read = journal && ::fstat(journal.fd.get(), &identity) != 0
                                         ? platform::FileError::Failed
                                         : platform::ReadOpenedFile(journal, kJournalLimit, text);
    const auto removeJournal = [&] {
        platform::RemoveFileIfStill(path, identity.st_dev, identity.st_ino);
    };
    if (read == platform::FileError::Missing)
        return true;
    if (read != platform::FileError::None) {
        // It may name a change half made: dropped, that change would stay
        // half made for good.
        const std::string why = read == platform::FileError::Failed
                                    ? std::string(std::strerror(errno))
                                    : std::string(platform::FileErrorText(read));
        log("cannot read the installer journal " + path + " (" + why +
            "): the change it names is neither finished nor undone, and no other can start");
        return false;
    }
    Change change = Journal::Read(text);
    const std::string root = change.root.string();
    // Only a folder a run could have installed into is touched.
    if (change.foreign.empty() && !root.empty() && platform::ConfinedFolder({}, root) != root)
        change.foreign = "its install folder " + root + " is not one this installer uses";
    if (change.foreign.empty() && !root.empty())
        change.foreign = ChangeOutsideInstallFolders(change);
    const std::string stays =
        ": the change it names is neither finished nor undone, and no other can start";
    if (!change.foreign.empty()) {
        log("the installer journal " + path + " is not one this installer writes (" +
            change.foreign + ")" + stays);
        return false;
    }
    if (root.empty()) {
        // Made, and the run killed before it named its install folder: no
        // work folder can be its own. Work folders where the store's
        // records install say that something else emptied it.
        std::string left;
        for (const std::string &location : RecordedInstallLocations())
            for (const fs::path &folder : WorkFolders(location))
                left += (left.empty() ? "" : ", ") + folder.string();
        if (!left.empty()) {
            log("the installer journal " + path +
                " names no install folder while work folders remain (" + left + ")" + stays);
            return false;
        }
        removeJournal();
        return true;
    }
    // A journal of an earlier installer names no backup folder: what its
    // backup folder holds was moved there.
    for (const fs::path &folder : WorkFolders(root)) {
        if (!change.backup.empty() || !folder.filename().string().starts_with(kBackupStem))
            continue;
        change.backup = folder.filename().string();
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->symlink_status(ec).type() != fs::file_type::directory)
                change.moved.push_back(it->path().lexically_relative(folder).string());
    }
    // The install folder as the walk holds it: one another user has come to
    // own or could change since is not touched.
    const platform::HeldFolder rootFolder = platform::HeldFolder::Open(root);
    if (Unusable(rootFolder)) {
        log("the install folder of the change a run that ended early left cannot be used: " +
            rootFolder.FailureText() + stays);
        return false;
    }
    bool done = change.committed ? FinishChange(change, rootFolder, log, step)
                                 : UndoChange(change, rootFolder, log, step);
    // Its work folders are named by nothing else.
    for (const fs::path &folder : done ? WorkFolders(root) : std::vector<fs::path>{}) {
        log("cannot remove the work folder " + folder.string());
        done = false;
    }
    if (!done) {
        log(std::string("cannot ") + (change.committed ? "finish" : "undo") +
            " the change a run that ended early left in " + root + "; " + path +
            " stays for the next run");
        return false;
    }
    removeJournal();
    log(std::string(change.committed ? "finished" : "undid") +
        " the change a run that ended early left in " + root);
    return true;
}

FileTransaction::FileTransaction(fs::path root, LogHook log, StepHook step)
    : m_log(log ? std::move(log) : [](std::string_view) {}), m_step(std::move(step)) {
    m_change.root = std::move(root);
}

FileTransaction::~FileTransaction() {
    if (m_started && !m_done)
        Rollback();
}

bool FileTransaction::Begin(bool needStaging) {
    // The install folder, or the nearest folder above it that stands,
    // judged by the walk before anything is written.
    std::vector<std::string> missing;
    std::string path = Root().string();
    platform::HeldFolder at = platform::HeldFolder::Open(path);
    while (!at && !Unusable(at)) {
        platform::FolderAndName split = platform::SplitFolderAndName(path);
        if (split.name.empty() || split.folder == path)
            break;
        missing.insert(missing.begin(), std::move(split.name));
        path = std::move(split.folder);
        at = platform::HeldFolder::Open(path);
    }
    if (!at) {
        Log("cannot use the install folder " + Root().string() + ": " + at.FailureText());
        if (at.refusal() == platform::FolderRefusal::None)
            LogRightsNeeded(at.error(), m_log);
        return false;
    }
    m_started = true;
    if (!m_journal.Start(Root().string(), m_step)) {
        const int error = errno;
        Log("cannot write the installer journal: " + m_journal.Failure());
        LogRightsNeeded(error, m_log);
        return false;
    }
    // The missing folders, each named in the journal before it is made.
    for (const std::string &name : missing) {
        path += (path == "/" ? "" : "/") + name;
        if (!Journaled("folder", path))
            return false;
        m_change.folders.push_back(path);
        Step(m_step, "mkdir");
        bool made = false;
        platform::HeldFolder next = at.Folder(name, true, 0755, &made);
        if (!next) {
            Log("cannot create the folder " + path + ": " + next.FailureText());
            if (next.refusal() == platform::FolderRefusal::None)
                LogRightsNeeded(next.error(), m_log);
            return false;
        }
        if (made)
            m_rootFolders.push_back(path);
        at = std::move(next);
    }
    m_rootFolder = std::move(at);
    Step(m_step, "mkdir");
    std::string backup;
    m_backupFolder = MakeWorkFolder(m_rootFolder, kBackupStem, &backup);
    if (!m_backupFolder || !m_journal.Add("backup", backup)) {
        Log("cannot create a work folder in " + Root().string() + ": " + std::strerror(errno));
        return false;
    }
    m_change.backup = backup;
    if (needStaging) {
        Step(m_step, "mkdir");
        std::string staging;
        m_stagingFolder = MakeWorkFolder(m_rootFolder, kStagingStem, &staging);
        if (!m_stagingFolder) {
            Log("cannot create a work folder in " + Root().string() + ": " + std::strerror(errno));
            return false;
        }
        m_staging = (Root() / staging).string();
    }
    return true;
}

bool FileTransaction::Remove(const std::string &relative) {
    const fs::path at = Root() / relative;
    const FolderBelow from = EnterFolderOf(m_rootFolder, relative);
    if (from.missing())
        return true;
    struct stat st {};
    if (from.reached && !from.folder().Stat(from.name, st))
        return errno == ENOENT;
    if (!from.reached || S_ISDIR(st.st_mode)) {
        Log("cannot remove " + at.string() + ": not a file of the product");
        return false;
    }
    if (!Journaled("moved", relative))
        return false;
    m_change.moved.push_back(relative);
    Step(m_step, "rename");
    const FolderBelow to = EnterFolderOf(m_backupFolder, relative, MakeAnyFolder);
    if (!to.reached || !from.folder().Rename(from.name, to.folder(), to.name)) {
        Log("cannot remove " + at.string() + ": " +
            (to.reached ? std::string(std::strerror(errno)) : to.below.FailureText()));
        return false;
    }
    return true;
}

bool FileTransaction::Place(const std::string &relative) {
    const fs::path at = Root() / relative;
    if (!Remove(relative)) {
        Log("cannot replace " + at.string());
        return false;
    }
    // The file's missing folders, each named in the journal before it is
    // made.
    const FolderBelow to = EnterFolderOf(m_rootFolder, relative, [this](std::string_view folder) {
        const std::string path = (Root() / folder).string();
        if (!Journaled("folder", path))
            return false;
        m_change.folders.push_back(path);
        Step(m_step, "mkdir");
        return true;
    });
    if (!to.reached) {
        if (!to.stopped) {
            Log("cannot create the folder of " + at.string() + ": " + to.below.FailureText());
            if (to.below.refusal() == platform::FolderRefusal::None)
                LogRightsNeeded(to.below.error(), m_log);
        }
        return false;
    }
    const FolderBelow from = EnterFolderOf(m_stagingFolder, relative);
    if (!from.reached) {
        Log("cannot install " + at.string() + ": " + from.below.FailureText());
        return false;
    }
    if (!Journaled("placed", relative))
        return false;
    m_change.placed.push_back(relative);
    Step(m_step, "rename");
    if (!from.folder().Rename(from.name, to.folder(), to.name)) {
        Log("cannot install " + at.string() + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool FileTransaction::Commit(const InstalledProduct *record, const std::string &unrecord,
                             const std::vector<std::string> &unfolders) {
    // The renames on disk before the commit that makes them final.
    std::set<fs::path> folders{Root()};
    for (const auto *list : {&m_change.placed, &m_change.moved})
        for (const std::string &relative : *list)
            folders.insert((Root() / relative).parent_path());
    for (const fs::path &folder : folders)
        platform::SyncFolder(folder.string());
    if (record) {
        std::string error;
        if (!Journaled("record", record->productCode)) {
            Rollback();
            return false;
        }
        m_change.record = record->productCode;
        Step(m_step, "store");
        if (!StageProductRecord(*record, error)) {
            const int reason = errno;
            Log("cannot record the product in the store: " + error);
            LogRightsNeeded(reason, m_log);
            Rollback();
            return false;
        }
    }
    if (!unrecord.empty() && !Journaled("unrecord", unrecord)) {
        Rollback();
        return false;
    }
    m_change.unrecord = unrecord;
    for (const std::string &folder : unrecord.empty() ? std::vector<std::string>{} : unfolders) {
        if (!AtOrAbove(folder, Root().native()))
            continue;
        if (!Journaled("unfolder", folder)) {
            Rollback();
            return false;
        }
        m_change.unfolders.push_back(folder);
    }
    if (!Journaled("commit")) {
        Rollback();
        return false;
    }
    m_done = true;
    m_change.committed = true;
    if (!FinishChange(m_change, m_rootFolder, m_log, m_step)) {
        // The files are final: the next run puts the record in place.
        m_journal.Keep();
        Log("the files in " + Root().string() + " are changed but the store is not; " +
            Journal::Path() + " stays for the next run to finish it");
        return false;
    }
    m_journal.End();
    return true;
}

void FileTransaction::Rollback() {
    if (m_done)
        return;
    m_done = true;
    if (!UndoChange(m_change, m_rootFolder, m_log, m_step)) {
        m_journal.Keep();
        Log(Journal::Path() + " stays for the next run to put back the rest");
        return;
    }
    m_journal.End();
}

// Writes the journal's line for the next step; says why in the log when
// it cannot.
bool FileTransaction::Journaled(std::string_view kind, std::string_view value) {
    if (m_journal.Add(kind, value))
        return true;
    Log("cannot write the installer journal: " + std::string(std::strerror(errno)));
    return false;
}

void FileTransaction::Log(const std::string &line) {
    if (m_log)
        m_log(line);
}

} // namespace krv::setup
