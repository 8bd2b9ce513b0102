// Every direction that involves UTF-8: each unit is read into Unicode by
// the input code's reader and written by the output code's writer, with
// the line layout between them.
#include "convert/conversion_paths.h"
#include "convert/euc.h"
#include "convert/options.h"
#include "convert/sjis.h"
#include "convert/utf8.h"
#include "support/char_class.h"

namespace convert {

namespace {

enum : unsigned char {
    u_ascii,  // written as it stands, counts 1
    u_unit,   // begins a unit for the input code's reader
    u_tab,
    u_cr,
    u_lf,
    u_skip,   // Ctrl-Z in Shift-JIS input
};

// The verdict of no code reads every byte as a single byte of the
// Shift-JIS form: katakana A1-DF, and no character from 0x80 up else.
inline unit read_single(const unsigned char* p, const unsigned char*)
{
    unsigned b = p[0];
    if (b >= 0xA1 && b <= 0xDF)
        return unit{0xFF61 + b - 0xA1, 1, 1};
    return unit{b < 0x80 ? b : no_char, 1, 1};
}

template <kanji_code in>
inline unit read_unit(const unsigned char* p, const unsigned char* end)
{
    if constexpr (in == kc_sjis)
        return read_sjis(p, end);
    else if constexpr (in == kc_euc)
        return read_euc(p, end);
    else if constexpr (in == kc_utf8)
        return read_utf8(p, end);
    else
        return read_single(p, end);
}

template <kanji_code out>
inline void write_unit(cursor& c, unit u)
{
    if (u.ucs < 0x80) {
        put_single(c, static_cast<unsigned char>(u.ucs));
        return;
    }
    if constexpr (out == kc_utf8) {
        write_utf8(c, u);
    } else if constexpr (out == kc_euc) {
        write_euc(c, u.ucs);
    } else {
        write_sjis(c, u.ucs);
    }
}

// ---- fast paths ---------------------------------------------------------
//
// Real text is nearly all pairs (or three-byte UTF-8) and ASCII. The loops
// below take runs of those by tables made once from the generated ones,
// as long as no line can fill up and every unit is whole within end; they
// stop before anything else, which the unit loop after them takes. They
// must write exactly what the unit loop writes.

// The UTF-8 bytes of a character from the lowest, its length in the top
// byte; 0 when there is no character.
uint32_t packed_utf8(uint32_t u)
{
    if (u == 0)
        return 0;
    unsigned char bytes[4] = {};
    cursor c{bytes, 0, never, 0, false, false};
    write_utf8(c, unit{u, 1, 1});
    auto length = static_cast<uint32_t>(c.o - bytes);
    return length << 24 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[1]} << 8 | bytes[0];
}

// Pairs of Shift-JIS and EUC as UTF-8: row[b] is where lead byte b's row
// of 256 cells begins, -1 for a byte that leads no pair of the code; a
// cell is packed_utf8 of the pair, 0 where it holds no character (a
// second byte of the wrong range too).
struct pair_table {
    int32_t row[256];
    uint32_t cell[95 * 256];
};

const pair_table& sjis_pairs()
{
    static pair_table t = [] {
        pair_table made{};
        for (unsigned b = 0; b < 256; ++b)
            made.row[b] = -1;
        unsigned rows = 0;
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!has_class(static_cast<unsigned char>(lead), cc_sjis_lead))
                continue;
            made.row[lead] = static_cast<int32_t>(rows * 256);
            for (unsigned trail = 1; trail < 256; ++trail)
                made.cell[rows * 256 + trail] = packed_utf8(sjis_pair_ucs(lead, trail));
            ++rows;
        }
        return made;
    }();
    return t;
}

const pair_table& euc_pairs()
{
    static pair_table t = [] {
        pair_table made{};
        for (unsigned b = 0; b < 256; ++b)
            made.row[b] = -1;
        // Half-width katakana after 8E in the row after the pairs'.
        made.row[0x8E] = 94 * 256;
        for (unsigned lead = 0xA1; lead <= 0xFE; ++lead) {
            made.row[lead] = static_cast<int32_t>((lead - 0xA1) * 256);
            for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
                const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                               static_cast<unsigned char>(trail)};
                unit u = read_euc(pair, pair + 2);
                made.cell[(lead - 0xA1) * 256 + trail] = u.ucs == no_char ? 0 : packed_utf8(u.ucs);
            }
        }
        for (unsigned kana = 0xA1; kana <= 0xDF; ++kana)
            made.cell[94 * 256 + kana] = packed_utf8(0xFF61 + kana - 0xA1);
        return made;
    }();
    return t;
}

