// Finding, checking and loading the module file.
#pragma once

#include <string>

#include "api/export_api.h"
#include "hosts/common/module_properties.h"

// The module installed with the program: LUMBRA_MODULE_DIR under the
// directory above the program's own.
std::string InstalledModulePath();

struct LoadedModule {
    void* library = nullptr;
    ExportEntryProc entry = nullptr;
    ModuleProperties properties;
};

// Checks the property list before anything of the module runs, then loads
// the file and looks up the entry point the list names.
bool LoadExportModule(const std::string& path, LoadedModule* module, std::string* error);
