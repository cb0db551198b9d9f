#include "hosts/common/jpeg_tables.h"

namespace {

// Markers without a length: start and end of image, restarts, TEM.
bool StandsAlone(unsigned char marker)
{
    return marker == 0xD8 || marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// The tables of one DHT segment's body, of which `present` bytes are in the
// file.  The decoder reads bytes past the end of a cut-off file as zeros, so
// a table's counts are added up from the bytes that are there.
bool TablesFit(const unsigned char* body, size_t length, size_t present)
{
    size_t at = 0;
    while (at < length) {
        size_t codes = 0;
        for (size_t i = 1; i <= 16 && at + i < present; ++i)
            codes += body[at + i];
        if (codes > 256)
            return false;
        if (length - at < 17 || codes > length - at - 17)
            return false;
        at += 17 + codes;
    }
    return true;
}

} // namespace

bool JpegHuffmanTablesFit(const unsigned char* bytes, size_t size)
{
    if (size < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return true;
    size_t at = 2;
    while (at + 1 < size) {
        if (bytes[at] != 0xFF) {
            ++at; // entropy-coded data between scans
            continue;
        }
        const unsigned char marker = bytes[at + 1];
        if (marker == 0xFF || marker == 0x00 || StandsAlone(marker)) {
            at += marker == 0xFF ? 1 : 2; // fill byte, stuffed zero, or no length
            continue;
        }
        if (at + 3 >= size)
            return true; // a cut-off file: the decoder refuses it itself
        const size_t length = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (length < 2)
            return true;
        const size_t present = size - at - 4;
        if (marker == 0xC4 && !TablesFit(bytes + at + 4, length - 2, present))
            return false;
        if (length > size - at - 2)
            return true; // a cut-off file: the decoder refuses it itself
        at += 2 + length;
    }
    return true;
}
