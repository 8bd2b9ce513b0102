// Every direction that involves UTF-8: each unit is read into Unicode by
// the input code's reader and written by the output code's writer, with
// the line layout between them.
#include "convert/conversion_paths.h"
#include "convert/writers.h"
#include "support/code_text.h"
#include "support/euc.h"
#include "support/sjis.h"
#include "support/utf8.h"

#include <algorithm>

namespace convert {

namespace {

// The verdict of no code reads every byte as a single byte of the
// Shift-JIS form: katakana A1-DF, and no character from 0x80 up else.
inline unit read_single(const unsigned char* p, const unsigned char*)
{
    unsigned b = p[0];
    if (is_kana_byte(b))
        return unit{kana_ucs(b), 1, 1};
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


// ---- fast paths ---------------------------------------------------------
//
// Real text is nearly all pairs (or three-byte UTF-8) and ASCII. The loops
// below take runs of those by tables made once from the generated ones,
// as long as no line can fill up and every unit is whole within end; they
// stop before anything else, which the unit loop after them takes. They
// must write exactly what the unit loop writes.

// The Shift-JIS or EUC form of every BMP character, as forms_of gives it,
// in one step instead of two; one entry more, so that a 32-bit load at
// the last one stays inside.
struct flat_forms {
    uint16_t code[0x10000 + 1];
};

// Untouched until built, as the pair tables are.
template <kanji_code out>
flat_forms& flat_storage();

template <>
flat_forms& flat_storage<kc_sjis>()
{
    static flat_forms sjis_flat_forms;
    return sjis_flat_forms;
}

template <>
flat_forms& flat_storage<kc_euc>()
{
    static flat_forms euc_flat_forms;
    return euc_flat_forms;
}

template <kanji_code out>
const flat_forms& flat()
{
    static flat_forms& t = [] () -> flat_forms& {
        flat_forms& made = flat_storage<out>();
        // Only the forms there are: the pages of memory left with none
        // are never touched, and cost nothing.
        for (uint32_t u = 0x80; u <= 0xFFFF; ++u) {
            uint16_t code = out == kc_euc ? euc_form(u) : sjis_form(u);
            if (code != 0)
                made.code[u] = code;
        }
        return made;
    }();
    return t;
}

inline bool is_plain_ascii(unsigned b)
{
    return b >= 0x20 && b < 0x7F;
}

// Shift-JIS or EUC pairs, katakana and ASCII into UTF-8, for units that
// begin before last with a second byte before it too.
template <kanji_code in>
inline const unsigned char* common_to_utf8(const pair_table& pairs, const unsigned char* p,
                                           const unsigned char* last, cursor& c)
{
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
// ranges of their own) and ASCII into pairs of Shift-JIS or EUC, for units
// that begin before last with their three bytes before it too. Columns
// are the bytes written.
inline const unsigned char* common_from_utf8(const flat_forms& forms, uint16_t first_pair,
                                             const unsigned char* p, const unsigned char* last,
                                             cursor& c)
{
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
        uint16_t code = forms.code[u];
        // Pairs only: single bytes, katakana and three bytes of EUC, and
        // no place, go the long way.
        if (code < first_pair)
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

#if X86_VECTORS

// Blocks of sixteen characters: sixteen pairs of Shift-JIS or EUC (32
// bytes) into sixteen characters of three-byte UTF-8 (48 bytes), and back.
// Each 128-bit lane of the registers holds eight of them. A block is taken
// when every character in it is such, its bytes lie before stop and end,
// and its line has room for its 32 columns; else the loops above take
// over. A block whose characters are not all such is taken up to the first
// that is not. Each block's stores reach at most 64 bytes past its output.

// The constants of the blocks, taken through a pointer the compiler cannot
// see through: loaded as operands they cost less than built again in every
// block, which is what the compiler does with constants it knows. Each is
// 32 bytes, the same in both lanes; shuffles clear a lane for 0x80.
struct block_constants {
    alignas(32) unsigned char compact3[32];   // the first three bytes of each 32-bit lane
    alignas(32) unsigned char swap16[32];     // each 16-bit lane's two bytes swapped
    alignas(32) unsigned char lead_low[32];   // 16-bit lane i: byte 3i + 1, then byte 3i
    alignas(32) unsigned char lead_high[32];  // the same, from the load 8 bytes on
    alignas(32) unsigned char last_low[32];   // 16-bit lane i: byte 3i + 2, then zero
    alignas(32) unsigned char last_high[32];
    alignas(32) int32_t three[8];             // a packed character of three bytes
    const unsigned char (*splat)[32];          // every byte value in every lane
    alignas(32) uint16_t words[13][16];        // the 16-bit values below in every lane
};

// The 16-bit values of block_constants::words.
enum : unsigned {
    w_lead_bytes,   // 0x00FF
    w_trail_bytes,  // 0xFF00
    w_upper_rows,   // 0x4000: rows of E0-FC after those of 81-9F
    w_upper_codes,  // 0xDFFF: codes from E000 up compare above it as signed
    w_follow,       // 0x00C0
    w_four,         // 0x0F00
    w_six,          // 0x003F
    w_ed,           // 0x00ED
    w_e0,           // 0x00E0
    w_f0,           // 0x00F0
    w_80,           // 0x0080
    w_below_sjis,   // 0x80FF: signed, the codes below a Shift-JIS pair, less 0x8000
    w_below_euc,    // 0x21A0: the same for EUC
};

constexpr block_constants build_block_constants()
{
    block_constants m{};
    for (unsigned i = 0; i < 32; ++i) {
        unsigned k = i % 16;
        m.compact3[i] = k < 12 ? static_cast<unsigned char>(k / 3 * 4 + k % 3) : 0x80;
        m.swap16[i] = static_cast<unsigned char>(k ^ 1);
    }
    for (unsigned i = 0; i < 8; ++i)
        m.three[i] = 3;
    // Byte k of eight characters comes from the first load below 16, else
    // from the second, which begins 8 bytes on.
    auto from = [](unsigned k, bool high) -> unsigned char {
        if (!high)
            return k < 16 ? static_cast<unsigned char>(k) : 0x80;
        return k >= 16 ? static_cast<unsigned char>(k - 8) : 0x80;
    };
    for (unsigned lane = 0; lane < 32; lane += 16) {
        for (unsigned i = 0; i < 8; ++i) {
            m.lead_low[lane + 2 * i] = from(3 * i + 1, false);
            m.lead_low[lane + 2 * i + 1] = from(3 * i, false);
            m.lead_high[lane + 2 * i] = from(3 * i + 1, true);
            m.lead_high[lane + 2 * i + 1] = from(3 * i, true);
            m.last_low[lane + 2 * i] = from(3 * i + 2, false);
            m.last_high[lane + 2 * i] = from(3 * i + 2, true);
            m.last_low[lane + 2 * i + 1] = 0x80;
            m.last_high[lane + 2 * i + 1] = 0x80;
        }
    }
    m.splat = lane_splats.lanes;
    const uint16_t words[13] = {0x00FF, 0xFF00, 0x4000, 0xDFFF, 0x00C0, 0x0F00, 0x003F,
                                0x00ED, 0x00E0, 0x00F0, 0x0080, 0x80FF ^ 0x8000, 0xA1A0 ^ 0x8000};
    for (unsigned w = 0; w < 13; ++w)
        for (unsigned i = 0; i < 16; ++i)
            m.words[w][i] = words[w];
    return m;
}

constinit const block_constants block_table = build_block_constants();
const block_constants* volatile block_table_at = &block_table;

__attribute__((target("avx2"))) inline __m256i word_lanes(const block_constants* k, unsigned w)
{
    return load_lanes(k->words[w]);
}

// The sixteen 32-bit cells of table at the sixteen 16-bit indexes, in two
// registers: characters 0-3 and 8-11, then 4-7 and 12-15, the order in
// which the lanes pack them back.
__attribute__((target("avx2"))) inline void gather16(const void* table, int scale, __m256i index,
                                                    __m256i* first, __m256i* second)
{
    alignas(32) uint16_t at[16];
    alignas(32) uint32_t got[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    auto bytes = static_cast<const unsigned char*>(table);
    // In the order the registers take them: 0-3, 8-11 | 4-7, 12-15.
    static constexpr unsigned char order[16] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15};
    for (unsigned i = 0; i < 16; ++i) {
        uint32_t v;
        __builtin_memcpy(&v, bytes + size_t{at[order[i]]} * static_cast<size_t>(scale), 4);
        got[i] = v;
    }
    *first = _mm256_load_si256(reinterpret_cast<const __m256i*>(got));
    *second = _mm256_load_si256(reinterpret_cast<const __m256i*>(got + 8));
}

// How many characters of a block that is cut are taken: those before the
// first lane that fit marks (two bits a character) or taken marks (four
// bits a character) as none of the block's.
inline unsigned taken_characters(uint32_t fit, uint64_t taken)
{
    return std::min(static_cast<unsigned>(__builtin_ctzll(~uint64_t{fit})) / 2,
                    static_cast<unsigned>(__builtin_ctzll(~taken)) / 4);
}

// A run of ASCII between blocks; returns its end.
inline const unsigned char* take_ascii(const unsigned char* p, const unsigned char* bound,
                                       unsigned char*& o, int64_t& column, int64_t limit)
{
    while (p < bound && is_plain_ascii(*p) && column < limit) {
        *o++ = *p++;
        ++column;
    }
    return p;
}

// Line ends between blocks, written as line_feed writes them; a CR that
// may wait for an LF past bound is left.
inline const unsigned char* take_line_ends(const unsigned char* p, const unsigned char* bound,
                                           unsigned char*& o, int64_t& column, const cursor& c)
{
    while (p < bound) {
        size_t n = line_end_length(p, bound);
        if (n == 0 || n == line_end_waits)
            break;
        p += n;
        cursor at = c;
        at.o = o;
        at.column = column;
        line_feed(at);
        o = at.o;
        column = 0;
    }
    return p;
}

// What cuts the blocks of a line: its ASCII and its line end, taken in
// the block loop, which goes on after them.
inline const unsigned char* take_between(const unsigned char* p, const unsigned char* bound,
                                         unsigned char*& o, int64_t& column, const cursor& c)
{
    for (;;) {
        const unsigned char* q = take_line_ends(take_ascii(p, bound, o, column, c.limit), bound, o,
                                                column, c);
        if (q == p)
            return p;
        p = q;
    }
}

// The 16 pairs of a block as cells of their table rows, and which are
// pairs of the code (two bits a pair in *fit); a lane that holds no pair
// looks at cell 0, which holds nothing.
template <kanji_code in>
__attribute__((target("avx2"))) inline __m256i pair_cells(const block_constants* k, __m256i v,
                                                         uint32_t* fit)
{
    __m256i leads;
    __m256i trails;
    if constexpr (in == kc_jis) {
        // JIS X 0208 pairs are EUC pairs with the high bits clear.
        leads = in_range(k, v, 0x21, 0x7E);
        trails = leads;
        v = _mm256_or_si256(v, bytes_of(k, 0x80));
    } else if constexpr (in == kc_sjis) {
        // The lead ranges with bit 5 flipped are one; trails are 40-FC but 7F.
        leads = in_range(k, _mm256_xor_si256(v, bytes_of(k, sjis_lead_flip)), sjis_flipped_first,
                         sjis_flipped_last);
        trails = _mm256_andnot_si256(_mm256_cmpeq_epi8(v, bytes_of(k, sjis_trail_hole)),
                                     in_range(k, v, sjis_trail_low, sjis_trail_high));
    } else {
        leads = in_range(k, v, euc_byte_first, euc_byte_last);
        trails = leads;
    }
    __m256i pair_lanes = _mm256_cmpeq_epi16(
        _mm256_or_si256(_mm256_and_si256(leads, word_lanes(k, w_lead_bytes)),
                        _mm256_and_si256(trails, word_lanes(k, w_trail_bytes))),
        bytes_of(k, 0xFF));
    *fit = static_cast<uint32_t>(_mm256_movemask_epi8(pair_lanes));
    // Lead byte high: the pair's code; from it the cell of its row.
    __m256i codes = _mm256_shuffle_epi8(v, load_lanes(k->swap16));
    __m256i index;
    if constexpr (in == kc_sjis) {
        __m256i upper = _mm256_cmpgt_epi16(codes, word_lanes(k, w_upper_codes));
        index = _mm256_sub_epi16(
            _mm256_sub_epi16(codes, _mm256_slli_epi16(bytes_of(k, sjis_lead_low_first), 8)),
            _mm256_and_si256(upper, word_lanes(k, w_upper_rows)));
    } else {
        index = _mm256_sub_epi16(codes, _mm256_slli_epi16(bytes_of(k, euc_byte_first), 8));
    }
    return _mm256_and_si256(index, pair_lanes);
}

// Writes 16 packed characters, 0-3 and 8-11 in first, 4-7 and 12-15 in
// second, as three bytes each; returns which are three bytes long, four
// bits a character in order.
__attribute__((target("avx2"))) inline uint64_t store_three_bytes(const block_constants* k,
                                                                 __m256i first, __m256i second,
                                                                 unsigned char* o)
{
    __m256i three = load_lanes(k->three);
    auto taken_first = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srli_epi32(first, 24), three)));
    auto taken_second = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srli_epi32(second, 24), three)));
    __m256i compact3 = load_lanes(k->compact3);
    __m256i a = _mm256_shuffle_epi8(first, compact3);
    __m256i b = _mm256_shuffle_epi8(second, compact3);
    // 12 bytes of each, in the order of the characters.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm256_castsi256_si128(b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 24), _mm256_extracti128_si256(a, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 36), _mm256_extracti128_si256(b, 1));
    return (taken_first & 0xFFFF) | uint64_t{taken_second & 0xFFFF} << 16 |
           uint64_t{taken_first >> 16} << 32 | uint64_t{taken_second >> 16} << 48;
}

