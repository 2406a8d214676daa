/*
 * Supplies the wizard tests with their helpers and entry point. WaitUntil polls a condition while
 * pumping Qt events. FakeDownloads keeps, under one mutex, a queue of scripted transfers per URL
 * and the list of URLs started. Each FakeDownloader plays one such transfer on its own thread into
 * a ProgressSink. WizardFixture points the environment at its own folder, routes searches, setups
 * and restarts into its public fields, and Build then creates the installer and the sheet in that
 * order. main selects the offscreen platform before the QApplication exists and only then runs the
 * tests.
 */
#include "wizard_fixture.h"

#include "prerequisite_model.h"
#include "toolkit_language.h"
#include "url_opener.h"

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace krv::setup::test {

bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Each pass pumps events for at most 5 ms, so signals queued from worker threads reach
        // their slots. The condition is checked before the deadline, so a condition that already
        // holds returns true even with a zero limit.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void FakeDownloads::Script(const std::string &url, std::vector<FakeTransfer> transfers) {
    std::lock_guard guard(m_lock);
    m_script[url] = std::deque<FakeTransfer>(transfers.begin(), transfers.end());
}

FakeTransfer FakeDownloads::Next(const std::string &url) {
    std::lock_guard guard(m_lock);
    // An unscripted URL gets an empty queue inserted here and so yields a default transfer: no
    // chunks, no error, an empty file and success.
    auto &queue = m_script[url];
    if (queue.empty())
        return {};
    FakeTransfer transfer = queue.front();
    // The last transfer is never popped, so it replays. With {A, B} scripted, the starts get A, B,
    // B, and so on.
    if (queue.size() > 1)
        queue.pop_front();
    return transfer;
}

void FakeDownloads::Started(const std::string &url) {
    std::lock_guard guard(m_lock);
    m_started.push_back(url);
}

std::vector<std::string> FakeDownloads::StartedUrls() const {
    std::lock_guard guard(m_lock);
    return m_started;
}

namespace {

class FakeDownloader : public PageDownloader {
  public:
    FakeDownloader(FakeDownloads &script, ProgressSink *sink) : m_script(script), m_sink(sink) {}
    ~FakeDownloader() override {
        // Setting the flag first lets a run waiting at a hold or a pause fall out of its loop, so
        // the join below cannot block for ever.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    uint32_t Start(const std::string &url, const std::string &target) override {
        // The previous run is joined before m_thread is reassigned, because assigning to a
        // joinable std::thread terminates the program.
        if (m_thread.joinable())
            m_thread.join();
        m_script.Started(url);
        FakeTransfer transfer = m_script.Next(url);
        // Set before the thread exists, so IsRunning is already true when Start returns and stays
        // true until Run has stored its result.
        m_running = true;
        // The transfer and target are captured by value, so the thread does not depend on the
        // caller's objects.
        m_thread = std::thread([this, transfer, target] {
            m_result = Run(transfer, target);
            m_running = false;
        });
        return 0;
    }
    bool IsRunning() const override { return m_running; }
    uint32_t Wait() override {
        if (m_thread.joinable())
            m_thread.join();
        return m_result;
    }
    uint32_t GetErrorCode() const override { return m_result; }
    void SetKeeping(DownloadKeeping keeping) override { m_keeping = std::move(keeping); }

