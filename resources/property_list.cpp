#include "resources/property_list.h"

namespace {

class PropertyListWriter {
public:
    constexpr void Put8(uint8_t value) { list_.bytes[size_++] = value; }
    constexpr void Put16(uint16_t value)
    {
        Put8(uint8_t(value));
        Put8(uint8_t(value >> 8));
    }
    constexpr void Put32(uint32_t value)
    {
        Put16(uint16_t(value));
        Put16(uint16_t(value >> 16));
    }
    // A property: vendor, key, id 0 and the length of its data (padding not
    // counted), then the data zero-padded to a multiple of four bytes.
    constexpr void PutProperty(uint32_t key, const unsigned char* data, uint32_t length)
    {
        Put32(FourCharCode("8BIM"));
        Put32(key);
        Put32(0);
        Put32(length);
        for (uint32_t i = 0; i < length; ++i)
            Put8(data[i]);
        for (uint32_t i = length; i % 4 != 0; ++i)
            Put8(0);
    }
    constexpr void PutProperty32(uint32_t key, uint32_t value)
    {
        const unsigned char data[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                       uint8_t(value >> 24)};
        PutProperty(key, data, 4);
    }
    constexpr size_t Size() const { return size_; }
    constexpr PropertyListBytes List() const { return list_; }

private:
    PropertyListBytes list_ = {};
    size_t size_ = 0;
};

constexpr unsigned char kMenuName[] = "\x0F"
                                      "Lumbra Color..."; // length byte, name, zero byte
constexpr unsigned char kEntryName[] = "ENTRYPOINT\0";   // name and two zero bytes
constexpr uint32_t kInterfaceVersion = 0x00040000;       // 4 in the upper half, 0 in the lower
constexpr uint32_t kModeRgbColor = 0x00000010;           // the supported image modes

constexpr PropertyListWriter WritePropertyList()
{
    PropertyListWriter writer;
    writer.Put16(1); // signature
    writer.Put32(0); // property list version
    writer.Put32(5); // number of properties
    writer.PutProperty32(FourCharCode("kind"), FourCharCode("8BEM"));
    writer.PutProperty(FourCharCode("name"), kMenuName, sizeof kMenuName);
    writer.PutProperty32(FourCharCode("vers"), kInterfaceVersion);
    writer.PutProperty(FourCharCode("wx86"), kEntryName, sizeof kEntryName);
    writer.PutProperty32(FourCharCode("mode"), kModeRgbColor);
    return writer;
}

static_assert(WritePropertyList().Size() == PROPERTY_LIST_SIZE, "the property list is 134 bytes");

} // namespace

// The section attribute puts the bytes where a host reads them in the ELF
// build; the Windows build copies the same section into its resource.
__attribute__((section(".pipl"), used)) extern const PropertyListBytes kPropertyList =
    WritePropertyList().List();
