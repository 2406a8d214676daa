/*
 * Builds message boxes and error reports and hands them to a presenter. The console presenter
 * prints and answers with each button set's default; the scripted one records requests and replays
 * queued answers. SetupMessages resolves texts and captions, literal or UI string ids, into a
 * MessageBoxRequest, and afterwards raises the owning window on that window's own thread. Reports
 * go to the log and then to either a box or the debug output, depending on UiVisible. Debug lines
 * pass through one mutex kept in m_shared.
 */
#include "messages.h"

#include "files.h"
#include "log.h"
#include "shown_text.h"
#include "ui_dispatcher.h"
#include "ui_strings.h"

#include <QMetaObject>
#include <QThread>

#include <cstdio>
#include <iostream>

namespace krv::setup {

namespace {

std::string Resolve(const UiTextOrId &value) {
    return value.isId ? LoadUiString(value.id) : value.text;
}

} // namespace

std::string DefaultMessageBoxCaption() {
    return LoadUiString(ui_text::kErrorCaption);
}

// Drops a carriage return only when a line feed follows: "a\r\nb" becomes "a\nb", while a lone or
// final "\r" is kept.
std::string WithoutCarriageReturns(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out.push_back(text[i]);
    return out;
}

// The answer a box gets without a user: Cancel where the buttons offer it, Abort for
// abort-retry-ignore, No for yes-no, and OK for any other button set.
int DefaultMessageBoxAnswer(unsigned style) {
    switch (style & mb::kButtonsMask) {
    case mb::kOkCancel:
    case mb::kYesNoCancel:
    case mb::kRetryCancel:
        return answer::kCancel;
    case mb::kAbortRetryIgnore:
        return answer::kAbort;
    case mb::kYesNo:
        return answer::kNo;
    default:
        return answer::kOk;
    }
}

int ConsoleMessageBoxPresenter::Show(const MessageBoxRequest &request) {
    const std::string caption =
        request.defaultCaption ? DefaultMessageBoxCaption() : request.caption;
    // A terminal shows names as text: their control characters written out.
    std::cout << EscapedText(caption) << "\n\n"
              << EscapedText(WithoutCarriageReturns(request.text), true) << "\n"
              << std::flush;
    return DefaultMessageBoxAnswer(request.style);
}

// Records the request, then calls the watcher outside the lock, so the watcher may queue an answer
// through Answer without deadlocking on the non-recursive mutex. An empty script falls back to the
// default answer.
int ScriptedMessageBoxes::Show(const MessageBoxRequest &request) {
    std::function<void(const MessageBoxRequest &)> look;
    {
        std::lock_guard guard(m_lock);
        m_shown.push_back(request);
        look = m_look;
    }
    if (look)
        look(request);
    std::lock_guard guard(m_lock);
    if (m_script.empty())
        return DefaultMessageBoxAnswer(request.style);
    const int reply = m_script.front();
    m_script.pop_front();
    return reply;
}

void ScriptedMessageBoxes::WhenShown(std::function<void(const MessageBoxRequest &)> look) {
    std::lock_guard guard(m_lock);
    m_look = std::move(look);
}

void ScriptedMessageBoxes::Answer(int reply) {
    std::lock_guard guard(m_lock);
    m_script.push_back(reply);
}

// Returns a copy taken under the lock, so a caller can read it while other threads still show
// boxes.
std::vector<MessageBoxRequest> ScriptedMessageBoxes::Shown() const {
    std::lock_guard guard(m_lock);
    return m_shown;
}

// Leaves the watcher set by WhenShown in place.
void ScriptedMessageBoxes::Clear() {
    std::lock_guard guard(m_lock);
    m_shown.clear();
    m_script.clear();
}

struct SetupMessages::Shared {
    std::shared_ptr<MessageBoxPresenter> presenter;
    DebugSink debugSink;
    // Serialises debug lines: reports come from workers as well as the
    // user-interface thread, and a sink need not guard itself.
    std::mutex debugLock;
};

SetupMessages::SetupMessages(std::shared_ptr<MessageBoxPresenter> presenter, DebugSink debugSink)
    : m_shared(std::make_shared<Shared>()) {
    // A null presenter means the console presenter.
    m_shared->presenter =
        presenter ? std::move(presenter) : std::make_shared<ConsoleMessageBoxPresenter>();
    m_shared->debugSink = std::move(debugSink);
}

void SetupMessages::OutputDebugText(std::string_view text) const {
    std::lock_guard guard(m_shared->debugLock);
    if (m_shared->debugSink) {
        m_shared->debugSink(text);
        return;
    }
    std::cerr << EscapedText(text, true) << '\n' << std::flush;
}

namespace {

MessageBoxRequest RequestFromStrings(QObject *owner, const UiTextOrId &text,
                                     const std::optional<UiTextOrId> &caption, unsigned style) {
    MessageBoxRequest request;
    request.owner = owner;
    request.text = Resolve(text);
    request.style = style;
    // No caption, or id 0, leaves the presenter to show the default error caption.
    if (!caption || (caption->isId && caption->id == 0))
        request.defaultCaption = true;
    else
        request.caption = Resolve(*caption);
    return request;
}

} // namespace

int SetupMessages::MessageBoxFromStrings(QObject *owner, const UiTextOrId &text,
                                         const std::optional<UiTextOrId> &caption,
                                         unsigned style) const {
    return m_shared->presenter->Show(RequestFromStrings(owner, text, caption, style));
}

int SetupMessages::MessageBoxForeground(QObject *owner, const UiTextOrId &text,
                                        const std::optional<UiTextOrId> &caption,
                                        unsigned style) const {
    // An empty literal caption counts as none, so the box shows the default caption instead of a
    // blank one.
    std::optional<UiTextOrId> shownCaption = caption;
    if (shownCaption && !shownCaption->isId && shownCaption->text.empty())
        shownCaption.reset();
    MessageBoxRequest request = RequestFromStrings(owner, text, shownCaption, style);
    request.foreground = true;
    const int result = m_shared->presenter->Show(request);
    if (owner) {
        // The owner comes to the front again, whoever showed the box. A
        // window is only touched on its own thread: from a worker the call
        // is carried there (and dropped when the window is gone).
        auto raise = [owner] { QMetaObject::invokeMethod(owner, "raise", Qt::DirectConnection); };
        if (QThread::currentThread() == owner->thread())
            raise();
        else
            UiDispatcher::Post(owner, raise);
    }
    return result;
}

void SetupMessages::ReportError(std::string_view text, bool topmost) const {
    // Logged first, when logging is on, so the line is written before a box waits on the user.
    LogLine(text);
    if (UiVisible) {
        MessageBoxForeground(nullptr, UiTextOrId(text), std::nullopt,
                             mb::kIconError | (topmost ? mb::kTopmost : 0u));
    } else {
        OutputDebugText(text);
    }
}

void SetupMessages::ReportMessageId(uint32_t id, bool topmost) const {
    ReportError(LoadUiString(id), topmost);
}

// Maps a result code to the UI string id reported for it; 0 means there is nothing to show, and
// any code not listed gets the general id.
uint32_t ResultCodeMessageId(int code) {
    switch (code) {
    case result_code::kOk:
    case result_code::kNothingToReport:
        return 0;
    case result_code::kReadFailed:
        return 132;
    case result_code::kCorruptArchive:
        return 129;
    case result_code::kWrongArchiveVersion:
        return 130;
    case result_code::kInstallerStartFailed:
        return 131;
    default:
        return 133;
    }
}

void SetupMessages::ReportResultCode(int code) const {
    if (const uint32_t id = ResultCodeMessageId(code))
        ReportMessageId(id, false);
}

bool SetupMessages::AskRetryForDiskSpace(
    std::string_view path, uint64_t needed,
    const std::function<bool(std::string_view, uint64_t)> &hasSpace) const {
    // A hidden UI cannot ask, so the answer is no at once.
    if (!UiVisible)
        return false;
    for (;;) {
        const std::string text = FormatUiString(ui_text::kNoSpaceInFolder, std::string(path));
        const int reply = MessageBoxForeground(nullptr, UiTextOrId(text), std::nullopt,
                                               mb::kRetryCancel | mb::kIconError);
        if (reply != answer::kRetry)
            return false;
        // Each Retry checks the space again, through the test hook when one is given; the box
        // repeats until there is enough space or the user picks anything but Retry.
        const bool enough = hasSpace ? hasSpace(path, needed) : HasEnoughDiskSpace(path, needed);
        if (enough)
            return true;
    }
}

} // namespace krv::setup
