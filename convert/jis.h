// ISO-2022-JP (7-bit JIS), EUC's 7-bit form: every character is written as
// its EUC form with the high bits cleared, in the set that an escape
// sequence switches to. Reading gives a unit's EUC form; writing takes one.
//
// The sets and their escape sequences:
//   ASCII             ESC ( B  (read also: ESC ( J, JIS Roman read as ASCII)
//   JIS X 0208        ESC $ B  (read also: ESC $ @)   EUC pairs, NEC row 13, rows 89-92
//   half-width kana   ESC ( I  (read also: SO, back with SI)   EUC 8E xx
//   JIS X 0212        ESC $ ( D                        EUC 8F xx yy
//
// Rules a reader could get wrong:
// - A line end returns the input to ASCII; the output returns to ASCII with
//   ESC ( B before every line end, a break's too, and at the end, so that
//   each line stands alone, as mail requires. An escape sequence is written
//   only when the set changes, and takes no column.
// - In a two-byte set, bytes 21-7E pair up; one that the next byte does not
//   complete is half a pair, no character. Bytes 00-20 and 7F keep their
//   ASCII meaning in every set.
// - An unknown escape sequence (ESC, up to three bytes 20-2F, a byte 30-7E)
//   and a byte from 0x80 up are no character.
#pragma once

#include "convert/code_unit.h"
#include "convert/line_layout.h"
#include "convert/utf8.h"
#include "support/kanji_table.h"

#include <cstddef>
#include <cstdint>

