// The host programs' own readers: image resolution from file headers, and the
// module's property list.
#include <gtest/gtest.h>

#include <vector>

#include "hosts/common/image_resolution.h"
#include "hosts/common/module_properties.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The two arguments must be different vectors, since insert() may not take a range from the vector
// it grows.
void Append(Bytes* bytes, const Bytes& more)
{
    bytes->insert(bytes->end(), more.begin(), more.end());
}

// PNG stores its numbers this way round: 2835 is 0x0B13 and becomes 00 00 0B 13.
Bytes BigEndian32(uint32_t value)
{
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

// The order used by BMP headers and by the property lists below.
Bytes LittleEndian32(uint32_t value)
{
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

// Builds just enough of a PNG for its density: signature, IHDR, pHYs and an empty IDAT, in either
// order of the last two. The chunk checksums are left zero, so the cases that expect a resolution
// also require a reader that does not verify them.
Bytes Png(uint32_t x, uint32_t y, uint8_t unit, bool pHYsAfterData = false)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr = BigEndian32(13);
    // The 13 bytes counted above are a width and height of 1, depth 8, color type 2 and three
    // zeros; the last four zeros stand in the checksum's place.
    Append(&ihdr, {'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0, 0, 0, 0, 0});
    Bytes phys = BigEndian32(9);
    Append(&phys, {'p', 'H', 'Y', 's'});
    Append(&phys, BigEndian32(x));
    Append(&phys, BigEndian32(y));
    Append(&phys, {unit, 0, 0, 0, 0});
    Bytes idat = BigEndian32(0);
    Append(&idat, {'I', 'D', 'A', 'T', 0, 0, 0, 0});
    Append(&png, ihdr);
    Append(&png, pHYsAfterData ? idat : phys);
    Append(&png, pHYsAfterData ? phys : idat);
    return png;
}

// A start marker, one JFIF segment and the start-of-scan marker, with nothing after it. The
// segment's length of 16 counts its own two bytes but not the marker, and the densities are
// big-endian.
Bytes Jpeg(uint8_t units, uint16_t x, uint16_t y)
{
    return {0xFF,
            0xD8,
            0xFF,
            0xE0,
            0,
            16,
            'J',
            'F',
            'I',
            'F',
            0,
            1,
            2,
            units,
            uint8_t(x >> 8),
            uint8_t(x),
            uint8_t(y >> 8),
            uint8_t(y),
            0,
            0,
            0xFF,
            0xDA};
}

// The densities always sit at offsets 38 and 42 and the file is always 54 bytes long, whatever
// infoSize claims. The core header case is therefore refused for its size field alone, not for
// missing bytes.
Bytes Bmp(uint32_t infoSize, int32_t x, int32_t y)
{
    Bytes bmp = {'B', 'M'};
    bmp.resize(14, 0);
    Append(&bmp, LittleEndian32(infoSize));
    bmp.resize(38, 0);
    Append(&bmp, LittleEndian32(uint32_t(x)));
    Append(&bmp, LittleEndian32(uint32_t(y)));
    bmp.resize(54, 0);
    return bmp;
}

struct ResolutionCase {
    const char* name;
    Bytes file;
    bool found;
    int32_t horizontal, vertical; // 16.16 pixels per inch
};

TEST(ImageResolution, ReadFromEachFormatsHeader)
{
    // Expected values are rounded to the nearest 1/65536: 2835 per metre * 0.0254 is 72.009 per
    // inch, and times 65536 that is 4719181.8, hence 4719182. Per centimetre the factor is 2.54,
    // so 100 gives 254.
    const ResolutionCase cases[] = {
        {"PNG per metre", Png(2835, 11811, 1), true, 4719182, 19660761},
        {"PNG aspect ratio only", Png(2, 1, 0), false, 0, 0},
        {"PNG zero density", Png(0, 2835, 1), false, 0, 0},
        {"PNG pHYs after the data", Png(2835, 2835, 1, true), false, 0, 0},
        {"JPEG per inch", Jpeg(1, 300, 150), true, 300 << 16, 150 << 16},
        {"JPEG per centimetre", Jpeg(2, 100, 100), true, 254 << 16, 254 << 16},
        {"JPEG aspect ratio only", Jpeg(0, 1, 1), false, 0, 0},
        {"BMP info header", Bmp(40, 2835, 47244), true, 4719182, 78643043},
        {"BMP core header", Bmp(12, 2835, 2835), false, 0, 0},
        {"BMP negative", Bmp(40, -1, 2835), false, 0, 0},
        {"BMP beyond 16.16", Bmp(40, 0x7FFFFFFF, 0x7FFFFFFF), true, INT32_MAX, INT32_MAX},
    };
    for (const ResolutionCase& c : cases) {
        ImageResolution resolution;
        EXPECT_EQ(ReadImageResolution(c.file.data(), c.file.size(), &resolution), c.found)
            << c.name;
        // The zeros in the refused rows are only fillers and are not compared.
        if (c.found) {
            EXPECT_EQ(resolution.horizontal, c.horizontal) << c.name;
            EXPECT_EQ(resolution.vertical, c.vertical) << c.name;
        }
        // Every shorter prefix is read without running past its end.
        for (size_t size = 0; size < c.file.size(); ++size) {
            // Copying each prefix into a vector of its own size lets a memory checker notice a
            // read past the end. The result is ignored, because a prefix may already hold the
            // whole density.
            const Bytes prefix(c.file.begin(), c.file.begin() + long(size));
            ReadImageResolution(prefix.data(), prefix.size(), &resolution);
        }
    }
}

// One entry is four little-endian words (signature, key, a zero and the data length), then the
// data. Taking the key as an array of five makes a key that is not four characters long fail to
// compile.
Bytes Property(const char (&key)[5], const Bytes& data)
{
    Bytes property = LittleEndian32(PropertyCode("8BIM"));
    Append(&property, LittleEndian32(PropertyCode(key)));
    Append(&property, LittleEndian32(0));
    Append(&property, LittleEndian32(uint32_t(data.size())));
    Append(&property, data);
    // The length field holds the unpadded size, while the entry is filled with zeros to a multiple
    // of four: the 7 bytes of kName take 8, making 24 in all.
    property.resize(16 + ((data.size() + 3) & ~size_t(3)), 0);
    return property;
}

// Six leading bytes and a 32-bit count put the first entry at offset 10, so no entry is aligned to
// four bytes within the list.
Bytes PropertyList(const std::vector<Bytes>& properties)
{
    Bytes list = {1, 0, 0, 0, 0, 0};
    Append(&list, LittleEndian32(uint32_t(properties.size())));
    for (const Bytes& property : properties)
        Append(&list, property);
    return list;
}

const Bytes kKind = LittleEndian32(PropertyCode("8BEM"));
// A counted string: the length 5, the five letters and a closing zero that the count leaves out.
const Bytes kName = {5, 'L', 'u', 'm', 'b', 'a', 0};
const Bytes kEntry = {'E', 'N', 'T', 'R', 'Y', 'P', 'O', 'I', 'N', 'T', 0, 0};
const Bytes kRgb = {0x10, 0, 0, 0};

TEST(ModuleProperties, AcceptsAnRgbExportModuleAndSaysWhatIsWrongOtherwise)
{
    struct Case {
        const char* name;
        Bytes list;
        const char* problem; // null: accepted
    } cases[] = {
        {"complete",
         PropertyList({Property("kind", kKind), Property("name", kName), Property("wx86", kEntry),
                       Property("mode", kRgb)}),
         nullptr},
        {"a filter",
         PropertyList({Property("kind", LittleEndian32(PropertyCode("8BFM"))),
                       Property("name", kName), Property("wx86", kEntry), Property("mode", kRgb)}),
         "not an export module"},
        {"no name",
         PropertyList({Property("kind", kKind), Property("wx86", kEntry), Property("mode", kRgb)}),
         "no menu name"},
        {"another entry",
         PropertyList({Property("kind", kKind), Property("name", kName),
                       Property("wx86", {'M', 'a', 'i', 'n', 0, 0, 0, 0}),
                       Property("mode", kRgb)}),
         "not 'ENTRYPOINT'"},
        {"gray only",
         PropertyList({Property("kind", kKind), Property("name", kName), Property("wx86", kEntry),
                       Property("mode", {0x40, 0, 0, 0})}),
         "RGB"},
    };
    for (const Case& c : cases) {
        ModuleProperties properties;
        std::string error;
        // Every list here is well formed and must parse, even the unacceptable ones; refusing them
        // is left to CheckExportModule, whose message must contain the row's words.
        ASSERT_TRUE(ParseModuleProperties(c.list, &properties, &error)) << c.name << error;
        const bool accepted = CheckExportModule(properties, &error);
        EXPECT_EQ(accepted, c.problem == nullptr) << c.name;
        if (c.problem != nullptr) {
            EXPECT_NE(error.find(c.problem), std::string::npos) << c.name << ": " << error;
        }
    }
    ModuleProperties properties;
    std::string error;
    // Relies on the complete list staying the first row of the table.
    const Bytes complete = cases[0].list;
    ASSERT_TRUE(ParseModuleProperties(complete, &properties, &error));
    EXPECT_EQ(properties.menuName, "Lumba");
    // A list cut anywhere inside its properties is refused, never overrun.
    for (size_t size = 0; size < complete.size(); ++size) {
        // The last property's data is exactly four bytes with no padding, so even a cut of one
        // byte removes something the list declares.
        EXPECT_FALSE(ParseModuleProperties(Bytes(complete.begin(), complete.begin() + long(size)),
                                           &properties, &error))
            << size;
    }
}

} // namespace
