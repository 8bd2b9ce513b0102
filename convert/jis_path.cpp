// Every direction from or to JIS. JIS is EUC's 7-bit form, so each unit
// goes through its EUC form: from JIS it is written as EUC is written in
// the output code (byte for byte to EUC, by the arithmetic to Shift-JIS,
// through the table to UTF-8); to JIS, each unit of the input is read as
// the EUC it would be, and that goes across.
#include "convert/conversion_paths.h"
#include "convert/writers.h"
#include "support/euc.h"
#include "support/jis.h"
#include "support/kanji_code.h"
#include "support/sjis.h"
#include "support/utf8.h"

#include <algorithm>
#include <cstring>

namespace convert {

namespace {

// ---- from JIS -------------------------------------------------------------

// Writes an EUC form (as jis_unit::code holds it) in the output code:
// byte for byte to EUC, pairs by the arithmetic to Shift-JIS, characters
// or not, and the rest by their characters.
template <kanji_code out>
inline void write_euc_form(cursor& c, uint16_t code)
{
    unsigned high = code >> 8;
    if (out != kc_jis && code < 0x80) {
        put_single(c, static_cast<unsigned char>(code));
        return;
    }
    bool placed = false;
    if (code == no_form) {
        // no character: the mark
    } else if constexpr (out == kc_jis) {
        placed = put_jis(c, code);
    } else if constexpr (out == kc_euc) {
        put_euc_form(c, code);
        placed = true;
    } else if (out != kc_utf8 && high == euc_single_shift) {
        put_single(c, static_cast<unsigned char>(code));
        placed = true;
    } else if (out != kc_utf8 && high >= 0xA1) {
        put_pair(c, jis_to_sjis(code & 0x7F7F));
        placed = true;
    } else {
        uint32_t u = euc_form_ucs(code);
        int64_t columns = high >= 0xA1 ? 2 : 0;
        placed = u != no_char && put_char<out>(c, u, columns);
    }
    if (!placed)
        put_no_place<out>(c);
}

// ---- fast paths ---------------------------------------------------------
//
// Real JIS is runs of JIS X 0208 pairs between ASCII and line ends, and a
// run is EUC with the high bits cleared: blocks of 16 pairs take it to
// EUC, Shift-JIS (by the arithmetic, in the lanes) and UTF-8 (by the EUC
// blocks of unicode_path.cpp). A block is taken when its 32 bytes lie
// before bound and its line has room for its 32 columns, up to its first
// byte that is no pair byte (21-7E); else the unit loop goes on. They must
// write what it writes.

#if X86_VECTORS

template <kanji_code out>
__attribute__((target("avx2"))) const unsigned char* jis_pair_blocks(const unsigned char* p,
                                                                    const unsigned char* bound,
                                                                    cursor& c)
{
    unsigned char* o = c.o;
    int64_t column = c.column;
    const __m256i low = _mm256_set1_epi8(0x20);
    const __m256i high = _mm256_set1_epi8(0x7F);
    while (bound - p >= 32 && c.limit - column >= 32) {
        __m256i v = load_block(p);
        // Signed: bytes from 0x80 up are below 0x21 too.
        __m256i in = _mm256_and_si256(_mm256_cmpgt_epi8(v, low), _mm256_cmpgt_epi8(high, v));
        auto fit = static_cast<uint32_t>(_mm256_movemask_epi8(in));
        __m256i written;
        if constexpr (out == kc_euc) {
            written = _mm256_or_si256(v, _mm256_set1_epi8(static_cast<char>(0x80)));
        } else {
            // jis_to_sjis in 16-bit lanes, row j1 low, cell j2 high: the
            // lead is (j1 + 1) / 2 + 0x70, 0x40 more from row 0x5F; the
            // trail j2 + 0x1F after an odd row, one more from 0x60 on
            // (skipping 7F), else j2 + 0x7E.
            __m256i byte = _mm256_set1_epi16(0x00FF);
            __m256i j1 = _mm256_and_si256(v, byte);
            __m256i j2 = _mm256_srli_epi16(v, 8);
            __m256i lead = _mm256_add_epi16(
                _mm256_srli_epi16(_mm256_add_epi16(j1, _mm256_set1_epi16(1)), 1),
                _mm256_add_epi16(_mm256_set1_epi16(0x70),
                                 _mm256_and_si256(_mm256_cmpgt_epi16(j1, _mm256_set1_epi16(0x5E)),
                                                  _mm256_set1_epi16(0x40))));
            __m256i odd = _mm256_cmpeq_epi16(_mm256_and_si256(j1, _mm256_set1_epi16(1)),
                                             _mm256_set1_epi16(1));
            __m256i past_7f = _mm256_and_si256(_mm256_cmpgt_epi16(j2, _mm256_set1_epi16(0x5F)),
                                               _mm256_set1_epi16(1));
            __m256i trail = _mm256_blendv_epi8(
                _mm256_add_epi16(j2, _mm256_set1_epi16(0x7E)),
                _mm256_add_epi16(_mm256_add_epi16(j2, _mm256_set1_epi16(0x1F)), past_7f), odd);
            written = _mm256_or_si256(lead, _mm256_slli_epi16(trail, 8));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), written);
        if (fit == 0xFFFFFFFF) {
            o += 32;
            column += 32;
            p += 32;
            continue;
        }
        // Cut by what is no pair byte: the pairs before it are taken.
        auto taken = static_cast<unsigned>(__builtin_ctzll(~uint64_t{fit})) & ~1u;
        o += taken;
        column += taken;
        p += taken;
        break;
    }
    c.o = o;
    c.column = column;
    return p;
}

#endif

// Blocks of pairs from p in the output code; where they stopped.
template <kanji_code out>
inline const unsigned char* pair_blocks(const unsigned char* p, const unsigned char* bound,
                                        cursor& c)
{
    if constexpr (out == kc_utf8) {
        return jis_pairs_to_utf8(p, bound, c);
    } else if constexpr (out == kc_jis) {
        return p;
    } else {
#if X86_VECTORS
        if (have_avx2)
            return jis_pair_blocks<out>(p, bound, c);
#endif
        return p;
    }
}

template <kanji_code out>
const unsigned char* convert_from_jis(conversion_state* state, const unsigned char* p,
                                      const unsigned char* stop, const unsigned char* end,
                                      cursor& position)
{
    cursor c = position;
    jis_reading r{state->jis_designated, state->jis_shifted};
    const unsigned char* kind = state->kind;
    while (p < stop) {
        uint8_t set = jis_set(r);
        if (set == js_x0208) {
            p = pair_blocks<out>(p, std::min(stop, end), c);
            if (p >= stop)
                break;
        } else if (set == js_ascii && out != kc_jis) {
            // Runs of ASCII between the escape sequences.
            while (p < stop && *p >= 0x20 && *p < 0x7F)
                put_single(c, *p++);
            if (p >= stop)
                break;
        }
        unsigned char b = *p;
        switch (kind[b]) {
        case uk_line_end:
            p = take_line_end(state, p, end, c);
            r = jis_reading{js_ascii, false};
            continue;
        case uk_tab:
            tab_stop(c);
            write_euc_form<out>(c, tab);
            ++p;
            continue;
        default:
            break;
        }
        jis_unit u = read_jis(r, p, end);
        if (u.length == 0) {
            p = carry_rest(state, p, end);
            continue;
        }
        p += u.length;
        if (!u.escape)
            write_euc_form<out>(c, u.code);
    }
    state->jis_designated = r.designated;
    state->jis_shifted = r.shifted;
    position = c;
    return p;
}

// ---- to JIS ---------------------------------------------------------------

// The EUC form of the unit at p, before end, in the input code, and its
// length (0: it needs bytes past end); no_form where the unit has none. Between EUC, Shift-JIS and JIS pairs go across by the arithmetic,
// characters or not, as between EUC and Shift-JIS.
template <kanji_code in>
inline uint16_t read_euc_form(const unsigned char* p, const unsigned char* end, uint8_t* length)
{
    unsigned b = p[0];
    *length = 1;
    if (b < 0x80)
        return static_cast<uint16_t>(b);
    if constexpr (in == kc_utf8) {
        unit u = read_utf8(p, end);
        *length = u.length;
        uint16_t form = u.ucs < 0x80 ? static_cast<uint16_t>(u.ucs) : euc_form(u.ucs);
        return form != 0 || u.ucs == 0 ? form : no_form;
    } else if constexpr (in == kc_euc) {
        unsigned need = b == euc_triple_shift ? 3 : 2;
        if (b != euc_single_shift && b != euc_triple_shift && !is_euc_byte(b))
            return no_form;
        for (unsigned i = 1; i < need; ++i) {
            if (p + i == end) {
                *length = 0;
                return no_form;
            }
            bool fits = b == euc_single_shift ? is_kana_byte(p[i]) : is_euc_byte(p[i]);
            if (!fits)
                return no_form;
        }
        *length = static_cast<uint8_t>(need);
        if (b == euc_triple_shift)
            return static_cast<uint16_t>((p[1] & 0x7F) << 8 | p[2]);
        return static_cast<uint16_t>(b << 8 | p[1]);
    } else {
        if (is_kana_byte(b))
            return static_cast<uint16_t>(euc_single_shift << 8 | b);
        if (in != kc_sjis || !is_sjis_lead(b))
            return no_form;
        if (p + 1 == end) {
            *length = 0;
            return no_form;
        }
        unsigned trail = p[1];
        if (!is_sjis_trail(trail))
            return no_form;
        *length = 2;
        if (b >= sjis_beyond_rows) {
            uint32_t u = sjis_pair_ucs(b, trail);
            uint16_t form = u != 0 ? euc_form(u) : 0;
            return form != 0 ? form : no_form;
        }
        uint16_t j = sjis_to_jis(static_cast<uint16_t>(b << 8 | trail));
        bool rows = (j >> 8) >= 0x21 && (j >> 8) <= 0x7E && (j & 0xFF) >= 0x21 && (j & 0xFF) <= 0x7E;
        return rows ? static_cast<uint16_t>(j | 0x8080) : no_form;
    }
}

// Runs of pairs (of Shift-JIS or EUC) or three-byte UTF-8 into JIS X 0208,
// once in that set, as long as the line has room; the others go the unit
// way. Must write what the unit loop writes.
template <kanji_code in>
inline const unsigned char* common_to_jis(const unsigned char* p, const unsigned char* stop,
                                          const unsigned char* end, cursor& c)
{
    const size_t unit_bytes = in == kc_utf8 ? 3 : 2;
    unsigned char* o = c.o;
    int64_t column = c.column;
    while (p < stop && static_cast<size_t>(end - p) >= unit_bytes && c.limit - column >= 2) {
        uint16_t code;
        if constexpr (in == kc_euc) {
            if (!is_euc_byte(p[0]) || !is_euc_byte(p[1]))
                break;
            code = static_cast<uint16_t>(p[0] << 8 | p[1]);
        } else if constexpr (in == kc_sjis) {
            unsigned lead = p[0];
            unsigned trail = p[1];
            bool pair = is_sjis_lead(lead) && lead < sjis_beyond_rows && is_sjis_trail(trail);
            if (!pair)
                break;
            code = static_cast<uint16_t>(sjis_to_jis(static_cast<uint16_t>(lead << 8 | trail)) | 0x8080);
        } else {
            unsigned b = p[0];
            if (b < 0xE1 || b > 0xEF || b == 0xED || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
                break;
            uint32_t u = (b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            code = euc_form(u);
            if (code < 0xA1A1)
                break;
        }
        if (c.jis_set != js_x0208)
            break;
        o[0] = static_cast<unsigned char>(code >> 8 & 0x7F);
        o[1] = static_cast<unsigned char>(code & 0x7F);
        o += 2;
        column += 2;
        p += unit_bytes;
    }
    c.o = o;
    c.column = column;
    return p;
}

template <kanji_code in>
const unsigned char* convert_to_jis(conversion_state* state, const unsigned char* p,
                                    const unsigned char* stop, const unsigned char* end,
                                    cursor& position)
{
    cursor c = position;
    while (p < stop) {
        if constexpr (in != kc_none) {
            p = common_to_jis<in>(p, stop, end, c);
            if (p >= stop)
                break;
        }
        if (const unsigned char* q = take_by_kind<true>(state, p, end, c)) {
            p = q;
            continue;
        }
        uint8_t length = 0;
        uint16_t code = read_euc_form<in>(p, end, &length);
        if (length == 0) {
            p = carry_rest(state, p, end);
            continue;
        }
        if (!put_jis(c, code))
            put_no_place<kc_jis>(c);
        p += length;
    }
    position = c;
    return p;
}

} // namespace

bool by_jis(const conversion_settings& settings)
{
    return settings.input_code == kc_jis || settings.output_code == kc_jis;
}

run_function jis_run(const conversion_settings& settings)
{
    if (settings.input_code == kc_jis)
        return with_code(output_form(settings.output_code), [](auto out) -> run_function {
            return convert_from_jis<out.value>;
        });
    return with_code(settings.input_code, [](auto in) -> run_function {
        if constexpr (in.value == kc_jis)
            return nullptr;
        else
            return convert_to_jis<in.value>;
    });
}


} // namespace convert
