#include "core/floating_point.h"

namespace {

// SSE: all six exceptions masked, round to nearest, no flush to zero.
// x87: all exceptions masked, round to nearest; precision control as the
// platform's own C library expects it (double on Windows, extended elsewhere).
#if defined(_WIN32)
constexpr FloatingPointState kModuleState{0x1F80, 0x027F};
#else
constexpr FloatingPointState kModuleState{0x1F80, 0x037F};
#endif

} // namespace

FloatingPointState FloatingPointState::OfThisThread()
{
    FloatingPointState state;
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("stmxcsr %0" : "=m"(state.mxcsr));
    __asm__ volatile("fnstcw %0" : "=m"(state.x87Control));
#endif
    return state;
}

void FloatingPointState::Apply() const
{
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(x87Control));
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#endif
}

ModuleFloatingPoint::ModuleFloatingPoint() : host_(FloatingPointState::OfThisThread())
{
    kModuleState.Apply();
}

ModuleFloatingPoint::~ModuleFloatingPoint()
{
    host_.Apply();
}
