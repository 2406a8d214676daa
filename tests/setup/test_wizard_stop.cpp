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

// The wizard's download into the package's cache folder, stopped from its own
// thread as a signal from outside would come: while bytes arrive (over the
// user's own file of that name, refused for its MD5) or right after the
// finished file got its name. A cut ".part" stays for the next run, no
// finished download stays, and the user's file is never taken.
TEST(WizardStop, StopKeepsThePartAndNoFinishedDownload) {
    test::LocalHttpServer server;
    ASSERT_TRUE(server.Start({})) << server.Error();
    struct Stopping : ProgressSink {
        bool atEnd = false;
        void Advance(uint64_t bytes) override {
            if (!atEnd && bytes > 0)
                ::raise(SIGTERM);
        }
        void EndItem(int) override {
            if (atEnd)
                ::raise(SIGTERM);
        }
    };
    for (const bool atEnd : {false, true}) {
        SCOPED_TRACE(atEnd ? "at the rename" : "while bytes arrive");
        test::TempDir dir("wizard-stop-keeps");
        const std::string file = dir.path() + "/dl/beta.sh";
        const int status = test::StatusOfChild([&] {
            ::alarm(60); // a stop that never ends the run fails the row, not the suite
            test::OffscreenApplication app("wizard-stop");
            platform::ForwardTerminationSignals();
            EndRunsByStopAction();
            // Its folder inside the row's: the child ends without removing it.
            test::WizardFixture wizard(dir.path());
            std::filesystem::create_directories(dir.path() + "/dl");
            Stopping stopping;
            stopping.atEnd = atEnd;
            wizard.downloaderFactory = [&](ProgressSink *) {
                return SessionDownloaderFactory(nullptr, wizard.messages)(&stopping);
            };
            wizard.Settings().general.downloadBase = dir.path() + "/dl";
            PrerequisiteRecord beta = test::MakeRecord(
                "Beta", source_kind::kUrl,
                server.Url(atEnd ? "/gen/20000" : "/gen/400000?throttle=20&chunk=4096"));
            beta.folder = "?beta.sh";
            if (!atEnd) {
                test::WriteFile(file, "the user's own");
                beta.md5 = "0123456789abcdef0123456789abcdef";
            }
            wizard.Build({beta}, "h");
            wizard.Sheet().show();
            wizard.Press(wizard_button::kNext);
            for (;;) // the stop's end ends the process; the page takes no step meanwhile
                ::pause();
            return 0;
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
        EXPECT_EQ(test::ReadFile(file), atEnd ? "" : "the user's own");
        EXPECT_EQ(std::filesystem::exists(file + ".part"), !atEnd);
        EXPECT_FALSE(std::filesystem::exists(file + ".lock"));
    }
}

} // namespace
} // namespace krv::setup