// The end of a run the fast paths may take: units that begin before stop
// and whose unit_bytes lie before end, and no more than fill the line (a
// unit takes at most 2 columns).
inline const unsigned char* run_end(const unsigned char* p, const unsigned char* stop,
                                    const unsigned char* end, size_t unit_bytes, const cursor& c)
{
    const unsigned char* last = stop;
    if (static_cast<size_t>(end - last) < unit_bytes - 1)
        last = end - (unit_bytes - 1);
    auto room = static_cast<uint64_t>(c.limit - c.column) / 2;
    if (last > p && static_cast<uint64_t>(last - p) > room)
        last = p + room;
    return last;
}

inline bool is_plain_ascii(unsigned b)
{
    return b >= 0x20 && b < 0x7F;
}

// Shift-JIS or EUC pairs, katakana and ASCII into UTF-8.
template <kanji_code in>
inline const unsigned char* common_to_utf8(const pair_table& pairs, const unsigned char* p,
                                           const unsigned char* stop, const unsigned char* end,
                                           cursor& c)
{
    const unsigned char* last = run_end(p, stop, end, 2, c);
    unsigned char* o = c.o;
    int64_t column = c.column;
    while (p < last) {
        unsigned b = p[0];
        int32_t row = pairs.row[b];
        if (row >= 0) {
            uint32_t v = pairs.cell[row + p[1]];
            if (v == 0)
                break;
            __builtin_memcpy(o, &v, 4);
            o += v >> 24;
            column += in == kc_euc && b == 0x8E ? 1 : 2;
            p += 2;
        } else if (is_plain_ascii(b)) {
            *o++ = static_cast<unsigned char>(b);
            ++column;
            ++p;
        } else if (in == kc_sjis && b >= 0xA1 && b <= 0xDF) {
            // U+FF61-U+FF9F: EF BD A1-BF, EF BE 80-9F.
            o[0] = 0xEF;
            o[1] = static_cast<unsigned char>(b < 0xC0 ? 0xBD : 0xBE);
            o[2] = static_cast<unsigned char>(b < 0xC0 ? b : b - 0x40);
            o += 3;
            ++column;
            ++p;
        } else {
            break;
        }
    }
    c.o = o;
    c.column = column;
    return p;
}

// Three-byte UTF-8 (but for the leads E0 and ED, whose second bytes have
// ranges of their own) and ASCII into Shift-JIS or EUC, by the forms
// table. Columns are the bytes written.
template <kanji_code out>
inline const unsigned char* common_from_utf8(const unsigned char* p, const unsigned char* stop,
                                             const unsigned char* end, cursor& c)
{
    const unsigned char* last = run_end(p, stop, end, 3, c);
    unsigned char* o = c.o;
    int64_t column = c.column;
    while (p < last) {
        unsigned b = p[0];
        if (is_plain_ascii(b)) {
            *o++ = static_cast<unsigned char>(b);
            ++column;
            ++p;
            continue;
        }
        if (b < 0xE1 || b > 0xEF || b == 0xED)
            break;
        unsigned second = p[1];
        unsigned third = p[2];
        if ((second & 0xC0) != 0x80 || (third & 0xC0) != 0x80)
            break;
        uint32_t u = (b & 0x0F) << 12 | (second & 0x3F) << 6 | (third & 0x3F);
        ucs_forms forms = ucs_form_pages[ucs_page[u >> 8]][u & 0xFF];
        uint16_t code = out == kc_euc ? forms.euc : forms.sjis;
        // Pairs only; single bytes, three-byte EUC and no place go the
        // long way.
        if (code < 0x8100 || (out == kc_euc && code >> 8 == 0x8E))
            break;
        o[0] = static_cast<unsigned char>(code >> 8);
        o[1] = static_cast<unsigned char>(code);
        o += 2;
        column += 2;
        p += 3;
    }
    c.o = o;
    c.column = column;
    return p;
}

