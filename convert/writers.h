// The conversion's writers of every output code, on a raw output position
// with the line layout: a character in its form, or, where the code has
// none, nothing and false; and the one rule for what has no place, the
// mark of the output code's description, counted.
#pragma once

#include "convert/line_layout.h"
#include "support/code_sets.h"
#include "support/euc.h"
#include "support/jis.h"
#include "support/sjis.h"
#include "support/utf8.h"

#include <cstdint>

namespace convert {

// A form of one byte, or of two with the lead byte high.
inline void put_form(cursor& c, uint16_t code)
{
    unsigned n = put_form_bytes(c.o, code);
    c.o += n;
    counted(c, n);
}

// A character from U+0080 up in Shift-JIS; false where it has no form.
inline bool put_sjis(cursor& c, uint32_t u)
{
    uint16_t code = sjis_form(u);
    if (code == 0)
        return false;
    put_form(c, code);
    return true;
}

// An EUC form as the table gives it (see ucs_forms): a column a byte.
inline void put_euc_form(cursor& c, uint16_t code)
{
    unsigned n = put_euc_bytes(c.o, code);
    c.o += n;
    counted(c, n);
}

inline bool put_euc(cursor& c, uint32_t u)
{
    uint16_t code = euc_form(u);
    if (code == 0)
        return false;
    put_euc_form(c, code);
    return true;
}

// Every character has a place in UTF-8; columns as the reader knew them,
// else by its Shift-JIS form.
inline void put_utf8_char(cursor& c, uint32_t u, int64_t columns)
{
    c.o += put_utf8(c.o, u);
    counted(c, columns != 0 ? columns : sjis_columns(u));
}

inline void put_escape(cursor& c, uint8_t set)
{
    const jis_sequence& s = jis_sequence_to(set);
    for (unsigned i = 0; i < 4; ++i)
        c.o[i] = s.bytes[i];
    c.o += s.length;
    c.jis_set = set;
}

// An EUC form in JIS, switching sets where it must; columns as its
// Shift-JIS form takes. False where JIS has no place for it.
inline bool put_jis(cursor& c, uint16_t code)
{
    if (!jis_holds(code))
        return false;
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
            uint32_t u = euc_form_ucs(code);
            if (u != no_char)
                columns = sjis_columns(u);
        }
    }
    counted(c, columns);
    return true;
}

// Back to ASCII, where a line or the text ends.
inline void jis_to_ascii(cursor& c)
{
    if (c.jis_set != js_ascii)
        put_escape(c, js_ascii);
}

// A character from U+0080 up in the output code; false where it has no form.
template <kanji_code out>
inline bool put_char(cursor& c, uint32_t u, int64_t columns = 0)
{
    if constexpr (out == kc_utf8) {
        put_utf8_char(c, u, columns);
        return true;
    } else if constexpr (out == kc_euc) {
        return put_euc(c, u);
    } else if constexpr (out == kc_jis) {
        uint16_t code = euc_form(u);
        return code != 0 && put_jis(c, code);
    } else {
        return put_sjis(c, u);
    }
}

// What has no place in the output, and a unit that is no character: the
// mark of the output code, counted.
template <kanji_code out>
inline void put_no_place(cursor& c)
{
    ++c.lost;
    put_char<out>(c, code_set_of(out).mark);
}

// The same for an output code known only at run time.
inline void put_no_place(cursor& c, kanji_code out)
{
    with_code(output_form(out), [&](auto code) { put_no_place<code.value>(c); });
}

// A unit read: its character, or the mark.
template <kanji_code out>
inline void put_unit(cursor& c, unit u)
{
    if (u.ucs < 0x80)
        put_single(c, static_cast<unsigned char>(u.ucs));
    else if (u.ucs == no_char || !put_char<out>(c, u.ucs, u.columns))
        put_no_place<out>(c);
}

} // namespace convert
