/*
 * Runs an installer request on a worker thread while the user-interface thread keeps processing
 * events. It can show a progress window, which gets each report through a posted call, and a
 * result box at the end. The window's cancel button only sets a flag, which the run's cancelled
 * callback checks together with the caller's own. UseInstallerLanguage switches to the English
 * resources when the request's TRANSFORMS property, or the suggestion, picks English.
 */
#include "installer_window.h"

#include "command_line_text.h"
#include "language_selector.h"
#include "ui_dispatcher.h"
#include "ui_strings.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <memory>
#include <thread>

namespace krv::setup {

namespace {

// How often the result box looks whether the run was stopped from outside.
constexpr int kStopCheckInterval = 100; // milliseconds

} // namespace

InstallerProgressWindow::InstallerProgressWindow(bool cancellable) : ProgressWindow(nullptr) {
    m_heading = new ElidedLabel(this);
    m_heading->setObjectName("heading");
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    if (auto *column = qobject_cast<QVBoxLayout *>(layout()))
        column->insertWidget(0, m_heading);
    // The size is fixed after the heading has been inserted, so that its height is counted.
    setFixedSize(width(), sizeHint().height());
    SetCancellable(cancellable);
    CancelButton()->setVisible(cancellable);
    // Cancel only records the request and greys the button; the run notices it the next time it
    // calls its cancelled callback.
    SetCancelHandler([this] {
        m_cancelAsked = true;
        CancelButton()->setEnabled(false);
    });
}

void InstallerProgressWindow::ShowProgress(const InstallerProgress &progress) {
    setWindowTitle(QString::fromStdString(progress.product));
    m_heading->SetFullText(QString::fromStdString(InstallerProgressHeading(progress)));
    TextLine()->SetFullText(QString::fromStdString(InstallerProgressFile(progress)));
    // Until the number of files is known the bar only says it is busy.
    Bar()->setRange(0, int(std::min<std::size_t>(progress.total, INT_MAX)));
    // The count of done files is capped at the total: 12 done of 10 shows a full bar, 10 of 10.
    Bar()->setValue(int(std::min(progress.done, progress.total)));
}

void InstallerProgressWindow::Finish(bool succeeded) {
    SetCancellable(false);
    // A bar still busy (maximum 0) becomes 0..1, so it ends either full or empty.
    if (Bar()->maximum() == 0) {
        Bar()->setRange(0, 1);
        Bar()->setValue(succeeded ? 1 : 0);
    }
}

void UseInstallerLanguage(const InstallerRequest &request) {
    const auto english = EnglishResourceModule();
    const uint16_t own = BuiltinResourceModule()->language;
    uint16_t language = 0;
    const auto transforms = request.properties.find("TRANSFORMS");
    if (transforms != request.properties.end())
        for (const std::string &raw : SplitString(transforms->second, ";")) {
            const std::string_view item = TrimBlanks(raw);
            const int32_t id = item.size() > 1 && item[0] == ':' ? ParseDecimal(item.substr(1)) : 0;
            // Another dialect of either language speaks it too.
            for (const uint16_t known : {own, english->language})
                if (id > 0 && id <= 0xFFFF && (id & 0x3FF) == (known & 0x3FF))
                    language = known;
        }
    if (language == 0)
        language = SuggestUiLanguage({own, english->language}, false);
    // Any other choice keeps the built-in module.
    if (language == english->language)
        SetResourceModule(english);
}

int RunInstallerShown(const InstallerRequest &request, const InstallerContext &context,
                      const InstallerFeedback &feedback, const SetupMessages &messages) {
    // The operation and product are seeded, so that the window and the result box have them before
    // any report arrives.
    InstallerProgress last;
    last.operation = RequestedOperation(request);
    last.product = RequestedProduct(request);
    std::unique_ptr<InstallerProgressWindow> window;
    if (feedback.progress) {
        window = std::make_unique<InstallerProgressWindow>(feedback.cancel);
        window->ShowProgress(last);
        window->show();
    }
    InstallerProgressWindow *shown = window.get();
    // `last` is the worker's until it is joined.
    InstallerContext run = context;
    run.cancelled = [&context, shown] {
        return (shown && shown->CancelAsked()) || (context.cancelled && context.cancelled());
    };
    // This runs on the worker. It keeps the last report, passes it on to the caller's callback,
    // and posts a copy to the window.
    run.progress = [&context, &last, shown](const InstallerProgress &progress) {
        last = progress;
        if (context.progress)
            context.progress(progress);
        if (shown)
            UiDispatcher::Post(shown, [shown, progress] { shown->ShowProgress(progress); });
    };
    std::atomic<bool> done{false};
    int code = installer_exit::kFailure;
    // code is written before done, and Wake makes the waiting loop check done again at once.
    std::thread worker([&] {
        code = RunInstaller(request, run);
        done = true;
        UiDispatcher::Wake();
    });
    // Events keep being processed while the run lasts, so posted window updates and cancel clicks
    // are handled.
    UiDispatcher::WaitProcessingEvents([&done] { return done.load(); });
    worker.join();
    // A stop from outside suppresses the result box altogether.
    const bool stoppedFromOutside = context.cancelled && context.cancelled();
    // A required restart counts as success.
    const bool failed =
        code != installer_exit::kSuccess && code != installer_exit::kRestartRequired;
    // The window shows the run's last step under the box.
    QApplication::processEvents();
    if (shown)
        shown->Finish(!failed);
    // The box is shown always, only on failure, or never, as the feedback asks.
    const bool boxed = feedback.box == InstallerFeedback::Box::Always ||
                       (feedback.box == InstallerFeedback::Box::OnFailure && failed);
    if (boxed && !stoppedFromOutside) {
        const MessageBoxRequest box =
            InstallerResultBox(last.operation, last.product, code, request.logFile);
        // A stop from outside while the box waits closes it rather than
        // leaving the installer to wait for a person who is gone.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&context] {
            if (context.cancelled && context.cancelled())
                if (QWidget *box = QApplication::activeModalWidget())
                    box->close();
        });
        // The check runs every 100 ms for as long as the box blocks.
        watch.start(kStopCheckInterval);
        messages.MessageBoxForeground(shown, box.text, UiTextOrId(box.caption), box.style);
    }
    // The installer's own code is returned whatever the box showed.
    return code;
}

} // namespace krv::setup
