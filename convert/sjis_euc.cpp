// Between Shift-JIS and EUC (and the verdict of no code) by the arithmetic
// of kanji_code.h: the byte loop, and the vector blocks that must write
// exactly what it writes. What the arithmetic cannot place (Shift-JIS lead
// bytes F0-FC on the way to EUC, EUC 8F sequences on the way to Shift-JIS)
// the byte loop hands to the code sets' tables.
#include "convert/conversion_paths.h"
#include "convert/writers.h"
#include "support/char_class.h"
#include "support/euc.h"
#include "support/sjis.h"

#include <algorithm>
#include <cstring>

namespace convert {

namespace {

// The first three are the bulk of any text and take the common loop.
enum : unsigned char {
    k_plain,   // written as it stands, counts 1
    k_kana,    // single-byte katakana written as EUC: 0x8E before it
    k_lead,    // opens a pair of the input code
    k_shift,   // EUC 0x8E: a single-byte code follows
    k_tab,
    k_cr,
    k_lf,
    k_skip,    // Ctrl-Z in Shift-JIS input
    k_beyond,  // Shift-JIS lead byte F0-FC on the way to EUC
    k_triple,  // EUC 0x8F: two bytes A1-FE follow
};

template <bool euc_out>
inline void put_mark(cursor& c)
{
    put_no_place<euc_out ? kc_euc : kc_sjis>(c);
}

// Whether b completes a pair that the lead byte before it opens.
template <kanji_code in>
inline bool is_trail(unsigned char b)
{
    return has_class(b, in == kc_euc ? cc_euc_trail : cc_sjis_trail);
}


// The pair code of the output for a pair of the input.
template <kanji_code in, bool euc_out>
inline uint16_t pair_code(unsigned char first, unsigned char second)
{
    auto code = static_cast<uint16_t>(first << 8 | second);
    if (in == kc_euc)
        code = jis_to_sjis(code & 0x7F7F);
    return euc_out ? static_cast<uint16_t>(sjis_to_jis(code) | 0x8080) : code;
}

// Plain bytes, katakana and whole pairs, as long as no line can fill up
// and every pair is whole within end.
template <kanji_code in, bool euc_out>
inline const unsigned char* plain_runs(const unsigned char* p, const unsigned char* stop,
                                           const unsigned char* end, const unsigned char* kind,
                                           cursor& c)
{
    // Each byte adds at most 2 to the column.
    const unsigned char* last = end - 1 < stop ? end - 1 : stop;
    auto room = static_cast<uint64_t>(c.limit - c.column) / 2;
    if (static_cast<uint64_t>(last - p) > room)
        last = p + room;
    while (p < last) {
        unsigned char b = p[0];
        unsigned char k = kind[b];
        if (k == k_lead) {
            unsigned char second = p[1];
            if (!is_trail<in>(second))
                break;
            uint16_t code = pair_code<in, euc_out>(b, second);
            c.o[0] = static_cast<unsigned char>(code >> 8);
            c.o[1] = static_cast<unsigned char>(code);
            c.o += 2;
            c.column += 2;
            p += 2;
        } else if (k == k_plain) {
            *c.o++ = b;
            ++c.column;
            ++p;
        } else if (k == k_kana) {
            c.o[0] = euc_single_shift;
            c.o[1] = b;
            c.o += 2;
            c.column += 2;
            ++p;
        } else {
            break;
        }
    }
    return p;
}

// An EUC 8F at p, before end: with two bytes A1-FE after it one character,
// the same three bytes in EUC, by the table in Shift-JIS; else no
// character, and the bytes after it are read on their own.
template <bool euc_out>
inline const unsigned char* convert_triple(conversion_state* state, const unsigned char* p,
                                           const unsigned char* end, cursor& c)
{
    for (int i = 1; i <= 2; ++i) {
        if (p + i == end)
            return carry_rest(state, p, end);
        if (!is_euc_byte(p[i])) {
            put_mark<euc_out>(c);
            return p + 1;
        }
    }
    if (euc_out) {
        c.o[0] = p[0];
        c.o[1] = p[1];
        c.o[2] = p[2];
        c.o += 3;
        counted(c, 3);
    } else {
        uint32_t u = euc3_ucs(p[1], p[2]);
        if (u == 0 || !put_sjis(c, u))
            put_mark<false>(c);
    }
    return p + 3;
}

// One character of any kind at p, which lies before end.
template <kanji_code in, bool euc_out>
inline const unsigned char* convert_one(conversion_state* state, const unsigned char* p,
                                        const unsigned char* end, cursor& c)
{
    unsigned char b = *p;
    switch (state->kind[b]) {
    case k_plain:
        put_single(c, b);
        return p + 1;
    case k_kana:
        put_pair(c, static_cast<uint16_t>(euc_single_shift << 8 | b));
        return p + 1;
    case k_lead:
    case k_shift:
    case k_beyond: {
        if (p + 1 == end)
            return carry_rest(state, p, end);
        unsigned char second = p[1];
        if (state->kind[b] == k_shift) {
            // Katakana; anything else leaves the shift no character.
            if (!is_kana_byte(second)) {
                put_mark<euc_out>(c);
                return p + 1;
            }
            if (euc_out)
                put_pair(c, static_cast<uint16_t>(euc_single_shift << 8 | second));
            else
                put_single(c, second);
        } else if (!is_trail<in>(second)) {
            // A lead byte alone is written as it stands.
            put_single(c, b);
            return p + 1;
        } else if (state->kind[b] == k_beyond) {
            uint32_t u = sjis_pair_ucs(b, second);
            if (u == 0 || !put_euc(c, u))
                put_mark<true>(c);
        } else {
            put_pair(c, pair_code<in, euc_out>(b, second));
        }
        return p + 2;
    }
    case k_triple:
        return convert_triple<euc_out>(state, p, end, c);
    case k_lf:
    case k_cr:
        return take_line_end(state, p, end, c);
    case k_tab:
        tab_stop(c);
        put_single(c, b);
        return p + 1;
    default:  // k_skip
        return p + 1;
    }
}


#if X86_VECTORS

// The vector path converts blocks of 32 bytes at a fixed stride; a pair
// may begin in one block and end in the next. Each byte of a block writes
// no byte, one, or two: the lanes compute the first byte each writes, and
// a second one where it writes two. Most blocks keep their length but for
// one line end, and are written with one shift of their lanes; the others
// go through a shuffle per group of 8 lanes that closes the gaps and opens
// the room. What the lanes leave to the byte loop (tabs, pairs outside the
// arithmetic, lines near their width, a line end whose column a block
// cannot tell under cf_clear_blank) ends the blocks before it.
//
// A block's stores reach at most 64 bytes past where its output begins: a
// block is begun only with 32 bytes of the run still to come, and the room
// reserved for them covers that.
constexpr size_t vector_block = 32;

// Every byte writes at most two, so the column grows by at most this much
// between two line ends within a block.
constexpr int64_t most_block_column = 2 * vector_block;

// Shuffles for a group of 8 lanes by what each writes: digit i of the
// pattern number in base 3 is lane i's count. Source bytes 0..7 are the
// lanes' first bytes, 8..15 their second bytes.
constexpr unsigned group_patterns = 6561;  // 3 to the 8th

struct group_tables {
    alignas(16) unsigned char shuffle[group_patterns][16];
};

constexpr group_tables build_group_tables()
{
    group_tables t{};
    for (unsigned pattern = 0; pattern < group_patterns; ++pattern) {
        unsigned k = 0;
        for (unsigned i = 0, rest = pattern; i < 8; ++i, rest /= 3) {
            unsigned count = rest % 3;
            if (count >= 1)
                t.shuffle[pattern][k++] = static_cast<unsigned char>(i);
            if (count == 2)
                t.shuffle[pattern][k++] = static_cast<unsigned char>(8 + i);
        }
        while (k < 16)
            t.shuffle[pattern][k++] = 0x80;
    }
    return t;
}

constinit const group_tables group_table = build_group_tables();

// Lanes 0..n - 1, for n up to 32.
inline uint32_t lanes_below(unsigned n)
{
    return static_cast<uint32_t>((uint64_t{1} << n) - 1);
}

// What lanes 0..n - 1 write, of a block's dropped and doubled lanes.
inline unsigned written_below(unsigned n, uint32_t dropped, uint32_t doubled)
{
    uint32_t below = lanes_below(n);
    return n - static_cast<unsigned>(__builtin_popcount(dropped & below)) +
           static_cast<unsigned>(__builtin_popcount(doubled & below));
}

// Constants of the lanes, taken through a pointer the compiler cannot see
// through: loaded as operands they cost less than built again in every
// block, which is what the compiler does with constants it knows.
struct lane_constants {
    const unsigned char (*splat)[32];          // every byte value in every lane
    alignas(32) unsigned char index[32];       // 0, 1, ..., 31
    alignas(32) unsigned char spread[32];      // the byte of a mask each lane takes
    alignas(32) unsigned char bit[32];         // and its bit
    alignas(32) unsigned char weight_3[32];    // 1, 3, 1, 3, ...
    alignas(32) uint16_t weight_9[16];         // 1, 9, 1, 9, ...
    alignas(32) uint64_t weight_81[4];
    alignas(32) unsigned char lane_0[2][32];   // nothing, or lane 0 alone
};

constexpr lane_constants build_lane_constants()
{
    lane_constants t{};
    t.splat = lane_splats.lanes;
    for (unsigned i = 0; i < 32; ++i) {
        t.index[i] = static_cast<unsigned char>(i);
        t.spread[i] = static_cast<unsigned char>(i / 8);
        t.bit[i] = static_cast<unsigned char>(1u << (i % 8));
        t.weight_3[i] = i % 2 == 0 ? 1 : 3;
    }
    for (unsigned i = 0; i < 16; ++i)
        t.weight_9[i] = i % 2 == 0 ? 1 : 9;
    for (unsigned i = 0; i < 4; ++i)
        t.weight_81[i] = 81;
    t.lane_0[1][0] = 0xFF;
    return t;
}

constinit const lane_constants lane_table = build_lane_constants();
const lane_constants* volatile lane_table_at = &lane_table;


// Byte lanes set to 0xFF where bits has its bit set.
__attribute__((target("avx2"))) inline __m256i lanes_of(const lane_constants* k, uint32_t bits)
{
    __m256i bit = load_lanes(k->bit);
    __m256i spread =
        _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), load_lanes(k->spread));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// Lane i gets lane i - 1 of v, lane 0 lane 31 of before.
__attribute__((target("avx2"))) inline __m256i lanes_up(__m256i v, __m256i before)
{
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, before, 0x03), 15);
}

