#include "core/floating_point.h"

namespace {

// SSE: all six exceptions masked, round to nearest, no flush to zero.
constexpr uint32_t kModuleMxcsr = 0x1F80;
// x87: all exceptions masked, round to nearest; precision control as the
// platform's own C library expects it (double on Windows, extended elsewhere).
#if defined(_WIN32)
constexpr uint16_t kModuleX87Control = 0x027F;
#else
constexpr uint16_t kModuleX87Control = 0x037F;
#endif

uint32_t ReadMxcsr()
{
    uint32_t value;
    __asm__ volatile("stmxcsr %0" : "=m"(value));
    return value;
}

void WriteMxcsr(uint32_t value)
{
    __asm__ volatile("ldmxcsr %0" : : "m"(value));
}

uint16_t ReadX87Control()
{
    uint16_t value;
    __asm__ volatile("fnstcw %0" : "=m"(value));
    return value;
}

void WriteX87Control(uint16_t value)
{
    // Pending exception flags of the module's own work must not fire once the
    // host's masks are back.
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(value));
}

} // namespace

ModuleFloatingPoint::ModuleFloatingPoint()
    : hostMxcsr_(ReadMxcsr()), hostX87Control_(ReadX87Control())
{
    WriteX87Control(kModuleX87Control);
    WriteMxcsr(kModuleMxcsr);
}

ModuleFloatingPoint::~ModuleFloatingPoint()
{
    WriteMxcsr(hostMxcsr_);
    WriteX87Control(hostX87Control_);
}