template <kanji_code in>
__attribute__((target("avx2"))) const unsigned char* pair_blocks_to_utf8(
    const pair_table& pairs, const unsigned char* p, const unsigned char* stop,
    const unsigned char* end, cursor& c)
{
    const block_constants* k = block_table_at;
    const unsigned char* bound = std::min(stop, end);
    unsigned char* o = c.o;
    int64_t column = c.column;
    while (bound - p >= 32 && c.limit - column >= 32) {
        uint32_t fit = 0;
        __m256i index = pair_cells<in>(k, load_block(p), &fit);
        __m256i first;
        __m256i second;
        gather16(pairs.cell, 4, index, &first, &second);
        uint64_t taken = store_three_bytes(k, first, second, o);
        // A whole block moves on by a constant, so that the next one need
        // not wait for this one's lookups: they are slow, and a block is
        // seldom cut.
        if (fit == 0xFFFFFFFF && taken == ~uint64_t{0}) {
            o += 48;
            column += 32;
            p += 32;
            continue;
        }
        unsigned whole = taken_characters(fit, taken);
        o += 3 * whole;
        column += 2 * whole;
        p += 2 * whole;
        if constexpr (in == kc_jis)
            break;  // no ASCII within the set of pairs
        const unsigned char* next = take_between(p, bound, o, column, c);
        if (next == p)
            break;
        p = next;
    }
    c.o = o;
    c.column = column;
    return p;
}

