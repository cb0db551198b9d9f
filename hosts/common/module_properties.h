// What a host reads out of a module's property list before it calls the
// module: the kind of module, its menu name, its entry point and the image
// modes it takes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct ModuleProperties {
    uint32_t kind = 0;      // four-character code; '8BEM' for an export module
    std::string menuName;   // as the Export menu lists it
    std::string entryPoint; // the name to look the entry point up by
    uint32_t modes = 0;     // the first four bytes of the mode property, as stored
};

// A four-character code as the property list stores it: the first character
// in the most significant byte of a little-endian 32-bit word.
constexpr uint32_t PropertyCode(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// Reads the properties out of the list's bytes, bounds-checked.  False and a
// reason when the bytes are not a property list.
bool ParseModuleProperties(const std::vector<unsigned char>& list, ModuleProperties* properties,
                           std::string* error);

// Whether the module is an export module with a menu name, whose entry point
// is the one this host calls, and which takes RGB documents.
bool CheckExportModule(const ModuleProperties& properties, std::string* error);

// Reads the property list out of the module file and checks it.
bool ReadAndCheckExportModule(const std::string& path, ModuleProperties* properties,
                              std::string* error);
