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

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>

namespace krv::setup {
namespace {

using Box = InstallerFeedback::Box;

TEST(InstallerFeedback, LevelsAsTheWindowsInstallerReadsThem) {
    struct Row {
        const char *level;
        bool progress, cancel;
        Box box;
    };
    const Row rows[] = {
        {"", true, true, Box::Always},         {"/qf", true, true, Box::Always},
        {"/q", false, false, Box::Never},      {"-QN", false, false, Box::Never},
        {"/qn+", false, false, Box::Always},   {"/qb", true, true, Box::OnFailure},
        {"/qb+!", true, false, Box::Always},   {"/qb!-", true, false, Box::Never},
        {"/passive", true, false, Box::Never}, {"/qr", true, true, Box::OnFailure},
        {"/qz", false, false, Box::Never},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.level);
        const InstallerFeedback feedback = InstallerFeedbackOf(row.level);
        EXPECT_EQ(feedback.progress, row.progress);
        EXPECT_EQ(feedback.cancel, row.cancel);
        EXPECT_EQ(feedback.box, row.box);
    }
}

class InstallerWindowTest : public InstallerTest {
  protected:
    void TearDown() override { SetResourceModule(nullptr); }
};

enum class Stop { None, FromOutside, InWindow };

// One run per row through the window and the scripted boxes: the box says
// what the run did, or why it failed, in the run's language; while it is up
// the window shows the run's last step. Cancel in the window undoes the run
// and says so; a run stopped from outside shows no box.
TEST_F(InstallerWindowTest, ResultBoxSaysWhatTheRunDidInTheUsersLanguage) {
    test::OffscreenApplication app("krv-msiexec");
    const std::string v1 = MakePackage("v1", "2.3.0", "{PKG-1}");
    const std::string v2 = MakePackage("v2", "2.3.1", "{PKG-2}");
    const std::string log = m_root + "/msiexec.log";
    struct Row {
        const char *name;
        bool english;
        std::string installed; // the package installed first
        std::vector<std::string> arguments;
        Stop stop;
        int code;
        std::string caption, text;
        unsigned icon;
        std::string heading; // the window's under the box
        int barValue, barMaximum;
    };
    const Row rows[] = {
        {"installed, Russian",
         false,
         "",
         {"/i", v1},
         Stop::None,
         0,
         "Telmar 2.3 2.3.0",
         "Продукт Telmar 2.3 2.3.0 успешно установлен.",
         mb::kIconInformation,
         "Установка Telmar 2.3 2.3.0",
         2,
         2}, // bin/tool and lib/a.so
        {"removed, English",
         true,
         v1,
         {"/x", "{PRODUCT-0001}"},
         Stop::None,
         0,
         "Telmar 2.3 2.3.0",
         "Telmar 2.3 2.3.0 was removed successfully.",
         mb::kIconInformation,
         "Removing Telmar 2.3 2.3.0",
         2,
         2},
        {"another version, English",
         true,
         v1,
         {"/i", v2},
         Stop::None,
         1638,
         "Telmar 2.3 2.3.1",
         "Telmar 2.3 2.3.1 could not be installed.\nAnother version of this product is already "
         "installed.\nError code: 1638.",
         mb::kIconError,
         "Installing Telmar 2.3 2.3.1",
         0,
         1},
        {"no package, Russian",
         false,
         "",
         {"/i", m_root + "/missing.pkg", "/l*v", log},
         Stop::None,
         1619,
         "missing.pkg",
         "Не удалось установить missing.pkg.\nНе удалось открыть пакет установки.\nКод ошибки: "
         "1619.\nПодробности в журнале: " +
             log,
         mb::kIconError,
         "Установка missing.pkg",
         0,
         1},
        {"cancelled in the window",
         false,
         "",
         {"/i", v1},
         Stop::InWindow,
         1602,
         "Telmar 2.3 2.3.0",
         "Не удалось установить Telmar 2.3 2.3.0.\nРабота прервана пользователем; изменения "
         "отменены.\nКод ошибки: 1602.",
         mb::kIconWarning,
         "Установка Telmar 2.3 2.3.0",
         1,
         2},
        {"stopped from outside",
         false,
         "",
         {"/i", v1},
         Stop::FromOutside,
         1602,
         "",
         "",
         0,
         "",
         0,
         0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Afresh(row.installed));
        SetResourceModule(row.english ? EnglishResourceModule() : nullptr);
        InstallerRequest request;
        std::string error;
        ASSERT_TRUE(ParseInstallerArguments(row.arguments, request, error)) << error;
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
        std::string heading, file;
        int value = -1, maximum = -1;
        boxes->WhenShown([&](const MessageBoxRequest &) {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *window = dynamic_cast<InstallerProgressWindow *>(widget);
                    window && window->isVisible()) {
                    heading = window->Heading()->FullText().toStdString();
                    file = window->TextLine()->FullText().toStdString();
                    value = window->Bar()->value();
                    maximum = window->Bar()->maximum();
                }
        });
        const int code =
            RunInstallerShown(request, context, InstallerFeedbackOf(""), SetupMessages(boxes));
        EXPECT_EQ(code, row.code) << m_log;
        const auto shown = boxes->Shown();
        if (row.code != 0 && row.installed.empty()) {
            EXPECT_FALSE(fs::exists(Installed()));
        }
        if (row.stop == Stop::FromOutside) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, row.caption);
        EXPECT_EQ(shown[0].text, row.text);
        EXPECT_EQ(shown[0].style & mb::kIconMask, row.icon);
        EXPECT_EQ(heading, row.heading);
        EXPECT_EQ(value, row.barValue);
        EXPECT_EQ(maximum, row.barMaximum);
        if (row.code == 0) {
            EXPECT_TRUE(file == "Файл: lib/a.so" || file == "Файл: bin/tool" ||
                        file == "File: lib/a.so" || file == "File: bin/tool")
                << file;
        }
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
    m_env.Unset("LC_ALL");
    m_env.Unset("LC_MESSAGES");
    m_env.Unset("LANGUAGE");
    m_env.Unset("DISPLAY");
    m_env.Unset("WAYLAND_DISPLAY");
    struct Row {
        const char *platform; // nullptr: no display at all
        const char *level;
        std::string shown; // on standard output
    };
    const Row rows[] = {
        {"offscreen", "", "Telmar 2.3 2.3.0\n\nПродукт Telmar 2.3 2.3.0 успешно установлен.\n"},
        // The language the setup chose, over the locale's.
        {"offscreen", "TRANSFORMS=:1033",
         "Telmar 2.3 2.3.0\n\nTelmar 2.3 2.3.0 was installed successfully.\n"},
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
        const std::string command =
            "'" + test::BinFolder() + "/krv-msiexec' /i '" + v1 + "' " + row.level + " 2>/dev/null";
        FILE *pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        std::array<char, 4096> buffer{};
        for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
            out.append(buffer.data(), n);
        const int status = ::pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(ReadFile(Installed() + "/bin/tool"), "#!/bin/sh\necho 2.3.0\n");
        EXPECT_EQ(out, row.shown);
    }
}

} // namespace
} // namespace krv::setup
