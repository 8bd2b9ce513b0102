#include "convert/guess.h"

#include "convert/input_reader.h"
#include "convert/line_layout.h"
#include "support/euc.h"
#include "support/jis.h"
#include "support/lanes.h"
#include "support/platform.h"
#include "support/sjis.h"
#include "support/utf8.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace convert {

namespace {

// ---- blocks of pairs that surely hold characters -------------------------
//
// Prose is runs of pairs, most of them hiragana, katakana, kanji and the
// first row of punctuation, whose cells all hold a character. A block of
// 32 bytes from a character boundary that is 16 such pairs is taken at once;
// what is not (ASCII, line ends, the other rows) goes the unit way. The
// rows below are facts of the tables, which a unit test checks cell by cell.

struct pair_range {
    uint16_t first;  // pair codes, the lead byte high
    uint16_t last;
};

// Punctuation, hiragana, katakana and the two levels of kanji, which
// most pairs are, then full-width digits and letters.
constexpr unsigned common_ranges = 5;
constexpr unsigned dense_ranges = 8;
constexpr pair_range sjis_dense[dense_ranges] = {
    {0x8140, 0x81AC}, {0x829F, 0x82F1}, {0x8340, 0x8396}, {0x889F, 0x9872},
    {0x989F, 0xEAA4}, {0x824F, 0x8258}, {0x8260, 0x8279}, {0x8281, 0x829A}};
constexpr pair_range euc_dense[dense_ranges] = {
    {0xA1A1, 0xA1FE}, {0xA4A1, 0xA4F3}, {0xA5A1, 0xA5F6}, {0xB0A1, 0xCFD3},
    {0xD0A1, 0xF4A6}, {0xA3B0, 0xA3B9}, {0xA3C1, 0xA3DA}, {0xA3E1, 0xA3FA}};

// One step the unit way: a run of ASCII, or one unit. False when the unit
// is cut by end.
template <unit (*read)(const unsigned char*, const unsigned char*)>
inline bool unit_step(const unsigned char*& p, const unsigned char* end, uint64_t& n)
{
    if (*p < 0x80) {
        p = ascii_end(p + 1, end);
        return true;
    }
    unit u = read(p, end);
    if (u.length == 0)
        return false;
    n += u.ucs == no_char;
    p += u.length;
    return true;
}

template <kanji_code in, unit (*read)(const unsigned char*, const unsigned char*)>
const unsigned char* count_units_plain(uint64_t* malformed, const unsigned char* p,
                                       const unsigned char* end)
{
    uint64_t n = 0;
    while (p < end && unit_step<read>(p, end, n)) {
    }
    *malformed += n;
    return p;
}

#if X86_VECTORS

__attribute__((target("avx2"))) inline __m256i words_in(__m256i v, unsigned first, unsigned last)
{
    __m256i d = _mm256_sub_epi16(v, _mm256_set1_epi16(static_cast<short>(first)));
    __m256i span = _mm256_set1_epi16(static_cast<short>(last - first));
    return _mm256_cmpeq_epi16(_mm256_min_epu16(d, span), d);
}

// Lanes of 16-bit codes, the lead byte high, that are pairs whose cells
// surely hold characters: in the first ranges of the rows, or in all of
// them. JIS pairs are EUC's without the high bits.
template <kanji_code in, unsigned ranges_used = dense_ranges>
__attribute__((target("avx2"))) inline __m256i dense_codes(__m256i v)
{
    const pair_range* ranges = in == kc_sjis ? sjis_dense : euc_dense;
    if constexpr (in == kc_jis)
        v = _mm256_or_si256(v, _mm256_set1_epi8(static_cast<char>(0x80)));
    __m256i lead = _mm256_and_si256(v, _mm256_set1_epi16(0xFF));
    __m256i trail = _mm256_srli_epi16(v, 8);
    __m256i ok;
    if constexpr (in == kc_sjis) {
        // Trails are 40-FC but 7F; the ranges hold lead bytes alone.
        ok = _mm256_andnot_si256(_mm256_cmpeq_epi16(trail, _mm256_set1_epi16(0x7F)),
                                 words_in(trail, 0x40, 0xFC));
    } else {
        ok = _mm256_and_si256(words_in(lead, 0xA1, 0xFE), words_in(trail, 0xA1, 0xFE));
    }
    __m256i code = _mm256_or_si256(_mm256_slli_epi16(lead, 8), trail);
    __m256i dense = words_in(code, ranges[0].first, ranges[0].last);
    for (unsigned r = 1; r < ranges_used; ++r)
        dense = _mm256_or_si256(dense, words_in(code, ranges[r].first, ranges[r].last));
    return _mm256_and_si256(ok, dense);
}

// How many bytes of whole pairs that surely hold characters the 32 bytes
// at p begin with (32: all of them): runs of JIS X 0208.
__attribute__((target("avx2"))) inline unsigned jis_dense_prefix(const unsigned char* p)
{
    __m256i v = load_block(p);
    auto fit = static_cast<uint32_t>(_mm256_movemask_epi8(dense_codes<kc_jis>(v)));
    return fit == 0xFFFFFFFF ? 32 : static_cast<unsigned>(__builtin_ctz(~fit)) & ~1u;
}

// The bits of the pairs whose cells surely hold characters, by their lead
// bytes: those at even lanes from v, at odd lanes from next, v's lanes one on.
template <kanji_code in, unsigned ranges_used>
__attribute__((target("avx2"))) inline uint32_t dense_pairs(__m256i v, __m256i next)
{
    constexpr uint32_t even = 0x55555555;
    return (static_cast<uint32_t>(_mm256_movemask_epi8(dense_codes<in, ranges_used>(v))) & even) |
           (static_cast<uint32_t>(_mm256_movemask_epi8(dense_codes<in, ranges_used>(next))) & even)
               << 1;
}

// The units of the block of 32 at p (33 bytes readable) that are no
// ASCII, single-byte katakana (Shift-JIS) or pair whose cell surely holds a
// character, as bits; lead_in: lane 0 is the second byte of a pair begun
// before it. *leads gets the block's lead bytes.
template <kanji_code in>
__attribute__((target("avx2"))) inline uint32_t odd_units(const unsigned char* p, uint32_t lead_in,
                                                          uint32_t* leads)
{
    __m256i v = load_block(p);
    __m256i next = load_block(p + 1);
    __m256i single_ok = _mm256_cmpgt_epi8(v, _mm256_set1_epi8(-1));  // ASCII
    __m256i lead_class;
    if constexpr (in == kc_sjis) {
        // 81-9F and E0-FC with bit 5 flipped are A1-DC.
        __m256i f = _mm256_sub_epi8(_mm256_xor_si256(v, _mm256_set1_epi8(0x20)),
                                    _mm256_set1_epi8(static_cast<char>(0xA1)));
        lead_class = _mm256_cmpeq_epi8(_mm256_min_epu8(f, _mm256_set1_epi8(0xDC - 0xA1)), f);
        __m256i k = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(0xA1)));
        single_ok = _mm256_or_si256(
            single_ok, _mm256_cmpeq_epi8(_mm256_min_epu8(k, _mm256_set1_epi8(0xDF - 0xA1)), k));
    } else {
        __m256i e = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(0xA1)));
        lead_class = _mm256_cmpeq_epi8(_mm256_min_epu8(e, _mm256_set1_epi8(0xFE - 0xA1)), e);
    }
    uint32_t h = static_cast<uint32_t>(_mm256_movemask_epi8(lead_class)) & ~lead_in;
    *leads = lead_bits(h);
    uint32_t dense = dense_pairs<in, common_ranges>(v, next);
    if ((*leads & ~dense) != 0)
        dense = dense_pairs<in, dense_ranges>(v, next);
    uint32_t singles = ~(*leads | *leads << 1 | lead_in);
    return (*leads & ~dense) | (singles & ~static_cast<uint32_t>(_mm256_movemask_epi8(single_ok)));
}

