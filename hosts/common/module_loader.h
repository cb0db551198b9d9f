// Finding, checking and loading the module file, for the Linux hosts.
#pragma once

#include <string>

#include "api/export_api.h"
#include "hosts/common/module_properties.h"

// The module as it is installed under an installation prefix ("/usr"):
// LUMBRA_MODULE_DIR under it.
std::string ModulePathUnderPrefix(std::string prefix);

// The module installed with the program, whose file lies in
// `programDirectory` under the installation prefix ("bin" for lumbra): under
// that prefix, found from where the program runs.
std::string InstalledModulePath(const std::string& programDirectory = "bin");

struct LoadedModule {
    void* library = nullptr;
    ExportEntryProc entry = nullptr;
    ModuleProperties properties;
};

// Checks the property list before anything of the module runs, then loads
// the file and looks up the entry point the list names.  A missing file's
// message names `otherModuleSetting`, the host's way to name another.
bool LoadExportModule(const std::string& path, LoadedModule* module, std::string* error,
                      const std::string& otherModuleSetting = "--module");