// Lane i gets lane i - 1 of v, lane 0 is set when bit is 1.
__attribute__((target("avx2"))) inline __m256i lanes_up(const lane_constants* k, __m256i v,
                                                       uint32_t bit)
{
    return _mm256_or_si256(lanes_up(v, _mm256_setzero_si256()), load_lanes(k->lane_0[bit]));
}

// Lane i gets lane i + 1 of v, lane 31 zero.
__attribute__((target("avx2"))) inline __m256i lanes_down(__m256i v)
{
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 1);
}

__attribute__((target("avx2"))) inline uint32_t bits_of(__m256i lanes)
{
    return static_cast<uint32_t>(_mm256_movemask_epi8(lanes));
}


// Writes the lanes' first bytes, and second bytes where count is 2, where
// count is not 0; returns the end of what was written.
__attribute__((target("avx2"))) inline unsigned char* write_groups(const lane_constants* k,
                                                                   unsigned char* o, __m256i first,
                                                                   __m256i second, __m256i count)
{
    // Each group's pattern number (its counts as digits in base 3) and
    // size, as one key: the pattern's byte offset below, the size above.
    __m256i pairs = _mm256_maddubs_epi16(count, load_lanes(k->weight_3));
    __m256i quads = _mm256_madd_epi16(pairs, load_lanes(k->weight_9));
    __m256i pattern = _mm256_add_epi64(
        quads, _mm256_mul_epu32(_mm256_srli_epi64(quads, 32), load_lanes(k->weight_81)));
    __m256i size = _mm256_sad_epu8(count, _mm256_setzero_si256());
    __m256i key =
        _mm256_blend_epi32(_mm256_slli_epi64(pattern, 4), _mm256_slli_epi64(size, 32), 0xAA);
    __m128i low_keys = _mm256_castsi256_si128(key);
    __m128i high_keys = _mm256_extracti128_si256(key, 1);
    auto k0 = static_cast<uint64_t>(_mm_cvtsi128_si64(low_keys));
    auto k1 = static_cast<uint64_t>(_mm_extract_epi64(low_keys, 1));
    auto k2 = static_cast<uint64_t>(_mm_cvtsi128_si64(high_keys));
    auto k3 = static_cast<uint64_t>(_mm_extract_epi64(high_keys, 1));
    const unsigned char* shuffles = &group_table.shuffle[0][0];
    auto shuffle_of = [shuffles](uint64_t key_of_group) {
        return reinterpret_cast<const __m128i*>(shuffles + static_cast<uint32_t>(key_of_group));
    };
    // Groups 0 and 2 in one register, 1 and 3 in the other, each lane of
    // 128 bits with its first bytes and then its second bytes.
    __m256i even_groups = _mm256_unpacklo_epi64(first, second);
    __m256i odd_groups = _mm256_unpackhi_epi64(first, second);
    __m256i even_shuffle = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(shuffle_of(k0))), _mm_load_si128(shuffle_of(k2)), 1);
    __m256i odd_shuffle = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(shuffle_of(k1))), _mm_load_si128(shuffle_of(k3)), 1);
    __m256i even_out = _mm256_shuffle_epi8(even_groups, even_shuffle);
    __m256i odd_out = _mm256_shuffle_epi8(odd_groups, odd_shuffle);
    // In order: each store covers the unused tail of the one before.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(even_out));
    o += k0 >> 32;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(odd_out));
    o += k1 >> 32;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_extracti128_si256(even_out, 1));
    o += k2 >> 32;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_extracti128_si256(odd_out, 1));
    return o + (k3 >> 32);
}

