#include "hosts/common/image_reader.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <new>

#include <gmodule.h>
#include <vips/vips.h>

#include "hosts/common/png_stream_check.h"

namespace {

// The loaders lumbra lets read an image, by libvips's name without the
// "_source" or "_buffer" ending, and the formats each reads.  Every other
// loader of the library (documents, scientific and raw formats, ImageMagick
// for anything but BMP) is refused: it is not a picture to reduce, or its
// decoder is not meant for files from strangers.
struct Loader {
    const char* name;
    const char* formats;
};

const Loader kLoaders[] = {
    {"pngload", "PNG"},
    {"jpegload", "JPEG"},
    {"tiffload", "TIFF"},
    {"webpload", "WebP"},
    {"gifload", "GIF (the first frame)"},
    {"magickload", "BMP"},
    {"ppmload", "PNM (PBM, PGM, PPM)"},
    {"heifload", "HEIF and AVIF"},
    {"jp2kload", "JPEG 2000"},
    {"jxlload", "JPEG XL"},
};

bool LoaderPresent(const Loader& loader)
{
    const std::string buffer = std::string(loader.name) + "_buffer";
    const std::string source = std::string(loader.name) + "_source";
    return vips_type_find("VipsOperation", buffer.c_str()) != 0 ||
           vips_type_find("VipsOperation", source.c_str()) != 0;
}

// libvips loads its plugin modules (ImageMagick, HEIF, JPEG XL, PDF,
// OpenSlide) when it starts, which with the libraries they pull in is about
// half of lumbra's start-up.  PNG, JPEG, TIFF, WebP, GIF, PNM and JPEG 2000
// are read by libvips itself, so unless VIPSHOME is set the library starts
// without them and they are loaded, as libvips would load them, the first
// time an image is not found among its own formats or is a BMP, and for the
// list of formats.  modulesPending says they are still to be loaded.
bool modulesPending = false;

void LoadVipsModules()
{
    if (!modulesPending)
        return;
    modulesPending = false;
    const std::string directory = std::string(LUMBRA_VIPS_MODULE_PARENT) + "/vips-modules-" +
                                  std::to_string(VIPS_MAJOR_VERSION) + "." +
                                  std::to_string(VIPS_MINOR_VERSION);
    GDir* listing = g_dir_open(directory.c_str(), 0, nullptr);
    if (listing == nullptr)
        return;
    while (const char* name = g_dir_read_name(listing)) {
        if (!g_str_has_suffix(name, "." G_MODULE_SUFFIX))
            continue;
        const std::string path = directory + "/" + name;
        GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LAZY);
        // A module that cannot be loaded leaves its formats unread, as in
        // libvips; the types the others made cannot be unloaded.
        if (module != nullptr)
            g_module_make_resident(module);
    }
    g_dir_close(listing);
}

// What the decoders warn about while one image is read: libvips sends it
// to the log, from whichever of its threads decodes, and so does GObject
// when a decoder gives an image a value out of range.  Outside a read the
// messages go where GLib would send them.
std::mutex warningsLock;
std::vector<std::string>* collectedWarnings = nullptr;

// Each warning once, in the order first said; warningsLock held.
void AddWarning(std::vector<std::string>* warnings, const std::string& text)
{
    if (std::find(warnings->begin(), warnings->end(), text) == warnings->end())
        warnings->push_back(text);
}

void CollectWarning(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data)
{
    const std::lock_guard<std::mutex> hold(warningsLock);
    if (collectedWarnings == nullptr) {
        g_log_default_handler(domain, level, message, data);
        return;
    }
    if (message == nullptr)
        return;
    // A message may hold several lines: libvips ends a JPEG with its tally
    // of the decoder's warnings and then the decoder's messages again.
    try {
        const char* line = message;
        while (*line != 0) {
            const char* end = strchr(line, '\n');
            if (end == nullptr)
                end = line + strlen(line);
            std::string text(line, end);
            line = *end == 0 ? end : end + 1;
            while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
                text.pop_back();
            // The library's own notes about where an error struck, and its
            // tally ("read gave 1 warnings"), repeat what the decoder said.
            const size_t tally = text.find(" gave ");
            if (text.empty() || text.compare(0, 13, "error in tile") == 0 ||
                (tally != std::string::npos && text.size() > 9 &&
                 text.compare(text.size() - 9, 9, " warnings") == 0))
                continue;
            AddWarning(collectedWarnings, text);
        }
    } catch (const std::bad_alloc&) {
        // Memory ran out on a decoder's thread; the read itself fails for
        // the same reason and says so.
    }
}

