#include "hosts/common/image_document.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* error)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    // Read straight into a buffer of the file's size and one byte more, to
    // see the end; a file that grows meanwhile is read to its end all the
    // same.
    struct stat status;
    size_t capacity = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
                              status.st_size > 0
                          ? size_t(status.st_size) + 1
                          : size_t(65536);
    bytes->clear();
    size_t length = 0;
    for (;;) {
        if (length == capacity)
            capacity *= 2;
        bytes->resize(capacity);
        const size_t got = fread(bytes->data() + length, 1, capacity - length, file);
        length += got;
        if (length < capacity)
            break;
    }
    bytes->resize(length);
    const bool failed = ferror(file) != 0;
    const int readError = errno;
    fclose(file);
    if (failed) {
        *error = path + ": " + strerror(readError);
        return false;
    }
    return true;
}

namespace {

// The next header number after white space and comments; -1 when there is
// none or it is larger than the header allows.
long HeaderNumber(const std::vector<unsigned char>& bytes, size_t* at)
{
    for (;;) {
        while (*at < bytes.size() && isspace(bytes[*at]))
            ++*at;
        if (*at < bytes.size() && bytes[*at] == '#') {
            while (*at < bytes.size() && bytes[*at] != '\n')
                ++*at;
            continue;
        }
        break;
    }
    long value = -1;
    while (*at < bytes.size() && isdigit(bytes[*at])) {
        value = (value < 0 ? 0 : value * 10) + (bytes[*at] - '0');
        if (value > 1000000)
            return -1;
        ++*at;
    }
    return value;
}

} // namespace

bool DecodePpmDocument(const std::vector<unsigned char>& bytes, const std::string& name,
                       RgbDocument* document, std::string* error)
{
    if (bytes.empty()) {
        *error = name + ": the file is empty";
        return false;
    }
    size_t at = 2;
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') {
        *error = name + ": not a binary PPM file, the only format this host reads";
        return false;
    }
    const long width = HeaderNumber(bytes, &at);
    const long height = HeaderNumber(bytes, &at);
    const long maximum = HeaderNumber(bytes, &at);
    if (width <= 0 || height <= 0 || maximum != 255 || at >= bytes.size() ||
        !isspace(bytes[at])) {
        *error = name + ": not a readable image (a PPM header with 8-bit samples expected)";
        return false;
    }
    ++at;
    if (width > kMaximumSide || height > kMaximumSide) {
        *error = name + ": the image is " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels; sides above " + std::to_string(kMaximumSide) + " cannot be exported";
        return false;
    }
    const size_t length = size_t(width) * size_t(height) * 3;
    if (bytes.size() - at < length) {
        *error = name + ": cannot decode the image (the file is shorter than its header says)";
        return false;
    }
    document->width = int(width);
    document->height = int(height);
    document->pixels.assign(bytes.begin() + long(at), bytes.begin() + long(at + length));
    document->resolution = ImageResolution{kDefaultResolution, kDefaultResolution};
    document->resolutionFromFile = false;
    return true;
}

bool LoadPpmDocument(const std::string& path, RgbDocument* document, std::string* error)
{
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path, &bytes, error))
        return false;
    return DecodePpmDocument(bytes, path, document, error);
}
