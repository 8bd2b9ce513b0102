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

// Every byte value in every lane, one table for every vector path. A path
// reaches it through its own constants, which it takes through a pointer
// the compiler cannot see through: loaded as operands they cost less than
// built again in every block, which is what the compiler does with
// constants it knows. Each such record has a member splat = lane_splats.
struct byte_splats {
    alignas(32) unsigned char lanes[256][32];
};
extern const byte_splats lane_splats;

__attribute__((target("avx2"))) inline __m256i load_lanes(const void* at)
{
    return _mm256_load_si256(static_cast<const __m256i*>(at));
}

// The byte b in every lane.
template <class constants>
__attribute__((target("avx2"))) inline __m256i bytes_of(const constants* k, unsigned b)
{
    return load_lanes(k->splat[b & 0xFF]);
}

template <class constants>
__attribute__((target("avx2"))) inline __m256i equal(const constants* k, __m256i v, unsigned b)
{
    return _mm256_cmpeq_epi8(v, bytes_of(k, b));
}

// Byte lanes of v that lie in first..last, unsigned.
template <class constants>
__attribute__((target("avx2"))) inline __m256i in_range(const constants* k, __m256i v,
                                                       unsigned first, unsigned last)
{
    // Moved so that first becomes -128, the range is one signed comparison.
    __m256i moved = _mm256_add_epi8(v, bytes_of(k, 0x80 - first));
    return _mm256_cmpgt_epi8(bytes_of(k, 0x80 + (last - first) + 1), moved);
}

// Byte lanes of v at most last, unsigned.
template <class constants>
__attribute__((target("avx2"))) inline __m256i up_to(const constants* k, __m256i v, unsigned last)
{
    return _mm256_cmpeq_epi8(_mm256_min_epu8(v, bytes_of(k, last)), v);
}

// 32 bytes from p, which need no alignment.
__attribute__((target("avx2"))) inline __m256i load_block(const unsigned char* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The bits of the byte lanes of v that lie in first..last, unsigned.
__attribute__((target("avx2"))) inline uint32_t lanes_between(__m256i v, unsigned first,
                                                             unsigned last)
{
    __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(first)));
    __m256i span = _mm256_set1_epi8(static_cast<char>(last - first));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(d, span), d)));
}

#endif
