#include "support/code_text.h"

#include <cstring>

namespace {

// u, from U+0080 up, in code `to` at o: its length, 0 where it has no form.
unsigned put_in(kanji_code to, unsigned char* o, uint32_t u)
{
    if (to == kc_utf8)
        return put_utf8(o, u);
    if (to == kc_euc) {
        uint16_t code = euc_form(u);
        return code != 0 ? put_euc_bytes(o, code) : 0;
    }
    uint16_t code = sjis_form(u);
    return code != 0 ? put_form_bytes(o, code) : 0;
}

// The UTF-8 bytes of a character from the lowest, its length in the top
// byte; 0 when there is no character.
uint32_t packed_utf8(uint32_t u)
{
    if (u == 0)
        return 0;
    unsigned char bytes[4] = {};
    uint32_t length = put_utf8(bytes, u);
    return length << 24 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[1]} << 8 | bytes[0];
}

void build_sjis_pairs(pair_table& t)
{
    for (unsigned b = 0; b < 256; ++b)
        t.row[b] = -1;
    unsigned rows = 0;
    for (unsigned lead = sjis_lead_low_first; lead <= sjis_lead_high_last; ++lead) {
        if (!is_sjis_lead(lead))
            continue;
        t.row[lead] = static_cast<int32_t>(rows * 256);
        for (unsigned trail = 1; trail < 256; ++trail)
            t.cell[rows * 256 + trail] = packed_utf8(sjis_pair_ucs(lead, trail));
        ++rows;
    }
}

void build_euc_pairs(pair_table& t)
{
    for (unsigned b = 0; b < 256; ++b)
        t.row[b] = -1;
    // Half-width katakana after 8E in the row after the pairs'.
    t.row[euc_single_shift] = 94 * 256;
    for (unsigned lead = euc_byte_first; lead <= euc_byte_last; ++lead) {
        t.row[lead] = static_cast<int32_t>((lead - euc_byte_first) * 256);
        for (unsigned trail = euc_byte_first; trail <= euc_byte_last; ++trail)
            t.cell[(lead - euc_byte_first) * 256 + trail] = packed_utf8(euc_pair_ucs(lead, trail));
    }
    for (unsigned kana = kana_first; kana <= kana_last; ++kana)
        t.cell[94 * 256 + kana] = packed_utf8(kana_ucs(kana));
}

} // namespace

// Named, so that their size can be told.
const pair_table& sjis_pairs()
{
    static pair_table sjis_utf8_pairs;
    static const bool built = (build_sjis_pairs(sjis_utf8_pairs), true);
    (void)built;
    return sjis_utf8_pairs;
}

const pair_table& euc_pairs()
{
    static pair_table euc_utf8_pairs;
    static const bool built = (build_euc_pairs(euc_utf8_pairs), true);
    (void)built;
    return euc_utf8_pairs;
}

namespace {

// Writes the pairs from p on whose cells hold characters, up to end;
// returns where it stopped. A cell is stored as four bytes: a pair takes
// two of the line's bytes and writes three, so there is room.
const unsigned char* pairs_run_to_utf8(const pair_table& t, const unsigned char* p,
                                       const unsigned char* end, unsigned char** out)
{
    unsigned char* o = *out;
    while (end - p >= 2) {
        int32_t row = t.row[p[0]];
        uint32_t cell = row < 0 ? 0 : t.cell[row + p[1]];
        if (cell == 0)
            break;
        std::memcpy(o, &cell, 4);
        o += cell >> 24;
        p += 2;
    }
    *out = o;
    return p;
}

// Shift-JIS or EUC into UTF-8 by runs of ASCII and of pairs; what is
// neither goes unit by unit.
size_t pairs_to_utf8(kanji_code from, const unsigned char* line, size_t size, unsigned char* out)
{
    const pair_table& pairs = from == kc_sjis ? sjis_pairs() : euc_pairs();
    const unsigned char* p = line;
    const unsigned char* end = line + size;
    unsigned char* o = out;
    text_reader r = reader_of(from);
    while (p < end) {
        if (*p < 0x80) {
            const unsigned char* run = ascii_end(p, end);
            std::memcpy(o, p, static_cast<size_t>(run - p));
            o += run - p;
            p = run;
            continue;
        }
        const unsigned char* after = pairs_run_to_utf8(pairs, p, end, &o);
        if (after != p) {
            p = after;
            continue;
        }
        text_unit u = next_unit(r, &p, end);
        if (u.ucs == no_char)
            std::memcpy(o, p, u.length), o += u.length;
        else
            o += put_utf8(o, u.ucs);
        p += u.length;
    }
    return static_cast<size_t>(o - out);
}

} // namespace

size_t recode_line(text_reader r, kanji_code to, const unsigned char* line, size_t size,
                   unsigned char* out, size_t* marked)
{
    return recode_part(r, to, line, size, out, marked);
}

size_t recode_part(text_reader& r, kanji_code to, const unsigned char* line, size_t size,
                   unsigned char* out, size_t* marked)
{
    if (to == kc_utf8 && (r.code == kc_sjis || r.code == kc_euc))
        return pairs_to_utf8(r.code, line, size, out);
    const unsigned char* p = line;
    const unsigned char* end = line + size;
    unsigned char* o = out;
    for (;;) {
        text_unit u = next_unit(r, &p, end);
        if (u.length == 0)
            break;
        if (u.ucs < 0x80) {
            *o++ = static_cast<unsigned char>(u.ucs);
        } else if (u.ucs == no_char) {
            for (size_t i = 0; i < u.length; ++i)
                *o++ = p[i];
        } else {
            unsigned n = put_in(to, o, u.ucs);
            if (n == 0) {
                n = put_in(to, o, code_set_of(to).mark);
                ++*marked;
            }
            o += n;
        }
        p += u.length;
    }
    return static_cast<size_t>(o - out);
}

bool starts_unit_by_walk(kanji_code code, const unsigned char* text, size_t at)
{
    text_reader r = reader_of(code);
    const unsigned char* p = text;
    while (p < text + at) {
        text_unit u = next_unit(r, &p, text + at + 1);
        p += u.length;
    }
    return p == text + at;
}

bool starts_unit(kanji_code code, const unsigned char* text, size_t at)
{
    if (code == kc_utf8)
        return (text[at] & 0xC0) != 0x80;  // only continuation bytes go on a unit
    // A byte that can begin no unit of more than one byte ends its unit,
    // so a unit starts after it. From there on, a run of bytes that are
    // all Shift-JIS leads, or all EUC pair bytes, pairs off; a lead left
    // over pairs with the byte at `at` if that can follow it.
    size_t from = at;
    if (code == kc_sjis) {
        while (from > 0 && is_sjis_lead(text[from - 1]))
            --from;
        return (at - from) % 2 == 0 || !is_sjis_trail(text[at]);
    }
    bool shifts = false;
    while (from > 0 && (is_euc_byte(text[from - 1]) || text[from - 1] == euc_single_shift ||
                        text[from - 1] == euc_triple_shift)) {
        --from;
        shifts = shifts || !is_euc_byte(text[from]);
    }
    if (!shifts)
        return (at - from) % 2 == 0 || !is_euc_byte(text[at]);
    return starts_unit_by_walk(code, text + from, at - from);
}
