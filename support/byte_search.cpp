/*
 * Finds the first place a byte string occurs in a block of memory, exactly or with letter case
 * folded, and counts the occurrences of one byte. A needle is planned once, which picks the
 * positions of its rarest bytes, and can then be searched for many times, since a search only
 * reads it. The search tests just those positions across 16 or 32 starts at once and compares the
 * whole needle only where they agree. The vector loops stop short of the end of the text and
 * report how far they got, and a scalar loop does the rest from there.
 */
#include "support/byte_search.h"

#include "support/char_class.h"

#include "support/lanes.h"

#include <cstring>
#include <utility>

namespace {

// How common each byte is in text and source code: 0 rarest, 255 commonest.
constexpr uint8_t byte_rank[256] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 203, 245, 9, 156, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
    21, 22, 23, 24, 25, 26, 27, 28, 255, 165, 185, 209, 161, 163, 177, 200, 232, 233, 237, 167,
    234, 215, 208, 221, 216, 207, 199, 191, 184, 197, 186, 176, 183, 193, 196, 210, 190, 188,
    187, 162, 172, 223, 201, 226, 212, 240, 206, 205, 192, 230, 169, 194, 227, 213, 229, 228,
    222, 170, 224, 242, 235, 202, 195, 178, 204, 189, 166, 174, 179, 173, 159, 253, 164, 246,
    214, 244, 243, 254, 238, 219, 231, 249, 171, 220, 241, 225, 251, 247, 239, 175, 248, 250,
    252, 236, 217, 198, 211, 218, 180, 182, 168, 181, 160, 29, 154, 146, 127, 107, 108, 109,
    135, 140, 124, 110, 30, 31, 32, 33, 97, 34, 111, 125, 126, 141, 153, 35, 36, 128, 131, 148,
    37, 38, 147, 149, 112, 137, 113, 39, 40, 41, 142, 98, 42, 120, 138, 157, 43, 121, 99, 122,
    100, 101, 129, 132, 144, 102, 114, 44, 151, 115, 133, 103, 104, 116, 145, 105, 123, 106,
    45, 46, 158, 152, 117, 47, 48, 49, 118, 50, 51, 52, 53, 54, 139, 150, 136, 134, 55, 56, 57,
    58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 143, 155, 70, 119, 71, 72, 73, 74, 75, 76,
    77, 78, 79, 80, 81, 130, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96,
};

// Reads n.length bytes from at, so the caller must know that they lie within the text. The length
// must not be 0, or the index of the last byte would wrap.
bool matches_at(const char* at, const byte_needle& n)
{
    // The ends first: most places where the two rare bytes agree by chance
    // fail there, before a call is made.
    if (!n.folded)
        return at[0] == n.bytes[0] && at[n.length - 1] == n.bytes[n.length - 1] &&
               std::memcmp(at, n.bytes, n.length) == 0;
    // Only the text is folded: the needle's bytes must already be in the form fold_upper gives.
    for (size_t i = 0; i < n.length; ++i)
        if (fold_upper(static_cast<unsigned char>(at[i])) != static_cast<unsigned char>(n.bytes[i]))
            return false;
    return true;
}

bool is_upper_letter(char c)
{
    return c >= 'A' && c <= 'Z';
}

// A text byte t stands for the needle byte b when (t | mask) == value:
// under folding a letter stands for itself in either case, any other byte
// only for itself.
struct byte_probe {
    unsigned char mask;
    unsigned char value;
};

// A folded 'A' (0x41) gives mask 0x20 and value 0x61, which both 0x41 and 0x61 reach once the bit
// is set. The mask is kept to letters because elsewhere the bit joins unrelated bytes: '@' (0x40)
// would also accept 0x60.
byte_probe probe_for(const byte_needle& n, size_t at)
{
    char b = n.bytes[at];
    if (n.folded && is_upper_letter(b))
        return {0x20, static_cast<unsigned char>(b | 0x20)};
    return {0, static_cast<unsigned char>(b)};
}

