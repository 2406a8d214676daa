// A stop from outside while the wizard downloads: the page must end, or the
// run waits for ever for a download that was cancelled.
#include "download_page.h"
#include "local_servers.h"
#include "run_stop.h"
#include "support_offscreen.h"
#include "wizard_fixture.h"

#include <setup_process.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

namespace krv::setup {
namespace {

using test::WaitUntil;

// In a child process: a stop stays for the rest of the process. The signals
// are taken over as the program does, without the run's stop action, so that
// only the page can end the wizard.
TEST(WizardStop, StopOnTheDownloadPageEndsTheWizardAndDropsThePartFile) {
    test::LocalHttpServer server;
    ASSERT_TRUE(server.Start({})) << server.Error();
    std::string part;
    const int status = test::StatusOfChild([&] {
        test::OffscreenApplication app("wizard-stop");
        platform::ForwardTerminationSignals();
        test::WizardFixture wizard;
        wizard.realDownloads = true;
        PrerequisiteRecord slow = test::MakeRecord(
            "Beta", source_kind::kUrl, server.Url("/gen/4000000?throttle=50&chunk=4096"));
        slow.folder = "?beta.sh";
        wizard.Build({slow}, "h");
        wizard.Sheet().show();
        wizard.Press(wizard_button::kNext);
        if (wizard.Sheet().CurrentPageId() != wizard_page::kDownload)
            return 2;
        auto *page = static_cast<DownloadPage *>(wizard.Sheet().Page(wizard_page::kDownload));
        if (!WaitUntil([&] { return page->CurrentBytes() > 0; }))
            return 3;
        ::raise(SIGTERM);
        if (!WaitUntil([&] { return !wizard.Sheet().isVisible(); }, std::chrono::seconds(5)))
            return 4;
        const bool partLeft = std::filesystem::exists(wizard.Root() + "/dl/beta.sh.part");
        return wizard.Sheet().CancelFlag() && !partLeft ? 0 : 5;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A stop raised on the download's own thread at one moment of a page's
// download, as a signal from outside would come: while bytes arrive, or
// right after the finished file got its name.
class StoppingDownloader : public PageDownloader, ProgressSink {
  public:
    StoppingDownloader(ProgressSink *page, bool atEnd, SetupMessages messages)
        : m_page(page), m_atEnd(atEnd),
          m_session(SessionDownloaderFactory(nullptr, std::move(messages))(this)) {}
    uint32_t Start(const std::string &url, const std::string &target) override {
        return m_session->Start(url, target);
    }
    bool IsRunning() const override { return m_session->IsRunning(); }
    uint32_t Wait() override { return m_session->Wait(); }
    uint32_t GetErrorCode() const override { return m_session->GetErrorCode(); }
    void SetKeeping(DownloadKeeping keeping) override { m_session->SetKeeping(std::move(keeping)); }

  private:
    void BeginItem(uint64_t size, std::string_view name) override { m_page->BeginItem(size, name); }
    void Advance(uint64_t bytes) override {
        if (!m_atEnd && bytes > 0)
            ::raise(SIGTERM);
        m_page->Advance(bytes);
    }
    void EndItem(int result) override {
        if (m_atEnd)
            ::raise(SIGTERM);
        m_page->EndItem(result);
    }
    bool IsCancelled() override { return m_page->IsCancelled(); }
    bool IsPaused() override { return m_page->IsPaused(); }
    void OnError(std::string_view text, uint32_t code) override { m_page->OnError(text, code); }

    ProgressSink *m_page;
    bool m_atEnd;
    std::unique_ptr<PageDownloader> m_session;
};

// The wizard's download page and the silent road, side by side, stopped
// into the package's cache folder: each keeps a cut ".part" for the next
// run, leaves no finished download, and never takes the user's own file
// that stood under the download's name (refused for its MD5).
TEST(WizardStop, StopKeepsWhatTheSilentRunKeeps) {
    test::LocalHttpServer server;
    ASSERT_TRUE(server.Start({})) << server.Error();
    struct Case {
        const char *what;
        bool wizard;
        bool atEnd;
        const char *users; // the user's file there before, or null
        bool partKept;
    };
    const Case cases[] = {
        {"silent, while bytes arrive", false, false, "the user's own", true},
        {"wizard, while bytes arrive", true, false, "the user's own", true},
        {"wizard, at the rename", true, true, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir("wizard-stop-keeps");
        const std::string folder = dir.path() + "/dl";
        const std::string file = folder + "/beta.sh";
        const int status = test::StatusOfChild([&] {
            // A stop that never ends the run fails the row, not the suite.
            ::alarm(60);
            test::OffscreenApplication app("wizard-stop");
            platform::ForwardTerminationSignals();
            EndRunsByStopAction();
            test::WizardFixture wizard;
            std::filesystem::create_directories(folder);
            if (c.users)
                test::WriteFile(file, c.users);
            wizard.Settings().general.downloadBase = folder;
            if (c.wizard)
                wizard.downloaderFactory = [&](ProgressSink *page) {
                    return std::make_unique<StoppingDownloader>(page, c.atEnd, wizard.messages);
                };
            PrerequisiteRecord beta = test::MakeRecord(
                "Beta", source_kind::kUrl,
                server.Url(c.atEnd ? "/gen/20000" : "/gen/400000?throttle=20&chunk=4096"));
            beta.folder = "?beta.sh";
            if (c.users)
                beta.md5 = "0123456789abcdef0123456789abcdef";
            wizard.Build({beta}, "h");
            if (c.wizard) {
                wizard.Sheet().show();
                wizard.Press(wizard_button::kNext);
            } else {
                struct Stopping : ProgressSink {
                    bool IsPaused() override { return ::raise(SIGTERM) != 0; }
                } sink;
                wizard.Installer().DownloadPass(&sink);
            }
            // The stop's end ends the process; this thread serves nothing
            // meanwhile, so the page takes no step of its own.
            for (;;)
                ::pause();
            return 0;
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
        if (c.users)
            EXPECT_EQ(test::ReadFile(file), c.users);
        else
            EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(std::filesystem::exists(file + ".part"), c.partKept);
        EXPECT_FALSE(std::filesystem::exists(file + ".lock"));
    }
}

} // namespace
} // namespace krv::setup
