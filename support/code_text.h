// Text of any code read unit by unit with that code's reader, and a line
// written again in another code: what the search shares with the
// conversion beyond the single code sets.
#pragma once

#include "support/code_sets.h"
#include "support/euc.h"
#include "support/jis.h"
#include "support/sjis.h"
#include "support/utf8.h"

#include <cstddef>
#include <cstdint>

// Where a reader of a text stands: its code (Shift-JIS, EUC, UTF-8 or
// JIS, or kc_none for bytes, each a unit of its own value), and in JIS the
// set that escape sequences chose. A text handed to it starts a line, and
// so in JIS in ASCII.
struct text_reader {
    kanji_code code;
    jis_reading jis;
};

inline text_reader reader_of(kanji_code code)
{
    return text_reader{code, jis_reading{js_ascii, false}};
}

// A unit of a text in any code: its character or no_char, and its bytes.
struct text_unit {
    uint32_t ucs;
    size_t length;  // 0 only at the end of the text
};

// The unit at *p, before end. JIS's switching sequences (and SO and SI)
// are no text: *p moves past those before the unit, which is not taken.
// A character cut by end is one unit that is none.
inline text_unit next_unit(text_reader& r, const unsigned char** p, const unsigned char* end)
{
    const unsigned char* at = *p;
    if (at == end)
        return text_unit{no_char, 0};
    if ((*at < 0x80 && r.code != kc_jis) || r.code == kc_none)
        return text_unit{*at, 1};
    unit u{};
    switch (r.code) {
    case kc_sjis:
        u = read_sjis(at, end);
        break;
    case kc_euc:
        u = read_euc(at, end);
        break;
    case kc_utf8:
        u = read_utf8(at, end);
        break;
    default:
        for (;;) {
            jis_unit j = read_jis(r.jis, at, end);
            if (j.length == 0)
                return text_unit{no_char, static_cast<size_t>(end - at)};
            if (!j.escape) {
                *p = at;
                return text_unit{euc_form_ucs(j.code), j.length};
            }
            at += j.length;
            if (at == end) {
                *p = at;
                return text_unit{no_char, 0};
            }
        }
    }
    if (u.length == 0)
        return text_unit{no_char, static_cast<size_t>(end - at)};
    return text_unit{u.ucs, u.length};
}

// Pairs of Shift-JIS and EUC (and EUC's katakana after 8E) as UTF-8, for
// the fast runs of both programs. row[b] is where lead byte b's row of 256
// cells begins, -1 for a byte that leads no pair of the code; a cell holds
// the character's UTF-8 bytes from the lowest, its length in the top byte,
// and 0 where it holds no character (a second byte of the wrong range too).
struct pair_table {
    int32_t row[256];
    uint32_t cell[95 * 256];
};

// Built at their first use, by any thread.
const pair_table& sjis_pairs();
const pair_table& euc_pairs();

// The most bytes recode_line writes for one byte of its line.
constexpr size_t most_recoded_per_byte = 3;

// Writes line[0, size), text in the reader's code, at out in code `to`
// (Shift-JIS, EUC or UTF-8), and returns how many bytes it wrote; out
// has room for most_recoded_per_byte times size. A character goes in its
// form, one that has none as the mark of `to`; a unit that is no
// character goes as it was read, and JIS's switching sequences not at
// all. *marked counts the marks.
size_t recode_line(text_reader r, kanji_code to, const unsigned char* line, size_t size,
                   unsigned char* out, size_t* marked);

// The same for a part of a line, r going on from where the part before
// it left it.
size_t recode_part(text_reader& r, kanji_code to, const unsigned char* line, size_t size,
                   unsigned char* out, size_t* marked);

// Whether a unit of code (Shift-JIS, EUC or UTF-8) starts at text + at,
// text starting one: by the bytes just before it, which are enough; and
// the same by reading every unit from text on, to check it against.
bool starts_unit(kanji_code code, const unsigned char* text, size_t at);
bool starts_unit_by_walk(kanji_code code, const unsigned char* text, size_t at);