// 16 characters of three bytes at p as code points in 16-bit lanes, and
// which are such characters (two bits a character in *fit): leads E1-EF
// but ED, the others 80-BF.
__attribute__((target("avx2"))) inline __m256i three_byte_points(const block_constants* k,
                                                                const unsigned char* p,
                                                                uint32_t* fit)
{
    // Characters 0-7 in the low lane, 8-15 in the high one.
    __m256i low = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 24),
                                      reinterpret_cast<const __m128i*>(p));
    __m256i high = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 32),
                                       reinterpret_cast<const __m128i*>(p + 8));
    // 16-bit lane i: the first byte of character i high, its second
    // byte low; and its third byte.
    __m256i a = _mm256_or_si256(_mm256_shuffle_epi8(low, load_lanes(k->lead_low)),
                                _mm256_shuffle_epi8(high, load_lanes(k->lead_high)));
    __m256i b = _mm256_or_si256(_mm256_shuffle_epi8(low, load_lanes(k->last_low)),
                                _mm256_shuffle_epi8(high, load_lanes(k->last_high)));
    // Leads E1-EF but ED; the others are 80-BF.
    __m256i lead = _mm256_srli_epi16(a, 8);
    __m256i lead_ok = _mm256_andnot_si256(
        _mm256_or_si256(_mm256_cmpeq_epi16(lead, word_lanes(k, w_ed)),
                        _mm256_cmpeq_epi16(lead, word_lanes(k, w_e0))),
        _mm256_cmpeq_epi16(_mm256_and_si256(lead, word_lanes(k, w_f0)), word_lanes(k, w_e0)));
    __m256i follow = word_lanes(k, w_follow);
    __m256i second = _mm256_cmpeq_epi16(_mm256_and_si256(a, follow), word_lanes(k, w_80));
    __m256i third = _mm256_cmpeq_epi16(_mm256_and_si256(b, follow), word_lanes(k, w_80));
    *fit = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(lead_ok, _mm256_and_si256(second, third))));
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(a, word_lanes(k, w_four)), 4),
                        _mm256_slli_epi16(_mm256_and_si256(a, word_lanes(k, w_six)), 6)),
        _mm256_and_si256(b, word_lanes(k, w_six)));
}

