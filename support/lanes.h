// The vector layer: whether the processor has the vector instructions the
// fast paths use, asked once, and the lane helpers those paths share. A
// fast path is for x86-64 with AVX2, chosen at run time, and must give
// what its plain loop gives.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#define X86_VECTORS 1
#endif

// AVX2, by the processor's own report; false off x86-64.
extern const bool have_avx2;

// The lead bytes among the bits of lead-class bytes h, for a block that
// starts on a character boundary: in a run of lead-class bytes the pairs
// begin at the run's first byte, so the leads are the run's bytes at even
// distance from its start. Adding a run's start bit to h clears the run
// (the carry leaves it), which tells the runs begun on even bits from
// those begun on odd ones.
inline uint32_t lead_bits(uint32_t h)
{
    constexpr uint32_t even = 0x55555555;
    uint32_t starts = h & ~(h << 1);
    // A bit of h that the sum still holds lies in a run begun on an odd
    // bit; a lead there is an odd bit, elsewhere an even one.
    uint32_t odd_started = h + (starts & even);
    return h & ~(odd_started ^ ~even);
}

#if X86_VECTORS

// The bits of the byte lanes of v that lie in first..last, unsigned.
__attribute__((target("avx2"))) inline uint32_t lanes_between(__m256i v, unsigned first,
                                                             unsigned last)
{
    __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(first)));
    __m256i span = _mm256_set1_epi8(static_cast<char>(last - first));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(d, span), d)));
}

#endif
