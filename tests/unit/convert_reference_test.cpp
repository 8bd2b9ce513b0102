// The conversion against a plain byte-at-a-time reference that follows the
// rules one by one, on random texts cut into random pieces.
#include "convert/code_convert.h"
#include "convert/options.h"
#include "support/char_class.h"
#include "support/kanji_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using namespace convert;

namespace {

using bytes = std::string;

// The units of the table path, read rule by rule from the whole text.
constexpr uint32_t none = 0xFFFFFFFF;

struct ref_unit {
    uint32_t ucs;     // none: no character
    size_t length;
    int columns;      // of its Shift-JIS form when the input tells, else 0
};

bool in_range(unsigned b, unsigned first, unsigned last)
{
    return b >= first && b <= last;
}

// Unicode's table of well-formed UTF-8: the second byte's range by the
// first byte; later bytes are 80-BF.
ref_unit utf8_unit(const bytes& in, size_t i)
{
    auto at = [&](size_t k) { return k < in.size() ? static_cast<unsigned char>(in[k]) : 0x100u; };
    unsigned b = at(i);
    struct row {
        unsigned first, last, length, low, high;
    };
    static const row rows[] = {{0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},
                               {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F},
                               {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
                               {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F}};
    for (const row& r : rows) {
        if (!in_range(b, r.first, r.last))
            continue;
        if (!in_range(at(i + 1), r.low, r.high))
            return {none, 1, 0};
        uint32_t u = b & (r.length == 2 ? 0x1F : r.length == 3 ? 0x0F : 0x07);
        u = u << 6 | (at(i + 1) & 0x3F);
        for (unsigned k = 2; k < r.length; ++k) {
            if (!in_range(at(i + k), 0x80, 0xBF))
                return {none, k, 0};
            u = u << 6 | (at(i + k) & 0x3F);
        }
        return {u, r.length, 0};
    }
    return {none, 1, 0};
}

uint32_t sjis_cell(unsigned lead, unsigned trail)
{
    if (trail < 0x40)
        return 0;
    unsigned row = lead < 0xE0 ? lead - 0x81 : lead - 0xE0 + 31;
    return sjis_to_ucs[row * sjis_trail_count + trail - 0x40];
}

ref_unit sjis_unit(const bytes& in, size_t i)
{
    auto b = static_cast<unsigned char>(in[i]);
    if (in_range(b, 0xA1, 0xDF))
        return {0xFF61 + b - 0xA1u, 1, 1};
    if (!has_class(b, cc_sjis_lead))
        return {none, 1, 0};
    if (i + 1 == in.size() || !has_class(static_cast<unsigned char>(in[i + 1]), cc_sjis_trail))
        return {none, 1, 0};
    uint32_t u = sjis_cell(b, static_cast<unsigned char>(in[i + 1]));
    return u != 0 ? ref_unit{u, 2, 2} : ref_unit{none, 2, 0};
}

ref_unit euc_unit(const bytes& in, size_t i)
{
    auto at = [&](size_t k) { return k < in.size() ? static_cast<unsigned char>(in[k]) : 0x100u; };
    unsigned b = at(i);
    if (b == 0x8E)
        return in_range(at(i + 1), 0xA1, 0xDF) ? ref_unit{0xFF61 + at(i + 1) - 0xA1, 2, 1}
                                               : ref_unit{none, 1, 0};
    if (b == 0x8F) {
        if (!in_range(at(i + 1), 0xA1, 0xFE) || !in_range(at(i + 2), 0xA1, 0xFE))
            return {none, 1, 0};
        uint32_t u = euc3_to_ucs[(at(i + 1) - 0xA1) * 94 + at(i + 2) - 0xA1];
        return {u != 0 ? u : none, 3, 0};
    }
    if (b < 0xA0)
        return {b, 1, 0};  // the C1 controls
    if (!in_range(b, 0xA1, 0xFE) || !in_range(at(i + 1), 0xA1, 0xFE))
        return {none, 1, 0};
    uint16_t twin = jis_to_sjis(static_cast<uint16_t>((b << 8 | at(i + 1)) & 0x7F7F));
    uint32_t u = sjis_cell(twin >> 8, twin & 0xFF);
    return u != 0 ? ref_unit{u, 2, 2} : ref_unit{none, 2, 0};
}

bytes utf8_bytes(uint32_t u)
{
    bytes out;
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | u >> 6);
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | u >> 12);
        out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | u >> 18);
        out += static_cast<char>(0x80 | (u >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
    return out;
}

// The bytes of u in the output code, and the columns they take; lost
// counts a mark written for no place.
bytes encode(kanji_code out, uint32_t u, int* columns, uint64_t* lost)
{
    ucs_forms forms = u == none ? ucs_forms{0, 0} : forms_of(u);
    if (out == kc_utf8) {
        if (u == none) {
            ++*lost;
            u = 0xFFFD;
            forms = forms_of(u);
        }
        *columns = forms.sjis > 0xFF ? 2 : forms.sjis != 0 ? 1 : ucs_is_wide(u) ? 2 : 1;
        return utf8_bytes(u);
    }
    bytes code;
    if (out == kc_euc) {
        uint16_t e = forms.euc;
        if (e == 0) {
            ++*lost;
            e = 0xA2AE;
        }
        if (e >> 8 == 0) {
            code = bytes(1, static_cast<char>(e));
        } else if (e >> 8 >= 0x80) {
            code = {static_cast<char>(e >> 8), static_cast<char>(e)};
        } else {
            code = {'\x8F', static_cast<char>(e >> 8 | 0x80), static_cast<char>(e)};
        }
    } else {
        uint16_t c = forms.sjis;
        if (c == 0) {
            ++*lost;
            c = 0x81AC;
        }
        code = c > 0xFF ? bytes{static_cast<char>(c >> 8), static_cast<char>(c)}
                        : bytes(1, static_cast<char>(c));
    }
    *columns = static_cast<int>(code.size());
    return code;
}

// The line layout both paths share, on top of a string.
struct layout {
    const conversion_settings& s;
    bytes out;
    int64_t column = 0;
    uint64_t lost = 0;
    int jis_set = 0;  // JIS output: 0 ASCII, 1 JIS X 0208, 2 katakana, 3 JIS X 0212

    void end_line()
    {
        to_ascii();
        out += s.output_code == kc_sjis || s.output_code == kc_none ? 
               ((s.flags & cf_newline) != 0 ? "\n" : "\r\n") : "\n";
        column = 0;
    }
    void to_ascii()
    {
        if (jis_set != 0)
            out += "\x1B(B";
        jis_set = 0;
    }
    void tab_rule()
    {
        column = (column + 7) & ~int64_t{7};
        if (s.line_width > 0 && column > s.line_width)
            end_line();
    }
    void line_feed()
    {
        if (column != 0 || (s.flags & cf_clear_blank) == 0)
            end_line();
    }
    void put(const bytes& code, int columns)
    {
        out += code;
        column += columns;
        if (s.line_width > 0 && column > s.line_width)
            end_line();
    }
};

bytes unicode_reference(const conversion_settings& s, const bytes& in, uint64_t* lost)
{
    layout l{s, {}, 0, 0};
    size_t i = 0;
    size_t n = in.size();
    if (s.input_code == kc_utf8 && in.compare(0, 3, "\xEF\xBB\xBF") == 0)
        i = 3;
    while (i < n) {
        auto b = static_cast<unsigned char>(in[i]);
        if (b == '\t') {
            l.tab_rule();
            l.put("\t", 1);
            ++i;
        } else if (b == '\r' || b == '\n') {
            i += b == '\r' && i + 1 < n && in[i + 1] == '\n' ? 2 : 1;
            l.line_feed();
        } else if (b == 0x1A && s.input_code == kc_sjis) {
            ++i;
        } else if (b < 0x80) {
            l.put(bytes(1, static_cast<char>(b)), 1);
            ++i;
        } else {
            ref_unit u = s.input_code == kc_utf8  ? utf8_unit(in, i)
                         : s.input_code == kc_sjis ? sjis_unit(in, i)
                         : s.input_code == kc_euc  ? euc_unit(in, i)
                         : in_range(b, 0xA1, 0xDF) ? ref_unit{0xFF61 + b - 0xA1u, 1, 1}
                                                   : ref_unit{none, 1, 0};
            int columns = 0;
            bytes code = encode(s.output_code, u.ucs, &columns, &l.lost);
            if (s.output_code == kc_utf8 && u.columns != 0)
                columns = u.columns;
            l.put(code, columns);
            i += u.length;
        }
    }
    *lost = l.lost;
    return l.out;
}

bytes arithmetic_reference(const conversion_settings& s, const bytes& in, uint64_t* lost)
{
    layout l{s, {}, 0, 0};
    size_t i = 0;
    size_t n = in.size();
    auto at = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
    while (i < n) {
        unsigned b = at(i);
        if (b == 0x09)
            l.tab_rule();
        if (b == 0x0D) {
            b = 0x0A;
            if (i + 1 < n && at(i + 1) == 0x0A)
                ++i;
        }
        // A second byte, if the byte opens a pair that is whole: a trail
        // byte of the input code follows it.
        auto second = [&](uint16_t trail) -> int {
            return i + 1 < n && has_class(at(i + 1), trail) ? at(i + 1) : -1;
        };
        auto mark = [&]() {
            ++l.lost;
            l.put(s.output_code == kc_euc ? "\xA2\xAE" : "\x81\xAC", 2);
            ++i;
        };
        unsigned code = b;
        bool raw = false;
        if (s.input_code == kc_sjis && has_class(static_cast<unsigned char>(b), cc_sjis_lead)) {
            int c = second(cc_sjis_trail);
            raw = c < 0;
            code = raw ? b : (b << 8 | static_cast<unsigned>(c));
            i += raw ? 1 : 2;
            if (!raw && b >= 0xF0 && s.output_code == kc_euc) {
                // Past the arithmetic's rows: through the table.
                uint32_t u = sjis_cell(b, static_cast<unsigned>(c));
                int columns = 0;
                bytes e = encode(kc_euc, u != 0 ? u : none, &columns, &l.lost);
                l.put(e, columns);
                continue;
            }
        } else if (s.input_code == kc_sjis && b == 0x1A) {
            ++i;
            continue;
        } else if (s.input_code == kc_euc && b == 0x8E) {
            // Katakana, or no character; at the very end as it stands.
            if (i + 1 < n && !in_range(at(i + 1), 0xA1, 0xDF)) {
                mark();
                continue;
            }
            raw = i + 1 == n;
            code = raw ? b : at(i + 1);
            i += raw ? 1 : 2;
        } else if (s.input_code == kc_euc && b == 0x8F && i + 1 < n &&
                   (!in_range(at(i + 1), 0xA1, 0xFE) ||
                    (i + 2 < n && !in_range(at(i + 2), 0xA1, 0xFE)))) {
            mark();
            continue;
        } else if (s.input_code == kc_euc && b == 0x8F && i + 2 < n &&
                   in_range(at(i + 1), 0xA1, 0xFE) && in_range(at(i + 2), 0xA1, 0xFE)) {
            // One three-byte character: kept in EUC, through the table else.
            if (s.output_code == kc_euc) {
                l.put(in.substr(i, 3), 3);
            } else {
                uint32_t u = euc3_to_ucs[(at(i + 1) - 0xA1) * 94 + at(i + 2) - 0xA1];
                int columns = 0;
                bytes c = encode(kc_sjis, u != 0 ? u : none, &columns, &l.lost);
                l.put(c, columns);
            }
            i += 3;
            continue;
        } else if (s.input_code == kc_euc && has_class(static_cast<unsigned char>(b), cc_euc_lead)) {
            int c = second(cc_euc_trail);
            raw = c < 0;
            code = raw ? b : jis_to_sjis(static_cast<uint16_t>((b << 8 | static_cast<unsigned>(c)) & 0x7F7F));
            i += raw ? 1 : 2;
        } else {
            ++i;
        }
        if (s.line_width > 0 && l.column > s.line_width)
            l.end_line();
        if (!raw && s.output_code == kc_euc) {
            if (code > 0xFF)
                code = sjis_to_jis(static_cast<uint16_t>(code)) | 0x8080;
            else if (has_class(static_cast<unsigned char>(code), cc_kana))
                code |= 0x8E00;
        }
        if (code == 0x0A) {
            l.line_feed();
            continue;
        }
        bytes written;
        if (code > 0xFF)
            written += static_cast<char>(code >> 8);
        written += static_cast<char>(code);
        l.put(written, static_cast<int>(written.size()));
    }
    *lost = l.lost;
    return l.out;
}

// ---- JIS: every unit through its EUC form ----

// The EUC form of a unit as the table writes forms: up to 7F one byte,
// 8Exx katakana, A1A1-FEFE a pair, 2121-7EFE (low byte A1-FE) three bytes;
// none_form for none.
constexpr uint16_t none_form = 0xFFFF;
struct form_unit {
    uint16_t code;
    size_t length;
    bool escape;  // a switch of sets: nothing is written
};

struct jis_reader {
    int designated = 0;
    bool shifted = false;

    form_unit next(const bytes& in, size_t i)
    {
        auto at = [&](size_t k) { return k < in.size() ? static_cast<unsigned char>(in[k]) : 0x100u; };
        unsigned b = at(i);
        if (b == 0x1B) {
            static const struct {
                const char* sequence;
                int set;
            } known[] = {{"\x1B(B", 0}, {"\x1B(J", 0}, {"\x1B$B", 1},
                         {"\x1B$@", 1}, {"\x1B(I", 2}, {"\x1B$(D", 3}};
            size_t j = i + 1;
            while (j < i + 4 && in_range(at(j), 0x20, 0x2F))
                ++j;
            if (j >= in.size())
                return {none_form, in.size() - i, false};  // cut by the end: one unit
            if (!in_range(at(j), 0x30, 0x7E))
                return {none_form, 1, false};
            for (const auto& k : known) {
                if (in.compare(i, j - i + 1, k.sequence) == 0) {
                    designated = k.set;
                    shifted = false;
                    return {0, j - i + 1, true};
                }
            }
            return {none_form, j - i + 1, false};
        }
        if (b == 0x0E || b == 0x0F) {
            shifted = b == 0x0E;
            return {0, 1, true};
        }
        if (b >= 0x80)
            return {none_form, 1, false};
        int set = shifted ? 2 : designated;
        if (b <= 0x20 || b == 0x7F || set == 0)
            return {static_cast<uint16_t>(b), 1, false};
        if (set == 2)
            return {static_cast<uint16_t>(b <= 0x5F ? 0x8E80 | b : none_form), 1, false};
        unsigned second = at(i + 1);
        if (!in_range(second, 0x21, 0x7E))
            return {none_form, 1, false};
        return {static_cast<uint16_t>(set == 1 ? (b << 8 | second) | 0x8080 : b << 8 | second | 0x80),
                2, false};
    }
};

// The EUC form of the unit at i of the input code (not JIS).
form_unit euc_form(kanji_code code, const bytes& in, size_t i)
{
    auto at = [&](size_t k) { return k < in.size() ? static_cast<unsigned char>(in[k]) : 0x100u; };
    unsigned b = at(i);
    if (b < 0x80)
        return {static_cast<uint16_t>(b), 1, false};
    if (code == kc_utf8) {
        ref_unit u = utf8_unit(in, i);
        uint16_t form = u.ucs == none ? 0 : u.ucs < 0x80 ? static_cast<uint16_t>(u.ucs) : forms_of(u.ucs).euc;
        return {form != 0 || u.ucs == 0 ? form : none_form, u.length, false};
    }
    if (code == kc_euc) {
        if (b == 0x8E)
            return in_range(at(i + 1), 0xA1, 0xDF) ? form_unit{static_cast<uint16_t>(0x8E00 | at(i + 1)), 2, false}
                                                   : form_unit{none_form, 1, false};
        if (b == 0x8F)
            return in_range(at(i + 1), 0xA1, 0xFE) && in_range(at(i + 2), 0xA1, 0xFE)
                       ? form_unit{static_cast<uint16_t>((at(i + 1) & 0x7F) << 8 | at(i + 2)), 3, false}
                       : form_unit{none_form, 1, false};
        return in_range(b, 0xA1, 0xFE) && in_range(at(i + 1), 0xA1, 0xFE)
                   ? form_unit{static_cast<uint16_t>(b << 8 | at(i + 1)), 2, false}
                   : form_unit{none_form, 1, false};
    }
    if (in_range(b, 0xA1, 0xDF))
        return {static_cast<uint16_t>(0x8E00 | b), 1, false};
    if (code != kc_sjis || !has_class(static_cast<unsigned char>(b), cc_sjis_lead) ||
        at(i + 1) == 0x100 || !has_class(static_cast<unsigned char>(at(i + 1)), cc_sjis_trail))
        return {none_form, 1, false};
    unsigned trail = at(i + 1);
    if (b >= 0xF0) {
        uint32_t u = sjis_cell(b, trail);
        uint16_t form = u != 0 ? forms_of(u).euc : 0;
        return {form != 0 ? form : none_form, 2, false};
    }
    uint16_t j = sjis_to_jis(static_cast<uint16_t>(b << 8 | trail));
    bool rows = in_range(j >> 8, 0x21, 0x7E) && in_range(j & 0xFF, 0x21, 0x7E);
    return {static_cast<uint16_t>(rows ? j | 0x8080 : none_form), 2, false};
}

// Writes an EUC form in JIS, switching sets as needed.
void put_jis(layout& l, uint16_t code)
{
    unsigned high = code >> 8;
    unsigned low = code & 0xFF;
    bool fits = (high == 0 ? low < 0x80
                              : high == 0x8E ? in_range(low, 0xA1, 0xDF)
                                             : in_range(high & 0x7F, 0x21, 0x7E) && in_range(low, 0xA1, 0xFE));
    if (!fits) {
        ++l.lost;
        code = 0xA2AE;
        high = 0xA2;
    }
    int set = high == 0 ? 0 : high == 0x8E ? 2 : high >= 0x80 ? 1 : 3;
    static const char* const escapes[] = {"\x1B(B", "\x1B$B", "\x1B(I", "\x1B$(D"};
    if (set != l.jis_set)
        l.out += escapes[set];
    l.jis_set = set;
    if (set == 0 || set == 2) {
        l.put(bytes(1, static_cast<char>(code & 0x7F)), 1);
        return;
    }
    int columns = 2;
    if (set == 3) {
        uint32_t u = euc3_to_ucs[((code >> 8) - 0x21) * 94 + (code & 0xFF) - 0xA1];
        if (u != 0) {
            ucs_forms forms = forms_of(u);
            columns = forms.sjis > 0xFF ? 2 : forms.sjis != 0 ? 1 : ucs_is_wide(u) ? 2 : 1;
        }
    }
    l.put({static_cast<char>(code >> 8 & 0x7F), static_cast<char>(code & 0x7F)}, columns);
}

// Writes an EUC form read from JIS in the output code.
void put_form(layout& l, uint16_t code)
{
    const conversion_settings& s = l.s;
    unsigned high = code >> 8;
    if (s.output_code == kc_jis) {
        put_jis(l, code);
        return;
    }
    if (code < 0x80) {
        l.put(bytes(1, static_cast<char>(code)), 1);
        return;
    }
    if (s.output_code == kc_euc) {
        if (code == none_form) {
            ++l.lost;
            l.put("\xA2\xAE", 2);
        } else if (high >= 0x80) {
            l.put({static_cast<char>(high), static_cast<char>(code)}, 2);
        } else {
            l.put({'\x8F', static_cast<char>(high | 0x80), static_cast<char>(code)}, 3);
        }
        return;
    }
    uint32_t u = none;
    int columns = 0;
    if (code == none_form) {
        // no character: the mark
    } else if (high == 0x8E) {
        u = 0xFF61 + (code & 0xFF) - 0xA1u;
        columns = 1;
    } else if (high >= 0xA1) {
        if (s.output_code != kc_utf8) {
            uint16_t t = jis_to_sjis(code & 0x7F7F);
            l.put({static_cast<char>(t >> 8), static_cast<char>(t)}, 2);
            return;
        }
        ref_unit r = euc_unit(bytes{static_cast<char>(high), static_cast<char>(code)}, 0);
        u = r.ucs;
        columns = r.columns;
    } else if (code != none_form) {
        uint32_t v = euc3_to_ucs[(high - 0x21) * 94 + (code & 0xFF) - 0xA1];
        u = v != 0 ? v : none;
    }
    if (s.output_code != kc_utf8 && high == 0x8E && code != none_form) {
        l.put(bytes(1, static_cast<char>(code)), 1);
        return;
    }
    int written = 0;
    bytes b = encode(s.output_code, u, &written, &l.lost);
    l.put(b, s.output_code == kc_utf8 && columns != 0 ? columns : written);
}

bytes jis_reference(const conversion_settings& s, const bytes& in, uint64_t* lost)
{
    layout l{s, {}, 0, 0};
    jis_reader reader;
    size_t i = 0;
    size_t n = in.size();
    if (s.input_code == kc_utf8 && in.compare(0, 3, "\xEF\xBB\xBF") == 0)
        i = 3;
    while (i < n) {
        auto b = static_cast<unsigned char>(in[i]);
        if (b == '\r' || b == '\n') {
            i += b == '\r' && i + 1 < n && in[i + 1] == '\n' ? 2 : 1;
            l.line_feed();
            reader = jis_reader{};
            continue;
        }
        if (b == '\t') {
            l.tab_rule();
            if (s.output_code == kc_jis)
                put_jis(l, '\t');
            else
                l.put("\t", 1);
            ++i;
            continue;
        }
        if (b == 0x1A && s.input_code == kc_sjis) {
            ++i;
            continue;
        }
        form_unit u = s.input_code == kc_jis ? reader.next(in, i) : euc_form(s.input_code, in, i);
        i += u.length;
        if (u.escape)
            continue;
        if (s.input_code == kc_jis)
            put_form(l, u.code);
        else
            put_jis(l, u.code);
    }
    l.to_ascii();
    *lost = l.lost;
    return l.out;
}

bytes reference(const conversion_settings& s, const bytes& in, uint64_t* lost = nullptr)
{
    uint64_t count = 0;
    bool jis = s.input_code == kc_jis || s.output_code == kc_jis;
    bool arithmetic = !jis && s.input_code != kc_utf8 && s.output_code != kc_utf8;
    bytes out = jis          ? jis_reference(s, in, &count)
                : arithmetic ? arithmetic_reference(s, in, &count)
                             : unicode_reference(s, in, &count);
    if (lost != nullptr)
        *lost = count;
    return out;
}

// The output goes to one temporary file, emptied before each use: making
// a new one for each of the many conversions costs more than they do. An
// output buffer that holds most_out_per_byte bytes for each byte of input
// is never flushed, and then no file is needed at all.
bytes convert_pieces(const conversion_settings& settings, const std::vector<bytes>& pieces,
                     size_t capacity, uint64_t* lost = nullptr)
{
    size_t size = 0;
    for (const bytes& piece : pieces)
        size += piece.size();
    bool in_memory = capacity >= most_out_per_byte * size + 2 * min_out_capacity;
    static std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    int fd = in_memory ? -1 : fileno(file);
    if (!in_memory) {
        EXPECT_EQ(ftruncate(fd, 0), 0);
        EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
    }
    std::vector<char> buffer(capacity);
    out_stream out;
    out_open(&out, fd, buffer.data(), buffer.size());
    conversion_state state;
    start_conversion(&state, settings);
    for (const bytes& piece : pieces)
        convert_buffer(&state, reinterpret_cast<const unsigned char*>(piece.data()), piece.size(),
                       &out);
    finish_conversion(&state, &out);
    if (lost != nullptr)
        *lost = state.lost;
    if (in_memory) {
        EXPECT_EQ(out.error, 0);
        return bytes(buffer.data(), out.used);
    }
    EXPECT_TRUE(out_flush(&out));
    bytes result;
    EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
        result.append(chunk, static_cast<size_t>(got));
    return result;
}

// Bytes of every class: ASCII, controls, lead and trail bytes of both codes,
// katakana, the single shift, and the bytes no code uses.
constexpr unsigned char alphabet[] = {
    'a', 'Z', ' ', '\t', '\r', '\n', 0x00, 0x1A, 0x1B, 0x1B, '$', '(', 'B', 'I', 'D', 0x0E, 0x0F,
    0x40, 0x7E, 0x7F, 0x80, 0x81, 0x82,
    0x8E, 0x8F, 0x9F, 0xA0, 0xA1, 0xA4, 0xB1, 0xBF, 0xC2, 0xDF, 0xE0, 0xE3, 0xEA, 0xED,
    0xEF, 0xF0, 0xF4, 0xF5, 0xFA, 0xFC, 0xFD, 0xFE, 0xFF,
};

const kanji_code input_codes[] = {kc_none, kc_sjis, kc_euc, kc_utf8, kc_jis};
const kanji_code output_codes[] = {kc_none, kc_sjis, kc_euc, kc_utf8, kc_jis};

TEST(convert_reference, random_texts_in_random_pieces)
{
    std::mt19937 random(20261222);
    const int32_t widths[] = {0, -1, 1, 2, 3, 5, 8, 13, 64};
    for (int round = 0; round < 4000; ++round) {
        conversion_settings settings{input_codes[random() % 5], output_codes[random() % 5],
                                     static_cast<uint16_t>(random() % 4), widths[random() % 9]};
        bytes text;
        // Mostly one kind of text at a time, so that runs form.
        size_t length = random() % (round % 10 == 0 ? 5000 : 200);
        for (size_t k = 0; k < length; ++k)
            text += static_cast<char>(alphabet[random() % sizeof alphabet]);
        std::vector<bytes> pieces;
        for (size_t k = 0; k < text.size();) {
            size_t most = random() % 2 == 0 ? 3 : 700;
            size_t size = 1 + random() % most;
            pieces.push_back(text.substr(k, size));
            k += size;
        }
        size_t capacity = random() % 2 == 0 ? min_out_capacity : 1 << 16;
        SCOPED_TRACE(testing::Message() << "round " << round << " in " << settings.input_code
                                        << " out " << settings.output_code << " flags "
                                        << settings.flags << " -w " << settings.line_width
                                        << " text " << testing::PrintToString(text));
        uint64_t lost = 0;
        uint64_t expected_lost = 0;
        ASSERT_EQ(convert_pieces(settings, pieces, capacity, &lost),
                  reference(settings, text, &expected_lost));
        ASSERT_EQ(lost, expected_lost);
    }
}

TEST(convert_reference, long_lines_of_pairs)
{
    // The common loop stops short of a full line: every width must break
    // exactly where the reference does.
    bytes sjis;
    bytes euc;
    for (int k = 0; k < 400; ++k) {
        sjis += k % 17 == 0 ? "a" : k % 23 == 0 ? "\xB1" : "\x88\x9F";
        euc += k % 17 == 0 ? "a" : k % 23 == 0 ? "\x8E\xB1" : "\xB0\xA1";
    }
    for (int32_t width = 1; width <= 140; ++width) {
        for (kanji_code output : {kc_euc, kc_sjis}) {
            for (uint16_t flags : {0, 3}) {
                conversion_settings settings{kc_sjis, output, flags, width};
                SCOPED_TRACE(testing::Message() << "-w " << width << " out " << output);
                ASSERT_EQ(convert_pieces(settings, {sjis}, 1 << 16), reference(settings, sjis));
                settings.input_code = kc_euc;
                ASSERT_EQ(convert_pieces(settings, {euc}, 1 << 16), reference(settings, euc));
            }
        }
    }
}

// Texts like those the block loop is for: long runs of pairs of the input
// code, with words of ASCII, katakana and line ends among them, and now and
// then a byte that only the byte loop takes.
struct text_maker {
    std::mt19937& random;
    kanji_code code;

    unsigned pick(unsigned n) { return static_cast<unsigned>(random() % n); }
    unsigned char byte_in(unsigned first, unsigned last)
    {
        return static_cast<unsigned char>(first + pick(last - first + 1));
    }

    // A pair of the input code: the second byte mostly one the code uses,
    // often an edge of its ranges, now and then any byte but zero.
    bytes pair()
    {
        static constexpr unsigned char sjis_edges[] = {0x40, 0x41, 0x7E, 0x7F, 0x80, 0x9E,
                                                       0x9F, 0xA0, 0xDF, 0xE0, 0xFC, 0xFD, 0xFF};
        static constexpr unsigned char euc_edges[] = {0xA0, 0xA1, 0xDE, 0xDF, 0xE0, 0xFE, 0xFF};
        bytes pair(2, '\0');
        unsigned how = pick(16);
        if (code == kc_utf8)
            return utf8_char(how);
        if (code == kc_jis) {
            // Two bytes of a two-byte set, now and then half a pair or a
            // byte no set holds.
            pair[0] = static_cast<char>(how == 1 ? byte_in(0x80, 0xFF) : byte_in(0x21, 0x7E));
            pair[1] = static_cast<char>(how == 2 ? byte_in(0x01, 0x20) : byte_in(0x21, 0x7E));
            return pair;
        }
        if (code == kc_euc && how == 3) {
            // Three bytes: JIS X 0212, the IBM rows, the rows that hold
            // nothing, now and then a third byte out of range.
            pair = "\x8F";
            pair += static_cast<char>(pick(4) == 0 ? byte_in(0xF3, 0xFE) : byte_in(0xA1, 0xFE));
            pair += static_cast<char>(pick(8) == 0 ? byte_in(0x01, 0xFF) : byte_in(0xA1, 0xFE));
            return pair;
        }
        if (code == kc_euc) {
            unsigned char lead = byte_in(0xA1, 0xFE);
            if (how == 0)
                lead = euc_edges[pick(sizeof euc_edges - 1)];
            pair[0] = static_cast<char>(lead);
            pair[1] = static_cast<char>(how == 1   ? euc_edges[pick(sizeof euc_edges)]
                                        : how == 2 ? byte_in(0x01, 0xFF)
                                                   : byte_in(0xA1, 0xFE));
        } else {
            unsigned lead = byte_in(0x81, 0xBC);
            pair[0] = static_cast<char>(lead < 0xA0 ? lead : lead + 0x40);
            pair[1] = static_cast<char>(how == 1   ? sjis_edges[pick(sizeof sjis_edges)]
                                        : how == 2 ? byte_in(0x01, 0xFF)
                                        : pick(2) == 0 ? byte_in(0x40, 0x7E)
                                                       : byte_in(0x80, 0xFC));
        }
        return pair;
    }

    // A character of UTF-8: mostly kana and kanji, also characters with
    // no place in Shift-JIS or EUC, the edges of each length, and
    // sequences that are malformed or cut short.
    bytes utf8_char(unsigned how)
    {
        static const uint32_t edges[] = {0x80,   0x7FF,  0x800,  0xFFFF, 0x10000, 0x10FFFF,
                                         0xD7FF, 0xE000, 0xE757, 0xE758, 0xFEFF,  0xFFFD,
                                         0xA5,   0x203E, 0x301C, 0xFF5E, 0x9AD9,  0x1F600};
        static const char* const malformed[] = {"\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80",
                                                "\xF4\x90\x80\x80", "\xE3\x81", "\xE3",
                                                "\xF0\x9F\x98", "\x80", "\xBF", "\xFE",
                                                "\xE3\x81\n", "\xC2"};
        if (how == 0)
            return utf8_bytes(edges[pick(sizeof edges / sizeof *edges)]);
        if (how == 1)
            return malformed[pick(sizeof malformed / sizeof *malformed)];
        if (how == 2)
            return utf8_bytes(0x80 + pick(0x10000 - 0x80));
        if (how < 8)
            return utf8_bytes(0x3041 + pick(0x56));
        return utf8_bytes(0x4E00 + pick(0x5200));
    }

    // A character of JIS X 0208 that every code holds: hiragana or a kanji
    // of level 1, so that runs of them take the fast paths of every way.
    bytes good()
    {
        unsigned row = pick(3) == 0 ? 0x24 : 0x30 + pick(0x1F);
        unsigned cell = 0x21 + pick(row == 0x24 ? 0x53 : 0x5E);
        if (code == kc_euc)
            return {static_cast<char>(row | 0x80), static_cast<char>(cell | 0x80)};
        uint16_t s = jis_to_sjis(static_cast<uint16_t>(row << 8 | cell));
        if (code == kc_utf8)
            return utf8_bytes(sjis_cell(s >> 8, s & 0xFF));
        if (code == kc_jis)
            return {static_cast<char>(row), static_cast<char>(cell)};
        return {static_cast<char>(s >> 8), static_cast<char>(s)};
    }

    bytes word()
    {
        static const char* const words[] = {"a",    "ok", "the", " data ",
                                            "2026", "%",  "x y", "Tokyo"};
        bytes w = words[pick(sizeof words / sizeof *words)];
        // In JIS, in ASCII and back to JIS X 0208.
        return code == kc_jis ? "\x1B(B" + w + "\x1B$B" : w;
    }

    bytes kana()
    {
        bytes run;
        bool by_shift = pick(3) == 0;
        if (code == kc_jis)
            run = by_shift ? "\x0E" : "\x1B(I";
        for (unsigned n = 1 + pick(6); n > 0; --n) {
            if (code == kc_utf8) {
                run += utf8_bytes(0xFF61 + pick(0x3F));
                continue;
            }
            if (code == kc_jis) {
                run += static_cast<char>(byte_in(0x21, pick(8) == 0 ? 0x7E : 0x5F));
                continue;
            }
            if (code == kc_euc)
                run += '\x8E';
            run += static_cast<char>(byte_in(0xA1, 0xDF));
        }
        if (code == kc_jis)
            run += by_shift ? "\x0F" : pick(2) == 0 ? "\x1B$B" : "\x1B$(D";
        return run;
    }

    bytes line_end()
    {
        unsigned how = pick(8);
        return how < 4 ? "\n" : how < 7 ? "\r\n" : "\r";
    }

    // A byte or two that the blocks leave to the byte loop, or that turn
    // their line ends and shifts the unusual way.
    bytes odd()
    {
        static const bytes odds[] = {
            "\t", bytes(1, '\0'), "\x1A", "\x01", "\x1F", "\x7F", "\x80", "\xA0", "\xFD", "\xFF",
            "\n\n", "\r\r", "\n\r", "\r\n\r\n", "\t\t",
            // Shifts before no katakana, LF and zero; alone, a shift or lead
            // byte takes whatever follows it.
            "\x8E\x41", "\x8E\xE0", "\x8E\n", bytes("\x8E\0", 2), "\x8E\xA0", "\x8E",
            // Lead bytes of either code before LF, CR, zero, tab, ASCII and
            // Ctrl-Z.
            "\x82\n", "\x82\r", bytes("\x82\0", 2), "\x82\t", "\x82" "a", "\x82",
            "\xA4\n", bytes("\xA4\0", 2), "\xA4" "a", "\xA4", "\xE0\x3F", "\x88\x1A",
            // Past the arithmetic: three-byte EUC whole and cut, Shift-JIS
            // lead bytes F0-FC.
            "\x8F\xB0\xA1", "\x8F\xB0", "\x8F", "\x8F\xB0\n", "\x8F\n", "\xFB\xFC", "\xF0\x40",
            "\xFC\xFC",
            // UTF-8 that is whole, cut, or a byte order mark.
            "\xEF\xBB\xBF", "\xE3\x81\x82", "\xE3\x81", "\xF0\x9F\x98\x80", "\xC2\xA5",
            // JIS escape sequences, known, unknown and cut, and the shifts.
            "\x1B$B", "\x1B$@", "\x1B(J", "\x1B(B", "\x1B$(D\x30\x21", "\x1B(I\x31", "\x1B(Z",
            "\x1B$)C", "\x1B", "\x1B$", "\x1B$(", "\x1B\x1B", "\x0E\x31", "\x0F", "\x1B((((B",
        };
        return odds[pick(sizeof odds / sizeof *odds)];
    }

    // length bytes or a few more; odd_rate in 1/1000 of the tokens.
    bytes text(size_t length, unsigned odd_rate, unsigned line_rate)
    {
        bytes out = code == kc_jis ? "\x1B$B" : "";
        while (out.size() < length) {
            unsigned roll = pick(1000);
            if (roll < odd_rate)
                out += odd();
            else if (roll < odd_rate + line_rate)
                out += line_end();
            else if (roll < odd_rate + line_rate + 40)
                out += word();
            else if (roll < odd_rate + line_rate + 55)
                out += kana();
            else
                out += pair();
        }
        return out;
    }
};

std::vector<bytes> cut(std::mt19937& random, const bytes& text)
{
    std::vector<bytes> pieces;
    bool small = random() % 4 == 0;
    for (size_t k = 0; k < text.size();) {
        size_t most = small ? 40 : random() % 2 == 0 ? 300 : 5000;
        size_t size = 1 + random() % most;
        pieces.push_back(text.substr(k, size));
        k += size;
    }
    return pieces;
}

const int32_t block_widths[] = {0, -1, 1, 7, 8, 31, 32, 33, 40, 63, 64, 65, 72, 100, 127, 129, 500};

TEST(convert_reference, runs_of_pairs_in_random_pieces)
{
    std::mt19937 random(20260105);
    const unsigned odd_rates[] = {0, 0, 1, 3, 10, 50, 200};
    const unsigned line_rates[] = {0, 5, 30, 100, 300};
    for (int round = 0; round < 3000; ++round) {
        constexpr size_t width_count = sizeof block_widths / sizeof *block_widths;
        conversion_settings settings{input_codes[random() % 5], output_codes[random() % 5],
                                     static_cast<uint16_t>(random() % 4),
                                     block_widths[random() % width_count]};
        kanji_code made = settings.input_code;
        if (made == kc_none)
            made = input_codes[1 + random() % 4];
        text_maker maker{random, made};
        size_t length = random() % (round % 8 == 0 ? 20000 : 1500);
        unsigned odd_rate = odd_rates[random() % 7];
        unsigned line_rate = line_rates[random() % 5];
        bytes text = maker.text(length, odd_rate, line_rate);
        size_t capacity = random() % 3 == 0   ? min_out_capacity
                          : random() % 2 == 0 ? 1 << 16
                                              : 64 + random() % 3000;
        SCOPED_TRACE(testing::Message() << "round " << round << " in " << settings.input_code
                                        << " out " << settings.output_code << " flags "
                                        << settings.flags << " -w " << settings.line_width
                                        << " capacity " << capacity << " text "
                                        << testing::PrintToString(text));
        uint64_t lost = 0;
        uint64_t expected_lost = 0;
        ASSERT_EQ(convert_pieces(settings, cut(random, text), capacity, &lost),
                  reference(settings, text, &expected_lost));
        ASSERT_EQ(lost, expected_lost);
    }
}

// Every token that ends or turns a block, at every offset of a block,
// twice in a text, with every input and output code.
TEST(convert_reference, every_token_at_every_offset)
{
    std::mt19937 random(7);
    const bytes tokens[] = {
        "a", "\xB1", "\xB1\xB2\xB3", "\x8E\xB1", "\x8E\xB1\x8E\xB2\x8E\xB3", "\n", "\r\n", "\r",
        "\n\n", "\r\r\n", "\t", bytes(1, '\0'), "\x1A", "\x7F", "\xA0", "\xFF", "\x8E\x41",
        "\x8E\n", "\x82\n", "\xA4\n", bytes("\x82\0", 2), bytes("\xA4\0", 2), "\xE0\x3F",
        "\x88\x9F\xB1\n\r\n\xB1\x88\x9F", "\x82", "\xA4", "\x8E", "\x8F\xB0\xA1", "\x8F\xB0",
        "\x8F", "\xFB\xFC", "\xF0\x40", "\xE3\x81\x82", "\xE3\x81", "\xEF\xBB\xBF", "\xF0\x9F\x98\x80",
        // Sequences the UTF-8 blocks must not read as a character: an
        // overlong U+0391 and U+3042, a surrogate, a cut one; and ones
        // with no pair in the output.
        "\xE0\x8E\x91", "\xE0\x83\x81\x82", "\xED\xA0\x80", "\xE3\x81" "a", "\xEF\xBD\xB1",
        "\xEF\xBF\xBF", "\xC2\xA5", "\xCE\x91", "\xE2\x85\xA0",
        // JIS sets switched, and escape sequences cut or unknown.
        "\x1B(B" "a\x1B$B", "\x1B(I\x31\x1B$B", "\x0E\x31\x0F", "\x1B$(D\x30\x21\x1B$B", "\x1B$",
        "\x1B(Z", "\x24"};
    struct mode {
        uint16_t flags;
        int32_t width;
    };
    const mode modes[] = {{0, 0}, {cf_newline, 0}, {cf_clear_blank, 0}, {0, 64}, {3, 100}, {0, 33}};
    for (kanji_code input : input_codes) {
        text_maker maker{random, input == kc_none ? kc_sjis : input};
        // Random pairs for the blocks between Shift-JIS and EUC; whole
        // characters for those of UTF-8, which a random pair would stop.
        bytes pairs;
        bytes goods;
        while (pairs.size() < 200)
            pairs += maker.pair();
        while (goods.size() < 300)
            goods += maker.good();
        for (const bytes& token : tokens) {
            for (size_t offset = 0; offset < 70; ++offset) {
                for (kanji_code output : {kc_sjis, kc_euc, kc_utf8, kc_jis}) {
                    bool jis = input == kc_jis || output == kc_jis;
                    bool arithmetic = !jis && input != kc_utf8 && output != kc_utf8;
                    const bytes& run = arithmetic ? pairs : goods;
                    // A UTF-8 character is three bytes, a pair two: at
                    // whole characters every offset of a block. JIS has no
                    // blocks: a few offsets do.
                    size_t start = arithmetic ? offset : offset / 2 * (input == kc_utf8 ? 3 : 2);
                    if ((!arithmetic && offset >= 48) || (jis && offset % 11 != 0))
                        continue;
                    // The tokens of JIS are plain controls to the others'
                    // blocks, which other tokens try.
                    bool jis_token = token.find_first_of("\x1B\x0E\x0F") != bytes::npos;
                    if (jis_token && !jis && offset % 5 != 0)
                        continue;
                    bytes text = run.substr(0, start) + token + run.substr(start, 90 - offset % 7) +
                                 token + run.substr(offset % 5, 60 + offset);
                    if (input == kc_jis)
                        text = "\x1B$B" + text;
                    for (const mode& m : modes) {
                        // Away from the arithmetic's blocks, one line end
                        // and one width of each kind do.
                        if (!arithmetic && (m.flags == cf_newline || m.width == 64))
                            continue;
                        conversion_settings settings{input, output, m.flags, m.width};
                        SCOPED_TRACE(testing::Message()
                                     << "in " << input << " out " << output << " flags "
                                     << m.flags << " -w " << m.width << " text "
                                     << testing::PrintToString(text));
                        bytes expected = reference(settings, text);
                        ASSERT_EQ(convert_pieces(settings, {text}, 1 << 16), expected);
                        size_t at = random() % (text.size() + 1);
                        std::vector<bytes> halves{text.substr(0, at), text.substr(at)};
                        ASSERT_EQ(convert_pieces(settings, halves, 1 << 16), expected)
                            << "cut at " << at;
                    }
                }
            }
        }
    }
}

// The blocks of UTF-8 take the ASCII that cuts them: a run of it after a
// block cut short, near a line's width, breaks where the reference does.
TEST(convert_reference, ascii_after_a_block_near_the_width)
{
    std::mt19937 random(3);
    for (kanji_code input : {kc_sjis, kc_euc, kc_utf8}) {
        text_maker maker{random, input};
        bytes text;
        for (int line = 0; line < 20; ++line) {
            for (int k = 0; k < 8 + line; ++k)
                text += maker.good();
            text += bytes(1 + line % 9, static_cast<char>('a' + line));
            for (int k = 0; k < 17; ++k)
                text += maker.good();
        }
        for (kanji_code output : output_codes) {
            if ((input == kc_utf8) == (output == kc_utf8))
                continue;
            for (int32_t width = 30; width <= 70; ++width) {
                conversion_settings settings{input, output, 0, width};
                SCOPED_TRACE(testing::Message() << "in " << input << " out " << output << " -w "
                                                << width);
                ASSERT_EQ(convert_pieces(settings, {text}, 1 << 16), reference(settings, text));
            }
        }
    }
}

// The blocks of UTF-8 take the line ends between them too: CR LF, CR and
// LF after runs of whole characters, cut in two at every offset.
TEST(convert_reference, line_ends_after_blocks_cut_anywhere)
{
    std::mt19937 random(5);
    for (kanji_code input : {kc_sjis, kc_euc, kc_utf8, kc_jis}) {
        text_maker maker{random, input};
        bytes text = input == kc_jis ? "\x1B$B" : "";
        const char* const ends[] = {"\r\n", "\r", "\n", "\r\n\r\n", "x\r\n"};
        for (int line = 0; line < 6; ++line) {
            for (int k = 0; k < 16 + line * 3; ++k)
                text += maker.good();
            text += input == kc_jis ? std::string(ends[line % 5]) + "\x1B$B" : ends[line % 5];
        }
        // 15 characters, ASCII, and a CR that ends a block's bytes: a cut
        // after it leaves the CR waiting for its LF.
        for (int k = 0; k < 15; ++k)
            text += maker.good();
        text += input == kc_utf8 ? "ab\r\n" : "a\r\n";
        for (kanji_code output : output_codes) {
            for (uint16_t flags : {uint16_t{0}, uint16_t{cf_clear_blank}}) {
                conversion_settings settings{input, output, flags, 0};
                SCOPED_TRACE(testing::Message() << "in " << input << " out " << output << " flags "
                                                << flags);
                bytes expected = reference(settings, text);
                for (size_t at = 0; at <= text.size(); ++at) {
                    std::vector<bytes> halves{text.substr(0, at), text.substr(at)};
                    ASSERT_EQ(convert_pieces(settings, halves, 1 << 16), expected) << "cut at " << at;
                }
            }
        }
    }
}

// The most output one byte can make, in every code: runs of each byte
// that makes the most (a mark with its escape sequence, katakana, a tab)
// with a line broken after each character, into out streams whose room
// is just what the conversion asks for.
TEST(convert_reference, the_most_output_per_byte_fits)
{
    const bytes odd[] = {"\xFF", "\x80", "\xB1", "\t", "\xA0", "\x8E\xB1", "\xFA\x8D", "\x1B(Z"};
    for (kanji_code input : input_codes) {
        for (kanji_code output : output_codes) {
            for (const bytes& b : odd) {
                bytes text;
                while (text.size() < 3 * longest_piece)
                    text += b;
                for (int32_t width : {1, 2}) {
                    conversion_settings settings{input, output, 0, width};
                    SCOPED_TRACE(testing::Message() << "in " << input << " out " << output
                                                    << " -w " << width << " byte "
                                                    << testing::PrintToString(b));
                    for (size_t capacity : {min_out_capacity, size_t{1000}, size_t{1952}})
                        ASSERT_EQ(convert_pieces(settings, {text}, capacity),
                                  reference(settings, text));
                }
            }
        }
    }
}

// Texts cut in two at every offset convert as a whole.
TEST(convert_reference, cut_at_every_offset)
{
    std::mt19937 random(11);
    for (kanji_code input : input_codes) {
        for (unsigned odd_rate : {0u, 20u}) {
            text_maker maker{random, input == kc_none ? kc_sjis : input};
            bytes text = maker.text(260, odd_rate, 40);
            for (kanji_code output : output_codes) {
                for (uint16_t flags = 0; flags <= (cf_newline | cf_clear_blank); ++flags) {
                    for (int32_t width : {0, 64, 70}) {
                        conversion_settings settings{input, output, flags, width};
                        SCOPED_TRACE(testing::Message()
                                     << "in " << input << " out " << output << " flags " << flags
                                     << " -w " << width << " text "
                                     << testing::PrintToString(text));
                        bytes expected = reference(settings, text);
                        for (size_t at = 0; at <= text.size(); ++at) {
                            std::vector<bytes> halves{text.substr(0, at), text.substr(at)};
                            ASSERT_EQ(convert_pieces(settings, halves, 1 << 16), expected)
                                << "cut at " << at;
                        }
                    }
                }
            }
        }
    }
}

// Every pair of every input code, in a run long enough for whole blocks.
TEST(convert_reference, every_pair_in_a_run)
{
    for (kanji_code input : {kc_sjis, kc_euc}) {
        for (unsigned first = 0x80; first <= 0xFF; ++first) {
            auto lead = static_cast<unsigned char>(first);
            bool opens = input == kc_sjis ? has_class(lead, cc_sjis_lead)
                                          : lead == 0x8E || has_class(lead, cc_euc_lead);
            if (!opens)
                continue;
            for (unsigned second = 0; second <= 0xFF; ++second) {
                bytes text = "a";
                for (int k = 0; k < 40; ++k) {
                    text += static_cast<char>(lead);
                    text += static_cast<char>(second);
                }
                text += "\n";
                for (kanji_code output : output_codes) {
                    conversion_settings settings{input, output, 0, 0};
                    SCOPED_TRACE(testing::Message() << "in " << input << " out " << output
                                                    << " pair " << first << " " << second);
                    ASSERT_EQ(convert_pieces(settings, {text}, 1 << 16), reference(settings, text));
                }
            }
        }
    }
}

// Every three-byte EUC code, and a few that are cut, to every output code.
TEST(convert_reference, every_triple_in_a_run)
{
    for (unsigned second = 0xA0; second <= 0xFF; ++second) {
        bytes text;
        for (unsigned third = 0xA0; third <= 0xFF; ++third) {
            text += '\x8F';
            text += static_cast<char>(second);
            text += static_cast<char>(third);
            if (third % 16 == 0)
                text += "a\n";
        }
        for (kanji_code output : output_codes) {
            conversion_settings settings{kc_euc, output, 0, 0};
            SCOPED_TRACE(testing::Message() << "out " << output << " second " << second);
            uint64_t lost = 0;
            uint64_t expected_lost = 0;
            ASSERT_EQ(convert_pieces(settings, {text}, 1 << 16, &lost),
                      reference(settings, text, &expected_lost));
            ASSERT_EQ(lost, expected_lost);
        }
    }
}

} // namespace
