// The library's attach routine: keeps the instance handle the system gives
// when the library is attached to a process.
#include <windows.h>

#include "platform/platform.h"

extern "C" __attribute__((force_align_arg_pointer)) BOOL WINAPI DllMain(HINSTANCE instance,
                                                                        DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        moduleInstance = instance;
    return TRUE;
}