  private:
    bool Cancelled() { return m_stop || m_sink->IsCancelled(); }
    // Per chunk the order is hold gate, pause wait, cancel check, then Advance. With holdAfter=1,
    // gate=2 and chunks {10,20,30}, 10 arrives, the run waits for two Release calls, then 20 and
    // 30 arrive, and a 60-byte file is written. A cancel writes no file and sends no EndItem.
    uint32_t Run(const FakeTransfer &transfer, const std::string &target) {
        constexpr uint32_t kCancelled = 0xE0000008u;
        m_sink->BeginItem(transfer.announced, target);
        m_sink->Advance(0);
        uint64_t total = 0;
        for (std::size_t i = 0; i < transfer.chunks.size(); ++i) {
            if (transfer.holdAfter >= 0 && static_cast<int>(i) == transfer.holdAfter)
                while (m_script.Releases() < transfer.gate && !Cancelled())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            while (m_sink->IsPaused() && !Cancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (Cancelled())
                return kCancelled;
            m_sink->Advance(transfer.chunks[i]);
            total += transfer.chunks[i];
        }
        // An error is reported only after every chunk has arrived, and no file is written in that
        // case.
        if (transfer.error != 0) {
            m_sink->OnError(transfer.errorText, transfer.error);
            return transfer.error;
        }
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        // The file holds one 'x' per byte announced through Advance, so its size equals the sum of
        // the chunks.
        std::ofstream(target, std::ios::binary) << std::string(total, 'x');
        // Told the file written, as the real session tells it.
        struct stat written {};
        // The keeping callback gets the written file's device and inode, but only when a callback
        // is set and stat succeeds.
        if (m_keeping.written && ::stat(target.c_str(), &written) == 0)
            m_keeping.written(target, written.st_dev, written.st_ino);
        m_sink->EndItem(1);
        return 0;
    }

    FakeDownloads &m_script;
    ProgressSink *m_sink;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    // Written by the worker thread; Wait reads it after the join.
    uint32_t m_result = 0;
    DownloadKeeping m_keeping;
};

} // namespace

PageDownloaderFactory FakeDownloads::Factory() {
    // Each downloader holds a reference to this object, so the FakeDownloads must outlive every
    // downloader it made.
    return [this](ProgressSink *sink) { return std::make_unique<FakeDownloader>(*this, sink); };
}

PrerequisiteRecord MakeRecord(std::string name, int32_t sourceKind, std::string source,
                              std::string options, std::string parent) {
    PrerequisiteRecord record;
    record.name = std::move(name);
    record.sourceKind = sourceKind;
    record.source = std::move(source);
    record.options = std::move(options);
    record.parentPrereq = std::move(parent);
    return record;
}

WizardFixture::WizardFixture(const std::string &parent) : m_tmp("wizard", parent) {
    m_env.Set("KRV_SETUP_ROOT", m_root);
    m_env.Unset("KRV_REGISTRY_ROOT");
    system.messages = messages;
    // The callbacks take m_lock before touching the fixture's containers.
    system.probe.runSearches = [this](PrerequisiteRecord &record) {
        std::lock_guard guard(m_lock);
        return installed.count(record.name) > 0;
    };
    system.launchPause = [](std::chrono::milliseconds) {};
    system.reboot = [this](const std::string &reason) {
        std::lock_guard guard(m_lock);
        reboots.push_back(reason);
        return rebootOutcome;
    };
    system.programs = [this](const platform::ProcessStartInfo &info, bool) {
        std::lock_guard guard(m_lock);
        launched.push_back(info.commandLine);
        platform::ProcessResult result;
        // A command line containing any listed file name fails to start with ENOENT. Otherwise a
        // name from setupInstalls found in it, say "beta.sh" -> "Beta", joins installed, so the
        // next search finds that record.
        for (const std::string &file : setupsThatDoNotStart)
            if (info.commandLine.find(file) != std::string::npos) {
                result.startError = ENOENT;
                return result;
            }
        result.started = true;
        result.waited = true;
        for (const auto &[file, name] : setupInstalls)
            if (info.commandLine.find(file) != std::string::npos)
                installed.insert(name);
        return result;
    };
}

WizardFixture::~WizardFixture() {
    // The sheet was built over the installer, so it is destroyed first.
    m_sheet.reset();
    m_installer.reset();
}

void WizardFixture::Build(std::vector<PrerequisiteRecord> records, const std::string &flags,
                          bool prereqsGiven) {
    // A test that sets downloadBase keeps the program's cache location. Otherwise downloadFolder
    // falls under the fixture's root.
    if (m_settings.general.downloadBase.empty())
        m_settings.general.downloadFolder = m_root + "/dl";
    m_settings.general.flagLetters = flags;
    m_settings.prerequisites = std::move(records);
    for (PrerequisiteRecord &record : m_settings.prerequisites)
        PreparePrerequisiteRecord(record);
    m_settings.prereqsGiven = prereqsGiven;
    // Detection runs before the installer exists and goes through probe.runSearches, so it sees
    // the names already in installed.
    DetectPrerequisites(m_settings, system.probe);
    m_installer = std::make_unique<PrerequisiteInstaller>(
        [this](const std::string &list) { publishedSelection = list; }, m_settings, nullptr,
        package, &m_ui, system);
    WizardEnvironment environment;
    environment.caption = "Установка Telmar 2.3";
    environment.productName = "Telmar 2.3";
    environment.windows = &windows;
    environment.messages = messages;
    // An explicit factory wins. Otherwise the scripted one is used unless realDownloads is set, in
    // which case no factory is given to the sheet.
    if (downloaderFactory)
        environment.downloaderFactory = downloaderFactory;
    else if (!realDownloads)
        environment.downloaderFactory = downloads.Factory();
    environment.timers = false;
    m_sheet = std::make_unique<WizardSheet>(m_settings, *m_installer, std::move(environment));
    m_sheet->Start();
}

std::vector<std::string> WizardFixture::Boxes() const {
    std::vector<std::string> texts;
    for (const MessageBoxRequest &request : boxes->Shown())
        texts.push_back(request.text);
    return texts;
}

} // namespace krv::setup::test

// The wizard tests' entry: one application for the run.
int main(int argc, char **argv) {
    // Headless unless a platform was named (screenshots under an X server).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The QApplication must exist before any test creates widgets, and the platform variable must
    // be set before it is constructed.
    QApplication app(argc, argv);
    // The toolkit's texts follow the interface language, as in the program.
    krv::setup::FollowUiLanguageInToolkit();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