// Tries the starts from..last in order. The needle must not be longer than size, or last would
// wrap; a from beyond last finds nothing.
const char* find_scalar(const char* hay, size_t from, size_t size, const byte_needle& n)
{
    size_t last = size - n.length;
    byte_probe p1 = probe_for(n, n.rare1);
    byte_probe p2 = probe_for(n, n.rare2);
    // memchr looks for one value only, so a letter in either case is tested start by start.
    if (p1.mask != 0) {
        for (size_t at = from; at <= last; ++at)
            if ((static_cast<unsigned char>(hay[at + n.rare1]) | p1.mask) == p1.value &&
                matches_at(hay + at, n))
                return hay + at;
        return nullptr;
    }
    for (size_t at = from; at <= last; ++at) {
        // Covers the rare1 byte of each start still open. With size 10, length 4 and rare1 2, last
        // is 6: from at 0 it reads the 7 bytes at 2..8, and a hit at 8 means start 6.
        const void* hit = std::memchr(hay + at + n.rare1, p1.value, last - at + 1);
        if (hit == nullptr)
            return nullptr;
        // Jumps to the start the hit belongs to; if that fails, the loop's own step moves on by
        // one, so overlapping candidates are not lost.
        at = static_cast<size_t>(static_cast<const char*>(hit) - hay) - n.rare1;
        if ((static_cast<unsigned char>(hay[at + n.rare2]) | p2.mask) == p2.value &&
            matches_at(hay + at, n))
            return hay + at;
    }
    return nullptr;
}

#if X86_VECTORS

// Without letters to fold, the probes' masks are zero and are not applied:
// they would cost a quarter of the loop.
template <bool masked>
__attribute__((target("avx2"))) inline __m256i probe_lanes(const char* at, __m256i mask)
{
    __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return masked ? _mm256_or_si256(lanes, mask) : lanes;
}

// May be called only where the processor has AVX2. On null, *resume is the first start not yet
// tested, and every start before it is ruled out.
template <bool masked, bool three>
__attribute__((target("avx2"))) const char* find_avx2(const char* hay, size_t size,
                                                       const byte_needle& n, byte_probe p1,
                                                       byte_probe p2, byte_probe p3,
                                                       size_t* resume)
{
    const __m256i v1 = _mm256_set1_epi8(static_cast<char>(p1.value));
    const __m256i v2 = _mm256_set1_epi8(static_cast<char>(p2.value));
    const __m256i v3 = _mm256_set1_epi8(static_cast<char>(p3.value));
    const __m256i m1 = _mm256_set1_epi8(static_cast<char>(p1.mask));
    const __m256i m2 = _mm256_set1_epi8(static_cast<char>(p2.mask));
    const __m256i m3 = _mm256_set1_epi8(static_cast<char>(p3.mask));
    size_t last = size - n.length;
    // The farthest probe decides how far a block reads. rare1 is never beyond rare2, but rare3 may
    // lie on either side of them.
    size_t reach = n.rare3 > n.rare2 ? n.rare3 : n.rare2;
    size_t at = 0;
    auto mask_at = [&](size_t p) __attribute__((always_inline, target("avx2"))) {
        __m256i both = _mm256_and_si256(
            _mm256_cmpeq_epi8(probe_lanes<masked>(hay + p + n.rare1, m1), v1),
            _mm256_cmpeq_epi8(probe_lanes<masked>(hay + p + n.rare2, m2), v2));
        if (!three)
            return both;
        return _mm256_and_si256(both,
                                _mm256_cmpeq_epi8(probe_lanes<masked>(hay + p + n.rare3, m3), v3));
    };
    for (;;) {
        // Four blocks at a time while none holds a candidate.
        while (at + reach + 128 <= size) {
            // The four results are merged for a single test, which tells that there is a candidate
            // but not where; at stays put so that the loop below can find it.
            __m256i any = _mm256_or_si256(_mm256_or_si256(mask_at(at), mask_at(at + 32)),
                                          _mm256_or_si256(mask_at(at + 64), mask_at(at + 96)));
            if (!_mm256_testz_si256(any, any))
                break;
            at += 128;
        }
        // Then block by block through the four that hold one, or the rest.
        size_t stop = at + 128;
        // Also takes the last blocks, when fewer than 128 starts can be loaded. The bound keeps
        // the farthest load within the text.
        for (; at < stop && at + reach + 32 <= size; at += 32) {
            auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(mask_at(at)));
            while (mask != 0) {
                // The lowest set bit is the earliest start, so the first match returned is the
                // leftmost.
                size_t candidate = at + static_cast<size_t>(__builtin_ctz(mask));
                // A block may hold starts too near the end for the whole needle. With size 40,
                // length 10 and reach 3, the block at 0 is loaded, but last is 30: start 31 would
                // be compared past the end.
                if (candidate <= last && matches_at(hay + candidate, n))
                    return hay + candidate;
                mask &= mask - 1;
            }
        }
        if (at + reach + 32 > size)
            break;
    }
    *resume = at;
    return nullptr;
}