class WarningCollection {
public:
    explicit WarningCollection(std::vector<std::string>* into)
    {
        const std::lock_guard<std::mutex> hold(warningsLock);
        collectedWarnings = into;
    }
    ~WarningCollection()
    {
        const std::lock_guard<std::mutex> hold(warningsLock);
        collectedWarnings = nullptr;
    }
};

// Set while an image is read when libvips failed because memory ran out:
// the library's words.
std::string memoryFailure;

// What libvips and the decoders behind it say when an allocation failed
// (libvips, glib's threads, libjpeg, libpng, libtiff, libheif, ImageMagick).
bool SaysMemoryRanOut(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower)
        c = char(tolower(static_cast<unsigned char>(c)));
    for (const char* words : {"out of memory", "insufficient memory", "not enough memory",
                              "cannot allocate memory", "failed to allocate", "memory allocation",
                              "memoryallocationfailed", "error creating thread"})
        if (lower.find(words) != std::string::npos)
            return true;
    return false;
}

// libvips's error text as one line; the buffer is emptied.  The copy and
// the clearing happen under libvips's own lock, since a decoder thread may
// still be adding to the buffer.
std::string TakeVipsError()
{
    char* copy = vips_error_buffer_copy();
    const std::string buffer = copy ? copy : "";
    g_free(copy);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < buffer.size()) {
        size_t end = buffer.find('\n', at);
        if (end == std::string::npos)
            end = buffer.size();
        std::string line = buffer.substr(at, end - at);
        at = end + 1;
        // ImageMagick adds the file name (empty for a buffer) and its source
        // line: " `' @ error/bmp.c/ReadBMPImage/637".
        const size_t quote = line.find(" `");
        if (quote != std::string::npos)
            line.erase(quote);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end())
            lines.push_back(line);
    }
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "; ") + line;
    if (memoryFailure.empty() && SaysMemoryRanOut(text))
        memoryFailure = text;
    return text.empty() ? "the decoder gave no reason" : text;
}

std::string JoinWarnings(const std::vector<std::string>& warnings)
{
    std::string joined;
    for (const std::string& warning : warnings)
        joined += (joined.empty() ? "" : "; ") + warning;
    return joined;
}

// Releases the images of one read.
class ImageChain {
public:
    ~ImageChain()
    {
        for (VipsImage* image : images_)
            g_object_unref(image);
    }
    VipsImage* Keep(VipsImage* image)
    {
        images_.push_back(image);
        return image;
    }

private:
    std::vector<VipsImage*> images_;
};

// The largest value of the alpha channel in the image's own numbers.
double MaximumAlpha(const VipsImage* image)
{
    if (image->BandFmt == VIPS_FORMAT_USHORT || image->BandFmt == VIPS_FORMAT_SHORT ||
        image->Type == VIPS_INTERPRETATION_RGB16 || image->Type == VIPS_INTERPRETATION_GREY16)
        return 65535.0;
    return 255.0;
}

