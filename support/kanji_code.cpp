#include "support/kanji_code.h"

#include "support/char_class.h"
#include "support/euc.h"
#include "support/jis.h"
#include "support/kanji_table.h"
#include "support/lanes.h"
#include "support/sjis.h"
#include "support/utf8.h"

#include <cstring>

namespace {


bool has_crlf(const unsigned char* p, const unsigned char* end)
{
    while (p < end) {
        auto cr = static_cast<const unsigned char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
        if (cr == nullptr || cr + 1 == end)
            return false;
        if (cr[1] == '\n')
            return true;
        p = cr + 1;
    }
    return false;
}

enum switching { sw_none, sw_whole, sw_cut };

// Whether the bytes at p (an ESC) before end are a sequence that switches
// JIS to a set of its own, or the start of one that end cuts.
switching switching_sequence(const unsigned char* p, const unsigned char* end)
{
    auto n = static_cast<size_t>(end - p);
    for (const jis_sequence& s : jis_sequences) {
        if (s.set == js_ascii)
            continue;
        size_t m = n < s.length ? n : s.length;
        if (std::memcmp(p, s.bytes, m) == 0)
            return m == s.length ? sw_whole : sw_cut;
    }
    return sw_none;
}

struct escapes {
    bool switched;
    const unsigned char* cut;  // the start of a switching sequence cut by end, or null
};

escapes find_escapes(const unsigned char* p, const unsigned char* end)
{
    escapes found{false, nullptr};
    while (p < end) {
        auto e = static_cast<const unsigned char*>(std::memchr(p, esc, static_cast<size_t>(end - p)));
        if (e == nullptr)
            break;
        switching agreed = switching_sequence(e, end);
        if (agreed == sw_whole)
            found.switched = true;
        else if (agreed == sw_cut)
            found.cut = e;
        p = e + 1;
    }
    return found;
}

// Whether [p, end), all bytes from 0x80 up, begins a character of some
// code that end cuts.
bool cut_character(const unsigned char* p, const unsigned char* end)
{
    auto n = static_cast<size_t>(end - p);
    for (size_t i = 0; i < n; ++i)
        if (p[i] < 0x80)
            return false;
    unsigned b = p[0];
    if (n == 1 && (has_class(static_cast<unsigned char>(b), cc_sjis_lead | cc_euc_lead) ||
                   b == euc_single_shift || b == euc_triple_shift))
        return true;
    if (n == 2 && b == euc_triple_shift && is_euc_byte(p[1]))
        return true;
    unsigned length = utf8_length(b);
    if (length <= n || n > 3)
        return false;
    for (size_t i = 1; i < n; ++i)
        if (i == 1 ? !utf8_second_fits(b, p[1]) : (p[i] & 0xC0) != 0x80)
            return false;
    return true;
}

// Well-formed UTF-8 from p, which a sequence cut by end does not spoil:
// the units that begin before stop; where they end.
const unsigned char* utf8_plain(const unsigned char* p, const unsigned char* end,
                                const unsigned char* stop, bool* fits)
{
    *fits = false;
    while (p < stop) {
        unsigned b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        unsigned n = utf8_length(b);
        if (n == 0)
            return p;
        for (unsigned i = 1; i < n; ++i) {
            if (p + i == end) {
                *fits = true;
                return end;
            }
            if (i == 1 ? !utf8_second_fits(b, p[1]) : (p[i] & 0xC0) != 0x80)
                return p;
        }
        p += n;
    }
    *fits = true;
    return p;
}

bool utf8_fits(const unsigned char* p, const unsigned char* end)
{
    constexpr ptrdiff_t between_blocks = 16;
    for (;;) {
        p = utf8_blocks(p, end);
        const unsigned char* stop = end - p > between_blocks ? p + between_blocks : end;
        bool fits = false;
        p = utf8_plain(p, end, stop, &fits);
        if (!fits || p >= end)
            return fits;
    }
}

bool has_bom(const unsigned char* text, size_t size)
{
    return size >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF;
}

// A reading of the text in one code: whether it fits, and, when asked
// for, how many of its units are no defined character; where it stopped.
struct reading {
    bool fits;
    size_t undefined;
    const unsigned char* next;
};

bool is_private_use(uint32_t u)
{
    return u >= 0xE000 && u <= 0xF8FF;
}


// The units that begin before stop (a character cut by end ends it).
template <bool count>
reading read_as_sjis(const unsigned char* p, const unsigned char* end, const unsigned char* stop)
{
    size_t undefined = 0;
    while (p < stop) {
        unsigned char b = *p;
        if (b < 0x80) {
            ++p;
        } else if (has_class(b, cc_sjis_lead)) {
            if (p + 1 == end)
                return {true, undefined, end};
            if (!has_class(p[1], cc_sjis_trail))
                return {false, 0, p};
            if constexpr (count) {
                uint32_t u = sjis_pair_ucs(b, p[1]);
                undefined += u == 0 || is_private_use(u);
            }
            p += 2;
        } else if (b == 0xFD || b == 0xFE) {
            return {false, 0, p};
        } else {
            undefined += b == 0x80 || b == 0xA0 || b == 0xFF;
            ++p;
        }
    }
    return {true, undefined, p};
}

bool euc_pair_defined(unsigned first, unsigned second)
{
    return is_euc_byte(first) && is_euc_byte(second) && euc_pair_ucs(first, second) != 0;
}

template <bool count>
reading read_as_euc(const unsigned char* p, const unsigned char* end, const unsigned char* stop)
{
    size_t undefined = 0;
    while (p < stop) {
        unsigned char b = *p;
        if (b < 0x80) {
            ++p;
        } else if (b == euc_single_shift) {
            if (p + 1 == end)
                return {true, undefined, end};
            if (!has_class(p[1], cc_kana))
                return {false, 0, p};
            undefined += p[1] == 0xA0;
            p += 2;
        } else if (b == euc_triple_shift) {
            // Three bytes with two EUC bytes after it, else a byte alone.
            if (p + 1 == end || (is_euc_byte(p[1]) && p + 2 == end))
                return {true, undefined, end};
            if (is_euc_byte(p[1]) && is_euc_byte(p[2])) {
                if constexpr (count)
                    undefined += euc3_ucs(p[1], p[2]) == 0;
                p += 3;
            } else {
                ++undefined;
                ++p;
            }
        } else if (has_class(b, cc_euc_lead)) {
            if (p + 1 == end)
                return {true, undefined, end};
            if (!has_class(p[1], cc_euc_trail))
                return {false, 0, p};
            if constexpr (count)
                undefined += !euc_pair_defined(b, p[1]);
            p += 2;
        } else if (b < 0xA0) {
            return {false, 0, p};  // a C1 control, which EUC text never holds
        } else {
            ++undefined;  // FF
            ++p;
        }
    }
    return {true, undefined, p};
}

// ---- the same, 32 bytes at a time -------------------------------------------
//
// Blocks at a fixed stride from a character boundary, a pair crossing from
// one into the next; each stops before what it cannot tell (and the plain
// loop takes a few units), or at a byte that the code never holds there.

enum block_result { br_fits, br_fails, br_unsure };

#if X86_VECTORS

// *p moves on as far as the blocks tell; 33 bytes must be readable.
__attribute__((target("avx2"))) block_result sjis_blocks(const unsigned char** at,
                                                       const unsigned char* end)
{
    const unsigned char* p = *at;
    uint32_t lead_in = 0;
    block_result result = br_unsure;
    while (end - p >= 33) {
        __m256i v = load_block(p);
        __m256i next = load_block(p + 1);
        // 81-9F and E0-FC with bit 5 flipped are A1-DC.
        uint32_t h = lanes_between(_mm256_xor_si256(v, _mm256_set1_epi8(sjis_lead_flip)),
                                   sjis_flipped_first, sjis_flipped_last);
        uint32_t leads = lead_bits(h & ~lead_in);
        uint32_t trails = lanes_between(next, sjis_trail_low, sjis_trail_high) &
                          ~lanes_between(next, sjis_trail_hole, sjis_trail_hole);
        uint32_t singles = ~(leads | leads << 1 | lead_in);
        if ((leads & ~trails) != 0 || (singles & lanes_between(v, 0xFD, 0xFE)) != 0) {
            result = br_fails;
            break;
        }
        lead_in = leads >> 31;
        p += 32;
    }
    // A pair that crossed out of the last block was whole.
    *at = p + (result == br_fails ? 0 : lead_in);
    return result;
}

__attribute__((target("avx2"))) block_result euc_blocks(const unsigned char** at,
                                                      const unsigned char* end)
{
    const unsigned char* p = *at;
    uint32_t lead_in = 0;
    block_result result = br_unsure;
    while (end - p >= 33) {
        __m256i v = load_block(p);
        uint32_t c1 = lanes_between(v, 0x80, 0x9F);
        uint32_t shifts = lanes_between(v, euc_single_shift, euc_triple_shift);
        // A C1 byte fails wherever it stands: alone, after a lead byte or
        // after 8E. 8E and 8F go the plain way.
        if ((c1 & ~shifts) != 0) {
            result = br_fails;
            break;
        }
        if (shifts != 0)
            break;
        uint32_t leads = lead_bits(lanes_between(v, euc_class_first, euc_byte_last) & ~lead_in);
        uint32_t trails = lanes_between(load_block(p + 1), euc_class_first, euc_byte_last);
        if ((leads & ~trails) != 0) {
            result = br_fails;
            break;
        }
        lead_in = leads >> 31;
        p += 32;
    }
    *at = p + (result == br_fails ? 0 : lead_in);
    return result;
}

#endif

// Whether the text fits, by blocks where the processor has them; the plain
// loop takes what they leave, a few units at a time.
template <block_result (*blocks)(const unsigned char**, const unsigned char*),
          reading (*plain)(const unsigned char*, const unsigned char*, const unsigned char*)>
bool fits_by_blocks(const unsigned char* p, const unsigned char* end)
{
    constexpr ptrdiff_t between_blocks = 16;
    for (;;) {
#if X86_VECTORS
        if (have_avx2 && blocks(&p, end) == br_fails)
            return false;
#endif
        const unsigned char* stop = end - p > between_blocks ? p + between_blocks : end;
        reading r = plain(p, end, stop);
        if (!r.fits)
            return false;
        if (r.next >= end)
            return true;
        p = r.next;
    }
}

bool sjis_fits(const unsigned char* p, const unsigned char* end)
{
#if X86_VECTORS
    return fits_by_blocks<sjis_blocks, read_as_sjis<false>>(p, end);
#else
    return read_as_sjis<false>(p, end, end).fits;
#endif
}

bool euc_fits(const unsigned char* p, const unsigned char* end)
{
#if X86_VECTORS
    return fits_by_blocks<euc_blocks, read_as_euc<false>>(p, end);
#else
    return read_as_euc<false>(p, end, end).fits;
#endif
}

// The verdict of a fill that holds a byte from 0x80 up, the first at high.
kanji_code judge_high(const unsigned char* text, const unsigned char* high,
                      const unsigned char* end, bool crlf_before)
{
    if (has_bom(text, static_cast<size_t>(end - text)) || utf8_fits(high, end))
        return kc_utf8;
    // Most text fits one code only, and fails the other early: the units
    // that are no character are counted only when both fit.
    bool sjis = sjis_fits(high, end);
    bool euc = euc_fits(high, end);
    if (sjis && euc) {
        size_t sjis_undefined = read_as_sjis<true>(high, end, end).undefined;
        size_t euc_undefined = read_as_euc<true>(high, end, end).undefined;
        if (sjis_undefined != euc_undefined)
            return sjis_undefined < euc_undefined ? kc_sjis : kc_euc;
        return crlf_before || has_crlf(text, end) ? kc_sjis : kc_euc;
    }
    return sjis ? kc_sjis : euc ? kc_euc : kc_none;
}

size_t length_of(const unsigned char* text)
{
    return std::strlen(reinterpret_cast<const char*>(text));
}

#if X86_VECTORS

// UTF-8 in blocks at a fixed stride: a block whose continuation bytes are
// exactly those its lead bytes (and the sequence crossing into it) call for
// holds only characters. The leads E0, ED, F0 and F4, whose second bytes
// have ranges of their own, and anything else stop the blocks.
__attribute__((target("avx2"))) const unsigned char* utf8_avx2(const unsigned char* p,
                                                             const unsigned char* end)
{
    uint32_t carry = 0;  // the continuation bytes the block before left to this one
    size_t back = 0;     // bytes of their character before p
    while (end - p >= 32) {
        __m256i v = load_block(p);
        auto ascii = ~static_cast<uint32_t>(_mm256_movemask_epi8(v));
        uint32_t cont = lanes_between(v, 0x80, 0xBF);
        uint32_t two = lanes_between(v, 0xC2, 0xDF);
        uint32_t three = lanes_between(v, 0xE1, 0xEF) & ~lanes_between(v, 0xED, 0xED);
        uint32_t four = lanes_between(v, 0xF1, 0xF3);
        uint64_t wanted = carry | uint64_t{two | three | four} << 1 | uint64_t{three | four} << 2 |
                          uint64_t{four} << 3;
        if ((cont ^ static_cast<uint32_t>(wanted)) != 0 || (ascii | cont | two | three | four) != ~0u)
            break;
        carry = static_cast<uint32_t>(wanted >> 32);
        back = carry != 0 ? static_cast<size_t>(__builtin_clz(two | three | four)) + 1 : 0;
        p += 32;
    }
    return p - back;
}

#endif

} // namespace