// What a block holds, as bits of its lanes.
struct block_lanes {
    uint32_t leads;   // lead bytes, EUC single shifts among them
    uint32_t shifts;  // EUC single shifts
    uint32_t odd;     // no plain byte, nor in a pair the arithmetic takes
    uint32_t risky;   // lead bytes whose next byte may make them no pair
    uint32_t lfs;     // LF and CR that are no second byte
    uint32_t crs;
};

// Sorts the lanes of the block v, whose next bytes are next; lead_in tells
// that lane 0 is the second byte of a pair or shift begun before it.
template <kanji_code in, bool euc_out>
__attribute__((target("avx2"))) inline block_lanes sort_lanes(const lane_constants* k, __m256i v,
                                                              __m256i next, uint32_t lead_in)
{
    block_lanes s{};
    uint32_t shift_bits = 0;
    if constexpr (in == kc_euc) {
        shift_bits = bits_of(equal(k, v, euc_single_shift));
        s.leads = lead_bits((bits_of(in_range(k, v, euc_class_first, euc_byte_last)) | shift_bits) &
                            ~lead_in);
        s.shifts = s.leads & shift_bits;
    } else if constexpr (in == kc_sjis) {
        __m256i flipped = _mm256_xor_si256(v, bytes_of(k, sjis_lead_flip));
        s.leads = lead_bits(bits_of(in_range(k, flipped, sjis_flipped_first, sjis_flipped_last)) &
                            ~lead_in);
    }
    uint32_t singles = ~(s.leads | s.leads << 1 | lead_in);
    // Controls, shifts, katakana that EUC widens, and pairs whose second
    // byte the arithmetic does not take.
    s.odd = bits_of(up_to(k, v, 0x1F)) | shift_bits;
    if constexpr (in == kc_euc && euc_out) {
        // A pair comes back as it was when both bytes lie in 0xA1..0xFE;
        // the arithmetic decides the others.
        uint32_t whole =
            bits_of(_mm256_and_si256(in_range(k, v, euc_byte_first, euc_byte_last),
                                     in_range(k, next, euc_byte_first, euc_byte_last)));
        s.odd |= s.leads & ~shift_bits & ~whole;
    } else if constexpr (in == kc_sjis && euc_out) {
        // The arithmetic takes second bytes from 0x40 on, and lead bytes
        // up to 0xEF: the others go through the table.
        s.odd |= s.leads & bits_of(_mm256_or_si256(up_to(k, next, sjis_trail_low - 1),
                                                   in_range(k, v, sjis_beyond_rows, sjis_lead_high_last)));
    }
    if constexpr (in == kc_euc) {
        // 0x8F may begin a three-byte character, or be none.
        s.odd |= singles & bits_of(equal(k, v, euc_triple_shift));
    }
    if constexpr (in == kc_sjis) {
        // A lead byte before a byte that is no trail byte stands alone;
        // that byte may lie past the block.
        __m256i no_trail = _mm256_or_si256(_mm256_or_si256(up_to(k, next, 0x3F), equal(k, next, 0x7F)),
                                           in_range(k, next, 0xFD, 0xFF));
        s.risky = s.leads & bits_of(no_trail);
    } else if constexpr (in == kc_euc) {
        // The same for EUC, and a shift before anything but katakana.
        s.risky = (s.leads & ~shift_bits & ~bits_of(in_range(k, next, euc_class_first, euc_byte_last))) |
                  (s.shifts & ~bits_of(in_range(k, next, kana_first, kana_last)));
    }
    s.odd |= s.risky;
    if constexpr (euc_out && in != kc_euc)
        s.odd |= singles & bits_of(in_range(k, v, euc_class_first, kana_last));
    s.lfs = singles & bits_of(equal(k, v, lf));
    s.crs = singles & bits_of(equal(k, v, cr));
    return s;
}

