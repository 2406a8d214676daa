/*
 * Tests SetupMessages, which sends message boxes to a shared presenter and debug text to a sink.
 * Texts and captions may be given as plain text or as string ids loaded with LoadUiString.
 * Scripted answers are used first, and when they run out each style falls back to a default
 * answer. When UiVisible is false, reported errors go to the sink. Copies share the presenter and
 * the sink, while separately built sets stay apart; with neither, boxes print to standard output
 * and debug text goes to standard error. The Qt presenter is tested on the offscreen platform: a
 * timer finds the shown QMessageBox and clicks a button, once on the interface thread and once
 * with the request coming from a worker.
 */
#include "log.h"
#include "messages.h"
#include "qt_message_boxes.h"
#include "support_env.h"
#include "support_offscreen.h"
#include "ui_strings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace krv::setup {
namespace {

// UiVisible and LoggingEnabled are process-wide, so SetUp and TearDown both reset them, and a test
// that hides the interface does not affect the next one.
class MessagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        UiVisible = true;
        LoggingEnabled = false;
    }
    void TearDown() override {
        UiVisible = true;
        LoggingEnabled = false;
    }
    std::shared_ptr<ScriptedMessageBoxes> m_boxes = std::make_shared<ScriptedMessageBoxes>();
    std::vector<std::string> m_debug;
    // Every debug line the set emits is collected here, so tests can check text that did not
    // become a box.
    SetupMessages m_messages{m_boxes,
                             [this](std::string_view text) { m_debug.emplace_back(text); }};
};

TEST_F(MessagesTest, TextsAndCaptionsMayBeStringIds) {
    // 129 and 140 are string ids; the box shows their loaded strings, and a caption given as an id
    // is not the default caption.
    m_messages.MessageBoxFromStrings(nullptr, 129, UiTextOrId(140), mb::kOk);
    m_messages.MessageBoxFromStrings(nullptr, "plain text", UiTextOrId("My caption"),
                                     mb::kIconWarning);
    // No caption, caption id 0 and an empty caption all end up with defaultCaption set, as the
    // loop below checks.
    m_messages.MessageBoxFromStrings(nullptr, "no caption", std::nullopt, mb::kOk);
    m_messages.MessageBoxFromStrings(nullptr, "id zero caption", UiTextOrId(0), mb::kOk);
    m_messages.MessageBoxForeground(nullptr, "empty caption", UiTextOrId(""), mb::kOk);
    const auto shown = m_boxes->Shown();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].text, LoadUiString(129));
    EXPECT_FALSE(shown[0].text.empty());
    EXPECT_EQ(shown[0].caption, LoadUiString(140));
    EXPECT_FALSE(shown[0].defaultCaption);
    EXPECT_EQ(shown[1].text, "plain text");
    EXPECT_EQ(shown[1].caption, "My caption");
    EXPECT_EQ(shown[1].style, mb::kIconWarning);
    for (std::size_t i = 2; i < 5; ++i)
        EXPECT_TRUE(shown[i].defaultCaption) << shown[i].text;
}

TEST_F(MessagesTest, ScriptAnswersThenDefaultAnswers) {
    m_boxes->Answer(answer::kYes);
    // The one scripted Yes answers the first box; the second finds the script empty and gets
    // kYesNo's default, No.
    EXPECT_EQ(m_messages.MessageBoxFromStrings(nullptr, "q", std::nullopt, mb::kYesNo),
              answer::kYes);
    EXPECT_EQ(m_messages.MessageBoxFromStrings(nullptr, "q", std::nullopt, mb::kYesNo),
              answer::kNo);
    EXPECT_EQ(DefaultMessageBoxAnswer(mb::kOk | mb::kIconError), answer::kOk);
    // The defaults are OK for a plain OK box, Cancel whenever the style has a Cancel button, and
    // Abort for abort/retry/ignore.
    EXPECT_EQ(DefaultMessageBoxAnswer(mb::kOkCancel), answer::kCancel);
    EXPECT_EQ(DefaultMessageBoxAnswer(mb::kRetryCancel), answer::kCancel);
    EXPECT_EQ(DefaultMessageBoxAnswer(mb::kYesNoCancel), answer::kCancel);
    EXPECT_EQ(DefaultMessageBoxAnswer(mb::kAbortRetryIgnore), answer::kAbort);
}

TEST_F(MessagesTest, ReportErrorShowsAnErrorBoxOrGoesToDebugOutput) {
    // Passing true adds kTopmost to the error-icon style, and false leaves the plain error style.
    m_messages.ReportError("Something failed", true);
    m_messages.ReportError("Second", false);
    auto shown = m_boxes->Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Something failed");
    EXPECT_TRUE(shown[0].defaultCaption);
    EXPECT_EQ(shown[0].style, mb::kIconError | mb::kTopmost);
    EXPECT_EQ(shown[1].style, mb::kIconError);
    EXPECT_TRUE(m_debug.empty());

    UiVisible = false;
    // With UiVisible false, the id's loaded string goes to the sink, and the presenter still has
    // only the two earlier boxes.
    m_messages.ReportMessageId(204, true);
    EXPECT_EQ(m_boxes->Shown().size(), 2u);
    ASSERT_EQ(m_debug.size(), 1u);
    EXPECT_EQ(m_debug[0], LoadUiString(204));
}