template <kanji_code out>
__attribute__((target("avx2"))) const unsigned char* utf8_blocks_to_pairs(
    const flat_forms& forms, const unsigned char* p, const unsigned char* stop,
    const unsigned char* end, cursor& c)
{
    const block_constants* k = block_table_at;
    const unsigned char* bound = std::min(stop, end);
    unsigned char* o = c.o;
    int64_t column = c.column;
    while (bound - p >= 48 && c.limit - column >= 32) {
        uint32_t fit = 0;
        __m256i u = three_byte_points(k, p, &fit);
        __m256i first_codes;
        __m256i second_codes;
        gather16(forms.code, 2, u, &first_codes, &second_codes);
        // Back to sixteen 16-bit codes in order, each lead byte first.
        __m256i low16 = _mm256_srli_epi32(bytes_of(k, 0xFF), 16);
        __m256i codes = _mm256_packus_epi32(_mm256_and_si256(first_codes, low16),
                                            _mm256_and_si256(second_codes, low16));
        __m256i below = word_lanes(k, out == kc_euc ? w_below_euc : w_below_sjis);
        auto taken16 = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(
            _mm256_xor_si256(codes, _mm256_slli_epi16(bytes_of(k, 0x80), 8)), below)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                            _mm256_shuffle_epi8(codes, load_lanes(k->swap16)));
        if ((fit & taken16) == 0xFFFFFFFF) {
            o += 32;
            column += 32;
            p += 48;
            continue;
        }
        // Two bits a character in both.
        auto whole = static_cast<unsigned>(__builtin_ctzll(~uint64_t{fit & taken16})) / 2;
        o += 2 * whole;
        column += 2 * whole;
        p += 3 * whole;
        const unsigned char* next = take_between(p, bound, o, column, c);
        if (next == p)
            break;
        p = next;
    }
    c.o = o;
    c.column = column;
    return p;
}

