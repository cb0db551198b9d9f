#include <windows.h>

#include "platform/platform.h"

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
