#include "support/lanes.h"

#if X86_VECTORS
const bool have_avx2 = __builtin_cpu_supports("avx2");
#else
const bool have_avx2 = false;
#endif
