// How the module's code uses the processor's vector instructions: one
// convention everywhere.
//
// - SSE2, which every target of the module has (the 32-bit build is
//   compiled for it), is used where LUMBRA_SIMD_SSE2 is 1, beside a plain
//   C++ path for the other case.
// - A kernel for a later instruction set is defined between
//   LUMBRA_TARGET_BEGIN("name") and LUMBRA_TARGET_END, compiled for that set
//   where LUMBRA_SIMD_TARGETS is 1, and called only when CpuHas() finds the
//   set on the processor running the module: the choice is made at run
//   time, and a processor without it takes the SSE2 or the plain path.
// - The build option LUMBRA_PLAIN_CPP (module/CMakeLists.txt) sets both to 0
//   and makes CpuHas false, so that every kernel's plain C++ path runs.
//
// Every path gives the same results bit for bit: the kernels perform the
// plain code's operations with the same roundings.
#pragma once

#if defined(__SSE2__) && !defined(LUMBRA_PLAIN_CPP)
#define LUMBRA_SIMD_SSE2 1
#else
#define LUMBRA_SIMD_SSE2 0
#endif

#define LUMBRA_PRAGMA(text) _Pragma(#text)

#if LUMBRA_SIMD_SSE2 && defined(__clang__)
#define LUMBRA_SIMD_TARGETS 1
#define LUMBRA_TARGET_BEGIN(name) \
    LUMBRA_PRAGMA(clang attribute push(__attribute__((target(name))), apply_to = function))
#define LUMBRA_TARGET_END LUMBRA_PRAGMA(clang attribute pop)
#elif LUMBRA_SIMD_SSE2 && defined(__GNUC__)
#define LUMBRA_SIMD_TARGETS 1
#define LUMBRA_TARGET_BEGIN(name) LUMBRA_PRAGMA(GCC push_options) LUMBRA_PRAGMA(GCC target(name))
#define LUMBRA_TARGET_END LUMBRA_PRAGMA(GCC pop_options)
#else
#define LUMBRA_SIMD_TARGETS 0
#endif

// The instruction sets beyond SSE2 that a kernel of the module is written for.
enum class CpuFeature { kSsse3, kAvx2 };

// Whether the processor running the module has `feature` and the build
// compiles kernels for it; always false with LUMBRA_PLAIN_CPP.
bool CpuHas(CpuFeature feature);
