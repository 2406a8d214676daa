// Names inside packages are UTF-8, whatever the locale of the user who packs,
// installs or extracts them.
//
// libarchive turns every name that goes into or comes out of an archive
// through the calling thread's character set (LC_CTYPE). A program starts in
// the "C" locale, whose character set is ASCII, and only the toolkit moves a
// program with a display to a UTF-8 one: without this scope a name outside
// ASCII cannot be written ("Can't translate pathname ... to UTF-8"), is read
// only with a warning ("Pathname can't be converted from UTF-8 to current
// locale"), its _utf8 forms come back empty, and libarchive 3.6 even crashes
// writing a pax header for a name set through its UTF-8 entry points. In a
// single-byte locale the names would come out in that locale's bytes.
//
// While an ArchiveNameScope lives, its thread's character set is UTF-8 (only
// this thread, only LC_CTYPE): libarchive's names are then the UTF-8
// bytes themselves, in and out, and nothing the process's locale says (set by
// the toolkit, the user or nobody) changes them. Open archives and read or
// write their entries inside one scope.
#pragma once

#include <clocale>
#include <locale.h>

namespace krv::extraction {

class ArchiveNameScope {
  public:
    ArchiveNameScope() {
        // The thread's locale as it is, but for the character set.
        const locale_t base = ::duplocale(::uselocale(locale_t{}));
        m_utf8 = base ? ::newlocale(LC_CTYPE_MASK, "C.UTF-8", base) : locale_t{};
        if (!m_utf8 && base)
            ::freelocale(base);
        // Without a C.UTF-8 locale on the system the thread keeps its own,
        // and a name outside ASCII fails with libarchive's message.
        m_previous = m_utf8 ? ::uselocale(m_utf8) : locale_t{};
    }
    ~ArchiveNameScope() {
        if (m_previous)
            ::uselocale(m_previous);
        if (m_utf8)
            ::freelocale(m_utf8);
    }
    ArchiveNameScope(const ArchiveNameScope &) = delete;
    ArchiveNameScope &operator=(const ArchiveNameScope &) = delete;

  private:
    locale_t m_utf8{};
    locale_t m_previous{};
};

} // namespace krv::extraction
