// ISO-2022-JP (7-bit JIS), EUC's 7-bit form: every character is its EUC
// form with the high bits cleared, in the set that an escape sequence
// switches to. Its escape sequences, and a unit read as its EUC form; a
// reader never marks.
//
// Rules a reader could get wrong:
// - A line end returns the input to ASCII.
// - In a two-byte set, bytes 21-7E pair up; one that the next byte does not
//   complete is half a pair, no character. Bytes 00-20 and 7F keep their
//   ASCII meaning in every set.
// - An unknown escape sequence (ESC, up to three bytes 20-2F, a byte 30-7E)
//   and a byte from 0x80 up are no character.
#pragma once

#include "support/euc.h"

#include <cstddef>
#include <cstdint>

constexpr unsigned char esc = 0x1B;
constexpr unsigned char shift_out = 0x0E;  // to half-width katakana
constexpr unsigned char shift_in = 0x0F;   // and back

enum : uint8_t {
    js_ascii,
    js_x0208,
    js_kana,
    js_x0212,
    js_unknown = 0xFF,
};

// The escape sequences: the first of each set is the one written.
struct jis_sequence {
    unsigned char bytes[4];
    uint8_t length;
    uint8_t set;
};

inline constexpr jis_sequence jis_sequences[] = {
    {{esc, '(', 'B', 0}, 3, js_ascii},   // ASCII
    {{esc, '$', 'B', 0}, 3, js_x0208},   // JIS X 0208: EUC pairs, NEC row 13, rows 89-92
    {{esc, '(', 'I', 0}, 3, js_kana},    // half-width katakana: EUC 8E xx
    {{esc, '$', '(', 'D'}, 4, js_x0212}, // JIS X 0212: EUC 8F xx yy
    {{esc, '(', 'J', 0}, 3, js_ascii},   // JIS Roman, read as ASCII
    {{esc, '$', '@', 0}, 3, js_x0208},   // the old JIS X 0208
};

// The sequence that switches output to a set.
constexpr const jis_sequence& jis_sequence_to(uint8_t set)
{
    return jis_sequences[set];
}

// The set a whole sequence of length n at p switches to, or js_unknown.
constexpr uint8_t jis_sequence_set(const unsigned char* p, size_t n)
{
    for (const jis_sequence& s : jis_sequences) {
        bool same = s.length == n;
        for (size_t i = 0; same && i < n; ++i)
            same = s.bytes[i] == p[i];
        if (same)
            return s.set;
    }
    return js_unknown;
}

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
// or js_unknown; length 0 when end cuts it, 1 for an ESC that begins no
// sequence.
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
        *length = 1;
        return js_unknown;
    }
    *length = static_cast<uint8_t>(i + 1);
    return jis_sequence_set(p, i + 1);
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
        if (set == js_unknown)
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

// Whether JIS has a place for an EUC form: ASCII, katakana, and the rows
// of two and three bytes.
inline bool jis_holds(uint16_t code)
{
    unsigned high = code >> 8;
    unsigned low = code & 0xFF;
    if (high == 0)
        return low < 0x80;
    if (high == euc_single_shift)
        return is_kana_byte(low);
    return (high & 0x7F) >= 0x21 && (high & 0x7F) <= 0x7E && is_euc_byte(low);
}

// The character of an EUC form (as jis_unit::code holds it), no_char for
// no_form and for a cell that holds none.
inline uint32_t euc_form_ucs(uint16_t code)
{
    unsigned high = code >> 8;
    if (code == no_form)
        return no_char;
    if (high == 0)
        return code;
    if (high == 0x8E)
        return kana_ucs(code & 0xFF);
    uint32_t u = high >= 0x80 ? euc_pair_ucs(high, code & 0xFF) : euc3_ucs(high | 0x80, code & 0xFF);
    return u != 0 ? u : no_char;
}
