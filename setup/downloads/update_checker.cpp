/*
 * Checks an updates file for a newer version of the setup and, when the user agrees, downloads,
 * verifies and starts it. Run calls the steps in order and stops at the first that fails. Each
 * step leaves state the next one reads: m_updatesFile, m_offer, m_target and m_downloaded. The
 * updates file is downloaded with a SizeCap as its sink, and the newer version through a progress
 * dialog whose job reports through an AttemptSink. The destructor removes the temporary folders
 * made here, the newer version's only when nothing was started.
 */
#include "update_checker.h"

#include "command_line.h"
#include "command_line_text.h"
#include "credentials.h"
#include "download_session.h"
#include "files.h"
#include "log.h"
#include "md5.h"
#include "messages.h"
#include "paths.h"
#include "setup_ui.h"
#include "step_progress_dialogs.h"
#include "system.h"
#include "ui_dispatcher.h"
#include "ui_strings.h"

#include <file_door.h>
#include <setup_process.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <unistd.h>

namespace krv::setup {

namespace {

constexpr std::string_view kFileScheme = "file://";
constexpr std::string_view kDownloadsFolderId = "{374DE290-123F-4565-9164-39C4925E467B}";
// An updates file is a few sections of text; anything far larger is not one.
constexpr uint64_t kUpdatesFileLimit = 4u << 20;
// "The operation was canceled." of the internet error texts.
constexpr uint32_t kOperationCancelled = 12017;

// One item of UpdatedApplicationVersions: an optional operator and a
// version; an item whose version does not parse never holds.
bool VersionItemHolds(std::string_view item, const VersionQuad &running) {
    // Two-character operators are tested before their one-character starts, so "<=2.1" is not read
    // as "<" followed by "=2.1". An item with no operator means equal.
    enum class Op { kEqual, kLess, kLessEqual, kGreater, kGreaterEqual } op = Op::kEqual;
    if (item.starts_with("<=")) {
        op = Op::kLessEqual;
        item.remove_prefix(2);
    } else if (item.starts_with(">=")) {
        op = Op::kGreaterEqual;
        item.remove_prefix(2);
    } else if (item.starts_with("=")) {
        item.remove_prefix(1);
    } else if (item.starts_with("<")) {
        op = Op::kLess;
        item.remove_prefix(1);
    } else if (item.starts_with(">")) {
        op = Op::kGreater;
        item.remove_prefix(1);
    }
    VersionQuad version;
    if (!ParseVersion(item, version))
        return false;
    // The running version stands on the left, so "<3.0" holds when CompareVersions(running, 3.0)
    // is negative.
    const int c = CompareVersions(running, version);
    switch (op) {
    case Op::kEqual:
        return c == 0;
    case Op::kLess:
        return c < 0;
    case Op::kLessEqual:
        return c <= 0;
    case Op::kGreater:
        return c > 0;
    case Op::kGreaterEqual:
        return c >= 0;
    }
    return false;
}

// The last piece of a path or URL path, before any query.
std::string LastPiece(std::string_view text) {
    // For example, "dir/setup.exe?x=1" gives "setup.exe", and a path ending in a slash gives an
    // empty string.
    const std::size_t cut = text.find_first_of("?#");
    if (cut != std::string_view::npos)
        text = text.substr(0, cut);
    const std::size_t slash = text.find_last_of("/\\");
    if (slash != std::string_view::npos)
        text.remove_prefix(slash + 1);
    return std::string(text);
}

// Read in the folder the walk holds, as the file the run downloaded there.
bool BeginsWithElfMagic(const std::string &path) {
    // Only a readable file of at least four bytes that starts with 0x7F 'E' 'L' 'F' passes.
    const platform::OpenedFile file = platform::OpenForReadingAt(ToNativePath(path));
    char magic[4] = {};
    return file && ::pread(file.fd.get(), magic, sizeof magic, 0) == sizeof magic &&
           magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

std::optional<uint64_t> FileSize64(const std::string &path) {
    std::error_code ec;
    // With the error_code overload, a missing or unreadable file gives nullopt instead of
    // throwing.
    const auto size = std::filesystem::file_size(ToNativePath(path), ec);
    if (ec)
        return std::nullopt;
    return static_cast<uint64_t>(size);
}

void RemoveFile(const std::string &path) {
    platform::RemoveFileAt(ToNativePath(path));
}

// Stops the updates file's download as soon as it is larger than the limit
// (by the size the server announces, or by the bytes that came): a body that
// large is not an updates file, and no more of it is written.
class SizeCap : public ProgressSink {
  public:
    explicit SizeCap(uint64_t limit) : m_limit(limit) {}
    // An unknown size of 0 never exceeds the limit, and |= keeps the flag set once it is set.
    void BeginItem(uint64_t size, std::string_view) override { m_exceeded |= size > m_limit; }
    void Advance(uint64_t amount) override {
        m_received += amount;
        m_exceeded |= m_received > m_limit;
    }
    bool IsCancelled() override { return m_exceeded; }
    // Read after the download's Wait: the worker set it.
    bool Exceeded() const { return m_exceeded; }

  private:
    const uint64_t m_limit;
    uint64_t m_received = 0;
    bool m_exceeded = false;
};

void LogUpdatesTooLarge() {
    LogLine("Downloading of updates stopped: the updates file is larger than " +
            std::to_string(kUpdatesFileLimit) + " bytes.");
}

} // namespace

// The download's sink: reports to the dialog and to the caller's sink, and
// holds the cancel flag of one attempt.
class UpdateChecker::AttemptSink : public ProgressSink {
  public:
    // The dialog is always present and the caller's sink may be null; Each skips a null sink.
    AttemptSink(ProgressSink &dialog, ProgressSink *forward, std::atomic<bool> &cancelled)
        : m_sinks{&dialog, forward}, m_cancelled(cancelled) {}
    void BeginItem(uint64_t size, std::string_view name) override {
        Each([&](ProgressSink &s) { s.BeginItem(size, name); });
    }
    void EndItem(int result) override {
        Each([&](ProgressSink &s) { s.EndItem(result); });
    }
    void SetStatus(const ProgressStatus &status) override {
        Each([&](ProgressSink &s) { s.SetStatus(status); });
    }
    void Advance(uint64_t amount) override {
        Each([&](ProgressSink &s) { s.Advance(amount); });
    }
    // The attempt is cancelled by its own flag, by the dialog, or by the caller's sink.
    bool IsCancelled() override {
        return m_cancelled || m_sinks[0]->IsCancelled() ||
               (m_sinks[1] && m_sinks[1]->IsCancelled());
    }
    // Only the caller's sink can pause the download; the dialog is not asked.
    bool IsPaused() override { return m_sinks[1] && m_sinks[1]->IsPaused(); }
    void OnError(std::string_view text, uint32_t code) override {
        Each([&](ProgressSink &s) { s.OnError(text, code); });
    }

