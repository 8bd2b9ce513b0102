// Shift-JIS as the Windows code page holds it: its byte ranges, a unit
// read into Unicode, and a character's form. A reader never marks: it
// hands on what it read, a character or a unit that is none.
#pragma once

#include "support/code_sets.h"
#include "support/kanji_table.h"

#include <cstdint>

// ---- bytes ------------------------------------------------------------------

// Lead bytes are 81-9F and E0-FC; with bit 5 flipped the two ranges are
// one, A1-DC, which the vector paths test.
constexpr unsigned sjis_lead_low_first = 0x81;
constexpr unsigned sjis_lead_low_last = 0x9F;
constexpr unsigned sjis_lead_high_first = 0xE0;
constexpr unsigned sjis_lead_high_last = 0xFC;
constexpr unsigned sjis_lead_flip = 0x20;
constexpr unsigned sjis_flipped_first = sjis_lead_low_first ^ sjis_lead_flip;
constexpr unsigned sjis_flipped_last = sjis_lead_high_last ^ sjis_lead_flip;
static_assert((sjis_lead_low_last ^ sjis_lead_flip) + 1 == (sjis_lead_high_first ^ sjis_lead_flip));

// Trail bytes are 40-7E and 80-FC.
constexpr unsigned sjis_trail_low = 0x40;
constexpr unsigned sjis_trail_high = 0xFC;
constexpr unsigned sjis_trail_hole = 0x7F;

constexpr bool is_sjis_lead(unsigned b)
{
    return (b >= sjis_lead_low_first && b <= sjis_lead_low_last) ||
           (b >= sjis_lead_high_first && b <= sjis_lead_high_last);
}

constexpr bool is_sjis_trail(unsigned b)
{
    return b >= sjis_trail_low && b <= sjis_trail_high && b != sjis_trail_hole;
}

// The lead bytes from here up hold the user-defined area and the IBM
// extensions, which the JIS arithmetic does not place.
constexpr unsigned sjis_beyond_rows = 0xF0;

static_assert(sjis_lead_count ==
              sjis_lead_low_last - sjis_lead_low_first + 1 + sjis_lead_high_last - sjis_lead_high_first + 1);
static_assert(sjis_trail_first == sjis_trail_low);

// ---- reading ----------------------------------------------------------------

// The character of a Shift-JIS pair (lead 81-9F or E0-FC, trail of any
// value), 0 where its cell holds none.
inline uint32_t sjis_pair_ucs(unsigned lead, unsigned trail)
{
    if (trail < sjis_trail_first)
        return 0;
    unsigned row = lead <= sjis_lead_low_last ? lead - sjis_lead_low_first
                                               : lead - sjis_lead_high_first + (sjis_lead_low_last - sjis_lead_low_first + 1);
    return sjis_to_ucs[row * sjis_trail_count + trail - sjis_trail_first];
}

// The unit at p, which lies before end. A lead byte and a trail byte are
// a pair, and a pair whose cell holds no character is one unit; a lead
// byte before a byte that is no trail byte is a unit alone, and that byte
// is read on its own. 80, A0 and FD-FF are no character.
inline unit read_sjis(const unsigned char* p, const unsigned char* end)
{
    unsigned b = p[0];
    if (b < 0x80)
        return unit{b, 1, 1};
    if (is_kana_byte(b))
        return unit{kana_ucs(b), 1, 1};
    if (!is_sjis_lead(b))
        return unit{no_char, 1, 0};
    if (p + 1 == end)
        return unit{no_char, 0, 0};
    unsigned trail = p[1];
    if (!is_sjis_trail(trail))
        return unit{no_char, 1, 0};
    uint32_t u = sjis_pair_ucs(b, trail);
    return u != 0 ? unit{u, 2, 2} : unit{no_char, 2, 0};
}

// ---- writing ----------------------------------------------------------------

// The Shift-JIS form of a character from U+0080 up: a pair (lead byte
// high), a single byte (5C, 7E, katakana), or 0 where it has none.
inline uint16_t sjis_form(uint32_t u)
{
    return forms_of(u).sjis;
}

// Writes a form of one byte, or of two with the lead byte high, at o;
// returns its length. EUC's pairs and its 8E katakana are such forms too.
inline unsigned put_form_bytes(unsigned char* o, uint16_t code)
{
    if (code <= 0xFF) {
        o[0] = static_cast<unsigned char>(code);
        return 1;
    }
    o[0] = static_cast<unsigned char>(code >> 8);
    o[1] = static_cast<unsigned char>(code);
    return 2;
}

// The columns a character from U+0080 up takes, by its Shift-JIS form: 2
// for a pair, 1 for a single byte; without one, 2 when Unicode calls it
// wide, else 1. Lines are laid out by them in every code.
inline int64_t sjis_columns(uint32_t u)
{
    uint16_t code = sjis_form(u);
    if (code != 0)
        return code > 0xFF ? 2 : 1;
    return ucs_is_wide(u) ? 2 : 1;
}
