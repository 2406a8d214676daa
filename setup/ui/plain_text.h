// Names, paths, addresses and a server's words are data, never markup: a
// window draws them as written. The toolkit guesses: a label or tooltip text
// that looks like markup ("Telmar <u>2.3</u>") is drawn as rich text unless
// told otherwise. Every label that may show such a text is made plain here,
// and every tooltip goes through PlainToolTip (a tooltip is always guessed).
#pragma once

#include <QString>

class QLabel;

namespace krv::setup {

// The label draws its text as written; returns it.
QLabel *AsPlainText(QLabel *label);

// A tooltip that shows `text` as written, its blanks and line ends kept
// (escaped in a block of its own); empty for an empty text (no tooltip).
QString PlainToolTip(const QString &text);

} // namespace krv::setup
