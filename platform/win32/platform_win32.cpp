#include <windows.h>

#include "platform/platform.h"
#include "platform/thread_count.h"

ModuleHandle moduleInstance = nullptr;

void* AllocateLockedGlobalBlock(uint32_t size)
{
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
    return length != 0 && length < bufferSize;
}

// Read from the process's environment block, which a host may have changed
// after the C library's own copy was made.
int RequestedWorkerThreads()
{
    char text[8];
    const DWORD length = GetEnvironmentVariableA("LUMBRA_THREADS", text, sizeof text);
    return length > 0 && length < sizeof text ? ThreadCountFromText(text) : 0;
}
