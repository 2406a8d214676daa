// Names and texts that come from a package or a server, as a terminal, a log
// or a window shows them, and the rule a name inside a package keeps. Such a
// text is data: its control characters must not drive a terminal (colour it,
// move its cursor) nor forge a line of a log, and its direction marks must
// not turn the sentence it stands in around.
#pragma once

#include <string>
#include <string_view>

namespace krv::setup {

// A byte below 0x20, or 0x7F: never part of a name on one of the
// installer's lines.
inline bool IsControlCharacter(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

bool IsUtf8(std::string_view text);

// Why a name cannot go into a package of ours, or "" when it can: names are
// UTF-8 and hold no control character (the installer writes them on lines).
// The package builder asks it of every name it packs, the installer of
// every name it reads, so that a package the builder wrote installs.
std::string PackageNameFault(std::string_view name);

// The text with its control characters (C0, DEL and C1) and the bytes that
// are not UTF-8 written out: \n, \r, \t, \xNN, \u0080 ... Line breaks and
// tabs stay when `keepLineBreaks` (a box's text on a console). Backslashes stay as
// they are, so a text escaped once is left alone by a second pass.
std::string EscapedText(std::string_view text, bool keepLineBreaks = false);

// A name for a message: in double quotes, written out as EscapedText does,
// and its quotes and backslashes escaped too.
std::string QuotedName(std::string_view name);

// A text to be placed into a sentence of a window: isolated (U+2068 ... U+2069)
// when it holds a right-to-left letter or a direction mark, so that it
// reads in its own order and leaves the order of the sentence around it as
// it was. A closing isolate of its own that closes nothing is dropped: it
// would end the isolation early. Any other text is returned as it is.
std::string IsolatedText(std::string_view text);

} // namespace krv::setup