TEST_F(MessagesTest, ReportErrorLogsWhenLoggingIsOn) {
    const test::TempDir dir("messages");
    const auto path = std::filesystem::path(dir.path()) / "setup.log";
    SetLogFilePath(path.string());
    // The path is set before logging is switched on, so the error line goes to this file; CloseLog
    // with false writes no end line.
    LoggingEnabled = true;
    m_messages.ReportError("Logged failure", false);
    CloseLog(TheSetupLog(), false);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("-Logged failure\r\n"), std::string::npos);
}

TEST_F(MessagesTest, ResultCodesMapToTheirMessages) {
    EXPECT_EQ(ResultCodeMessageId(result_code::kOk), 0u);
    EXPECT_EQ(ResultCodeMessageId(result_code::kNothingToReport), 0u);
    EXPECT_EQ(ResultCodeMessageId(result_code::kReadFailed), 132u);
    EXPECT_EQ(ResultCodeMessageId(result_code::kCorruptArchive), 129u);
    EXPECT_EQ(ResultCodeMessageId(result_code::kWrongArchiveVersion), 130u);
    EXPECT_EQ(ResultCodeMessageId(result_code::kInstallerStartFailed), 131u);
    // Every other code tried, including a negative one, maps to the general id 133.
    for (int code : {3, 4, 14, 15, 99, -1})
        EXPECT_EQ(ResultCodeMessageId(code), 133u) << code;

    m_messages.ReportResultCode(0);
    // Codes whose id is 0 show no box; code 5 shows string 129 with an error icon.
    m_messages.ReportResultCode(10);
    EXPECT_TRUE(m_boxes->Shown().empty());
    m_messages.ReportResultCode(5);
    ASSERT_EQ(m_boxes->Shown().size(), 1u);
    EXPECT_EQ(m_boxes->Shown()[0].text, LoadUiString(129));
    EXPECT_EQ(m_boxes->Shown()[0].style, mb::kIconError);
}

TEST_F(MessagesTest, DiskSpaceQuestionRetriesUntilSpaceOrCancel) {
    int checks = 0;
    auto freedOnSecondCheck = [&checks](std::string_view path, uint64_t needed) {
        EXPECT_EQ(path, "/data/target");
        EXPECT_EQ(needed, 5000000000ull);
        return ++checks >= 2;
    };
    m_boxes->Answer(answer::kRetry);
    m_boxes->Answer(answer::kRetry);
    // The box comes before each check. Retry leads to check 1, which fails; a second Retry leads
    // to check 2, which passes, so the result is two boxes, two checks and true.
    EXPECT_TRUE(m_messages.AskRetryForDiskSpace("/data/target", 5000000000ull, freedOnSecondCheck));
    EXPECT_EQ(checks, 2);
    const auto shown = m_boxes->Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].style, mb::kRetryCancel | mb::kIconError);
    EXPECT_EQ(shown[0].text, FormatUiString(219, std::string("/data/target")));
    EXPECT_NE(shown[0].text.find("/data/target"), std::string::npos);

    m_boxes->Clear();
    m_boxes->Answer(answer::kCancel);
    // Cancel on the first box returns false at once, and no check runs.
    EXPECT_FALSE(
        m_messages.AskRetryForDiskSpace("/data/target", 5000000000ull, freedOnSecondCheck));
    EXPECT_EQ(m_boxes->Shown().size(), 1u);

    // Nobody to answer: the default answer cancels instead of looping.
    m_boxes->Clear();
    // With no scripted answer left, the default for Retry/Cancel is Cancel, so the loop ends
    // instead of asking forever.
    EXPECT_FALSE(m_messages.AskRetryForDiskSpace("/data/target", 1,
                                                 [](std::string_view, uint64_t) { return false; }));

    UiVisible = false;
    m_boxes->Clear();
    // checks is already 2, so calling the checker would return true. The false result, with no
    // box, shows that a hidden interface gives up without checking.
    EXPECT_FALSE(m_messages.AskRetryForDiskSpace("/data/target", 1, freedOnSecondCheck));
    EXPECT_TRUE(m_boxes->Shown().empty());
}