// The line end of a simple block that moves the lanes after it: an LF
// alone that gets a CR before it, or the CR of a CR LF that is dropped.
inline uint32_t moved_lanes(const block_lanes& s, bool crlf)
{
    return crlf ? s.lfs & ~(s.crs << 1) : s.crs;
}

// Whether a block holds nothing the lanes leave but line ends that keep
// their length, or one that moves the lanes after it; cr_before and
// shift_before tell a CR or shift in the last lane of the block before.
// Tested without branches: whether a block holds a line end is anybody's
// guess.
inline bool simple_block(const block_lanes& s, uint32_t moved, bool exact, uint32_t cr_before,
                         uint32_t shift_before)
{
    uint32_t line_ends = s.lfs | s.crs;
    // Every CR is to have its LF in the block.
    uint32_t against = (s.odd ^ line_ends) | (s.crs & ~(s.lfs >> 1)) | (moved & (moved - 1)) |
                       cr_before | shift_before | (exact ? line_ends : 0);
    return against == 0;
}

// Lanes left to the byte loop: among the odd ones that are no line end,
// shift, katakana or Ctrl-Z (known); seldom are there any.
template <kanji_code in, bool euc_out>
__attribute__((target("avx2"))) inline __m256i left_to_byte_loop(
    const lane_constants* k, __m256i v, __m256i next, block_lanes here, __m256i in_pairs,
    __m256i lead_lanes, __m256i shifts, uint32_t known_odd)
{
    uint32_t known = here.lfs | here.crs | here.shifts | known_odd;
    if (((here.odd & ~known) | here.risky) == 0)
        return _mm256_setzero_si256();
    __m256i bad = _mm256_andnot_si256(in_pairs, equal(k, v, tab));
    bad = _mm256_or_si256(bad, lanes_of(k, here.risky));
    if constexpr (in == kc_euc && euc_out) {
        __m256i whole = _mm256_and_si256(in_range(k, v, euc_byte_first, euc_byte_last),
                                         in_range(k, next, euc_byte_first, euc_byte_last));
        bad = _mm256_or_si256(bad, _mm256_andnot_si256(_mm256_or_si256(whole, shifts), lead_lanes));
    } else if constexpr (in == kc_sjis && euc_out) {
        __m256i beyond = _mm256_or_si256(up_to(k, next, sjis_trail_low - 1),
                                         in_range(k, v, sjis_beyond_rows, sjis_lead_high_last));
        bad = _mm256_or_si256(bad, _mm256_and_si256(lead_lanes, beyond));
    }
    if constexpr (in == kc_euc)
        bad = _mm256_or_si256(bad, _mm256_andnot_si256(in_pairs, equal(k, v, euc_triple_shift)));
    return bad;
}

// What the block before left in its last lane: a lead byte (then lane 0
// is its second byte), of odd value, a shift, a CR line end; and whether
// that lane wrote a byte.
struct block_carry {
    uint32_t lead_in = 0;
    uint32_t odd_lead_in = 0;
    uint32_t shift_in = 0;
    uint32_t cr_in = 0;
    uint32_t lead_wrote = 0;
};

