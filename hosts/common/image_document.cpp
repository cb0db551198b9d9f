/*
 * Loads a binary PPM file into an RgbDocument. The bytes go from ReadWholeFile to a header parser
 * that moves one offset across the text, word by word, up to the first sample; DecodePpmDocument
 * then checks format, sides and length and copies the samples. The header parser accepts more PNM
 * kinds than the decoder, which takes P6 alone. Failures return false with a reason, and the
 * document is written only after the last check, so a refused file leaves it as it was.
 */
#include "hosts/common/image_document.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <cmath>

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
    // A regular file of 1000 bytes gets a capacity of 1001, so one read comes back short and ends
    // the loop. A pipe, or a file that reports size 0, starts at 65536 bytes and doubles whenever
    // the buffer is full.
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
        // A short read means the end of the file or an error; ferror tells them apart below.
        if (length < capacity)
            break;
    }
    bytes->resize(length);
    const bool failed = ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int readError = errno;
    fclose(file);
    if (failed) {
        *error = path + ": " + strerror(readError);
        return false;
    }
    return true;
}

namespace {

const char* PnmName(char kind)
{
    // The default covers kinds 3 and 6.
    switch (kind) {
    case '1':
    case '4': return "PBM";
    case '2':
    case '5': return "PGM";
    case 'F':
    case 'f': return "PFM";
    default: return "PPM";
    }
}

// The next white-space separated word of a PNM header, past comments, which
// run from '#' to the end of the line; empty at the end of the bytes.
std::string HeaderWord(const unsigned char* bytes, size_t size, size_t* at)
{
    // Loops because a comment may be followed by more white space or another comment.
    for (;;) {
        while (*at < size && isspace(bytes[*at]))
            ++*at;
        if (*at < size && bytes[*at] == '#') {
            while (*at < size && bytes[*at] != '\n' && bytes[*at] != '\r')
                ++*at;
            continue;
        }
        break;
    }
    std::string word;
    // Stops at white space, at '#' or after 64 characters, and leaves the offset on the byte that
    // ended the word, which ReadPnmHeader inspects after the last field.
    while (*at < size && !isspace(bytes[*at]) && bytes[*at] != '#' && word.size() < 64)
        word += char(bytes[(*at)++]);
    return word;
}

// A header number from `lowest` to `highest`; false and the reason.
bool HeaderNumber(const unsigned char* bytes, size_t size, size_t* at, const std::string& subject,
                  const std::string& field, long lowest, long highest, long* value,
                  std::string* reason)
{
    const std::string word = HeaderWord(bytes, size, at);
    if (word.empty()) {
        *reason = subject + " ends before its " + field;
        return false;
    }
    // Stopping as soon as the value passes `highest` keeps the 64-bit number from overflowing,
    // however many digits follow. With INT_MAX as the limit, a width of 99999999999 stops at its
    // tenth digit and is refused by the range test below. A sign is not a digit, so "-5" fails as
    // not a whole number.
    int64_t number = 0;
    for (const char c : word) {
        if (!isdigit(static_cast<unsigned char>(c))) {
            *reason = subject + "'s " + field + " \"" + word + "\" is not a whole number";
            return false;
        }
        number = number * 10 + (c - '0');
        if (number > highest)
            break;
    }
    if (number < lowest || number > highest) {
        *reason = subject + "'s " + field + " " + word + " is not from " + std::to_string(lowest) +
                  " to " + std::to_string(highest);
        return false;
    }
    *value = long(number);
    return true;
}

// A PFM's scale: a number other than 0, its sign the byte order.
bool HeaderScale(const unsigned char* bytes, size_t size, size_t* at, const std::string& subject,
                 std::string* reason)
{
    const std::string word = HeaderWord(bytes, size, at);
    if (word.empty()) {
        *reason = subject + " ends before its scale";
        return false;
    }
    char* end = nullptr;
    const double scale = strtod(word.c_str(), &end);
    // Refuses a word with no number, one with trailing characters such as "1.0x", and infinity or
    // NaN. The scale is only checked here; its value is not handed on.
    if (end == word.c_str() || *end != 0 || scale == 0.0 || !std::isfinite(scale)) {
        *reason = subject + "'s scale \"" + word + "\" is not a number other than 0";
        return false;
    }
    return true;
}

} // namespace

