#include "hosts/lumbra/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

std::string InstalledModulePath()
{
    char program[PATH_MAX];
    if (realpath("/proc/self/exe", program) == nullptr)
        return std::string(LUMBRA_MODULE_DIR) + "/LumbraColor.8BE";
    std::string directory(program);
    directory.erase(directory.find_last_of('/'));          // the program's directory
    const size_t parent = directory.find_last_of('/');     // the installation prefix
    directory.erase(parent == 0 ? 1 : parent);
    if (directory != "/")
        directory += '/';
    return directory + LUMBRA_MODULE_DIR "/LumbraColor.8BE";
}

bool LoadExportModule(const std::string& path, LoadedModule* module, std::string* error)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        *error = "the module " + path + " does not exist (--module names another)";
        return false;
    }
    if (!ReadAndCheckExportModule(path, &module->properties, error)) {
        *error = "not a usable export module: " + *error;
        return false;
    }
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
