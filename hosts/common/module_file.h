// What a host learns from a module file before calling it: the property list
// and the names the file exports.
#pragma once

#include <string>
#include <vector>

// The property list bytes: the "PIPL" resource 17000 (US English) of a
// Windows module, the .pipl section of an ELF one.  False and a reason when
// the file has none or cannot be read.
bool ReadModulePropertyList(const std::string& path, std::vector<unsigned char>* bytes,
                            std::string* error);

// The names of the functions and data the module file exports.
bool ReadModuleExports(const std::string& path, std::vector<std::string>* names,
                       std::string* error);
