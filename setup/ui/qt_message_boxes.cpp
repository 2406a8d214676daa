#include "qt_message_boxes.h"

#include "program_icon.h"
#include "ui_dispatcher.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <QString>
#include <QThread>

#include <algorithm>
#include <vector>

namespace krv::setup {

namespace {

QMessageBox::StandardButtons ButtonsOf(unsigned style) {
    switch (style & mb::kButtonsMask) {
    case mb::kOkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case mb::kAbortRetryIgnore:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case mb::kYesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case mb::kYesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case mb::kRetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    default:
        return QMessageBox::Ok;
    }
}

QMessageBox::Icon IconOf(unsigned style) {
    switch (style & mb::kIconMask) {
    case mb::kIconError:
        return QMessageBox::Critical;
    case mb::kIconQuestion:
        return QMessageBox::Question;
    case mb::kIconWarning:
        return QMessageBox::Warning;
    case mb::kIconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int AnswerOf(int button, unsigned style) {
    switch (button) {
    case QMessageBox::Ok:
        return answer::kOk;
    case QMessageBox::Cancel:
        return answer::kCancel;
    case QMessageBox::Abort:
        return answer::kAbort;
    case QMessageBox::Retry:
        return answer::kRetry;
    case QMessageBox::Ignore:
        return answer::kIgnore;
    case QMessageBox::Yes:
        return answer::kYes;
    case QMessageBox::No:
        return answer::kNo;
    default:
        return DefaultMessageBoxAnswer(style);
    }
}

bool HasNoBlank(const QString &line) {
    return !line.isEmpty() && !line.contains(QLatin1Char(' ')) && !line.contains(QLatin1Char('\t'));
}

// The widest line a box can show: the toolkit bounds a box's width by the
// screen's (all of a small screen, else 480 pixels less, at most 1000),
// and its icon and margins take their part.
int WidestBoxLine(const QWidget &box) {
    const QScreen *screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
    const int boxWidth = screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
    return boxWidth - 120;
}

int ShowQtBox(const MessageBoxRequest &request) {
    QMessageBox box(IconOf(request.style),
                    QString::fromStdString(request.defaultCaption ? DefaultMessageBoxCaption()
                                                                  : request.caption),
                    QString(), ButtonsOf(request.style), qobject_cast<QWidget *>(request.owner));
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    const QFontMetrics metrics = label ? label->fontMetrics() : box.fontMetrics();
    const BoxText text = MessageBoxText(
        WithoutCarriageReturns(request.text),
        [&metrics](const QString &line) { return metrics.horizontalAdvance(line); },
        WidestBoxLine(box));
    box.setTextFormat(text.richText ? Qt::RichText : Qt::PlainText);
    box.setText(text.text);
    if (label && text.minWidth > 0)
        label->setMinimumWidth(text.minWidth);
    box.setWindowIcon(ProgramIcon());
    if (request.style & mb::kTopmost)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return AnswerOf(box.exec(), request.style);
}

constexpr QChar kWordJoiner(0x2060);
// Between the switches and their descriptions in a table of a box.
constexpr int kColumnGap = 12;

// A name ("krv-package-builder", "./scripts/package.sh") is broken nowhere:
// a word joiner follows each "-" and "/" inside a word that fits the box,
// so that a line wraps only at its blanks. A wider word keeps its breaks.
QString KeepNamesWhole(const QString &line, const std::function<int(const QString &)> &lineWidth,
                       int maxWidth) {
    QString out;
    qsizetype start = 0;
    while (start <= line.size()) {
        qsizetype end = start;
        while (end < line.size() && !line[end].isSpace())
            ++end;
        const QString word = line.mid(start, end - start);
        const bool fits = word.size() > 1 && lineWidth(word) <= maxWidth;
        for (qsizetype k = 0; k < word.size(); ++k) {
            out += word[k];
            if (fits && k + 1 < word.size() &&
                (word[k] == QLatin1Char('-') || word[k] == QLatin1Char('/')))
                out += kWordJoiner;
        }
        if (end < line.size())
            out += line[end];
        start = end + 1;
    }
    return out;
}

// Two or more lines in a row holding a tab: "switch\tdescription".
bool InTabbedRun(const QStringList &lines, qsizetype i) {
    const auto tabbed = [&lines](qsizetype k) {
        return k >= 0 && k < lines.size() && lines[k].contains(QLatin1Char('\t'));
    };
    return tabbed(i) && (tabbed(i - 1) || tabbed(i + 1));
}

} // namespace

BoxText MessageBoxText(const std::string &text,
                       const std::function<int(const QString &)> &lineWidth, int maxWidth) {
    BoxText out;
    out.text = QString::fromStdString(text);
    const QStringList lines = out.text.split(QLatin1Char('\n'));
    std::vector<bool> whole;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const int width = HasNoBlank(line) ? lineWidth(line) : 0;
        whole.push_back(HasNoBlank(line) && width <= maxWidth);
        if ((whole.back() && line.contains(QLatin1Char('/'))) || InTabbedRun(lines, i))
            out.richText = true;
    }
    const auto wrapping = [&](const QString &line) {
        return KeepNamesWhole(line, lineWidth, maxWidth);
    };
    if (!out.richText) {
        QStringList wrapped;
        for (qsizetype i = 0; i < lines.size(); ++i)
            wrapped << (whole[std::size_t(i)] ? lines[i] : wrapping(lines[i]));
        out.text = wrapped.join(QLatin1Char('\n'));
        return out;
    }
    // One block per line: the toolkit keeps a line whole only as a block of
    // its own ("pre"); the others keep their tabs and wrap ("pre-wrap"). A
    // run of tabbed lines is a table: the part before the tabs kept whole in
    // the first column, the rest wrapping in the second, so that every
    // description starts at one place.
    QString html;
    int switchWidth = 0, descriptionWidth = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (InTabbedRun(lines, i)) {
            const qsizetype tab = line.indexOf(QLatin1Char('\t'));
            qsizetype rest = tab;
            while (rest < line.size() && line[rest] == QLatin1Char('\t'))
                ++rest;
            switchWidth = std::max(switchWidth, lineWidth(line.left(tab)));
            descriptionWidth = std::max(descriptionWidth, lineWidth(line.mid(rest)));
            if (!InTabbedRun(lines, i - 1))
                html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\">");
            html += QStringLiteral("<tr><td style=\"white-space:pre; padding-right:%3px\">%1</td>"
                                   "<td style=\"white-space:pre-wrap\">%2</td></tr>")
                        .arg(line.left(tab).toHtmlEscaped(),
                             wrapping(line.mid(rest)).toHtmlEscaped(), QString::number(kColumnGap));
            if (!InTabbedRun(lines, i + 1))
                html += QStringLiteral("</table>");
            continue;
        }
        const bool keep = whole[std::size_t(i)];
        html += QStringLiteral("<div style=\"white-space:%1\">%2</div>")
                    .arg(keep ? QStringLiteral("pre") : QStringLiteral("pre-wrap"),
                         line.isEmpty() ? QStringLiteral("&nbsp;")
                                        : (keep ? line : wrapping(line)).toHtmlEscaped());
    }
    out.text = html;
    // The table's own frame takes a few pixels more: a gap's worth is left.
    if (switchWidth > 0)
        out.minWidth = std::min(switchWidth + descriptionWidth + 2 * kColumnGap, maxWidth);
    return out;
}

