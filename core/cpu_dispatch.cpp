/*
 * Asks the running processor, not the build machine, whether a vector instruction set is present.
 */
#include "core/cpu_dispatch.h"

bool CpuHas(CpuFeature feature)
{
#if LUMBRA_SIMD_TARGETS
    switch (feature) {
    case CpuFeature::kSsse3: return __builtin_cpu_supports("ssse3") != 0;
    case CpuFeature::kAvx2: return __builtin_cpu_supports("avx2") != 0;
    }
#else
    (void)feature;
#endif
    return false;
}
