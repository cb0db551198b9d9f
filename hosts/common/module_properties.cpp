/*
 * Decodes a module's property list and decides whether this host can use the module.
 * ReadAndCheckExportModule fetches the bytes, ParseModuleProperties walks them and hands the known
 * vendor's entries to StoreProperty, and CheckExportModule judges the result. A property that is
 * absent or too short keeps its empty default, which the check then refuses, so parsing itself
 * does not complain about missing ones.
 */
#include "hosts/common/module_properties.h"

#include <string.h>

#include "api/export_api.h"
#include "hosts/common/module_file.h"

namespace {

constexpr uint32_t kVendor = PropertyCode("8BIM");
constexpr uint32_t kExportModuleKind = PropertyCode("8BEM");
// In the stored mode bits, RGB color is bit 4 of the first byte.
constexpr uint32_t kRgbModeBit = 0x10;

constexpr size_t kListHeadSize = 10; // 16-bit version, 32-bit list version, 32-bit count
// Four 32-bit words: vendor, key, one the parser skips, and the data length.
constexpr size_t kPropertyHeadSize = 16;

// Does no bounds check; callers first make sure four bytes remain at `at`.
uint32_t Word(const std::vector<unsigned char>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16) |
           (uint32_t(bytes[at + 3]) << 24);
}

// A string of at most `size` bytes, up to its first zero byte.
std::string TerminatedString(const unsigned char* data, size_t size)
{
    const void* zero = memchr(data, 0, size);
    const size_t length = zero ? size_t(static_cast<const unsigned char*>(zero) - data) : size;
    return std::string(reinterpret_cast<const char*>(data), length);
}

// Unknown keys are ignored, and if a key occurs twice the later one wins.
void StoreProperty(uint32_t key, const unsigned char* data, size_t size,
                   ModuleProperties* properties)
{
    if (key == PropertyCode("kind") && size >= 4) {
        properties->kind = uint32_t(data[0]) | (uint32_t(data[1]) << 8) |
                           (uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 24);
    } else if (key == PropertyCode("name") && size >= 1) {
        // A length-prefixed string.
        const size_t length = data[0] < size ? data[0] : size - 1;
        // The length byte is held to what the property contains: a prefix of 200 in a 12-byte
        // property yields 11 characters.
        properties->menuName.assign(reinterpret_cast<const char*>(data + 1), length);
    } else if (key == PropertyCode("wx86")) {
        properties->entryPoint = TerminatedString(data, size);
    } else if (key == PropertyCode("mode") && size >= 4) {
        properties->modes = uint32_t(data[0]) | (uint32_t(data[1]) << 8) |
                            (uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 24);
    }
}

std::string CodeText(uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

} // namespace

bool ParseModuleProperties(const std::vector<unsigned char>& list, ModuleProperties* properties,
                           std::string* error)
{
    *properties = ModuleProperties{};
    if (list.size() < kListHeadSize) {
        *error = "the property list is too short";
        return false;
    }
    const uint32_t count = Word(list, 6);
    size_t at = kListHeadSize;
    // The count is only an upper limit: a list too short for it fails at the size checks inside
    // the loop.
    for (uint32_t i = 0; i < count; ++i) {
        // `at` never passes the list's end, so the subtraction cannot wrap.
        if (list.size() - at < kPropertyHeadSize) {
            *error = "the property list ends inside property " + std::to_string(i + 1);
            return false;
        }
        const uint32_t vendor = Word(list, at);
        const uint32_t key = Word(list, at + 4);
        const uint32_t length = Word(list, at + 12);
        at += kPropertyHeadSize;
        if (length > list.size() - at) {
            *error = "property '" + CodeText(key) + "' runs past the end of the list";
            return false;
        }
        // Other vendors' properties are stepped over, but their lengths still have to fit.
        if (vendor == kVendor)
            StoreProperty(key, list.data() + at, length, properties);
        // Each property's data is padded to a multiple of four bytes.
        const size_t padded = (size_t(length) + 3) & ~size_t(3);
        // A length of 13 advances by 16. The final property may lack its padding, in which case
        // the position stops at the list's end.
        at = padded <= list.size() - at ? at + padded : list.size();
    }
    return true;
}

bool CheckExportModule(const ModuleProperties& properties, std::string* error)
{
    if (properties.kind != kExportModuleKind) {
        *error = "it is not an export module (kind '" + CodeText(properties.kind) + "')";
        return false;
    }
    if (properties.menuName.empty()) {
        *error = "its property list gives no menu name";
        return false;
    }
    if (properties.entryPoint != EXPORT_ENTRY_NAME) {
        *error = "its entry point is '" + properties.entryPoint + "', not '" EXPORT_ENTRY_NAME "'";
        return false;
    }
    if ((properties.modes & kRgbModeBit) == 0) {
        *error = "it does not take RGB documents";
        return false;
    }
    return true;
}

bool ReadAndCheckExportModule(const std::string& path, ModuleProperties* properties,
                              std::string* error)
{
    std::vector<unsigned char> list;
    if (!ReadModulePropertyList(path, &list, error))
        return false; // the reason names the file
    std::string reason;
    // The check runs only if parsing succeeded. Either one leaves its reason without a file name,
    // which is put in front here. After a failure `properties` may be partly filled.
    if (!ParseModuleProperties(list, properties, &reason) ||
        !CheckExportModule(*properties, &reason)) {
        *error = path + ": " + reason;
        return false;
    }
    return true;
}
