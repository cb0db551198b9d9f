#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include "desktop/desktop.h"
#include "platform/platform.h"
#include "platform/thread_count.h"
#include "resources/resource_ids.h"

// Set before any constructor runs, so this null cannot overwrite what the attach routine stores.
ModuleHandle moduleInstance = nullptr;

void* AllocateLockedGlobalBlock(uint32_t size)
{
    return desktop::AllocateGlobalBlock(size);
}

namespace {

struct ModuleString {
    unsigned id;
    const char* text;
};

const ModuleString kModuleStrings[] = {
#define MODULE_STRING(id, text) {id, text},
#include "resources/strings.def"
#undef MODULE_STRING
};

} // namespace

int LoadModuleString(ModuleHandle, unsigned id, char* buffer, int bufferSize)
{
    if (bufferSize <= 0)
        return 0;
    buffer[0] = '\0';
    for (const ModuleString& entry : kModuleStrings) {
        if (entry.id != id)
            continue;
        size_t length = strlen(entry.text);
        // With a bufferSize of 8, a text of 10 characters is cut to 7 and the terminator takes the
        // last byte.
        if (length > size_t(bufferSize - 1))
            length = size_t(bufferSize - 1);
        memcpy(buffer, entry.text, length);
        buffer[length] = '\0';
        return int(length);
    }
    return 0;
}

int ShowMessageBox(intptr_t owner, const char* text, const char* caption, unsigned style)
{
    return desktop::MessageBox(owner, text, caption, style);
}

bool GetModulePath(ModuleHandle module, char* buffer, size_t bufferSize)
{
    if (module == nullptr || bufferSize == 0)
        return false;
    const char* path = static_cast<const char*>(module);
    const size_t length = strlen(path);
    // Equality fails too, as the terminator needs a byte: a path of 20 characters needs a buffer
    // of 21.
    if (length >= bufferSize)
        return false;
    memcpy(buffer, path, length + 1);
    return true;
}

int RequestedWorkerThreads()
{
    const char* text = getenv("LUMBRA_THREADS");
    const int requested = text != nullptr ? ThreadCountFromText(text) : 0;
    if (requested > 0)
        return requested;
    cpu_set_t usable;
    return sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 0;
}

bool IsReadableMemory(const void* address, size_t size)
{
    // The kernel copies from our own address space and reports a fault as an
    // error instead of raising it.
    char copy[64];
    // Refuses a range whose end would wrap past the top of the address space.
    if (size > UINTPTR_MAX - reinterpret_cast<uintptr_t>(address))
        return false;
    while (size > 0) {
        const size_t piece = size < sizeof copy ? size : sizeof copy;
        iovec local{copy, piece};
        iovec remote{const_cast<void*>(address), piece};
        // A partial copy counts as unreadable. A size of 150 is probed as 64, 64 and 22 bytes.
        if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != ssize_t(piece))
            return false;
        address = static_cast<const char*>(address) + piece;
        size -= piece;
    }
    return true;
}
