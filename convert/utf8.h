// UTF-8: reading a unit into Unicode by the well-formed sequences Unicode
// defines, writing a character. Lines are laid out by the columns of each
// character's Shift-JIS form, so that -w breaks a text the same in every
// code.
#pragma once

#include "convert/code_unit.h"
#include "convert/line_layout.h"
#include "support/kanji_code.h"
#include "support/kanji_table.h"

#include <cstddef>

namespace convert {

// The most output one input byte can make: U+FFFD, or a katakana byte's
// three bytes, and the LF of a break.
constexpr size_t utf8_most_out_per_byte = 4;

// The unit at p, which lies before end: a character, or one maximal
// subpart of a malformed sequence (the longest start of a well-formed one,
// at least one byte), as Unicode recommends.
inline unit read_utf8(const unsigned char* p, const unsigned char* end)
{
    unsigned b = p[0];
    unsigned n = utf8_length(b);
    if (n == 1)
        return unit{b, 1, 1};
    if (n == 0)
        return unit{no_char, 1, 0};
    uint32_t u = b & (0x7F >> n);
    for (unsigned i = 1; i < n; ++i) {
        if (p + i == end)
            return unit{no_char, 0, 0};
        unsigned next = p[i];
        if (i == 1 ? !utf8_second_fits(b, next) : (next & 0xC0) != 0x80)
            return unit{no_char, static_cast<uint8_t>(i), 0};
        u = u << 6 | (next & 0x3F);
    }
    return unit{u, static_cast<uint8_t>(n), 0};
}

// Columns of a character (no ASCII) by its Shift-JIS form: 2 for a pair,
// 1 for a single byte; without one, 2 when it is wide, else 1.
inline int64_t sjis_columns(uint32_t u)
{
    uint16_t code = forms_of(u).sjis;
    if (code != 0)
        return code > 0xFF ? 2 : 1;
    return ucs_is_wide(u) ? 2 : 1;
}

// Writes the unit's character (no ASCII), or U+FFFD for no character.
inline void write_utf8(cursor& c, unit u)
{
    uint32_t v = u.ucs;
    if (v == no_char) {
        ++c.lost;
        v = replacement;
    }
    int64_t columns = u.columns != 0 ? u.columns : sjis_columns(v);
    unsigned char* o = c.o;
    if (v < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | v >> 6);
        o[1] = static_cast<unsigned char>(0x80 | (v & 0x3F));
        c.o = o + 2;
    } else if (v < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | v >> 12);
        o[1] = static_cast<unsigned char>(0x80 | (v >> 6 & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (v & 0x3F));
        c.o = o + 3;
    } else {
        o[0] = static_cast<unsigned char>(0xF0 | v >> 18);
        o[1] = static_cast<unsigned char>(0x80 | (v >> 12 & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (v >> 6 & 0x3F));
        o[3] = static_cast<unsigned char>(0x80 | (v & 0x3F));
        c.o = o + 4;
    }
    counted(c, columns);
}

} // namespace convert