#endif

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

// Between blocks, the loops take at most this many bytes before blocks
// are tried again.
constexpr size_t between_blocks = 8;

template <kanji_code in, kanji_code out>
inline const unsigned char* table_runs(const unsigned char* p, const unsigned char* stop,
                                           const unsigned char* end, cursor& c)
{
    if constexpr (out == kc_utf8 && (in == kc_sjis || in == kc_euc)) {
        const pair_table& pairs = in == kc_sjis ? sjis_pairs() : euc_pairs();
        for (;;) {
#if X86_VECTORS
            if (have_avx2)
                p = pair_blocks_to_utf8<in>(pairs, p, stop, end, c);
#endif
            const unsigned char* last = run_end(p, stop, end, 2, c);
            bool blocks_next = last - p > static_cast<ptrdiff_t>(between_blocks);
            if (blocks_next)
                last = p + between_blocks;
            const unsigned char* q = common_to_utf8<in>(pairs, p, last, c);
            if (q < last || !blocks_next)
                return q;
            p = q;
        }
    } else if constexpr (in == kc_utf8 && (out == kc_sjis || out == kc_euc)) {
        const flat_forms& forms = flat<out>();
        const uint16_t first_pair = out == kc_euc ? 0xA1A1 : 0x8100;
        for (;;) {
#if X86_VECTORS
            if (have_avx2)
                p = utf8_blocks_to_pairs<out>(forms, p, stop, end, c);
#endif
            const unsigned char* last = run_end(p, stop, end, 3, c);
            bool blocks_next = last - p > static_cast<ptrdiff_t>(between_blocks);
            if (blocks_next)
                last = p + between_blocks;
            const unsigned char* q = common_from_utf8(forms, first_pair, p, last, c);
            if (q < last || !blocks_next)
                return q;
            p = q;
        }
    } else {
        return p;
    }
}