// Works as find_avx2 does with two probes, 16 starts at a time. The masks are always applied here;
// a zero mask changes nothing.
const char* find_sse2(const char* hay, size_t size, const byte_needle& n, size_t* resume)
{
    byte_probe p1 = probe_for(n, n.rare1);
    byte_probe p2 = probe_for(n, n.rare2);
    const __m128i v1 = _mm_set1_epi8(static_cast<char>(p1.value));
    const __m128i v2 = _mm_set1_epi8(static_cast<char>(p2.value));
    const __m128i m1 = _mm_set1_epi8(static_cast<char>(p1.mask));
    const __m128i m2 = _mm_set1_epi8(static_cast<char>(p2.mask));
    size_t last = size - n.length;
    size_t at = 0;
    for (; at + n.rare2 + 16 <= size; at += 16) {
        __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + at + n.rare1)), m1);
        __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + at + n.rare2)), m2);
        auto mask = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, v1), _mm_cmpeq_epi8(b, v2))));
        while (mask != 0) {
            size_t candidate = at + static_cast<size_t>(__builtin_ctz(mask));
            if (candidate <= last && matches_at(hay + candidate, n))
                return hay + candidate;
            mask &= mask - 1;
        }
    }
    *resume = at;
    return nullptr;
}

#endif

} // namespace

// Keeps the pointer, not a copy: bytes must outlive the needle and stay unchanged, as the
// positions were chosen from them.
void plan_needle(byte_needle* needle, const char* bytes, size_t length, bool folded)
{
    needle->bytes = bytes;
    needle->length = length;
    needle->folded = folded;
    // The three rarest positions, a byte that repeats one already taken
    // only where no other is left.
    auto rank = [&](size_t i) { return byte_rank[static_cast<unsigned char>(bytes[i])]; };
    size_t taken[3] = {0, 0, 0};
    size_t count = 0;
    auto rarest_left = [&](bool repeats) {
        size_t best = length;
        for (size_t i = 0; i < length; ++i) {
            bool skip = false;
            for (size_t k = 0; k < count; ++k)
                skip |= taken[k] == i || (!repeats && bytes[taken[k]] == bytes[i]);
            if (!skip && (best == length || rank(i) < rank(best)))
                best = i;
        }
        return best;
    };
    // For "aaab", 'a' at 0 and 'b' at 3 are taken first, in the order of their ranks. No new byte
    // is left, so the second call allows repeats and gives 1: rare1 is 0, rare2 is 3, rare3 is 1.
    while (count < 3) {
        size_t at = rarest_left(false);
        if (at == length)
            at = rarest_left(true);
        if (at == length)
            break;
        taken[count++] = at;
    }
    // A needle of one byte uses its only position for both probes.
    if (count < 2)
        taken[1] = taken[0];
    needle->rare1 = taken[0] < taken[1] ? taken[0] : taken[1];
    needle->rare2 = taken[0] < taken[1] ? taken[1] : taken[0];
    // Taken positions differ, so rare3 equals rare2 only when there is no third one; find_needle
    // tells by this whether to use a third probe.
    needle->rare3 = count < 3 ? needle->rare2 : taken[2];
}