  private:
    template <typename Call> void Each(Call call) {
        for (ProgressSink *sink : m_sinks)
            if (sink)
                call(*sink);
    }
    ProgressSink *m_sinks[2];
    std::atomic<bool> &m_cancelled;
};

// The newer program as the download dialog's one item.
class UpdateChecker::NewerVersionJob : public DownloadJob {
  public:
    explicit NewerVersionJob(UpdateChecker &checker) : m_checker(checker) {}
    uint32_t ItemCount() const override { return 1; }
    // The item index is ignored. code is kept public so DownloadOnce can read the failure reason
    // apart from the dialog's result.
    bool DownloadItem(uint32_t, ProgressSink &dialog) override {
        AttemptSink sink(dialog, m_checker.m_forward, m_checker.m_cancelled);
        DownloadSession session(m_checker.m_credentials, std::string(), &sink,
                                m_checker.m_ui.Messages());
        session.SetRetryWait(std::chrono::milliseconds(m_checker.m_retryWaitMs));
        // A failed Start leaves its code, and Wait runs only after a successful start.
        code = session.Start(m_checker.m_offer.url, m_checker.m_target, nullptr, true,
                             std::string(), false);
        if (code == 0)
            code = session.Wait();
        return code == 0;
    }
    uint32_t code = 0;

