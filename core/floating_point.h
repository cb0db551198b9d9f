// The floating-point environment of a call from the host.  A host may call
// in with exceptions unmasked or another rounding mode; the module computes
// with round-to-nearest and every exception masked, and gives the host its
// own state back on the way out.
#pragma once

#include <stdint.h>

class ModuleFloatingPoint {
public:
    ModuleFloatingPoint();
    ~ModuleFloatingPoint();
    ModuleFloatingPoint(const ModuleFloatingPoint&) = delete;
    ModuleFloatingPoint& operator=(const ModuleFloatingPoint&) = delete;

private:
    uint32_t hostMxcsr_;
    uint16_t hostX87Control_;
};