// The block v (next: its bytes one on) with its pairs converted, as if no
// lane were a shift: first bytes in the lead lanes, second bytes after them.
template <kanji_code in, bool euc_out>
__attribute__((target("avx2"))) inline __m256i converted_pairs(const lane_constants* k, __m256i v,
                                                              __m256i next, uint32_t odd_lead_in,
                                                              __m256i lead_lanes,
                                                              __m256i second_lanes, __m256i* first,
                                                              __m256i* second)
{
    const __m256i zero = _mm256_setzero_si256();
    *first = v;
    *second = v;
    if constexpr (in == kc_euc && !euc_out) {
        // jis_to_sjis on each byte: a first byte j1 gives (j1 + 1) / 2 +
        // 0x70, or + 0xB0 from j1 0x5F on; a second byte j2 gives j2 + 0x1F
        // (+ 1 from 0x60 on) after an odd j1, else j2 + 0x7D (+ 1 from 2
        // on). For the first byte b = j1 + 0x80, (b + 1) / 2 is
        // (j1 + 1) / 2 + 0x40.
        __m256i j = _mm256_and_si256(v, bytes_of(k, 0x7F));
        __m256i below_5f = _mm256_and_si256(_mm256_cmpgt_epi8(bytes_of(k, 0xDF), v), bytes_of(k, 0xC0));
        *first = _mm256_add_epi8(_mm256_avg_epu8(v, zero), _mm256_add_epi8(bytes_of(k, 0x70), below_5f));
        __m256i odd_row = _mm256_or_si256(
            _mm256_cmpeq_epi8(_mm256_and_si256(lanes_up(v, zero), bytes_of(k, 1)), bytes_of(k, 1)),
            load_lanes(k->lane_0[odd_lead_in]));
        __m256i step = _mm256_and_si256(odd_row, bytes_of(k, 0x5E));
        __m256i past = _mm256_cmpgt_epi8(j, _mm256_add_epi8(bytes_of(k, 1), step));
        *second = _mm256_sub_epi8(_mm256_sub_epi8(_mm256_add_epi8(j, bytes_of(k, 0x7D)), step), past);
    } else if constexpr (in == kc_sjis && euc_out) {
        // sjis_to_jis with the high bits set, on each byte: a second byte
        // s2 gives s2 + 0x61 up to 0x7F, + 0x60 up to 0x9E, else + 0x82; a
        // first byte s1 gives 2 * s1 + 0x1F, + 1 when its s2 is 0x9F or more.
        __m256i high = _mm256_cmpgt_epi8(zero, v);
        __m256i from_9f = _mm256_cmpeq_epi8(_mm256_max_epu8(v, bytes_of(k, 0x9F)), v);
        __m256i next_from_9f = _mm256_cmpeq_epi8(_mm256_max_epu8(next, bytes_of(k, 0x9F)), next);
        __m256i added = _mm256_add_epi8(high, _mm256_and_si256(from_9f, bytes_of(k, 0x22)));
        *second = _mm256_or_si256(_mm256_add_epi8(_mm256_add_epi8(v, bytes_of(k, 0x61)), added),
                                  bytes_of(k, 0x80));
        __m256i twice = _mm256_add_epi8(_mm256_add_epi8(v, v), bytes_of(k, 0x1F));
        *first = _mm256_or_si256(_mm256_sub_epi8(twice, next_from_9f), bytes_of(k, 0x80));
    }
    return _mm256_blendv_epi8(_mm256_blendv_epi8(v, *first, lead_lanes), *second, second_lanes);
}

// The lanes of a block's pairs, and the block with them converted.
struct lanes_of_pairs {
    __m256i leads;
    __m256i seconds;
    __m256i first;   // every lane converted as a pair's first byte
    __m256i second;  // and as its second
    __m256i out;     // the block with its pairs converted, as if no lane were a shift
};

template <kanji_code in, bool euc_out>
__attribute__((target("avx2"))) inline lanes_of_pairs pair_lanes(const lane_constants* k, __m256i v,
                                                                __m256i next,
                                                                block_lanes here,
                                                                block_carry carry)
{
    lanes_of_pairs l;
    l.leads = _mm256_setzero_si256();
    l.seconds = _mm256_setzero_si256();
    if constexpr (in != kc_none) {
        l.leads = lanes_of(k, here.leads);
        l.seconds = lanes_up(k, l.leads, carry.lead_in);
    }
    l.out = converted_pairs<in, euc_out>(k, v, next, carry.odd_lead_in, l.leads, l.seconds, &l.first,
                                         &l.second);
    return l;
}