// Opens the image lazily (its header only) with the decoder's failure level.
VipsImage* OpenHeader(const unsigned char* bytes, size_t size, VipsFailOn failOn,
                      std::string* loaderName, std::string* reason)
{
    const bool bitmap = size >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
    if (bitmap) {
        LoadVipsModules();
        *loaderName = "magickload";
        VipsImage* image = nullptr;
        if (vips_magickload_buffer(const_cast<unsigned char*>(bytes), size, &image, "fail_on",
                                   failOn, nullptr) != 0) {
            *reason = "not a readable image (" + TakeVipsError() + ")";
            return nullptr;
        }
        return image;
    }
    VipsSource* source = vips_source_new_from_memory(bytes, size);
    const char* found = vips_foreign_find_load_source(source);
    if (found == nullptr && modulesPending) {
        LoadVipsModules();
        found = vips_foreign_find_load_source(source);
    }
    vips_error_clear();
    // The search names the loader's class; its nickname is "pngload_source".
    const char* nickname = found != nullptr ? vips_nickname_find(g_type_from_name(found))
                                            : nullptr;
    std::string name = nickname != nullptr ? nickname : "";
    const size_t ending = name.rfind("_source");
    if (ending != std::string::npos)
        name.erase(ending);
    bool allowed = false;
    for (const Loader& loader : kLoaders)
        allowed = allowed || (name == loader.name && name != "magickload");
    if (!allowed) {
        g_object_unref(source);
        *reason = name.empty() ? "not a readable image (not of a format lumbra reads)"
                               : "not a readable image (" + name.substr(0, name.size() - 4) +
                                     " files are not read)";
        return nullptr;
    }
    *loaderName = name;
    // libvips's PNM reader takes a side of 0, a negative side or one that is
    // no number as some other size (with a GObject warning), so the header
    // is read here first.
    PnmHeader pnm;
    std::string pnmProblem;
    if (name == "ppmload" && !ReadPnmHeader(bytes, size, &pnm, &pnmProblem)) {
        g_object_unref(source);
        *reason = "not a readable image (" + pnmProblem + ")";
        return nullptr;
    }
    VipsImage* image = vips_image_new_from_source(source, "", "fail_on", failOn, nullptr);
    g_object_unref(source);
    if (image == nullptr)
        *reason = "not a readable image (" + TakeVipsError() + ")";
    return image;
}