// ---- the unit loop --------------------------------------------------------

template <kanji_code in, kanji_code out>
const unsigned char* convert_units(conversion_state* state, const unsigned char* p,
                                   const unsigned char* stop, const unsigned char* end,
                                   cursor& position)
{
    cursor c = position;
    while (p < stop) {
        p = table_runs<in, out>(p, stop, end, c);
        if (p >= stop)
            break;
        if (const unsigned char* q = take_by_kind<false>(state, p, end, c)) {
            p = q;
            continue;
        }
        unit u = read_unit<in>(p, end);
        if (u.length == 0) {
            p = carry_rest(state, p, end);
            continue;
        }
        put_unit<out>(c, u);
        p += u.length;
    }
    position = c;
    return p;
}



} // namespace

const unsigned char* jis_pairs_to_utf8(const unsigned char* p, const unsigned char* bound,
                                       cursor& c)
{
#if X86_VECTORS
    if (have_avx2)
        return pair_blocks_to_utf8<kc_jis>(euc_pairs(), p, bound, bound, c);
#endif
    (void)bound;
    (void)c;
    return p;
}

void unit_kinds(const conversion_settings& settings, unsigned char kind[256])
{
    for (unsigned b = 0; b < 256; ++b) {
        unsigned char k = b < 0x80 && settings.input_code != kc_jis ? uk_ascii : uk_unit;
        if (b == tab)
            k = uk_tab;
        else if (b == cr || b == lf)
            k = uk_line_end;
        else if (b == ctrl_z && settings.input_code == kc_sjis)
            k = uk_skip;
        kind[b] = k;
    }
}

run_function unicode_run(const conversion_settings& settings)
{
    return with_code(output_form(settings.output_code), [&](auto out) -> run_function {
        return with_code(settings.input_code, [out](auto in) -> run_function {
            if constexpr (in.value == kc_jis || decltype(out)::value == kc_jis)
                return nullptr;  // the ways of JIS go through jis_path.cpp
            else
                return convert_units<in.value, decltype(out)::value>;
        });
    });
}


} // namespace convert