// A simple block: its lanes as converted, with the one line end that moves
// the lanes after it (moved, one bit or none); returns the end of what
// was written.
template <bool crlf>
__attribute__((target("avx2"))) inline unsigned char* write_simple_block(const lane_constants* k,
                                                                        unsigned char* o,
                                                                        __m256i out, uint32_t moved)
{
    const __m256i index = load_lanes(k->index);
    auto at = static_cast<unsigned>(__builtin_ctzll(moved | uint64_t{1} << 32));
    if (crlf) {
        // A CR at lane at, and the lanes from there on one lane up.
        __m256i past = _mm256_cmpgt_epi8(index, bytes_of(k, at));
        __m256i moved_out = _mm256_blendv_epi8(out, lanes_up(out, _mm256_setzero_si256()), past);
        moved_out = _mm256_blendv_epi8(moved_out, bytes_of(k, cr), _mm256_cmpeq_epi8(index, bytes_of(k, at)));
        // The lane pushed out of the block goes first.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 1), out);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), moved_out);
        return o + vector_block + (moved != 0);
    }
    // The lanes from the CR at lane at on one lane down.
    __m256i from = _mm256_cmpgt_epi8(index, bytes_of(k, at - 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_blendv_epi8(out, lanes_down(out), from));
    return o + vector_block - (moved != 0);
}

// The lanes of any block: what each writes (none, one byte or two), and
// where the block must stop for the byte loop.
struct block_writes {
    __m256i out;           // the first byte each lane writes
    __m256i second_bytes;  // and the second, where it writes two
    __m256i line_ends;
    __m256i dropped;
    __m256i doubled;
    unsigned taken;  // lanes before the first the byte loop must take
};

// The lanes from the first that the byte loop must take on write nothing.
__attribute__((target("avx2"))) inline void cut_before(const lane_constants* k, block_writes* w,
                                                      uint32_t bad_bits)
{
    w->taken = vector_block;
    if (bad_bits == 0)
        return;
    w->taken = static_cast<unsigned>(__builtin_ctz(bad_bits));
    __m256i kept = _mm256_cmpgt_epi8(bytes_of(k, w->taken), load_lanes(k->index));
    w->dropped = _mm256_or_si256(w->dropped, _mm256_cmpeq_epi8(kept, _mm256_setzero_si256()));
    w->doubled = _mm256_and_si256(w->doubled, kept);
    w->line_ends = _mm256_and_si256(w->line_ends, kept);
}

// Under cf_clear_blank the column before a line end is known to be past 0
// only when the lane before it wrote something other than a line end: the
// others go to the byte loop.
__attribute__((target("avx2"))) inline __m256i blank_line_ends(const lane_constants* k,
                                                              __m256i line_ends, __m256i wrote_none,
                                                              bool at_line_start)
{
    __m256i blank = lanes_up(wrote_none, _mm256_setzero_si256());
    if (at_line_start)
        blank = _mm256_or_si256(blank, _mm256_cmpeq_epi8(load_lanes(k->index), _mm256_setzero_si256()));
    return _mm256_and_si256(line_ends, blank);
}

template <kanji_code in, bool euc_out, bool crlf>
__attribute__((target("avx2"))) inline block_writes sort_writes(
    const lane_constants* k, __m256i v, __m256i next, block_lanes here,
    block_carry carry, const lanes_of_pairs& pairs, bool clear_blank, bool at_line_start)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lead_lanes = pairs.leads;
    const __m256i second_lanes = pairs.seconds;
    __m256i out = pairs.out;
    __m256i in_pairs = _mm256_or_si256(lead_lanes, second_lanes);
    __m256i shifts = zero;
    if constexpr (in == kc_euc) {
        shifts = lanes_of(k, here.shifts);
        if constexpr (!euc_out) {
            // The code after a shift is written as it stands.
            __m256i shift_seconds = lanes_up(k, shifts, carry.shift_in);
            out = _mm256_blendv_epi8(v, pairs.first, _mm256_andnot_si256(shifts, lead_lanes));
            out = _mm256_blendv_epi8(out, pairs.second, _mm256_andnot_si256(shift_seconds, second_lanes));
        }
    }
    __m256i lfs = _mm256_andnot_si256(in_pairs, equal(k, v, lf));
    __m256i crs = _mm256_andnot_si256(in_pairs, equal(k, v, cr));
    __m256i lf_after_cr = _mm256_and_si256(lfs, lanes_up(k, crs, carry.cr_in));
    block_writes w{};
    w.line_ends = _mm256_andnot_si256(lf_after_cr, _mm256_or_si256(lfs, crs));
    w.dropped = lf_after_cr;
    __m256i skips = zero;
    __m256i kana = zero;
    if constexpr (in == kc_sjis) {
        skips = _mm256_andnot_si256(in_pairs, equal(k, v, ctrl_z));
        w.dropped = _mm256_or_si256(w.dropped, skips);
    } else if constexpr (in == kc_euc) {
        // EUC keeps a shift before katakana.
        __m256i lost = shifts;
        if constexpr (euc_out)
            lost = _mm256_andnot_si256(in_range(k, next, euc_class_first, kana_last), shifts);
        w.dropped = _mm256_or_si256(w.dropped, lost);
    }
    if constexpr (euc_out && in != kc_euc)
        kana = _mm256_andnot_si256(in_pairs, in_range(k, v, euc_class_first, kana_last));
    __m256i bad = left_to_byte_loop<in, euc_out>(k, v, next, here, in_pairs, lead_lanes, shifts,
                                                  bits_of(_mm256_or_si256(kana, skips)));
    if (clear_blank)
        bad = _mm256_or_si256(bad, blank_line_ends(k, w.line_ends, _mm256_or_si256(_mm256_or_si256(lfs, crs), skips),
                                                   at_line_start));
    if constexpr (euc_out)
        w.doubled = kana;
    else if (crlf)
        w.doubled = w.line_ends;
    cut_before(k, &w, bits_of(bad));
    w.out = _mm256_blendv_epi8(out, bytes_of(k, crlf ? cr : lf), w.line_ends);
    w.second_bytes = bytes_of(k, lf);
    if constexpr (euc_out && in != kc_euc) {
        w.out = _mm256_blendv_epi8(w.out, bytes_of(k, euc_single_shift), kana);
        w.second_bytes = v;
    }
    return w;
}

// Writes the lanes of any block; returns the end of what was written.
__attribute__((target("avx2"))) inline unsigned char* write_block(const lane_constants* k,
                                                                 unsigned char* o,
                                                                 const block_writes& w)
{
    // Lanes set are -1: a doubled lane counts 2, a dropped one 0.
    __m256i count = _mm256_add_epi8(_mm256_sub_epi8(bytes_of(k, 1), w.doubled), w.dropped);
    return write_groups(k, o, w.out, w.second_bytes, count);
}