// Blocks at a fixed stride, so that each block's loads wait for nothing;
// a pair may cross from one block into the next. A block with a unit that
// is none of those ends there, and that unit goes the unit way.
template <kanji_code in, unit (*read)(const unsigned char*, const unsigned char*)>
__attribute__((target("avx2"))) const unsigned char* count_units_avx2(uint64_t* malformed,
                                                                    const unsigned char* p,
                                                                    const unsigned char* end)
{
    uint64_t n = 0;
    uint32_t lead_in = 0;
    while (end - p >= 33) {
        uint32_t leads = 0;
        uint32_t odd = odd_units<in>(p, lead_in, &leads);
        if (odd == 0) {
            lead_in = leads >> 31;
            p += 32;
            continue;
        }
        p += __builtin_ctz(odd);
        lead_in = 0;
        if (!unit_step<read>(p, end, n))
            break;
    }
    // A pair that crossed into the last block was taken whole.
    p += lead_in;
    *malformed += n;
    return count_units_plain<in, read>(malformed, p, end);
}

// The line ends of 32 bytes at a time, from bits of CRs and LFs; a CR in
// the last lane waits for the next byte. Returns where the rest begins.
__attribute__((target("avx2"))) const unsigned char* line_end_blocks(line_end_kinds* kinds,
                                                                   const unsigned char* p,
                                                                   const unsigned char* end)
{
    uint32_t cr_in = kinds->cr_last;
    uint32_t lone_lf = 0;
    uint32_t crlf = 0;
    uint32_t lone_cr = 0;
    const __m256i crs_of = _mm256_set1_epi8(static_cast<char>(cr));
    const __m256i lfs_of = _mm256_set1_epi8(static_cast<char>(lf));
    while (end - p >= 32) {
        __m256i v = load_block(p);
        auto crs = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, crs_of)));
        auto lfs = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lfs_of)));
        uint32_t after_cr = crs << 1 | cr_in;
        crlf |= lfs & after_cr;
        lone_lf |= lfs & ~after_cr;
        lone_cr |= (crs & ~(lfs >> 1) & 0x7FFFFFFF) | (cr_in & ~lfs & 1);
        cr_in = crs >> 31;
        p += 32;
    }
    kinds->lf |= lone_lf != 0;
    kinds->crlf |= crlf != 0;
    kinds->cr |= lone_cr != 0;
    kinds->cr_last = cr_in != 0;
    return p;
}

