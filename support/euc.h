// EUC as iconv's EUC-JP-MS holds it: JIS X 0208 and NEC row 13 in two
// bytes, half-width katakana after 8E, JIS X 0212 and the IBM extensions in
// three bytes after 8F. Its byte ranges, a unit read into Unicode, and a
// character's form; a reader never marks.
#pragma once

#include "support/code_sets.h"
#include "support/kanji_code.h"
#include "support/kanji_table.h"
#include "support/sjis.h"

#include <cstdint>

// ---- bytes ------------------------------------------------------------------

// The bytes of a pair, and the two after 8F, are A1-FE.
constexpr unsigned euc_byte_first = 0xA1;
constexpr unsigned euc_byte_last = 0xFE;
// The judgement, and the arithmetic between Shift-JIS and EUC, take A0 as
// an EUC byte too, as they always have.
constexpr unsigned euc_class_first = 0xA0;
constexpr unsigned euc_single_shift = 0x8E;  // half-width katakana follow
constexpr unsigned euc_triple_shift = 0x8F;  // two bytes of JIS X 0212 follow

constexpr bool is_euc_byte(unsigned b)
{
    return b >= euc_byte_first && b <= euc_byte_last;
}

// ---- reading ----------------------------------------------------------------

// The character of an 8F sequence whose two bytes are A1-FE, 0 where it
// holds none.
inline uint32_t euc3_ucs(unsigned second, unsigned third)
{
    return euc3_to_ucs[(second - euc_byte_first) * 94 + third - euc_byte_first];
}

// The character of a pair of rows 1-94, 0 where it holds none: a pair
// reads as its Shift-JIS twin.
inline uint32_t euc_pair_ucs(unsigned first, unsigned second)
{
    uint16_t twin = jis_to_sjis(static_cast<uint16_t>((first << 8 | second) & 0x7F7F));
    return sjis_pair_ucs(twin >> 8, twin & 0xFF);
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
    if (b == euc_single_shift) {
        if (p + 1 == end)
            return unit{no_char, 0, 0};
        return is_kana_byte(p[1]) ? unit{kana_ucs(p[1]), 2, 1} : unit{no_char, 1, 0};
    }
    if (b == euc_triple_shift) {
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
    if (!is_euc_byte(b))
        return unit{no_char, 1, 0};
    if (p + 1 == end)
        return unit{no_char, 0, 0};
    if (!is_euc_byte(p[1]))
        return unit{no_char, 1, 0};
    uint32_t u = euc_pair_ucs(b, p[1]);
    return u != 0 ? unit{u, 2, 2} : unit{no_char, 2, 0};
}

// ---- writing ----------------------------------------------------------------

// The EUC form of a character from U+0080 up, as the table gives it (see
// ucs_forms): 0 where it has none.
inline uint16_t euc_form(uint32_t u)
{
    return forms_of(u).euc;
}

// Writes an EUC form as the table gives it at o; returns its length.
inline unsigned put_euc_bytes(unsigned char* o, uint16_t code)
{
    unsigned high = code >> 8;
    if (high == 0 || high >= 0x80)
        return put_form_bytes(o, code);
    o[0] = euc_triple_shift;
    o[1] = static_cast<unsigned char>(high | 0x80);
    o[2] = static_cast<unsigned char>(code);
    return 3;
}
