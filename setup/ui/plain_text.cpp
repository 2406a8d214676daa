/*
 * Makes labels and tooltips show their text literally: a plain-format label, and a tooltip escaped
 * inside a preformatted paragraph.
 */
#include "plain_text.h"

#include <QLabel>

namespace krv::setup {

QLabel *AsPlainText(QLabel *label) {
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString PlainToolTip(const QString &text) {
    if (text.isEmpty())
        return {};
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

} // namespace krv::setup
