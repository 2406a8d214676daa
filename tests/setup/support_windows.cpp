/*
 * Test doubles for the setup program's windows. ScriptedWindows answers each question through the
 * function a test set, or else gives a fixed default. Opened addresses are recorded under a lock
 * instead of launching anything. Free helpers compare a window's icon with the program's and
 * reduce label or tooltip text to what is drawn.
 */
#include "support_windows.h"

#include "extraction_progress.h"
#include "instances.h"
#include "program_icon.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTextDocument>
#include <QWidget>

namespace krv::setup::test {

// Compares 32x32 images; a window with no icon gives a null image and so false.
bool HasProgramIcon(const QWidget &window) {
    const QImage shown = window.windowIcon().pixmap(32, 32).toImage();
    return !shown.isNull() && shown == ProgramIcon().pixmap(32, 32).toImage();
}

// Text that might be rich is parsed as HTML, so tags drop out and entities are decoded: "<b>A</b>"
// gives "A".
QString Drawn(const QString &text) {
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// A PlainText label shows its text verbatim; other formats go through the markup check above.
QString Drawn(const QLabel &label) {
    return label.textFormat() == Qt::PlainText ? label.text() : Drawn(label.text());
}

std::vector<std::string> ScriptedWindows::OpenedUrls() const {
    std::lock_guard guard(m_lock);
    return m_opened;
}

std::unique_ptr<ExtractionProgress> ScriptedWindows::MakeExtractionProgress(const std::string &,
                                                                            const SetupMessages &) {
    // No progress window: callers get null.
    return nullptr;
}

SetupMessages QuietMessages() {
    return SetupMessages(std::make_shared<ScriptedMessageBoxes>());
}

std::unique_ptr<WorkerWindow> ScriptedWindows::MakeWorkerWindow() {
    return worker ? worker() : nullptr;
}

std::optional<std::string> ScriptedWindows::AskPackagePassword(const std::string &caption) {
    return password ? password(caption) : std::nullopt;
}

int ScriptedWindows::SelectInstance(InstalledInstances &instances, const std::string &caption,
                                    const std::string &) {
    if (instance)
        return instance(instances, caption);
    // By default row 0 is offered: 1 when AcceptInstanceRow takes it, otherwise 2.
    return AcceptInstanceRow(instances, NewInstancePossible(instances), 0) ? 1 : 2;
}

LanguageDialogResult ScriptedWindows::ChooseLanguage(const std::vector<uint16_t> &available,
                                                     uint16_t suggested,
                                                     const std::string &caption) {
    if (language)
        return language(available, suggested, caption);
    // Accepts with the suggested language.
    return LanguageDialogResult{1, suggested};
}

bool ScriptedWindows::OpenUrl(const std::string &url, const platform::ProcessLauncher &) {
    // The lock guards m_opened, which OpenedUrls copies out.
    std::lock_guard guard(m_lock);
    m_opened.push_back(url);
    return true;
}

} // namespace krv::setup::test