// Where the column is followed: whether the block may be written before
// the line passes the limit; after its first line end, no line of the
// block reaches a limit this far.
__attribute__((target("avx2"))) inline bool fits_the_line(const block_writes& w, int64_t column,
                                                         int64_t limit)
{
    uint32_t end_bits = bits_of(w.line_ends);
    auto first_end = static_cast<unsigned>(__builtin_ctzll(end_bits | uint64_t{1} << 32));
    unsigned before_end = written_below(first_end, bits_of(w.dropped), bits_of(w.doubled));
    return column + static_cast<int64_t>(before_end) <= limit;
}

// The column after a block: what follows its last line end, found without
// a branch, since whether a block holds one is anybody's guess.
__attribute__((target("avx2"))) inline int64_t column_after(const block_writes& w, int64_t column,
                                                           ptrdiff_t written)
{
    uint32_t end_bits = bits_of(w.line_ends);
    auto through_last_end = static_cast<unsigned>(63 - __builtin_clzll(uint64_t{end_bits} << 1 | 1));
    column &= -static_cast<int64_t>(end_bits == 0);
    return column + written - written_below(through_last_end, bits_of(w.dropped), bits_of(w.doubled));
}

// What writing a block did: where the output and the column went, the
// lanes taken (fewer than a block when the byte loop takes the rest),
// whether the last lane wrote a byte; stop: the line had no room for it.
struct block_step {
    unsigned char* o;
    int64_t column;
    unsigned taken;
    uint32_t lead_wrote;
    bool stop;
};

template <bool crlf, bool exact>
__attribute__((target("avx2"))) inline block_step simple_step(const lane_constants* k,
                                                             unsigned char* o, int64_t column,
                                                             int64_t limit, __m256i out,
                                                             uint32_t moved, block_lanes here)
{
    if (exact && column + static_cast<int64_t>(vector_block) > limit)
        return block_step{o, column, 0, 0, true};
    column += exact ? static_cast<int64_t>(vector_block) : 0;
    return block_step{write_simple_block<crlf>(k, o, out, moved), column, vector_block,
                      here.leads >> 31, false};
}

template <kanji_code in, bool euc_out, bool crlf, bool exact>
__attribute__((target("avx2"))) inline block_step general_step(
    const lane_constants* k, __m256i v, __m256i next, block_lanes here, block_carry carry,
    const lanes_of_pairs& pairs, unsigned char* o, int64_t column, int64_t limit, bool clear_blank)
{
    block_writes w = sort_writes<in, euc_out, crlf>(k, v, next, here, carry, pairs, clear_blank,
                                                    column == 0);
    if (exact && !fits_the_line(w, column, limit))
        return block_step{o, column, 0, 0, true};
    unsigned char* start = o;
    o = write_block(k, o, w);
    if (exact)
        column = column_after(w, column, o - start);
    return block_step{o, column, w.taken, (here.leads >> 31) & ~(bits_of(w.dropped) >> 31), false};
}

// Where the blocks stopped, before a block: a pair begun in the last lane
// is taken back, the LF of a CR line end in the last lane is passed.
template <bool exact>
inline const unsigned char* after_blocks(const unsigned char* p, block_carry carry,
                                         unsigned char** o, int64_t* column)
{
    if (carry.lead_in != 0) {
        *o -= carry.lead_wrote;
        if (exact)
            *column -= carry.lead_wrote;
        return p - 1;
    }
    return carry.cr_in != 0 && *p == lf ? p + 1 : p;
}

// Converts whole blocks from p as long as a block lies before stop, its
// next byte before end, and the lanes can take it. Returns where it
// stopped, on a character boundary; the cursor is moved on. crlf: a line
// end writes CR and then LF, else LF alone. exact: a width or
// cf_clear_blank asks what the column is; without them it is not followed.
//
// Each block is sorted while the one before it is converted, so that which
// way it goes is known before its work begins: that way is anybody's
// guess, and a wrong guess found late costs more than the conversion of a
// block.
template <kanji_code in, bool euc_out, bool crlf, bool exact>
__attribute__((target("avx2"))) const unsigned char* convert_blocks(const unsigned char* p,
                                                                     const unsigned char* stop,
                                                                     const unsigned char* end,
                                                                     cursor* position)
{
    const lane_constants* k = lane_table_at;
    // In locals: stores through o could alias the cursor.
    unsigned char* o = position->o;
    int64_t column = position->column;
    const int64_t limit = position->limit;
    const bool clear_blank = position->clear_blank;
    // A block takes its bytes and the one after them.
    const unsigned char* last = p + std::min(stop - p, end - p - 1);
    if (static_cast<size_t>(last - p) < vector_block)
        return p;
    block_carry carry;
    __m256i v = load_block(p);
    __m256i next = load_block(p + 1);
    block_lanes here = sort_lanes<in, euc_out>(k, v, next, 0);
    uint32_t here_moved = moved_lanes(here, crlf);
    bool here_simple = simple_block(here, here_moved, exact, 0, 0);
    for (;;) {
        bool more = static_cast<size_t>(last - p) >= 2 * vector_block;
        __m256i v_ahead = _mm256_setzero_si256();
        __m256i next_ahead = _mm256_setzero_si256();
        block_lanes ahead{};
        uint32_t ahead_moved = 0;
        bool ahead_simple = false;
        if (more) {
            v_ahead = load_block(p + vector_block);
            next_ahead = load_block(p + vector_block + 1);
            ahead = sort_lanes<in, euc_out>(k, v_ahead, next_ahead, here.leads >> 31);
            ahead_moved = moved_lanes(ahead, crlf);
            ahead_simple = simple_block(ahead, ahead_moved, exact, here.crs >> 31, here.shifts >> 31);
        }
        lanes_of_pairs pairs = pair_lanes<in, euc_out>(k, v, next, here, carry);
        block_step step =
            here_simple ? simple_step<crlf, exact>(k, o, column, limit, pairs.out, here_moved, here)
                        : general_step<in, euc_out, crlf, exact>(k, v, next, here, carry, pairs, o,
                                                                 column, limit, clear_blank);
        if (step.stop)
            break;
        o = step.o;
        column = step.column;
        if (step.taken < vector_block) {
            // Cut short before what the byte loop takes: nothing runs on.
            p += step.taken;
            carry = block_carry{};
            break;
        }
        carry = block_carry{here.leads >> 31, (here.leads >> 31) & p[31], here.shifts >> 31,
                            here.crs >> 31, step.lead_wrote};
        p += vector_block;
        if (!more)
            break;
        v = v_ahead;
        next = next_ahead;
        here = ahead;
        here_moved = ahead_moved;
        here_simple = ahead_simple;
    }
    p = after_blocks<exact>(p, carry, &o, &column);
    position->o = o;
    position->column = column;
    return p;
}