namespace convert {

// The most output one input byte can make: the geta mark for a byte that
// is no character, after ESC $ B, and the ESC ( B and LF of a break.
constexpr size_t jis_most_out_per_byte = 9;

constexpr unsigned char esc = 0x1B;
constexpr unsigned char shift_out = 0x0E;
constexpr unsigned char shift_in = 0x0F;

enum : uint8_t {
    js_ascii,
    js_x0208,
    js_kana,
    js_x0212,
};

// What a reader keeps between units: the set escape sequences chose, and
// whether SO shifted to katakana over it.
struct jis_reading {
    uint8_t designated;
    bool shifted;
};

inline uint8_t jis_set(const jis_reading& r)
{
    return r.shifted ? static_cast<uint8_t>(js_kana) : r.designated;
}

// An EUC form as the table writes forms: up to 0xFF one byte, 0x8Exx
// katakana, A1A1-FEFE a pair, 2121-7EFE with the low byte A1-FE three
// bytes; no_form for no character (FF is no byte of EUC).
constexpr uint16_t no_form = 0xFFFF;

// A unit of JIS: length 0 when it needs bytes past end; escape when it
// switched sets (nothing to write); else code is its EUC form.
struct jis_unit {
    uint8_t length;
    bool escape;
    uint16_t code;
};

// The escape sequence at p (an ESC), before end: the set it switches to,
// or 0xFF for one this reader does not know; length 0 when it is cut.
inline uint8_t jis_escape(const unsigned char* p, const unsigned char* end, uint8_t* length)
{
    size_t i = 1;
    while (i < 4 && p + i < end && p[i] >= 0x20 && p[i] <= 0x2F)
        ++i;
    if (p + i == end) {
        *length = 0;
        return 0;
    }
    if (p[i] < 0x30 || p[i] > 0x7E) {
        *length = 1;  // no sequence: ESC alone
        return 0xFF;
    }
    *length = static_cast<uint8_t>(i + 1);
    unsigned final = p[i];
    if (i == 2 && p[1] == '(')
        return final == 'B' || final == 'J' ? js_ascii : final == 'I' ? js_kana : 0xFF;
    if (i == 2 && p[1] == '$')
        return final == 'B' || final == '@' ? js_x0208 : 0xFF;
    if (i == 3 && p[1] == '$' && p[2] == '(' && final == 'D')
        return js_x0212;
    return 0xFF;
}

// The unit at p, which lies before end and is no line end, in the set of
// r, which escape sequences and SO and SI change.
inline jis_unit read_jis(jis_reading& r, const unsigned char* p, const unsigned char* end)
{
    unsigned b = p[0];
    if (b == esc) {
        uint8_t length = 0;
        uint8_t set = jis_escape(p, end, &length);
        if (length == 0)
            return jis_unit{0, false, 0};
        if (set == 0xFF)
            return jis_unit{length, false, no_form};
        r.designated = set;
        r.shifted = false;
        return jis_unit{length, true, 0};
    }
    if (b == shift_out || b == shift_in) {
        r.shifted = b == shift_out;
        return jis_unit{1, true, 0};
    }
    if (b >= 0x80)
        return jis_unit{1, false, no_form};
    uint8_t set = jis_set(r);
    if (b <= 0x20 || b == 0x7F || set == js_ascii)
        return jis_unit{1, false, static_cast<uint16_t>(b)};
    if (set == js_kana)
        return jis_unit{1, false, static_cast<uint16_t>(b <= 0x5F ? 0x8E80 | b : no_form)};
    if (p + 1 == end)
        return jis_unit{0, false, 0};
    unsigned second = p[1];
    if (second <= 0x20 || second >= 0x7F)
        return jis_unit{1, false, no_form};  // half a pair
    if (set == js_x0208)
        return jis_unit{2, false, static_cast<uint16_t>((b << 8 | second) | 0x8080)};
    return jis_unit{2, false, static_cast<uint16_t>(b << 8 | second | 0x80)};
}

// The set of an EUC form, as jis_unit::code holds it.
inline uint8_t set_of(uint16_t code)
{
    unsigned high = code >> 8;
    if (high == 0)
        return js_ascii;
    if (high == 0x8E)
        return js_kana;
    return high >= 0x80 ? js_x0208 : js_x0212;
}

inline void put_escape(cursor& c, uint8_t set)
{
    static constexpr unsigned char sequences[4][4] = {
        {esc, '(', 'B', 0}, {esc, '$', 'B', 0}, {esc, '(', 'I', 0}, {esc, '$', '(', 'D'}};
    const unsigned char* s = sequences[set];
    c.o[0] = s[0];
    c.o[1] = s[1];
    c.o[2] = s[2];
    c.o[3] = s[3];
    c.o += set == js_x0212 ? 4 : 3;
    c.jis_set = set;
}

// Writes an EUC form in JIS, or the geta mark for no_form and for what JIS
// has no place for; columns as its Shift-JIS form takes.
inline void write_jis(cursor& c, uint16_t code)
{
    unsigned high = code >> 8;
    unsigned low = code & 0xFF;
    bool fits = high == 0      ? low < 0x80
                : high == 0x8E ? low >= 0xA1 && low <= 0xDF
                               : (high & 0x7F) >= 0x21 && (high & 0x7F) <= 0x7E && low >= 0xA1 &&
                                     low <= 0xFE;
    if (!fits) {
        ++c.lost;
        code = 0xA2AE;  // the geta mark
    }
    uint8_t set = set_of(code);
    if (set != c.jis_set)
        put_escape(c, set);
    int64_t columns = 2;
    if (set == js_ascii || set == js_kana) {
        *c.o++ = static_cast<unsigned char>(code & 0x7F);
        columns = 1;
    } else {
        c.o[0] = static_cast<unsigned char>(code >> 8 & 0x7F);
        c.o[1] = static_cast<unsigned char>(code & 0x7F);
        c.o += 2;
        if (set == js_x0212) {
            uint32_t u = euc3_to_ucs[((code >> 8) - 0x21) * 94 + (code & 0xFF) - 0xA1];
            if (u != 0)
                columns = sjis_columns(u);
        }
    }
    counted(c, columns);
}

// Back to ASCII, where a line or the text ends.
inline void jis_to_ascii(cursor& c)
{
    if (c.jis_set != js_ascii)
        put_escape(c, js_ascii);
}

} // namespace convert
