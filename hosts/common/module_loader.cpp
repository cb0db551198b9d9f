/*
 * Works out where the installed module lies from the running program's own location, and turns a
 * module path into a loaded library with its entry point. LoadExportModule fills `properties`
 * first, because the entry point's name is taken from there. On success the library stays open and
 * its handle passes to the caller.
 */
#include "hosts/common/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

std::string ModulePathUnderPrefix(std::string prefix)
{
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    return prefix + LUMBRA_MODULE_DIR "/LumbraColor.8BE";
}

std::string InstalledModulePath(const std::string& programDirectory)
{
    char program[PATH_MAX];
    if (realpath("/proc/self/exe", program) == nullptr)
        return std::string(LUMBRA_MODULE_DIR) + "/LumbraColor.8BE";
    std::string directory(program);
    directory.erase(directory.find_last_of('/')); // the program's directory
    // Up one level for each of programDirectory's names: the prefix.
    const size_t levels =
        1 + size_t(std::count(programDirectory.begin(), programDirectory.end(), '/'));
    for (size_t level = 0; level < levels; ++level) {
        const size_t parent = directory.find_last_of('/');
        if (parent == std::string::npos)
            break;
        // When the parent is the root, its slash is kept, so /bin becomes "/" and not an empty
        // string.
        directory.erase(parent == 0 ? 1 : parent);
    }
    return ModulePathUnderPrefix(directory);
}

bool LoadExportModule(const std::string& path, LoadedModule* module, std::string* error,
                      const std::string& otherModuleSetting)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        *error =
            "the module " + path + " does not exist (" + otherModuleSetting + " names another)";
        return false;
    }
    if (!ReadAndCheckExportModule(path, &module->properties, error)) {
        *error = "not a usable export module: " + *error;
        return false;
    }
    // RTLD_NOW makes unresolved symbols fail here, where they can be reported, and not at a later
    // call.
    module->library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->library == nullptr) {
        *error = "cannot load the module: " + std::string(dlerror());
        return false;
    }
    module->entry = reinterpret_cast<ExportEntryProc>(
        dlsym(module->library, module->properties.entryPoint.c_str()));
    if (module->entry == nullptr) {
        *error = path + " does not export " + module->properties.entryPoint;
        dlclose(module->library);
        module->library = nullptr;
        return false;
    }
    return true;
}
