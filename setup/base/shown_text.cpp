/*
 * Shows text from a package or a server as data. Utf8At, a strict UTF-8 decoder, is the one step
 * that IsUtf8, Escape and IsolatedText all walk with, so they agree on which bytes are malformed.
 * Escape backs both EscapedText and QuotedName. IsolatedText scans first and rebuilds the text
 * inside an isolate only when it needs one.
 */
#include "shown_text.h"

#include <cstdint>

namespace krv::setup {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The length of the UTF-8 character at `pos` and its code point; 0 for a
// byte that starts none (a stray, overlong or cut sequence, a surrogate).
std::size_t Utf8At(std::string_view text, std::size_t pos, uint32_t &cp) {
    const auto b = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    uint32_t min = 0;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        // For "é" (C3 A9) the length is 2 and cp starts at 0x03; the loop makes (0x03 << 6) | 0x29
        // = 0xE9, which is at least min 0x80, so 2 is returned. C0 80 decodes to 0, below min, so
        // it gives 0 as overlong.
        length = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - pos < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

void AppendByte(std::string &out, unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
}

// The escaping of EscapedText and QuotedName.
std::string Escape(std::string_view text, bool keepLineBreaks, bool quoted) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const std::size_t length = Utf8At(text, i, cp);
        // A malformed byte is written as \xNN on its own and the scan goes on at the next byte, so
        // one bad byte never swallows the valid ones after it.
        if (length == 0) {
            AppendByte(out, static_cast<unsigned char>(text[i++]));
            continue;
        }
        const char c = text[i];
        if ((c == '\n' || c == '\t') && keepLineBreaks)
            out += c;
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (quoted && (c == '"' || c == '\\'))
            out += std::string("\\") + c;
        else if (length == 1 && IsControlCharacter(c))
            AppendByte(out, static_cast<unsigned char>(c));
        else if (cp >= 0x80 && cp <= 0x9F)
            out += std::string("\\u00") + kHex[cp >> 4] + kHex[cp & 0x0F];
        else
            out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

bool IsRightToLeftOrMark(uint32_t cp) {
    return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
           (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10800 && cp <= 0x10FFF) ||
           (cp >= 0x1E800 && cp <= 0x1EFFF) || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

} // namespace

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const std::size_t length = Utf8At(text, i, cp);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string PackageNameFault(std::string_view name) {
    if (!IsUtf8(name))
        return "a name that is not UTF-8";
    for (const char c : name)
        if (IsControlCharacter(c))
            return "a name with a control character";
    return {};
}

std::string EscapedText(std::string_view text, bool keepLineBreaks) {
    return Escape(text, keepLineBreaks, false);
}

std::string QuotedName(std::string_view name) {
    return "\"" + Escape(name, false, true) + "\"";
}

std::string IsolatedText(std::string_view text) {
    bool needed = false;
    // Bytes that are not UTF-8 are stepped over one at a time; the scan stops at the first
    // right-to-left letter or direction mark.
    for (std::size_t i = 0; i < text.size() && !needed;) {
        uint32_t cp = 0;
        const std::size_t length = Utf8At(text, i, cp);
        needed = length != 0 && IsRightToLeftOrMark(cp);
        i += length == 0 ? 1 : length;
    }
    if (!needed)
        return std::string(text);
    std::string out = "\u2068";
    int open = 0; // isolates the text opens itself
    for (std::size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const std::size_t length = Utf8At(text, i, cp);
        if (length == 0) {
            out += text[i++];
            continue;
        }
        // LRI, RLI and FSI open an isolate of the text's own, and a PDI is kept only while one is
        // open. For U+2067 followed by a Hebrew letter, the loop after this appends one PDI to
        // close it, then the outer one.
        if (cp >= 0x2066 && cp <= 0x2068)
            ++open;
        if (cp != 0x2069 || open > 0)
            out.append(text.substr(i, length));
        if (cp == 0x2069 && open > 0)
            --open;
        i += length;
    }
    for (; open > 0; --open)
        out += "\u2069";
    return out + "\u2069";
}

} // namespace krv::setup