const unsigned char* utf8_blocks(const unsigned char* p, const unsigned char* end)
{
#if X86_VECTORS
    if (have_avx2)
        return utf8_avx2(p, end);
#endif
    (void)end;
    return p;
}

fill_verdict judge_fill(const unsigned char* text, size_t size, bool more, bool crlf_before)
{
    const unsigned char* end = text + size;
    const unsigned char* high = ascii_end(text, end);
    bool cut = high < end && more && cut_character(high, end);
    if (high < end && !cut)
        return {judge_high(text, high, end, crlf_before), false, 0};
    escapes e = find_escapes(text, high);
    if (e.switched)
        return {kc_jis, false, 0};
    if (cut)
        return {kc_none, true, static_cast<size_t>(end - high)};
    return {kc_none, true, more && e.cut != nullptr ? static_cast<size_t>(end - e.cut) : 0};
}

kanji_code judge_window(const unsigned char* text, size_t size, kanji_code fallback)
{
    fill_verdict v = judge_fill(text, size, false, false);
    return v.waits || v.code == kc_none ? fallback : v.code;
}

kanji_code judge_text(const unsigned char* text, size_t size)
{
    fill_verdict v = judge_fill(text, size, false, false);
    if (!v.waits)
        return v.code;
    return has_crlf(text, text + size) ? kc_sjis : kc_euc;
}

kanji_code check_sjis(const unsigned char* text)
{
    return sjis_fits(text, text + length_of(text)) ? kc_sjis : kc_none;
}

kanji_code check_euc(const unsigned char* text)
{
    return euc_fits(text, text + length_of(text)) ? kc_euc : kc_none;
}

kanji_code check_utf8(const unsigned char* text)
{
    size_t size = length_of(text);
    const unsigned char* high = ascii_end(text, text + size);
    bool fits = has_bom(text, size) || (high < text + size && utf8_fits(high, text + size));
    return fits ? kc_utf8 : kc_none;
}

kanji_code check_jis(const unsigned char* text)
{
    const unsigned char* end = text + length_of(text);
    return ascii_end(text, end) == end && find_escapes(text, end).switched ? kc_jis : kc_none;
}

kanji_code check_crlf(const unsigned char* text)
{
    return has_crlf(text, text + length_of(text)) ? kc_sjis : kc_euc;
}

kanji_code judge_code(const unsigned char* text)
{
    return judge_text(text, length_of(text));
}
