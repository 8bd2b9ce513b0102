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

// The UTF-8 bytes of the pairs of Shift-JIS and EUC, for the common way of
// printing: each a word of up to three bytes, low first, and its length in
// the top byte; 0 where the cell holds no character.
struct pair_cells {
    uint32_t sjis[sjis_lead_count * sjis_trail_count];
    uint32_t euc[94 * 94];
};

uint32_t utf8_cell(uint32_t u)
{
    if (u == 0)
        return 0;
    unsigned char bytes[4] = {};
    unsigned n = put_utf8(bytes, u);
    return n > 3 ? 0 : (bytes[0] | bytes[1] << 8 | bytes[2] << 16 | n << 24);
}

pair_cells made_cells()
{
    pair_cells c;
    for (unsigned i = 0; i < sjis_lead_count * sjis_trail_count; ++i)
        c.sjis[i] = utf8_cell(sjis_to_ucs[i]);
    for (unsigned first = 0; first < 94; ++first)
        for (unsigned second = 0; second < 94; ++second)
            c.euc[first * 94 + second] =
                utf8_cell(euc_pair_ucs(first + euc_byte_first, second + euc_byte_first));
    return c;
}

// Made once, on first use, by any thread.
const pair_cells& cells()
{
    static const pair_cells made = made_cells();
    return made;
}

// The row of each Shift-JIS lead byte in the table, or no_row.
constexpr uint8_t no_row = 0xFF;

struct lead_rows {
    uint8_t row[256];
};

constexpr lead_rows made_rows()
{
    lead_rows r{};
    for (unsigned b = 0; b < 256; ++b)
        r.row[b] = no_row;
    unsigned row = 0;
    for (unsigned b = 0; b < 256; ++b)
        if (is_sjis_lead(b))
            r.row[b] = static_cast<uint8_t>(row++);
    return r;
}

constexpr lead_rows sjis_rows = made_rows();

// The cell of the pair at p, or 0 where it is no pair that holds a character.
inline uint32_t sjis_cell(const pair_cells& c, const unsigned char* p)
{
    unsigned row = sjis_rows.row[p[0]];
    unsigned trail = p[1];
    if (row == no_row || trail < sjis_trail_first)
        return 0;
    return c.sjis[row * sjis_trail_count + trail - sjis_trail_first];
}

inline uint32_t euc_cell(const pair_cells& c, const unsigned char* p)
{
    unsigned first = p[0] - euc_byte_first;
    unsigned second = p[1] - euc_byte_first;
    return first < 94 && second < 94 ? c.euc[first * 94 + second] : 0;
}

// Writes the pairs from p on whose cells hold characters, up to end;
// returns where it stopped. A cell is stored as four bytes: a pair takes
// two of the line's bytes and writes three, so there is room.
template <uint32_t (*cell_of)(const pair_cells&, const unsigned char*)>
const unsigned char* pairs_run_to_utf8(const pair_cells& c, const unsigned char* p,
                                       const unsigned char* end, unsigned char** out)
{
    unsigned char* o = *out;
    while (end - p >= 2) {
        uint32_t cell = cell_of(c, p);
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
    const pair_cells& c = cells();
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
        const unsigned char* after = from == kc_sjis ? pairs_run_to_utf8<sjis_cell>(c, p, end, &o)
                                                     : pairs_run_to_utf8<euc_cell>(c, p, end, &o);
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