bool LooksLikePnm(const unsigned char* bytes, size_t size)
{
    return size >= 2 && bytes[0] == 'P' &&
           ((bytes[1] >= '1' && bytes[1] <= '6') || bytes[1] == 'F' || bytes[1] == 'f');
}

bool ReadPnmHeader(const unsigned char* bytes, size_t size, PnmHeader* header, std::string* reason)
{
    if (!LooksLikePnm(bytes, size)) {
        *reason = "not a PNM file";
        return false;
    }
    // Filled as a local copy, so the caller's header stays unchanged when a later field fails.
    PnmHeader read;
    read.kind = char(bytes[1]);
    size_t at = 2;
    const bool bitmap = read.kind == '1' || read.kind == '4';
    const bool floating = read.kind == 'F' || read.kind == 'f';
    const std::string subject = std::string("the ") + PnmName(read.kind) + " header";
    bool good =
        HeaderNumber(bytes, size, &at, subject, "width", 1, INT_MAX, &read.width, reason) &&
        HeaderNumber(bytes, size, &at, subject, "height", 1, INT_MAX, &read.height, reason);
    // Bitmap headers carry no maximum, so 1 is set without reading a word; reading one would
    // consume sample data.
    if (good && bitmap)
        read.maximum = 1;
    else if (good && floating)
        good = HeaderScale(bytes, size, &at, subject, reason);
    else if (good)
        good = HeaderNumber(bytes, size, &at, subject, "maximum value", 1, 65535, &read.maximum,
                            reason);
    if (!good)
        return false;
    // One white-space byte ends the header.
    if (at >= size || !isspace(bytes[at])) {
        *reason = subject + " ends without the samples";
        return false;
    }
    // Exactly one byte is skipped, because a sample may itself have the value of a white-space
    // character. In "P6\n2 1\n255\n" the offset stands at 10 after the last word, so the samples
    // start at 11.
    read.dataOffset = at + 1;
    *header = read;
    return true;
}

bool DecodePpmDocument(const std::vector<unsigned char>& bytes, const std::string& name,
                       RgbDocument* document, std::string* error)
{
    if (bytes.empty()) {
        *error = name + ": the file is empty";
        return false;
    }
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') {
        *error = name + ": not a binary PPM file, the only format this host reads";
        return false;
    }
    PnmHeader header;
    std::string reason;
    if (!ReadPnmHeader(bytes.data(), bytes.size(), &header, &reason)) {
        *error = name + ": not a readable image (" + reason + ")";
        return false;
    }
    // With a maximum of 255 each sample is one byte and can be copied without scaling.
    if (header.maximum != 255) {
        *error = name + ": not a readable image (a PPM header with 8-bit samples expected)";
        return false;
    }
    // Has to precede the length below: sides up to 32767 give at most 3221028867 bytes, which fits
    // even a 32-bit size_t, while larger ones could wrap it.
    if (header.width > kMaximumSide || header.height > kMaximumSide) {
        *error = name + ": the image is " + std::to_string(header.width) + " x " +
                 std::to_string(header.height) + " pixels; sides above " +
                 std::to_string(kMaximumSide) + " cannot be exported";
        return false;
    }
    const size_t at = header.dataOffset;
    const size_t length = size_t(header.width) * size_t(header.height) * 3;
    // The subtraction cannot wrap, since the header parser found its closing byte inside the file.
    // Bytes after the last sample are ignored.
    if (bytes.size() - at < length) {
        *error = name + ": cannot decode the image (the file is shorter than its header says)";
        return false;
    }
    document->width = int(header.width);
    document->height = int(header.height);
    document->pixels.assign(bytes.begin() + long(at), bytes.begin() + long(at + length));
    // The parsed header has no resolution, so both axes get the default, and the flag records that
    // it did not come from the file.
    document->resolution = ImageResolution{kDefaultResolution, kDefaultResolution};
    document->resolutionFromFile = false;
    return true;
}

bool LoadPpmDocument(const std::string& path, RgbDocument* document, std::string* error)
{
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path, &bytes, error))
        return false;
    // The path doubles as the name that starts the decoder's error texts.
    return DecodePpmDocument(bytes, path, document, error);
}
