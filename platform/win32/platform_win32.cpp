/*
 * Carries out platform requests through Win32 calls, from memory blocks and message boxes to
 * thread counts and memory probes. Failures come back as null, zero or false rather than as
 * exceptions. The functions share no state and need no order of calls.
 */
#include <windows.h>

#include "platform/platform.h"
#include "platform/thread_count.h"

ModuleHandle moduleInstance = nullptr;

void* AllocateLockedGlobalBlock(uint32_t size)
{
    // The caller gets the locked pointer alone, so freeing the block means recovering its handle
    // with GlobalHandle.
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (handle == nullptr)
        return nullptr;
    return GlobalLock(handle);
}

int LoadModuleString(ModuleHandle module, unsigned id, char* buffer, int bufferSize)
{
    return LoadStringA(static_cast<HINSTANCE>(module), id, buffer, bufferSize);
}

int ShowMessageBox(intptr_t owner, const char* text, const char* caption, unsigned style)
{
    return MessageBoxA(reinterpret_cast<HWND>(owner), text, caption, style);
}

bool GetModulePath(ModuleHandle module, char* buffer, size_t bufferSize)
{
    if (bufferSize == 0)
        return false;
    const DWORD length =
        GetModuleFileNameA(static_cast<HMODULE>(module), buffer, static_cast<DWORD>(bufferSize));
    // A path that does not fit returns the full buffer size: with 260 bytes, 259 characters pass
    // and 260 fail.
    return length != 0 && length < bufferSize;
}

// Read from the process's environment block, which a host may have changed
// after the C library's own copy was made.
int RequestedWorkerThreads()
{
    char text[8];
    const DWORD length = GetEnvironmentVariableA("LUMBRA_THREADS", text, sizeof text);
    // A value too long for the buffer returns the size it needs, so eight characters give 9 and
    // count as unset.
    const int requested = length > 0 && length < sizeof text ? ThreadCountFromText(text) : 0;
    if (requested > 0)
        return requested;
    DWORD_PTR usable = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &usable, &system))
        return 0;
    int processors = 0;
    // Each step clears the lowest set bit: 1011, 1010, 1000, 0 counts three processors.
    for (; usable != 0; usable &= usable - 1)
        ++processors;
    return processors;
}

bool IsReadableMemory(const void* address, size_t size)
{
    // Every region the range touches must be committed and readable; a range
    // that runs past the top of the address space cannot be.
    if (size > UINTPTR_MAX - reinterpret_cast<uintptr_t>(address))
        return false;
    const char* at = static_cast<const char*>(address);
    const char* end = at + size;
    while (at < end) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(at, &region, sizeof region) == 0 || region.State != MEM_COMMIT)
            return false;
        const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                               PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        // Touching a guard page raises an exception even where its protection allows reading.
        if ((region.Protect & readable) == 0 || (region.Protect & PAGE_GUARD) != 0)
            return false;
        // The address may lie inside a region, so the step starts from the region's base: 0x1800
        // in 0x2000 bytes at 0x1000 moves to 0x3000.
        at = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    }
    return true;
}