#endif

// UTF-8 as far as the blocks of support/kanji_code.h find it well-formed,
// then a few units the unit way.
const unsigned char* count_utf8(uint64_t* malformed, const unsigned char* p,
                                const unsigned char* end)
{
    constexpr ptrdiff_t between_blocks = 16;
    uint64_t n = 0;
    while (p < end) {
        p = utf8_blocks(p, end);
        const unsigned char* stop = end - p > between_blocks ? p + between_blocks : end;
        while (p < stop) {
            if (!unit_step<read_utf8>(p, end, n)) {
                *malformed += n;
                return p;
            }
        }
    }
    *malformed += n;
    return p;
}

template <kanji_code in, unit (*read)(const unsigned char*, const unsigned char*)>
const unsigned char* count_read_units(uint64_t* malformed, const unsigned char* p,
                                      const unsigned char* end)
{
    if constexpr (in == kc_utf8)
        return count_utf8(malformed, p, end);
#if X86_VECTORS
    if (have_avx2)
        return count_units_avx2<in, read>(malformed, p, end);
#endif
    return count_units_plain<in, read>(malformed, p, end);
}

// A run of JIS X 0208 pairs, as far as they surely hold characters.
inline const unsigned char* jis_dense_pairs(const unsigned char* p, const unsigned char* end)
{
#if X86_VECTORS
    if (have_avx2) {
        while (end - p >= 32) {
            unsigned taken = jis_dense_prefix(p);
            p += taken;
            if (taken != 32)
                break;
        }
    }
#endif
    (void)end;
    return p;
}

// As the conversion from JIS into UTF-8 reads and marks: a line end
// returns to ASCII, and a pair or three-byte code whose cell holds no
// character is none.
const unsigned char* count_jis_units(unit_count* count, const unsigned char* p,
                                     const unsigned char* end)
{
    jis_reading r{count->jis_set, count->jis_shifted};
    while (p < end) {
        if (*p == cr || *p == lf) {
            r = jis_reading{js_ascii, false};
            ++p;
            continue;
        }
        if (r.designated == js_x0208 && !r.shifted) {
            p = jis_dense_pairs(p, end);
            if (p == end)
                break;
            if (*p == cr || *p == lf)
                continue;
        }
        jis_unit u = read_jis(r, p, end);
        if (u.length == 0)
            break;
        p += u.length;
        if (u.escape)
            continue;
        count->malformed += euc_form_ucs(u.code) == no_char;
    }
    count->jis_set = r.designated;
    count->jis_shifted = r.shifted;
    return p;
}

void append_number(std::string* text, uint64_t n)
{
    char digits[24];
    char* end = digits + sizeof digits;
    char* begin = end;
    do {
        *--begin = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    text->append(begin, end);
}

const char* guessed_label(kanji_code code, bool ascii)
{
    if (ascii)
        return "ascii";
    return code == kc_none ? "none" : code_set_of(code).label.data();
}

bool begins_with_bom(input_reader* in)
{
    want(in, 3);
    const unsigned char* p = in->buffer + in->head;
    return in->tail - in->head >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
}

// Counts the rest of the input from head, which the judgement left there.
void count_rest(input_reader* in, unit_count* count, line_end_kinds* ends)
{
    size_t counted = 0;  // bytes at head whose line ends are noted
    for (;;) {
        const unsigned char* p = in->buffer + in->head;
        const unsigned char* end = in->buffer + in->tail;
        note_line_end_kinds(ends, p + counted, static_cast<size_t>(end - p) - counted);
        const unsigned char* cut = count->code == kc_none ? end : count_units(count, p, end);
        in->head += static_cast<size_t>(cut - p);
        counted = static_cast<size_t>(end - cut);
        if (in->ended) {
            count_cut_unit(count, cut, end);
            in->head = in->tail;
            return;
        }
        // Only a cut unit waits: the next read comes after it.
        want(in, in->tail - in->head + 1);
    }
}

} // namespace