  private:
    UpdateChecker &m_checker;
};

std::string FileUrlToPath(std::string_view url) {
    if (!url.starts_with(kFileScheme))
        return {};
    return std::string(url.substr(kFileScheme.size()));
}

std::string GetUrlHostName(std::string_view url) {
    UrlParts parts;
    if (!CrackUrl(std::string(url), parts))
        return {};
    return parts.host;
}

// Chooses a section only if it is not a patch, its ProductVersion is newer than current, and, when
// UpdatedApplicationVersions is given, one of its items separated by ';' holds. For example,
// "<2.0;=2.5" is chosen for a running 2.5.
bool SelectUpdateSection(const IniSection &section, const VersionQuad &current) {
    if (const std::string *flags = FindIniValue(section, "Flags");
        flags && flags->find("IsPatch") != std::string::npos)
        return false;
    const std::string *offered = FindIniValue(section, "ProductVersion");
    if (!offered)
        return false;
    VersionQuad version;
    ParseVersion(*offered, version);
    if (CompareVersions(version, current) <= 0)
        return false;
    const std::string *applies = FindIniValue(section, "UpdatedApplicationVersions");
    if (!applies)
        return true;
    std::string_view rest = *applies;
    for (;;) {
        const std::size_t semicolon = rest.find(';');
        // The last item runs to the end of the text, since substr(0, npos) takes the rest.
        if (VersionItemHolds(rest.substr(0, semicolon), current))
            return true;
        if (semicolon == std::string_view::npos)
            return false;
        rest.remove_prefix(semicolon + 1);
    }
}

// Prefers the server's file name and falls back to the URL path's last piece. LastPiece leaves no
// slash or backslash, and an empty, "." or ".." result is refused.
std::string UpdateFileName(std::string_view serverFileName, std::string_view url) {
    std::string name = LastPiece(serverFileName);
    if (name.empty()) {
        UrlParts parts;
        if (CrackUrl(std::string(url), parts))
            name = LastPiece(parts.path);
    }
    SanitizeFileName(name);
    if (name.empty() || name == "." || name == "..")
        return {};
    return name;
}

UpdateChecker::UpdateChecker(SetupUi &ui, std::string updatesUrl, std::string_view currentVersion,
                             std::string commandLine, platform::ProcessLauncher launcher,
                             CredentialProvider *credentials)
    : m_ui(ui), m_updatesUrl(std::move(updatesUrl)), m_commandLine(std::move(commandLine)),
      m_launcher(std::move(launcher)), m_credentials(credentials) {
    // The command line handed to the newer version always carries /exenoupdates, put in front when
    // it is missing.
    ParseVersion(currentVersion, m_current);
    if (!FindSwitch(ParseCommandLine(m_commandLine), switch_id::kExeNoUpdates))
        m_commandLine = m_commandLine.empty() ? "/exenoupdates" : "/exenoupdates " + m_commandLine;
}

UpdateChecker::~UpdateChecker() {
    // The updates folder always goes; the newer version's folder is kept once a program was
    // started from it.
    if (!m_updatesFolder.empty())
        platform::RemoveTreeAt(ToNativePath(m_updatesFolder));
    if (!m_newerFolder.empty() && !m_started)
        platform::RemoveTreeAt(ToNativePath(m_newerFolder));
}

bool UpdateChecker::Run() {
    // The steps depend on one another and short-circuit in this order.
    if (!FetchUpdatesFile() || !ParseUpdatesFile() || !AskUser() || !DownloadNewerVersion() ||
        !VerifyNewerVersion())
        return false;
    if (StartNewerVersion())
        return true;
    // Nothing was started: this run goes on and installs its own version.
    m_ui.Messages().ReportError("Cannot start the newer version of the setup: " + m_target, false);
    return false;
}

bool UpdateChecker::FetchUpdatesFile() {
    // A folder of our own: a name in the shared temporary folder could be
    // taken by someone else's link between choosing it and writing it.
    if (m_updatesFolder.empty()) {
        // Made once and reused on later calls; an empty result means it could not be made.
        m_updatesFolder = MakePrivateTempFolder("upd");
        if (m_updatesFolder.empty())
            return false;
    }
    m_updatesFile = m_updatesFolder + "/updates.ini";
    if (const std::string local = FileUrlToPath(m_updatesUrl); !local.empty()) {
        // The size check refuses an obviously large file early, and ReadRegularFile enforces the
        // same limit again in case the file grew.
        if (const auto size = FileSize64(local); size && *size > kUpdatesFileLimit) {
            LogUpdatesTooLarge();
            return false;
        }
        // Read whole (a pipe or a file grown past the limit is refused) and
        // written anew in the run's own folder.
        std::string text;
        const platform::FileError read =
            platform::ReadRegularFile(ToNativePath(local), kUpdatesFileLimit, text);
        if (read == platform::FileError::TooLarge) {
            LogUpdatesTooLarge();
            return false;
        }
        // Maps read outcomes to errno values for the log text: Missing becomes ENOENT, NotRegular
        // becomes EINVAL, and other failures use errno, or EIO when errno is 0.
        const int error = read == platform::FileError::None         ? 0
                          : read == platform::FileError::Missing    ? ENOENT
                          : read == platform::FileError::NotRegular ? EINVAL
                          : errno != 0                              ? errno
                                                                    : EIO;
        const bool written =
            error == 0 && platform::ReplaceFileAtomically(ToNativePath(m_updatesFile), text, 0600);
        if (!written)
            LogLine("Downloading of updates failed. Error:" +
                    GetInternetErrorText(static_cast<uint32_t>(error != 0 ? error : errno)));
        return written;
    }
    SizeCap cap(kUpdatesFileLimit);
    DownloadSession session(m_credentials, std::string(), &cap, m_ui.Messages());
    session.SetRetryWait(std::chrono::milliseconds(m_retryWaitMs));
    if (session.Start(m_updatesUrl, m_updatesFile, nullptr, true, std::string(), false) != 0)
        return false;
    const uint32_t code = session.Wait();
    // Checked before the code, so a stop by the cap is logged as too large and its leftover
    // ".part" file is removed.
    if (cap.Exceeded()) {
        RemoveFile(m_updatesFile + ".part");
        LogUpdatesTooLarge();
        return false;
    }
    if (code != 0) {
        LogLine("Downloading of updates failed. Error:" + GetInternetErrorText(code));
        return false;
    }
    return true;
}

bool UpdateChecker::ParseUpdatesFile() {
    // The downloaded or copied file is checked again for an empty or oversized body before it is
    // read.
    const std::optional<uint64_t> size = FileSize64(m_updatesFile);
    if (!size || *size == 0 || *size > kUpdatesFileLimit)
        return false;
    std::string text;
    if (!ReadTextFile(m_updatesFile, text) || text.empty())
        return false;
    IniDocument document;
    ParseIniText(document, text);
    for (const IniSection &section : document.sections) {
        if (!SelectUpdateSection(section, m_current))
            continue;
        const std::string *url = FindIniValue(section, "URL");
        const std::string *sizeText = FindIniValue(section, "Size");
        if (!url || !sizeText)
            continue;
        const std::optional<uint64_t> bytes = ParseDecimal64(*sizeText);
        if (!bytes)
            continue;
        // The first section that qualifies wins. Sections without a URL or a parsable Size are
        // skipped, and m_offer is reset so no field of an earlier section lingers.
        m_offer = UpdateOffer{};
        m_offer.url = *url;
        m_offer.size = *bytes;
        if (const std::string *name = FindIniValue(section, "ServerFileName"))
            m_offer.serverFileName = *name;
        if (const std::string *md5 = FindIniValue(section, "MD5"))
            m_offer.md5 = *md5;
        // The lookup cannot fail here, since SelectUpdateSection returns true only when
        // ProductVersion is present.
        m_offer.version = *FindIniValue(section, "ProductVersion");
        LogLine("Found a newer version on server. Version found:" + m_offer.version);
        return true;
    }
    LogLine("No newer version found.");
    return false;
}

bool UpdateChecker::AskUser() {
    // Without a visible user interface nobody is asked, and no update happens.
    if (!UiVisible)
        return false;
    const std::string text =
        FormatUiString(kNewerVersionQuestionId, m_ui.GetProductName(), m_offer.version);
    m_ui.HideStatusWindow();
    const int answer = m_ui.ShowMessageOnActiveWindow(text, m_ui.GetSetupCaption(),
                                                      mb::kYesNo | mb::kIconInformation);
    if (answer == answer::kYes) {
        LogLine("User accepted to install a newer version.");
        return true;
    }
    LogLine("User refused to install a newer version.");
    return false;
}

// Returns the job's code unless it is missing or the cancel code; otherwise a finished dialog
// gives 0 and any other result gives kOperationCancelled.
uint32_t UpdateChecker::DownloadOnce() {
    m_cancelled = false;
    NewerVersionJob job(*this);
    // A new dialog for every attempt: a Cancel of the last one must not
    // cancel the retry the user asked for. Its window belongs to the
    // user-interface thread, so it is made, run and destroyed there.
    auto attempt = [&] {
        DownloadProgressDialog dialog(job, m_ui.GetSetupCaption(), m_ui.MakeWorkerWindow());
        return dialog.Run();
    };
    // With a Qt application the attempt runs on its thread through UiDispatcher::Ask; without one
    // it runs right here.
    const int result = QCoreApplication::instance() ? UiDispatcher::Ask(qApp, attempt) : attempt();
    if (job.code != 0 && job.code != download_code::kCancelled)
        return job.code;
    return result == dialog_result::kFinished ? 0 : kOperationCancelled;
}

bool UpdateChecker::DownloadNewerVersion() {
    m_attempts = 0;
    m_downloaded = false;
    // A local file is used in place: m_downloaded stays false, so it is neither deleted after a
    // failed check nor made executable.
    if (const std::string local = FileUrlToPath(m_offer.url); !local.empty()) {
        m_target = local;
        LogLine("Newer version is at a local URL.");
        return true;
    }
    std::string folder = m_folderOverride;
    // The folder is the override if set, then the known downloads folder, and only if both fail a
    // private temporary folder.
    if (folder.empty() && !GetKnownFolderPath(kDownloadsFolderId, folder)) {
        // Not under a name of the shared temporary folder, which another
        // user could hold or link elsewhere: a folder of this check's own.
        if (m_newerFolder.empty())
            m_newerFolder = MakePrivateTempFolder("TelmarSetup-new-");
        folder = m_newerFolder;
    }
    AddTrailingBackslash(folder);
    // The name the file is saved under is the name it is checked and
    // started under.
    const std::string name = UpdateFileName(m_offer.serverFileName, m_offer.url);
    if (folder.empty() || name.empty()) {
        LogLine("Failed to download a newer version. Error:no file name");
        return false;
    }
    m_target = folder + name;
    CreateFolderTree(m_target, false);
    // Each attempt must end with exactly the offered size. For example, an offer of 1000 bytes
    // that delivers 900 gives "size 900 instead of 1000", and the file and its ".part" are
    // removed.
    for (;;) {
        ++m_attempts;
        const uint32_t code = DownloadOnce();
        std::string error;
        if (code != 0) {
            error = GetInternetErrorText(code);
        } else if (const auto size = FileSize64(m_target); !size || *size != m_offer.size) {
            error = "size " + (size ? std::to_string(*size) : std::string("?")) + " instead of " +
                    std::to_string(m_offer.size);
        } else {
            m_downloaded = true;
            return true;
        }
        RemoveFile(m_target);
        RemoveFile(m_target + ".part");
        // After a stop signal nobody is asked to try again.
        if (m_attempts == 1 && !platform::TerminationSignal()) {
            const int answer = m_ui.ShowMessageOnActiveWindow(
                FormatUiString(kNewerDownloadFailedId, error), m_ui.GetSetupCaption(),
                mb::kRetryCancel | mb::kIconInformation);
            if (answer != answer::kCancel)
                continue;
        }
        LogLine("Failed to download a newer version. Error:" + error);
        return false;
    }
}

bool UpdateChecker::VerifyNewerVersion() {
    if (m_offer.md5.empty() || VerifyFileMd5(m_target, m_offer.md5, 0))
        return true;
    LogLine("The MD5 of the newer version does not match. File:" + m_target);
    // Only a file this check downloaded is deleted; a local one is not ours.
    if (m_downloaded) {
        RemoveFile(m_target);
        m_ui.Messages().ReportMessageId(kCorruptDownloadId, false);
    }
    return false;
}

bool UpdateChecker::StartNewerVersion() {
    const std::string native = ToNativePath(m_target);
    // A program is recognised by an ".exe" extension or an ELF header. Only a program gets the
    // command line and, when downloaded, the owner's execute permission; any other file is opened
    // with no arguments.
    const bool program =
        EqualsIgnoreCase(GetExtension(m_target), ".exe") || BeginsWithElfMagic(native);
    if (program && m_downloaded)
        MakeOwnerExecutable(m_target);
    m_started = ShellExecuteAndWait(m_target, program ? m_commandLine : std::string(), nullptr,
                                    false, m_launcher);
    return m_started;
}

} // namespace krv::setup