TEST_F(MessagesTest, CopiesShareTheirPresenterAndSinkWhileOtherSetsStayApart) {
    // The copy shares the presenter and the sink: its box lands in m_boxes, and its hidden error
    // lands in m_debug.
    const SetupMessages copy = m_messages;
    copy.ReportError("from the copy", false);
    UiVisible = false;
    copy.ReportError("hidden", false);
    ASSERT_EQ(m_boxes->Shown().size(), 1u);
    EXPECT_EQ(m_boxes->Shown()[0].text, "from the copy");
    EXPECT_EQ(m_debug, std::vector<std::string>{"hidden"});

    // A second run's set reaches neither this presenter nor this sink.
    auto otherBoxes = std::make_shared<ScriptedMessageBoxes>();
    std::vector<std::string> otherDebug;
    const SetupMessages other(
        otherBoxes, [&otherDebug](std::string_view text) { otherDebug.emplace_back(text); });
    other.OutputDebugText("other run");
    UiVisible = true;
    other.MessageBoxFromStrings(nullptr, "other box", std::nullopt, mb::kOk);
    EXPECT_EQ(m_boxes->Shown().size(), 1u);
    EXPECT_EQ(m_debug.size(), 1u);
    EXPECT_EQ(otherDebug, std::vector<std::string>{"other run"});
    EXPECT_EQ(otherBoxes->Shown().size(), 1u);
}

TEST_F(MessagesTest, DebugLinesFromWorkersArriveWhole) {
    // The sink appends without a lock of its own: the set serialises it.
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([this, w] {
            for (int i = 0; i < 200; ++i)
                m_messages.OutputDebugText("worker " + std::to_string(w));
        });
    for (std::thread &worker : workers)
        worker.join();
    // 4 workers times 200 lines makes 800. Each line must start intact, because the vector behind
    // the sink has no lock of its own.
    ASSERT_EQ(m_debug.size(), 800u);
    for (const std::string &line : m_debug)
        EXPECT_EQ(line.rfind("worker ", 0), 0u) << line;
}

TEST(MessagePresenter, WithoutPresenterOrSinkBoxesPrintToOutputAndDebugToErrors) {
    // With no presenter and no sink, a box prints its caption, a blank line and its text with CRLF
    // turned into LF, then returns the style's default answer, which is Cancel for Retry/Cancel.
    const SetupMessages messages;
    ::testing::internal::CaptureStdout();
    const int reply = messages.MessageBoxFromStrings(nullptr, "Line one\r\nLine two",
                                                     UiTextOrId("Caption"), mb::kRetryCancel);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(reply, answer::kCancel);
    EXPECT_EQ(out, "Caption\n\nLine one\nLine two\n");

    ::testing::internal::CaptureStderr();
    messages.OutputDebugText("debug line");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "debug line\n");
}

// Filled by the timer on the interface thread from the visible box, then read by the test after
// Show returns.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool onTop = false;
    int buttons = 0;
};

// Waits on the event loop for the box to appear, notes what it shows and
// presses one of its buttons.
void PressWhenShown(QMessageBox::StandardButton press, SeenBox &seen) {
    // Made on the heap and freed with deleteLater, because it must keep polling every 5 ms after
    // this function returns. The seen argument must outlive the box.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, press, &seen] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            seen.buttons = static_cast<int>(box->standardButtons());
            // Polling stops before the click, so the box is recorded and pressed only once.
            timer->stop();
            timer->deleteLater();
            box->button(press)->click();
            return;
        }
    });
    timer->start();
}

TEST(QtPresenter, ShowsTheBoxOnTheInterfaceThreadAndMapsTheAnswer) {
    test::OffscreenApplication offscreen("test_messages");
    QApplication &app = offscreen.App();
    QtMessageBoxPresenter presenter;

    MessageBoxRequest request;
    request.defaultCaption = true;
    request.text = "Line one\r\nLine two";
    request.style = mb::kRetryCancel | mb::kIconError | mb::kTopmost;
    SeenBox seen;
    PressWhenShown(QMessageBox::Retry, seen);
    // Show runs the box's own event loop on this thread, and the timer fires inside that loop.
    EXPECT_EQ(presenter.Show(request), answer::kRetry);
    // A default caption with an error icon gives the localised error title, and the CRLF in the
    // text shows as LF.
    EXPECT_EQ(seen.title, QString::fromUtf8("Ошибка"));
    EXPECT_EQ(seen.text, QStringLiteral("Line one\nLine two"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_TRUE(seen.onTop);
    EXPECT_EQ(seen.buttons, static_cast<int>(QMessageBox::Retry | QMessageBox::Cancel));

    // From a worker: the box runs on the interface thread while it processes
    // events, and the worker gets the answer.
    MessageBoxRequest question;
    question.caption = "Вопрос";
    question.text = "Продолжить?";
    question.style = mb::kYesNo | mb::kIconQuestion;
    SeenBox seenFromWorker;
    PressWhenShown(QMessageBox::No, seenFromWorker);
    int workerAnswer = answer::kNone;
    // The worker blocks in Show while app.exec processes events and shows the box on the interface
    // thread. It then queues quit, so exec returns once the answer is back.
    std::thread worker([&] {
        workerAnswer = presenter.Show(question);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
    EXPECT_EQ(workerAnswer, answer::kNo);
    EXPECT_EQ(seenFromWorker.title, QString::fromUtf8("Вопрос"));
    EXPECT_EQ(seenFromWorker.icon, QMessageBox::Question);
    // An explicit caption is used as the title, and without kTopmost the box has no stay-on-top
    // hint.
    EXPECT_FALSE(seenFromWorker.onTop);
}

} // namespace
} // namespace krv::setup