void note_line_end_kinds(line_end_kinds* kinds, const unsigned char* text, size_t size)
{
    const unsigned char* end = text + size;
#if X86_VECTORS
    if (have_avx2) {
        const unsigned char* rest = line_end_blocks(kinds, text, end);
        size = static_cast<size_t>(end - rest);
        text = rest;
    }
#endif
    for (const unsigned char* p = text; p < end;) {
        auto lf_at = static_cast<const unsigned char*>(std::memchr(p, lf, static_cast<size_t>(end - p)));
        if (lf_at == nullptr)
            break;
        bool after_cr = lf_at == text ? kinds->cr_last : lf_at[-1] == cr;
        (after_cr ? kinds->crlf : kinds->lf) = true;
        p = lf_at + 1;
    }
    for (const unsigned char* p = text; p < end;) {
        auto cr_at = static_cast<const unsigned char*>(std::memchr(p, cr, static_cast<size_t>(end - p)));
        if (cr_at == nullptr)
            break;
        if (cr_at + 1 < end && cr_at[1] != lf)
            kinds->cr = true;
        p = cr_at + 1;
    }
    if (size != 0) {
        // A CR that ended what came before and no LF after it: a line end alone.
        if (kinds->cr_last && text[0] != lf)
            kinds->cr = true;
        kinds->cr_last = end[-1] == cr;
    }
}

const char* line_end_label(line_end_kinds kinds)
{
    bool cr = kinds.cr || kinds.cr_last;
    int n = kinds.lf + kinds.crlf + cr;
    if (n > 1)
        return "mixed";
    return kinds.lf ? "LF" : kinds.crlf ? "CRLF" : cr ? "CR" : "none";
}

const unsigned char* count_units(unit_count* count, const unsigned char* p,
                                 const unsigned char* end)
{
    return with_code(count->code, [&](auto code) -> const unsigned char* {
        if constexpr (code.value == kc_sjis)
            return count_read_units<kc_sjis, read_sjis>(&count->malformed, p, end);
        else if constexpr (code.value == kc_euc)
            return count_read_units<kc_euc, read_euc>(&count->malformed, p, end);
        else if constexpr (code.value == kc_utf8)
            return count_read_units<kc_utf8, read_utf8>(&count->malformed, p, end);
        else if constexpr (code.value == kc_jis)
            return count_jis_units(count, p, end);
        else
            return end;
    });
}

void count_cut_unit(unit_count* count, const unsigned char* p, const unsigned char* end)
{
    if (p == end || count->code == kc_none)
        return;
    // A cut UTF-8 or escape sequence is one unit; in the other codes each
    // byte that waits begins no whole character.
    bool one = count->code == kc_utf8 || (count->code == kc_jis && *p == esc);
    count->malformed += one ? 1 : static_cast<uint64_t>(end - p);
}

int guess_stream(const stream_settings& settings, int input, const char* name)
{
    file_status status;
    if (!readable_status(input, name, &status))
        return -1;
    input_reader in;
    if (!reader_open(&in, input, static_cast<size_t>(settings.judge_size))) {
        report_error_code(name, ENOMEM);
        reader_close(&in);
        return -1;
    }
    line_end_kinds ends;
    bool bom = begins_with_bom(&in);
    input_verdict verdict{settings.conversion.input_code, false};
    if (verdict.code == kc_none) {
        verdict = judge_input(&in, static_cast<size_t>(settings.judge_size), [&](size_t judged) {
            note_line_end_kinds(&ends, in.buffer + in.head, judged);
            return judged;
        });
    }
    unit_count count{verdict.ascii ? kc_none : verdict.code};
    if (count.code == kc_utf8 && bom)
        in.head += 3;
    count_rest(&in, &count, &ends);
    int error = in.error;
    reader_close(&in);
    if (error != 0) {
        report_error_code(name, error);
        return -1;
    }
    std::string line = name;
    line += ": ";
    line += guessed_label(verdict.code, verdict.ascii);
    if (verdict.code == kc_utf8 && bom)
        line += " BOM";
    line += " (";
    line += line_end_label(ends);
    line += ')';
    if (count.malformed != 0) {
        line += ", ";
        append_number(&line, count.malformed);
        line += " malformed";
    }
    line += '\n';
    if (!write_all(fd_stdout, line.data(), line.size())) {
        if (errno != EPIPE)
            report_error_code("stdout", errno);
        return -2;
    }
    return count.malformed != 0 ? -1 : 0;
}

} // namespace convert
