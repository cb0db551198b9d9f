/*
 * Works out where the installed module lies and turns a module path into a loaded library with its
 * entry point; each failure returns false with a one-line reason in error.
 */
#include "hosts/lumbra/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

std::string InstalledModulePath()
{
    // The program is PREFIX/bin/lumbra; the module lies under PREFIX.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
    if (error)
        return std::string(LUMBRA_MODULE_DIR) + "/LumbraColor.8BE";
    // The program's path has its symbolic links resolved, so a link to it elsewhere still leads to
    // its own prefix: /opt/x/bin/lumbra gives /opt/x.
    return (program.parent_path().parent_path() / LUMBRA_MODULE_DIR / "LumbraColor.8BE").string();
}

bool LoadExportModule(const std::string& path, LoadedModule* module, std::string* error)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        *error = "the module " + path + " does not exist (--module names another)";
        return false;
    }
    // Must come before dlopen, which runs the library's initializers, and before dlsym, which
    // needs the entryPoint filled in here.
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