// The colour bands as 8-bit sRGB: from the embedded profile when there is
// one, otherwise by the library's conversion from the image's own space
// (gray, 16-bit, CMYK through its standard profile, Lab).
VipsImage* ToSrgb(ImageChain& chain, VipsImage* color, std::vector<std::string>* warnings,
                  std::string* reason)
{
    VipsImage* out = nullptr;
    if (vips_image_get_typeof(color, VIPS_META_ICC_NAME) != 0) {
        if (vips_icc_transform(color, &out, "srgb", "embedded", TRUE, "intent",
                               VIPS_INTENT_RELATIVE, nullptr) == 0) {
            color = chain.Keep(out);
        } else {
            warnings->push_back("the embedded ICC profile cannot be used (" + TakeVipsError() +
                                "); the colours are taken as they are");
        }
    }
    if (color->Type != VIPS_INTERPRETATION_sRGB || color->BandFmt != VIPS_FORMAT_UCHAR ||
        color->Bands != 3) {
        if (vips_colourspace(color, &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
            *reason = "cannot convert the image to sRGB (" + TakeVipsError() + ")";
            return nullptr;
        }
        color = chain.Keep(out);
    }
    if (color->BandFmt != VIPS_FORMAT_UCHAR) {
        if (vips_cast(color, &out, VIPS_FORMAT_UCHAR, nullptr) != 0) {
            *reason = "cannot convert the image to 8 bits (" + TakeVipsError() + ")";
            return nullptr;
        }
        color = chain.Keep(out);
    }
    if (color->Bands > 3) {
        if (vips_extract_band(color, &out, 0, "n", 3, nullptr) != 0) {
            *reason = TakeVipsError();
            return nullptr;
        }
        color = chain.Keep(out);
    } else if (color->Bands < 3) {
        VipsImage* bands[3] = {color, color, color};
        if (vips_bandjoin(bands, &out, 3, nullptr) != 0) {
            *reason = TakeVipsError();
            return nullptr;
        }
        color = chain.Keep(out);
    }
    return color;
}

// The decoded colours with the alpha channel flattened onto `background`.
VipsImage* Flatten(ImageChain& chain, VipsImage* color, VipsImage* alpha, double maximumAlpha,
                   const unsigned char background[3], std::string* reason)
{
    VipsImage* out = nullptr;
    if (maximumAlpha != 255.0 || alpha->BandFmt != VIPS_FORMAT_UCHAR) {
        if (vips_linear1(alpha, &out, 255.0 / maximumAlpha, 0.0, nullptr) != 0) {
            *reason = TakeVipsError();
            return nullptr;
        }
        alpha = chain.Keep(out);
        if (vips_cast(alpha, &out, VIPS_FORMAT_UCHAR, nullptr) != 0) {
            *reason = TakeVipsError();
            return nullptr;
        }
        alpha = chain.Keep(out);
    }
    if (vips_bandjoin2(color, alpha, &out, nullptr) != 0) {
        *reason = TakeVipsError();
        return nullptr;
    }
    VipsImage* joined = chain.Keep(out);
    const double values[3] = {double(background[0]), double(background[1]), double(background[2])};
    VipsArrayDouble* backgroundArray = vips_array_double_new(values, 3);
    const int failed =
        vips_flatten(joined, &out, "background", backgroundArray, "max_alpha", 255.0, nullptr);
    vips_area_unref(VIPS_AREA(backgroundArray));
    if (failed != 0) {
        *reason = TakeVipsError();
        return nullptr;
    }
    VipsImage* flat = chain.Keep(out);
    if (flat->BandFmt != VIPS_FORMAT_UCHAR) {
        if (vips_cast(flat, &out, VIPS_FORMAT_UCHAR, nullptr) != 0) {
            *reason = TakeVipsError();
            return nullptr;
        }
        flat = chain.Keep(out);
    }
    return flat;
}

void TellDecodeProgress(VipsImage*, VipsProgress* progress, gpointer tell)
{
    (*static_cast<const std::function<void(int)>*>(tell))(progress->percent);
}

bool Decode(const unsigned char* bytes, size_t size, const ImageReadSettings& settings,
            RgbDocument* document, ImageReadReport* report, std::string* reason)
{
    ImageChain chain;
    const VipsFailOn failOn = settings.strict ? VIPS_FAIL_ON_WARNING : VIPS_FAIL_ON_ERROR;
    VipsImage* image = OpenHeader(bytes, size, failOn, &report->loader, reason);
    if (image == nullptr)
        return false;
    chain.Keep(image);

    // The sides as they will be once the picture is upright.
    const bool swap = vips_image_get_orientation_swap(image);
    const int width = swap ? image->Ysize : image->Xsize;
    const int height = swap ? image->Xsize : image->Ysize;
    if (width > kMaximumSide || height > kMaximumSide) {
        *reason = "the image is " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels; sides above " + std::to_string(kMaximumSide) + " cannot be exported";
        return false;
    }
    if (settings.acceptSize && !settings.acceptSize(width, height, reason))
        return false;

    VipsImage* out = nullptr;
    if (vips_autorot(image, &out, nullptr) != 0) {
        *reason = "cannot turn the image upright (" + TakeVipsError() + ")";
        return false;
    }
    image = chain.Keep(out);

    VipsImage* color = image;
    VipsImage* alpha = nullptr;
    const double maximumAlpha = MaximumAlpha(image);
    if (vips_image_hasalpha(image) && image->Bands > 1) {
        if (vips_extract_band(image, &out, 0, "n", image->Bands - 1, nullptr) != 0 ||
            (color = chain.Keep(out), vips_extract_band(image, &out, image->Bands - 1, nullptr)) !=
                0) {
            *reason = TakeVipsError();
            return false;
        }
        alpha = chain.Keep(out);
    }
    VipsImage* rgb = ToSrgb(chain, color, &report->warnings, reason);
    if (rgb == nullptr)
        return false;
    if (alpha != nullptr) {
        rgb = Flatten(chain, rgb, alpha, maximumAlpha, settings.background, reason);
        if (rgb == nullptr)
            return false;
    }

    if (rgb->Xsize != width || rgb->Ysize != height || rgb->Bands != 3 ||
        rgb->BandFmt != VIPS_FORMAT_UCHAR) {
        *reason = "cannot decode the image (the decoder gave another size)";
        return false;
    }
    // Decoded straight into the document's pixels: an image over that
    // memory is the pipeline's output.
    const size_t length = size_t(width) * size_t(height) * 3;
    try {
        document->pixels.resize(length);
    } catch (const std::bad_alloc&) {
        report->outOfMemory = true;
        report->refusedBytes = length;
        report->refusedFor = "the decoded pixels";
        *reason = "out of memory while reading the image";
        return false;
    }
    VipsImage* target = vips_image_new_from_memory(document->pixels.data(), length, width, height,
                                                   3, VIPS_FORMAT_UCHAR);
    if (target != nullptr)
        chain.Keep(target);
    if (target != nullptr && settings.decodeProgress) {
        vips_image_set_progress(target, TRUE);
        g_signal_connect(target, "eval", G_CALLBACK(&TellDecodeProgress),
                         const_cast<std::function<void(int)>*>(&settings.decodeProgress));
    }
    if (target == nullptr || vips_image_write(rgb, target) != 0) {
        document->pixels.clear();
        *reason = "cannot decode the image (" + TakeVipsError() + ")";
        return false;
    }
    if (report->loader == "pngload") {
        const PngStreamCheck check = CheckPngStream(bytes, size);
        // libvips's own reader may have met the same warning on its last row.
        if (!check.warning.empty()) {
            const std::lock_guard<std::mutex> hold(warningsLock);
            AddWarning(&report->warnings, check.warning);
        }
        if (check.verdict != PngStreamVerdict::Sound) {
            document->pixels = std::vector<unsigned char>();
            if (check.verdict == PngStreamVerdict::OutOfMemory) {
                report->outOfMemory = true;
                report->refusedBytes = check.refusedBytes;
                report->refusedFor = "checking the PNG's pixel data";
                *reason = "out of memory while reading the image";
            } else {
                *reason = "the file is damaged (libpng: " + check.reason + ")";
            }
            return false;
        }
    }
    document->width = width;
    document->height = height;
    return true;
}

// Warnings that mean the pixels are damaged or made up, whatever the decoder
// went on to do: a chunk whose checksum is wrong (libpng), strip sizes that
// do not fit the file, as when it was cut short (libtiff), a value out of
// range that a decoder gave the image (GObject).
const char* DamageIn(const std::string& warning)
{
    for (const char* damage :
         {"CRC error", "Bogus \"StripByteCounts\"", "is invalid or out of range for property"})
        if (warning.find(damage) != std::string::npos)
            return damage;
    return nullptr;
}

// The colour description of a HEIF or AVIF file in its "nclx" form, which
// libvips does not convert ("ignoring nclx profile"): the colour primaries
// and transfer characteristics of the first colr box.  False when the file
// has none.
bool HeifColourCodes(const unsigned char* bytes, size_t size, unsigned* primaries,
                     unsigned* transfer)
{
    static const char kBox[] = "colrnclx";
    const unsigned char* end = bytes + size;
    const unsigned char* found = std::search(bytes, end, kBox, kBox + 8);
    if (end - found < 8 + 4)
        return false;
    *primaries = unsigned(found[8]) << 8 | found[9];
    *transfer = unsigned(found[10]) << 8 | found[11];
    return true;
}

// Whether a decoder's warning concerns the file's metadata alone.  The
// text chunks and time of a PNG, and an AVIF's colour description when it
// describes sRGB or leaves the colours unspecified (libvips writes such
// files): the pixels are what they would be without it.  An AVIF described
// with other primaries or another transfer curve is shown in colours that
// are not its own, which is a warning, reworded to say so.
bool IsMetadataNote(std::string* warning, const unsigned char* bytes, size_t size)
{
    for (const char* chunk : {"tEXt: ", "zTXt: ", "iTXt: ", "tIME: "})
        if (warning->compare(0, strlen(chunk), chunk) == 0)
            return true;
    if (warning->find("text chunks will be loaded") != std::string::npos)
        return true;
    if (warning->find("ignoring nclx profile") == std::string::npos)
        return false;
    unsigned primaries = 2, transfer = 2;
    HeifColourCodes(bytes, size, &primaries, &transfer);
    // Primaries: 1 BT.709 (sRGB's), 2 unspecified.  Transfer: 1 BT.709,
    // 2 unspecified, 6 BT.601, 13 sRGB.
    const bool srgbPrimaries = primaries == 1 || primaries == 2;
    const bool srgbTransfer = transfer == 1 || transfer == 2 || transfer == 6 || transfer == 13;
    if (srgbPrimaries && srgbTransfer)
        return true;
    *warning = "the colours are described by code points (primaries " + std::to_string(primaries) +
               ", transfer " + std::to_string(transfer) +
               "), which are not converted; they are taken as sRGB";
    return false;
}

} // namespace

