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

// The height a box's text may take: the screen's, less what the title bar,
// the buttons and the margins take.
int TallestBoxText(const QWidget &box) {
    const QScreen *screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    const int screenHeight = screen ? screen->availableGeometry().height() : 768;
    return std::max(screenHeight - 160, 100);
}

// The part of the text a box on the screen can hold. A word wider than
// `maxWidth` (a name of thousands of letters) is shortened in its middle to
// that width; then, while the text would be taller than `maxHeight`, its
// widest line is shortened in its middle, and at last lines in its middle
// give way to one "…". `cut` tells whether anything was left out.
QString FitBoxText(const QString &text, const QFontMetrics &metrics, int maxWidth, int maxHeight,
                   bool &cut) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        QString fitted;
        qsizetype start = 0;
        while (start < line.size()) {
            qsizetype end = start;
            const bool blank = line[start].isSpace();
            while (end < line.size() && line[end].isSpace() == blank)
                ++end;
            const QString run = line.mid(start, end - start);
            const bool wide = !blank && metrics.horizontalAdvance(run) > maxWidth;
            fitted += wide ? metrics.elidedText(run, Qt::ElideMiddle, maxWidth) : run;
            cut = cut || wide;
            start = end;
        }
        line = fitted;
    }
    const auto height = [&metrics, maxWidth](const QStringList &shown) {
        return metrics
            .boundingRect(QRect(0, 0, maxWidth, 1 << 24), Qt::TextWordWrap,
                          shown.join(QLatin1Char('\n')))
            .height();
    };
    const QString ellipsis(QChar(0x2026));
    qsizetype gap = -1; // the line that stands for the lines left out
    while (height(lines) > maxHeight) {
        cut = true;
        auto widest = lines.begin();
        for (auto line = lines.begin(); line != lines.end(); ++line)
            if (metrics.horizontalAdvance(*line) > metrics.horizontalAdvance(*widest))
                widest = line;
        const int width = metrics.horizontalAdvance(*widest);
        if (width > maxWidth) {
            const QString shorter =
                metrics.elidedText(*widest, Qt::ElideMiddle, std::max(maxWidth, width / 2));
            if (shorter == *widest)
                break;
            *widest = shorter;
            continue;
        }
        // Lines no wider than the box, too many of them: the first and the
        // last stay.
        if (gap < 0 && lines.size() >= 3) {
            gap = lines.size() / 2;
            lines[gap] = ellipsis;
        } else if (gap >= 0 && gap + 2 < lines.size()) {
            lines.removeAt(gap + 1);
        } else if (gap > 1) {
            lines.removeAt(--gap);
        } else {
            break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

int ShowQtBox(const MessageBoxRequest &request) {
    QMessageBox box(IconOf(request.style), QString(), QString(), ButtonsOf(request.style),
                    qobject_cast<QWidget *>(request.owner));
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    const QFontMetrics metrics = label ? label->fontMetrics() : box.fontMetrics();
    const int maxWidth = WidestBoxLine(box);
    // A name too long for any box is shortened in it, so that the box stays
    // on the screen; the box's details hold the whole text.
    bool cut = false;
    const QString caption = QString::fromStdString(
        request.defaultCaption ? DefaultMessageBoxCaption() : request.caption);
    const QString whole = QString::fromStdString(WithoutCarriageReturns(request.text));
    // The toolkit widens a box to its title (measured in this font).
    const QFontMetrics titleMetrics(QApplication::font("QMdiSubWindowTitleBar"));
    const QString title = titleMetrics.elidedText(caption, Qt::ElideMiddle, maxWidth);
    cut = title != caption;
    box.setWindowTitle(title);
    const QString shown = FitBoxText(whole, metrics, maxWidth, TallestBoxText(box), cut);
    if (cut)
        box.setDetailedText(caption.isEmpty() ? whole : caption + "\n\n" + whole);
    const BoxText text = MessageBoxText(
        shown.toStdString(),
        [&metrics](const QString &line) { return metrics.horizontalAdvance(line); }, maxWidth);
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
