// The floating-point control state of a thread: the rounding mode, exception
// masks and precision of SSE (MXCSR) and of the x87 unit (its control word).
// A host may call in with exceptions unmasked or another rounding mode; the
// module computes with round-to-nearest and every exception masked, gives the
// host its own state back on the way out, and its worker threads compute in
// the state of the thread that started them.
#pragma once

#include <stdint.h>

struct FloatingPointState {
    uint32_t mxcsr = 0;
    uint16_t x87Control = 0;

    // The state of the calling thread.
    static FloatingPointState OfThisThread();
    // Makes it the calling thread's, clearing pending x87 exception flags
    // first so that none fires once the new masks hold.
    void Apply() const;
};

// The module's state for the span of a call from the host: set on
// construction, the host's restored on destruction.
class ModuleFloatingPoint {
public:
    ModuleFloatingPoint();
    ~ModuleFloatingPoint();
    ModuleFloatingPoint(const ModuleFloatingPoint&) = delete;
    ModuleFloatingPoint& operator=(const ModuleFloatingPoint&) = delete;

private:
    FloatingPointState host_;
};
