#include "hosts/win32host/hostile_call.h"

#include <stdio.h>

extern "C" {
// Aligns the stack to 16 bytes, moves it down by `misalignment`, pushes the
// four arguments (16 bytes, so the offset stays) and calls `entry`: the
// module is entered with its stack `misalignment` bytes off the boundary the
// compiler assumes.
void CallWithMisalignedStack(ExportEntryProc entry, int32_t selector, void* block,
                             ExportDataSlot* slot, int16_t* result, int32_t misalignment);
// An entry point that stores the low 16 bits of its stack pointer, as it finds
// it on entry, in the result.
void ProbeStackOnEntry(int16_t selector, void* block, ExportDataSlot* slot, int16_t* result);
}

__asm__(".text\n"
        ".globl _CallWithMisalignedStack\n"
        "_CallWithMisalignedStack:\n"
        "    pushl %ebp\n"
        "    movl %esp, %ebp\n"
        "    pushl %ebx\n"
        "    movl %esp, %ebx\n"
        "    andl $-16, %esp\n"
        "    subl 28(%ebp), %esp\n"
        "    pushl 24(%ebp)\n"
        "    pushl 20(%ebp)\n"
        "    pushl 16(%ebp)\n"
        "    pushl 12(%ebp)\n"
        "    call *8(%ebp)\n"
        "    movl %ebx, %esp\n"
        "    popl %ebx\n"
        "    popl %ebp\n"
        "    ret\n"
        ".globl _ProbeStackOnEntry\n"
        "_ProbeStackOnEntry:\n"
        "    movl 16(%esp), %ecx\n"
        "    movl %esp, %eax\n"
        "    movw %ax, (%ecx)\n"
        "    ret\n");

namespace {

FloatingPointControl ReadControl()
{
    FloatingPointControl control;
    __asm__ volatile("stmxcsr %0" : "=m"(control.mxcsr));
    __asm__ volatile("fnstcw %0" : "=m"(control.x87));
    return control;
}

void WriteControl(const FloatingPointControl& control)
{
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(control.x87));
    __asm__ volatile("ldmxcsr %0" : : "m"(control.mxcsr));
}

std::string Hex(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "0x%04X", unsigned(value));
    return text;
}

} // namespace

HostileCaller::HostileCaller(ExportEntryProc entry, int misalignment)
    : entry_(entry), misalignment_(misalignment)
{
}

bool HostileCaller::MisalignsTheStack() const
{
    int16_t stack = 0;
    CallWithMisalignedStack(&ProbeStackOnEntry, 0, nullptr, nullptr, &stack, misalignment_);
    // A callee expects its stack pointer plus the return address to be on a
    // 16-byte boundary.
    const unsigned offset = (unsigned(uint16_t(stack)) + 4) % 16;
    return offset == unsigned(16 - misalignment_) % 16 && offset != 0;
}

void HostileCaller::Call(int16_t selector, void* block, ExportDataSlot* slot, int16_t* result)
{
    ++calls_;
    WriteControl(kHostileControl);
    CallWithMisalignedStack(entry_, selector, block, slot, result, misalignment_);
    const FloatingPointControl after = ReadControl();
    WriteControl(kProgramControl);
    // Both words come back exactly, MXCSR's exception flags included.
    if (failure_.empty() &&
        (after.mxcsr != kHostileControl.mxcsr || after.x87 != kHostileControl.x87))
        failure_ = "selector " + std::to_string(selector) + " gave back MXCSR " +
                   Hex(after.mxcsr) + " and x87 control " + Hex(after.x87) + " for " +
                   Hex(kHostileControl.mxcsr) + " and " + Hex(kHostileControl.x87);
}
