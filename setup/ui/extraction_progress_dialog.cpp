/*
 * Shows extraction progress in a modal ProgressWindow that the dialog creates and deletes itself.
 * The extraction side calls ShowRange, ShowPosition, ShowTexts and EndWindow. Each of these posts
 * its change through UiDispatcher rather than touching the window directly, and each posted call
 * holds a QPointer, so it does nothing once the window is gone. RunWindow sets up the bar, the
 * cancel state and the text, then blocks in RunModal. m_shown is true only while that modal run
 * lasts.
 */
#include "extraction_progress_dialog.h"

#include "plain_text.h"
#include "progress_window.h"
#include "ui_dispatcher.h"

#include <QProgressBar>

namespace krv::setup {

ExtractionProgressDialog::ExtractionProgressDialog(std::string caption, SetupMessages messages)
    : ExtractionProgress(std::move(messages)), m_caption(std::move(caption)) {
    m_window = new ProgressWindow(ActiveOwner());
    m_window->setWindowTitle(QString::fromStdString(m_caption));
    m_window->SetCancelHandler([this] { Cancel(); });
    m_window->SetReadyHandler([this] { WindowReady(); });
}

ExtractionProgressDialog::~ExtractionProgressDialog() {
    if (m_window) {
        // A window that is still showing is ended with kFinished before it is deleted, so a modal
        // run that is still waiting returns with that result.
        if (m_window->isVisible())
            m_window->done(dialog_result::kFinished);
        delete m_window.data();
    }
}

int ExtractionProgressDialog::RunWindow() {
    if (!m_window)
        return dialog_result::kCancelled;
    // The bar takes an int, so the range is clamped: a range of 3000000000 shows as 2147483647.
    SetBarRange(m_window->Bar(), static_cast<int>(std::min<uint32_t>(m_range, INT32_MAX)));
    m_window->Bar()->setValue(0);
    m_window->SetCancellable(!NotCancellable());
    m_window->TextLine()->SetFullText(QString());
    m_shown = true;
    const int result = m_window->RunModal();
    // Once the modal run has returned, EndWindow does nothing, because m_shown is false.
    m_shown = false;
    return result;
}

void ExtractionProgressDialog::EndWindow(int result) {
    // A result given while no modal run is showing is dropped, not kept for a later RunWindow.
    if (!m_shown)
        return;
    QPointer<ProgressWindow> window = m_window;
    UiDispatcher::Post(window, [window, result] {
        if (window && window->isVisible())
            window->done(result);
    });
}

void ExtractionProgressDialog::ShowRange(uint32_t range) {
    // The range is also stored, so that RunWindow starts from it even if the posted update finds
    // no window.
    m_range = range;
    QPointer<ProgressWindow> window = m_window;
    UiDispatcher::Post(window, [window, range] {
        if (window)
            SetBarRange(window->Bar(), static_cast<int>(std::min<uint32_t>(range, INT32_MAX)));
    });
}

void ExtractionProgressDialog::ShowPosition(uint32_t position) {
    QPointer<ProgressWindow> window = m_window;
    UiDispatcher::Post(window, [window, position] {
        if (window)
            window->Bar()->setValue(static_cast<int>(std::min<uint32_t>(position, INT32_MAX)));
    });
}

void ExtractionProgressDialog::ShowTexts(const Texts &texts) {
    QPointer<ProgressWindow> window = m_window;
    // The texts are converted here, so the posted call owns its copies and the caller's Texts need
    // not outlive this call.
    const QString line = QString::fromStdString(texts.line);
    const QString tip = QString::fromStdString(texts.tooltip);
    UiDispatcher::Post(window, [window, line, tip] {
        if (!window)
            return;
        window->TextLine()->SetFullText(line);
        window->TextLine()->setToolTip(PlainToolTip(tip));
    });
}

} // namespace krv::setup
