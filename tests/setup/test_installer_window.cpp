// The installer at a display: its progress window fed by the engine, its one
// result box in the user's language, and nothing at all with a quiet level
// or without a display.
#include "installer_feedback.h"
#include "installer_fixture.h"
#include "installer_window.h"
#include "qt_message_boxes.h"
#include "support_offscreen.h"
#include "ui_dispatcher.h"
#include "ui_strings.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <cstdlib>

#include <sys/wait.h>

namespace krv::setup {
namespace {

using InstallerWindowTest = InstallerTest;

enum class Stop { None, FromOutside, InWindow };

// One run per row through the window and the scripted boxes: the box says
// what the run did, or why it failed, in the user's language, while the
// window under it shows the engine's last step. Cancel in the window undoes
// the run and says so; a run stopped from outside shows no box. A restart
// needed (3010) is a success: /qb (as /qr) boxes a failure only.
TEST_F(InstallerWindowTest, ResultBoxAndWindowShowWhatTheRunDid) {
    test::OffscreenApplication app("krv-msiexec");
    const std::string v1 = MakePackage("v1", "2.3.0", "{PKG-1}");
    struct Row {
        const char *name;
        Stop stop;
        int code;
        std::string text;   // the box's, "" for none
        std::string window; // its heading and bar while the box is up
        const char *uiLevel = "";
    };
    const Row rows[] = {
        {"installed", Stop::None, 0, "Продукт Telmar 2.3 2.3.0 успешно установлен.",
         "Установка Telmar 2.3 2.3.0 2/2"},
        {"cancelled in the window", Stop::InWindow, 1602,
         "Не удалось установить Telmar 2.3 2.3.0.\nРабота прервана пользователем; изменения "
         "отменены.\nКод ошибки: 1602.",
         "Установка Telmar 2.3 2.3.0 1/2"},
        {"stopped from outside", Stop::FromOutside, 1602, "", ""},
        {"restart needed", Stop::None, 3010,
         "Продукт Telmar 2.3 2.3.0 успешно установлен.\n\nЧтобы завершить работу, перезагрузите "
         "компьютер.",
         "Установка Telmar 2.3 2.3.0 2/2"},
        {"restart needed at /qb", Stop::None, 3010, "", "", "/qb"},
        {"cancelled at /qb", Stop::InWindow, 1602,
         "Не удалось установить Telmar 2.3 2.3.0.\nРабота прервана пользователем; изменения "
         "отменены.\nКод ошибки: 1602.",
         "Установка Telmar 2.3 2.3.0 1/2", "/qb"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Afresh());
        InstallerRequest request;
        std::string error;
        std::vector<std::string> arguments = {"/i", v1, row.uiLevel};
        if (row.code == 3010)
            arguments.push_back("/forcerestart");
        std::erase(arguments, "");
        ASSERT_TRUE(ParseInstallerArguments(arguments, request, error)) << error;
        InstallerContext context;
        context.log = [this](std::string_view line) { m_log += std::string(line) + "\n"; };
        context.cancelled = [&row] { return row.stop == Stop::FromOutside; };
        // At the first file the user presses Cancel (the run waits for it).
        context.progress = [&row, &app](const InstallerProgress &progress) {
            if (row.stop == Stop::InWindow && !progress.file.empty())
                UiDispatcher::Ask(&app.App(), [] {
                    for (QWidget *widget : QApplication::topLevelWidgets())
                        if (auto *window = dynamic_cast<InstallerProgressWindow *>(widget))
                            window->CancelButton()->click();
                });
        };
        auto boxes = std::make_shared<ScriptedMessageBoxes>();
        std::string window;
        boxes->WhenShown([&](const MessageBoxRequest &) {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *shown = dynamic_cast<InstallerProgressWindow *>(widget);
                    shown && shown->isVisible()) {
                    window = shown->Heading()->FullText().toStdString() + " " +
                             std::to_string(shown->Bar()->value()) + "/" +
                             std::to_string(shown->Bar()->maximum());
                }
        });
        EXPECT_EQ(RunInstallerShown(request, context, InstallerFeedbackOf(row.uiLevel),
                                    SetupMessages(boxes)),
                  row.code)
            << m_log;
        EXPECT_EQ(fs::exists(Installed()), row.code != 1602);
        const auto shown = boxes->Shown();
        ASSERT_EQ(shown.size(), row.text.empty() ? 0u : 1u);
        if (shown.empty())
            continue;
        EXPECT_EQ(shown[0].text, row.text);
        EXPECT_EQ(window, row.window);
    }
}

// A stop from outside that comes while the box waits for its answer closes
// it: the installer ends with its code instead of waiting for a person who
// is gone (a real box here, on the "offscreen" platform).
TEST_F(InstallerWindowTest, StopWhileTheBoxWaitsClosesIt) {
    test::OffscreenApplication app("krv-msiexec");
    const std::string v1 = MakePackage("v1", "2.3.0", "{PKG-1}");
    InstallerRequest request;
    std::string error;
    ASSERT_TRUE(ParseInstallerArguments({"/i", v1}, request, error)) << error;
    std::atomic<bool> stopped{false};
    InstallerContext context;
    context.cancelled = [&stopped] { return stopped.load(); };
    QTimer stopOnceTheBoxIsUp;
    QObject::connect(&stopOnceTheBoxIsUp, &QTimer::timeout, [&stopped] {
        if (QApplication::activeModalWidget())
            stopped = true;
    });
    stopOnceTheBoxIsUp.start(10);
    EXPECT_EQ(RunInstallerShown(request, context, InstallerFeedbackOf(""),
                                SetupMessages(std::make_shared<QtMessageBoxPresenter>())),
              installer_exit::kSuccess);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(ReadFile(Installed() + "/bin/tool"), "#!/bin/sh\necho 2.3.0\n");
}

// The program itself: at a display ("offscreen" here, whose boxes go to
// standard output) the result box in the locale's language; with /qn, or
// without any display, nothing, and the install is the same.
TEST_F(InstallerWindowTest, ProgramShowsItsResultAtADisplayUnlessQuiet) {
    const std::string v1 = MakePackage("v1", "2.3.0", "{PKG-1}");
    m_env.Set("LANG", "ru_RU.UTF-8");
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "DISPLAY", "WAYLAND_DISPLAY"})
        m_env.Unset(name);
    struct Row {
        const char *platform; // nullptr: no display at all
        const char *level;
        std::string shown; // on standard output
    };
    const Row rows[] = {
        {"offscreen", "", "Telmar 2.3 2.3.0\n\nПродукт Telmar 2.3 2.3.0 успешно установлен.\n"},
        {"offscreen", "/qn", ""},
        {nullptr, "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.platform ? row.platform : "none") + " " + row.level);
        ASSERT_NO_FATAL_FAILURE(Afresh());
        if (row.platform)
            m_env.Set("QT_QPA_PLATFORM", row.platform);
        else
            m_env.Unset("QT_QPA_PLATFORM");
        const std::string out = m_root + "/shown";
        const int status = std::system(("'" + test::BinFolder() + "/krv-msiexec' /i '" + v1 + "' " +
                                        row.level + " >'" + out + "' 2>/dev/null")
                                           .c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(ReadFile(Installed() + "/bin/tool"), "#!/bin/sh\necho 2.3.0\n");
        EXPECT_EQ(ReadFile(out), row.shown);
    }
}

// A product's name is text wherever it goes: its control characters reach
// the terminal and the /l log written out, and a name with direction marks
// is isolated in the box, read in its own order within the sentence.
TEST_F(InstallerWindowTest, ProductNamesReachTerminalLogAndBoxAsText) {
    m_env.Set("LANG", "ru_RU.UTF-8");
    m_env.Set("QT_QPA_PLATFORM", "offscreen");
    struct Row {
        std::string name;
        const char *level;
        std::string logged, shown;
    };
    const Row rows[] = {
        {"Telmar \x1b[31mRED \x07", "/qn", "installing Telmar \\x1b[31mRED \\x07 2.3.0 into", ""},
        {"Telmar \u202Egnp.exe\u202C", "", "",
         "Продукт \u2068Telmar \u202Egnp.exe\u202C 2.3.0\u2069 успешно установлен."},
    };
    WriteFile(m_root + "/tree/bin/tool", "tool");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.level);
        ASSERT_NO_FATAL_FAILURE(Afresh());
        auto properties = Properties("{PRODUCT-0001}", "2.3.0", "{PKG-1}");
        properties["ProductName"] = row.name;
        const std::string package = m_root + "/named.pkg", files = m_root + "/named";
        ASSERT_EQ(WriteInstallerPackage(package, properties, {}, m_root + "/tree"), "");
        const int status = std::system(("'" + test::BinFolder() + "/krv-msiexec' /i '" + package +
                                        "' " + row.level + " /l '" + files + ".log' >'" + files +
                                        ".out' 2>'" + files + ".err'")
                                           .c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        for (const char *kept : {".err", ".log"}) {
            const std::string text = ReadFile(files + kept);
            EXPECT_NE(text.find(row.logged), std::string::npos) << text;
            EXPECT_EQ(text.find_first_of("\x1b\x07"), std::string::npos) << text;
        }
        EXPECT_NE(ReadFile(files + ".out").find(row.shown), std::string::npos)
            << ReadFile(files + ".out");
    }
}

} // namespace
} // namespace krv::setup