using block_function = const unsigned char* (*)(const unsigned char*, const unsigned char*,
                                                const unsigned char*, cursor*);

// The block loop for the cursor's line ends and whether it follows the
// column: both are asked in every block.
template <kanji_code in, bool euc_out>
block_function blocks_for(const cursor& c)
{
    bool exact = c.clear_blank || c.limit != never;
    // CR LF only for Shift-JIS output; !euc_out spares an EUC loop that
    // would never run.
    if (!euc_out && c.crlf)
        return exact ? convert_blocks<in, euc_out, !euc_out, true>
                     : convert_blocks<in, euc_out, !euc_out, false>;
    return exact ? convert_blocks<in, euc_out, false, true> : convert_blocks<in, euc_out, false, false>;
}

#endif

// Converts the characters that begin before stop; their second bytes may
// lie up to end. A lead byte or CR on end - 1 is left in state->carried.
template <kanji_code in, bool euc_out>
const unsigned char* convert_run(conversion_state* state, const unsigned char* p,
                                 const unsigned char* stop, const unsigned char* end,
                                 cursor& position)
{
    cursor c = position;
    const unsigned char* kind = state->kind;
#if X86_VECTORS
    // A width below what one block can add to a line leaves every line to
    // the byte loop.
    const bool blocks = have_avx2 && c.limit >= most_block_column;
    const block_function convert_blocks_here = blocks ? blocks_for<in, euc_out>(c) : nullptr;
#endif
    while (p < stop) {
#if X86_VECTORS
        // A line within a block of its width is left to the byte loop.
        if (blocks && static_cast<size_t>(stop - p) >= vector_block &&
            static_cast<size_t>(end - p) > vector_block &&
            static_cast<uint64_t>(c.limit - c.column) >= vector_block) {
            p = convert_blocks_here(p, stop, end, &c);
            if (p >= stop)
                break;
        }
#endif
        p = plain_runs<in, euc_out>(p, stop, end, kind, c);
        if (p >= stop)
            break;
        p = convert_one<in, euc_out>(state, p, end, c);
    }
    position = c;
    return p;
}

template <bool euc_out>
run_function run_from(kanji_code in)
{
    return with_code(in, [](auto code) -> run_function {
        if constexpr (code.value == kc_utf8 || code.value == kc_jis)
            return nullptr;  // not a way of the arithmetic
        else
            return convert_run<code.value, euc_out>;
    });
}

} // namespace

bool by_arithmetic(const conversion_settings& settings)
{
    auto ours = [](kanji_code code) { return code == kc_none || code == kc_sjis || code == kc_euc; };
    return ours(settings.input_code) && ours(settings.output_code);
}

void arithmetic_kinds(const conversion_settings& settings, unsigned char kind[256])
{
    bool euc_out = settings.output_code == kc_euc;
    for (unsigned b = 0; b < 256; ++b) {
        auto byte = static_cast<unsigned char>(b);
        unsigned char k = k_plain;
        if (b == tab)
            k = k_tab;
        else if (b == cr)
            k = k_cr;
        else if (b == lf)
            k = k_lf;
        else if (settings.input_code == kc_sjis && has_class(byte, cc_sjis_lead))
            k = euc_out && b >= sjis_beyond_rows ? k_beyond : k_lead;
        else if (settings.input_code == kc_sjis && b == ctrl_z)
            k = k_skip;
        else if (settings.input_code == kc_euc && b == euc_single_shift)
            k = k_shift;
        else if (settings.input_code == kc_euc && b == euc_triple_shift)
            k = k_triple;
        else if (settings.input_code == kc_euc && has_class(byte, cc_euc_lead))
            k = k_lead;
        else if (euc_out && has_class(byte, cc_kana))
            k = k_kana;
        kind[b] = k;
    }
}

run_function arithmetic_run(const conversion_settings& settings)
{
    return settings.output_code == kc_euc ? run_from<true>(settings.input_code)
                                          : run_from<false>(settings.input_code);
}

void arithmetic_finish(conversion_state* state, cursor& c)
{
    // A lead byte waits alone, written as it stands, or a CR, a line end.
    if (waiting_line_end(state))
        line_feed(c);
    else
        for (size_t i = 0; i < state->carried_size; ++i)
            put_single(c, state->carried[i]);
    state->carried_size = 0;
}

} // namespace convert
