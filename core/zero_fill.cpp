/*
 * Zeroes a block in 64-byte steps of four unaligned SSE2 stores, then byte by byte.
 */
#include "core/zero_fill.h"

#include <stdint.h>

#include "core/cpu_dispatch.h"

#if LUMBRA_SIMD_SSE2
#include <emmintrin.h>
#endif

// GCC would turn the loops below back into a call of memset.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
void ZeroFill(void* data, size_t bytes)
{
    auto* byte = static_cast<uint8_t*>(data);
    size_t i = 0;
#if LUMBRA_SIMD_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (; i + 64 <= bytes; i += 64) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(byte + i), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(byte + i + 16), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(byte + i + 32), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(byte + i + 48), zero);
    }
#endif
    // Finishes the tail, or does the whole block without SSE2: of 100 bytes, the vector loop
    // clears 64 and this one 36.
    for (; i < bytes; ++i)
        byte[i] = 0;
}