bool StartImageReading(const char* programName, std::string* error)
{
    static bool started = false;
    if (started)
        return true;
    // libvips takes its modules from VIPSHOME's lib; a path below a file
    // holds none.  The variable is set only while it starts.
    const bool deferModules = g_getenv("VIPSHOME") == nullptr;
    if (deferModules)
        g_setenv("VIPSHOME", "/dev/null", TRUE);
    const int startFailed = VIPS_INIT(programName);
    if (deferModules)
        g_unsetenv("VIPSHOME");
    if (startFailed != 0) {
        *error = "cannot start libvips: " + TakeVipsError();
        return false;
    }
    modulesPending = deferModules;
    // Every image is read once; nothing is worth keeping.
    vips_cache_set_max(0);
    // One thread: with several, an error in one of them can go unseen (a
    // PPM cut short was sometimes read as whole).  A batch spreads its
    // files over processes instead.
    vips_concurrency_set(1);
    for (const char* domain : {"VIPS", "GLib-GObject"})
        g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                          &CollectWarning, nullptr);
    started = true;
    return true;
}

bool ReadImageBytes(const unsigned char* bytes, size_t size, const std::string& name,
                    const ImageReadSettings& settings, RgbDocument* document,
                    ImageReadReport* report, std::string* error)
{
    *report = ImageReadReport{};
    if (size == 0) {
        *error = name + ": the file is empty";
        return false;
    }
    std::string reason;
    bool read = false;
    memoryFailure.clear();
    try {
        const WarningCollection collecting(&report->warnings);
        read = Decode(bytes, size, settings, document, report, &reason);
    } catch (const std::bad_alloc&) {
        report->outOfMemory = true;
        reason = "out of memory while reading the image";
    }
    if (!read && !report->outOfMemory && !memoryFailure.empty()) {
        report->outOfMemory = true;
        reason = "out of memory while reading the image (" + memoryFailure + ")";
    }
    std::vector<std::string> warnings;
    for (std::string& warning : report->warnings)
        (IsMetadataNote(&warning, bytes, size) ? report->notes : warnings).push_back(warning);
    report->warnings = warnings;
    if (!read && !report->outOfMemory && !report->warnings.empty())
        reason += " [" + JoinWarnings(report->warnings) + "]";
    for (const std::string& warning : report->warnings)
        if (read && DamageIn(warning) != nullptr) {
            read = false;
            reason = "the file is damaged (" + warning + ")";
        }
    if (read && settings.strict && !report->warnings.empty()) {
        read = false;
        reason = "the decoder warned (" + JoinWarnings(report->warnings) +
                 ") and --strict refuses warnings";
    }
    if (!read) {
        document->pixels = std::vector<unsigned char>();
        *error = name + ": " + reason;
        return false;
    }
    document->resolutionFromFile = ReadImageResolution(bytes, size, &document->resolution);
    if (!document->resolutionFromFile)
        document->resolution = ImageResolution{kDefaultResolution, kDefaultResolution};
    return true;
}

bool ReadImageFile(const std::string& path, const ImageReadSettings& settings,
                   RgbDocument* document, ImageReadReport* report, std::string* error)
{
    *report = ImageReadReport{};
    std::vector<unsigned char> bytes;
    try {
        if (!ReadWholeFile(path, &bytes, error))
            return false;
    } catch (const std::bad_alloc&) {
        std::error_code failed;
        const uintmax_t fileSize = std::filesystem::file_size(path, failed);
        report->outOfMemory = true;
        report->refusedBytes = failed ? 0 : uint64_t(fileSize);
        report->refusedFor = "the file's bytes";
        *error = path + ": out of memory while reading the image";
        return false;
    }
    return ReadImageBytes(bytes.data(), bytes.size(), path, settings, document, report, error);
}

std::string ReadableImageFormats()
{
    LoadVipsModules();
    std::string formats;
    for (const Loader& loader : kLoaders)
        if (LoaderPresent(loader))
            formats += (formats.empty() ? "" : ", ") + std::string(loader.formats);
    return formats;
}
