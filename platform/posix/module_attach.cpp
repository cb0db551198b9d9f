// The library's attach routine: when the shared object is loaded, it records
// which file it was loaded from, the POSIX counterpart of the instance handle.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/platform.h"

namespace {

char modulePath[PATH_MAX];

__attribute__((constructor)) void AttachModule()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&AttachModule), &info) == 0 || info.dli_fname == nullptr)
        return;
    // The loader reports the name it was given, which may be relative.
    if (realpath(info.dli_fname, modulePath) == nullptr)
        return;
    moduleInstance = modulePath;
}

} // namespace
