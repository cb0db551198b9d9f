// The module's property list: how a host finds the menu name, the kind of
// module, the interface version, the entry point and the supported modes by
// reading the module file.  In the Windows build it is the resource of type
// "PIPL"; in the ELF build it lies in a section of its own, ".pipl".
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "resources/resource_ids.h"

struct PropertyListBytes {
    unsigned char bytes[PROPERTY_LIST_SIZE];
};

// Declared with the section its definition gives it, so that the two agree.
__attribute__((section(".pipl"))) extern const PropertyListBytes kPropertyList;

// A four-character code as the property list stores it: a 32-bit
// little-endian integer whose most significant byte is the first character.
constexpr uint32_t FourCharCode(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}
