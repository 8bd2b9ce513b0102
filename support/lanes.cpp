/*
 * Asks the processor for AVX2 while the program starts; the table of repeated bytes is computed at
 * compile time and is ready before that.
 */
#include "support/lanes.h"

#if X86_VECTORS
const bool have_avx2 = __builtin_cpu_supports("avx2");
#else
const bool have_avx2 = false;
#endif

#if X86_VECTORS

namespace {

constexpr byte_splats build_splats()
{
    byte_splats t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 32; ++i)
            t.lanes[b][i] = static_cast<unsigned char>(b);
    return t;
}

} // namespace

constinit const byte_splats lane_splats = build_splats();

#endif
