// Calls into the module the way a careless host may: with the stack aligned
// to 4 bytes only, and with floating-point exceptions unmasked and another
// rounding mode and precision in force.  After each call it checks that the
// module gave the control words back as it found them.
#pragma once

#include <stdint.h>

#include <string>

#include "api/export_api.h"

struct FloatingPointControl {
    uint32_t mxcsr;
    uint16_t x87;
};

// Every exception unmasked, rounding toward zero, x87 at single precision.
constexpr FloatingPointControl kHostileControl = {0x6000, 0x0C40};
// What the program itself runs with.
constexpr FloatingPointControl kProgramControl = {0x1F80, 0x027F};

class HostileCaller {
public:
    // `misalignment`: bytes the stack is off its 16-byte boundary at the
    // call (4, 8 or 12).
    HostileCaller(ExportEntryProc entry, int misalignment);

    // Whether a call through this caller really arrives with the stack off
    // its boundary (checked on a probe, not on the module).
    bool MisalignsTheStack() const;

    void Call(int16_t selector, void* block, ExportDataSlot* slot, int16_t* result);

    int calls() const { return calls_; }
    // Empty while every call gave the control words back unchanged.
    const std::string& failure() const { return failure_; }

private:
    ExportEntryProc entry_;
    int misalignment_;
    int calls_ = 0;
    std::string failure_;
};
