// EUC, as iconv's EUC-JP-MS reads and writes it: JIS X 0208 and NEC row 13
// in two bytes, half-width katakana after 8E, JIS X 0212 and the IBM
// extensions in three bytes after 8F. Reading a unit into Unicode, writing
// a character from it; between EUC and Shift-JIS the arithmetic of
// sjis_euc.h comes first.
#pragma once

#include "convert/code_unit.h"
#include "convert/line_layout.h"
#include "convert/sjis.h"
#include "support/kanji_code.h"
#include "support/kanji_table.h"

#include <cstddef>

namespace convert {

// The most output one input byte can make: a mark of two bytes and the LF
// of a break, or a three-byte character from a three-byte one.
constexpr size_t euc_most_out_per_byte = 3;

inline bool is_euc_byte(unsigned b)
{
    return b >= 0xA1 && b <= 0xFE;
}

// The character of an 8F sequence whose two bytes are A1-FE, 0 where it
// holds none.
inline uint32_t euc3_ucs(unsigned second, unsigned third)
{
    return euc3_to_ucs[(second - 0xA1) * 94 + third - 0xA1];
}

// The unit at p, which lies before end. A well-formed sequence that holds
// no character is one unit; a byte that begins no well-formed sequence is a
// unit alone, and what follows it is read again. Bytes 80-9F but 8E and 8F
// are U+0080-U+009F, A0 and FF no character.
inline unit read_euc(const unsigned char* p, const unsigned char* end)
{
    unsigned b = p[0];
    if (b < 0x80)
        return unit{b, 1, 1};
    if (b == 0x8E) {
        if (p + 1 == end)
            return unit{no_char, 0, 0};
        unsigned k = p[1];
        if (k >= 0xA1 && k <= 0xDF)
            return unit{0xFF61 + k - 0xA1, 2, 1};
        return unit{no_char, 1, 0};
    }
    if (b == 0x8F) {
        if (p + 1 == end)
            return unit{no_char, 0, 0};
        if (!is_euc_byte(p[1]))
            return unit{no_char, 1, 0};
        if (p + 2 == end)
            return unit{no_char, 0, 0};
        if (!is_euc_byte(p[2]))
            return unit{no_char, 1, 0};
        uint32_t u = euc3_ucs(p[1], p[2]);
        return unit{u != 0 ? u : no_char, 3, 0};
    }
    // EUC-JP-MS reads the other bytes below A0 as the C1 controls.
    if (b < 0xA0)
        return unit{b, 1, 0};
    if (b == 0xA0 || b == 0xFF)
        return unit{no_char, 1, 0};
    if (p + 1 == end)
        return unit{no_char, 0, 0};
    unsigned second = p[1];
    if (!is_euc_byte(second))
        return unit{no_char, 1, 0};
    // A pair reads as its Shift-JIS twin.
    uint16_t twin = jis_to_sjis(static_cast<uint16_t>((b << 8 | second) & 0x7F7F));
    uint32_t u = sjis_pair_ucs(twin >> 8, twin & 0xFF);
    return u != 0 ? unit{u, 2, 2} : unit{no_char, 2, 0};
}

// Writes the three bytes of an 8F character from its table form.
inline void put_triple(cursor& c, uint16_t code)
{
    c.o[0] = 0x8F;
    c.o[1] = static_cast<unsigned char>(code >> 8 | 0x80);
    c.o[2] = static_cast<unsigned char>(code);
    c.o += 3;
    counted(c, 3);
}

// Writes u (no ASCII) in its EUC form, or the geta mark where it has none.
inline void write_euc(cursor& c, uint32_t u)
{
    uint16_t code = forms_of(u).euc;
    if (code == 0) {
        ++c.lost;
        code = geta_euc;
    }
    unsigned high = code >> 8;
    if (high == 0)
        put_single(c, static_cast<unsigned char>(code));
    else if (high >= 0x80)
        put_pair(c, code);
    else
        put_triple(c, code);
}

} // namespace convert