int QtMessageBoxPresenter::Show(const MessageBoxRequest &shown) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return ConsoleMessageBoxPresenter().Show(shown);
    MessageBoxRequest request = shown;
    const bool onInterfaceThread = QThread::currentThread() == app->thread();
    // A foreground box without an owner belongs to the active window, which
    // comes forward with it.
    if (request.foreground && !request.owner && onInterfaceThread &&
        qobject_cast<QApplication *>(app))
        request.owner = QApplication::activeWindow();
    int result = answer::kNone;
    if (onInterfaceThread)
        result = ShowQtBox(request);
    else
        QMetaObject::invokeMethod(
            app, [&result, &request] { result = ShowQtBox(request); },
            Qt::BlockingQueuedConnection);
    if (request.foreground && qobject_cast<QWidget *>(request.owner)) {
        // The owner is activated (MessageBoxForeground raises it). A window
        // is only touched on its own thread: from a worker the call is
        // carried there (and dropped when the window is gone).
        QWidget *owner = qobject_cast<QWidget *>(request.owner);
        auto bringToFront = [owner] { owner->activateWindow(); };
        if (onInterfaceThread)
            bringToFront();
        else
            UiDispatcher::Post(owner, bringToFront);
    }
    return result;
}

bool QtDisplayAvailable() {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace krv::setup