// Returns the leftmost match or null. An empty needle matches at hay, even when size is 0.
const char* find_needle(const char* hay, size_t size, const byte_needle& needle)
{
    if (needle.length == 0)
        return hay;
    if (needle.length > size)
        return nullptr;
    // Must come before the memchr below, which would find a folded "a" in the text although no
    // folded text byte can equal it.
    if (needle.folded) {
        // fold_upper never gives a lower-case letter.
        for (size_t i = 0; i < needle.length; ++i)
            if (needle.bytes[i] >= 'a' && needle.bytes[i] <= 'z')
                return nullptr;
    }
    if (needle.length == 1 && probe_for(needle, 0).mask == 0)
        return static_cast<const char*>(std::memchr(hay, needle.bytes[0], size));
    size_t resume = 0;
#if X86_VECTORS
    byte_probe p1 = probe_for(needle, needle.rare1);
    byte_probe p2 = probe_for(needle, needle.rare2);
    byte_probe p3 = probe_for(needle, needle.rare3);
    // Depends on the probed bytes alone: a folded needle probed at digits runs unmasked, and
    // matches_at still folds the rest.
    bool masked = (p1.mask | p2.mask | p3.mask) != 0;
    bool three = needle.rare3 != needle.rare2;
    const char* hit;
    if (!have_avx2)
        hit = find_sse2(hay, size, needle, &resume);
    else if (masked)
        hit = three ? find_avx2<true, true>(hay, size, needle, p1, p2, p3, &resume)
                    : find_avx2<true, false>(hay, size, needle, p1, p2, p3, &resume);
    else
        hit = three ? find_avx2<false, true>(hay, size, needle, p1, p2, p3, &resume)
                    : find_avx2<false, false>(hay, size, needle, p1, p2, p3, &resume);
    if (hit != nullptr)
        return hit;
#endif
    // Blocks may have passed the last start: with size 40, length 10 and reach 3, resume is 32 and
    // last is 30. With length 4, last is 36 and starts 32..36 are left to the scalar loop.
    if (resume > size - needle.length)
        return nullptr;
    return find_scalar(hay, resume, size, needle);
}

#if X86_VECTORS

namespace {

// Equal bytes are counted in byte lanes (a match is -1, subtracted), and the
// lanes are summed before any of them can overflow.
__attribute__((target("avx2"))) size_t count_avx2(const char* begin, size_t size, char c,
                                                 size_t* done)
{
    const __m256i v = _mm256_set1_epi8(c);
    const __m256i zero = _mm256_setzero_si256();
    __m256i total = zero;
    size_t i = 0;
    while (i + 32 <= size) {
        __m256i lanes = zero;
        // A lane grows by at most 1 a block, so 255 blocks just fit in a byte; one more could wrap
        // it to 0.
        for (int k = 0; k < 255 && i + 32 <= size; ++k, i += 32) {
            __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + i));
            lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(block, v));
        }
        // Sums each group of eight lanes, at most 8 * 255 = 2040, into a 64-bit total.
        total = _mm256_add_epi64(total, _mm256_sad_epu8(lanes, zero));
    }
    *done = i;
    return static_cast<size_t>(_mm256_extract_epi64(total, 0) + _mm256_extract_epi64(total, 1) +
                               _mm256_extract_epi64(total, 2) + _mm256_extract_epi64(total, 3));
}

// The same count in blocks of 16, with two 64-bit totals to add at the end.
size_t count_sse2(const char* begin, size_t size, char c, size_t* done)
{
    const __m128i v = _mm_set1_epi8(c);
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    size_t i = 0;
    while (i + 16 <= size) {
        __m128i lanes = zero;
        for (int k = 0; k < 255 && i + 16 <= size; ++k, i += 16) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, v));
        }
        total = _mm_add_epi64(total, _mm_sad_epu8(lanes, zero));
    }
    *done = i;
    return static_cast<size_t>(_mm_cvtsi128_si64(total) +
                               _mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
}

} // namespace

#endif

size_t count_byte(const char* begin, size_t size, char c)
{
    size_t count = 0;
    size_t i = 0;
#if X86_VECTORS
    count = have_avx2 ? count_avx2(begin, size, c, &i) : count_sse2(begin, size, c, &i);
#endif
    // Counts what is left after the last whole block, fewer than 32 or 16 bytes, or everything
    // when there is no vector code.
    for (; i < size; ++i)
        count += begin[i] == c;
    return count;
}