template <kanji_code in, kanji_code out>
inline const unsigned char* convert_common(const unsigned char* p, const unsigned char* stop,
                                           const unsigned char* end, cursor& c)
{
    if constexpr (out == kc_utf8 && (in == kc_sjis || in == kc_euc))
        return common_to_utf8<in>(in == kc_sjis ? sjis_pairs() : euc_pairs(), p, stop, end, c);
    else if constexpr (in == kc_utf8 && (out == kc_sjis || out == kc_euc))
        return common_from_utf8<out>(p, stop, end, c);
    else
        return p;
}

// ---- the unit loop --------------------------------------------------------

template <kanji_code in, kanji_code out>
const unsigned char* convert_units(conversion_state* state, const unsigned char* p,
                                   const unsigned char* stop, const unsigned char* end,
                                   cursor& position)
{
    cursor c = position;
    const unsigned char* kind = state->kind;
    while (p < stop) {
        p = convert_common<in, out>(p, stop, end, c);
        if (p >= stop)
            break;
        unsigned char b = *p;
        switch (kind[b]) {
        case u_ascii:
            put_single(c, b);
            ++p;
            continue;
        case u_lf:
            line_feed(c);
            ++p;
            continue;
        case u_cr:
            if (p + 1 == end) {
                p = carry_rest(state, p, end);
                continue;
            }
            line_feed(c);
            p += p[1] == lf ? 2 : 1;
            continue;
        case u_tab:
            tab_stop(c);
            put_single(c, b);
            ++p;
            continue;
        case u_skip:
            ++p;
            continue;
        default:
            break;
        }
        unit u = read_unit<in>(p, end);
        if (u.length == 0) {
            p = carry_rest(state, p, end);
            continue;
        }
        write_unit<out>(c, u);
        p += u.length;
    }
    position = c;
    return p;
}

template <kanji_code out>
run_function run_to(kanji_code in)
{
    switch (in) {
    case kc_sjis:
        return convert_units<kc_sjis, out>;
    case kc_euc:
        return convert_units<kc_euc, out>;
    case kc_utf8:
        return convert_units<kc_utf8, out>;
    default:
        return convert_units<kc_none, out>;
    }
}

template <kanji_code out>
void write_no_char(cursor& c)
{
    write_unit<out>(c, unit{no_char, 1, 0});
}

} // namespace

void unicode_kinds(const conversion_settings& settings, unsigned char kind[256])
{
    for (unsigned b = 0; b < 256; ++b) {
        unsigned char k = b < 0x80 ? u_ascii : u_unit;
        if (b == tab)
            k = u_tab;
        else if (b == cr)
            k = u_cr;
        else if (b == lf)
            k = u_lf;
        else if (b == ctrl_z && settings.input_code == kc_sjis)
            k = u_skip;
        kind[b] = k;
    }
}

run_function unicode_run(const conversion_settings& settings)
{
    switch (settings.output_code) {
    case kc_utf8:
        return run_to<kc_utf8>(settings.input_code);
    case kc_euc:
        return run_to<kc_euc>(settings.input_code);
    default:
        return run_to<kc_sjis>(settings.input_code);
    }
}

void unicode_finish(conversion_state* state, cursor& c)
{
    size_t n = state->carried_size;
    state->carried_size = 0;
    if (n == 0)
        return;
    if (state->carried[0] == cr) {
        line_feed(c);
        return;
    }
    // A cut UTF-8 sequence is one maximal subpart; in the other codes
    // each byte that waits begins no whole character.
    size_t units = state->settings.input_code == kc_utf8 ? 1 : n;
    for (size_t i = 0; i < units; ++i) {
        switch (state->settings.output_code) {
        case kc_utf8:
            write_no_char<kc_utf8>(c);
            break;
        case kc_euc:
            write_no_char<kc_euc>(c);
            break;
        default:
            write_no_char<kc_sjis>(c);
            break;
        }
    }
}

} // namespace convert
