#include "hosts/lumbra/polished_output.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <system_error>

#include "desktop/desktop.h"
#include "hosts/common/exit_status.h"
#include "hosts/lumbra/terminal_progress.h"
#include "polish/bmp_reader.h"
#include "polish/bmp_writer.h"
#include "polish/dither.h"
#include "polish/png_writer.h"
#include "polish/refine.h"

namespace {

// The module's most worker threads, and the pixels that make one worth it.
constexpr int kMostThreads = 8;
constexpr uint64_t kPixelsPerThread = 1 << 18;

// The window system's codes CommitReplacement answers with.
constexpr int kWriteFault = 29;
constexpr int kFileExists = 80;

const char* FormatName(OutputFormat format)
{
    return format == OutputFormat::png ? "PNG" : "BMP";
}

// The bar, if one is drawn, ends first: the message is the last line.
int Fail(int status, const std::string& message)
{
    EndProgress(false);
    fprintf(stderr, "lumbra: %s\n", message.c_str());
    return status;
}

// The library's sentence, ended with what became of OUTPUT.
int PolishFailed(polish::Error error, const std::string& untouched)
{
    std::string sentence = polish::ErrorSentence(error);
    if (!sentence.empty() && sentence.back() == '.')
        sentence.pop_back();
    return Fail(error == polish::Error::outOfMemory ? kExitOutOfMemory : kExitUnknownResult,
                sentence + untouched);
}

// The module's bitmap, read back through a read-only mapping: the file's
// bytes are not copied on their way to the indices.
polish::Error ReadModuleBitmap(const std::string& path, polish::IndexedImage* image)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (descriptor < 0 || fstat(descriptor, &status) != 0 || status.st_size <= 0) {
        if (descriptor >= 0)
            close(descriptor);
        return polish::Error::bmpTooShort;
    }
    const size_t size = size_t(status.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    close(descriptor);
    if (mapped == MAP_FAILED)
        return polish::Error::outOfMemory;
    const polish::Error error = polish::ReadIndexedBmp(static_cast<const uint8_t*>(mapped), size, image);
    munmap(mapped, size);
    return error;
}

// The palette and indices of the module's bitmap, refined and dithered as
// asked.
polish::Error Polish(const RgbDocument& document, const std::string& modulePath,
                     const PolishSettings& settings, polish::IndexedImage* image)
{
    polish::Error error = ReadModuleBitmap(modulePath, image);
    if (error != polish::Error::none)
        return error;
    if (image->width != document.width || image->height != document.height)
        return polish::Error::sizeMismatch;
    image->palette.resize(size_t(polish::UsedPaletteSize(*image)));
    ReportPolishing(0.1);

    polish::RgbImage source;
    source.width = document.width;
    source.height = document.height;
    source.rowBytes = 3 * size_t(document.width);
    source.pixels = document.pixels.data();
    if (settings.refine) {
        polish::RefineParameters parameters;
        parameters.size = settings.colors;
        parameters.threads = settings.threads;
        polish::RefineResult refined;
        error = polish::RefinePalette(source, image->palette, parameters, &refined);
        if (error != polish::Error::none)
            return error;
        image->palette = std::move(refined.palette);
        image->indices = std::move(refined.indices);
        ReportPolishing(settings.dither ? 0.5 : 1.0);
    }
    if (settings.dither) {
        polish::DitherParameters parameters;
        parameters.strength = settings.ditherStrength;
        error = polish::DitherToPalette(source, image->palette, parameters, &image->indices);
        if (error != polish::Error::none)
            return error;
    }
    ReportPolishing(1.0);
    return polish::Error::none;
}

// Limits the address space to what the process holds now and `extra`
// more, until it goes out of scope.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(uint64_t extra)
    {
        FILE* statm = extra > 0 ? fopen("/proc/self/statm", "r") : nullptr;
        unsigned long long pages = 0;
        if (statm == nullptr)
            return;
        const bool read = fscanf(statm, "%llu", &pages) == 1;
        fclose(statm);
        if (!read || getrlimit(RLIMIT_AS, &previous_) != 0)
            return;
        struct rlimit limit = previous_;
        limit.rlim_cur = rlim_t(pages * uint64_t(sysconf(_SC_PAGESIZE)) + extra);
        set_ = setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceLimit()
    {
        if (set_)
            setrlimit(RLIMIT_AS, &previous_);
    }

private:
    struct rlimit previous_ {};
    bool set_ = false;
};

polish::Error Encode(int descriptor, const polish::IndexedImage& image, OutputFormat format)
{
    return format == OutputFormat::png ? polish::WriteIndexedPng(descriptor, image)
                                       : polish::WriteIndexedBmp(descriptor, image);
}

// Why a write into a new file failed: the file size limit when the file
// reached it, else the disk.
std::string WriteFailure(int descriptor, OutputFormat format)
{
    struct rlimit limit;
    struct stat status;
    const std::string failed = std::string("writing the ") + FormatName(format) + " failed";
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        fstat(descriptor, &status) == 0 && uint64_t(status.st_size) >= uint64_t(limit.rlim_cur))
        return failed + ": it is larger than the file size limit (ulimit -f) of " +
               SizeText(uint64_t(limit.rlim_cur), SizeRounding::Down);
    return failed + " (disk full or file too large)";
}

// Standard output or a device: written as it is encoded.
int WriteDirectly(const polish::IndexedImage& image, const OutputTarget& target)
{
    const bool toStandardOutput = target.directPath == "-";
    const int out = toStandardOutput
                        ? STDOUT_FILENO
                        : open(target.directPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (out < 0)
        return Fail(kExitOpenError, "cannot open " + target.typed + ": " + strerror(errno));
    polish::Error error = Encode(out, image, target.format);
    const int writeError = errno;
    if (!toStandardOutput && close(out) != 0 && error == polish::Error::none)
        error = polish::Error::writeFailed;
    if (error == polish::Error::writeFailed)
        return Fail(kExitWriteError, std::string("writing the ") + FormatName(target.format) +
                                         " to " + target.typed + " failed: " +
                                         (writeError == EPIPE ? "the reading end was closed"
                                                              : strerror(writeError)));
    if (error != polish::Error::none)
        return PolishFailed(error, "");
    return kExitOk;
}

} // namespace

int PolishThreads(int requested, uint64_t pixels)
{
    const int wanted = requested > 0 ? requested : std::min(UsableProcessors(), kMostThreads);
    const uint64_t worth = std::max<uint64_t>(1, pixels / kPixelsPerThread);
    return int(std::min<uint64_t>(uint64_t(wanted), worth));
}

std::string FormatPolishRequest(const PolishRequest& request, OutputFormat format)
{
    char line[128];
    char strength[16] = "off";
    if (request.dither)
        snprintf(strength, sizeof strength, "%.2f", request.ditherStrength);
    snprintf(line, sizeof line, "%-14s refine %s, dither %s, format %s\n", "polishing",
             request.refine ? "on" : "off", strength, FormatExtension(format));
    return line;
}

PolishedOutput::~PolishedOutput()
{
    desktop::ReleaseHeldFile(held_);
}

std::optional<int> PolishedOutput::Hold(const OutputTarget& target)
{
    if (target.finalPath.empty())
        return std::nullopt;
    if (desktop::HoldFileForReplacing(target.finalPath.c_str(), &held_) != 0) {
        held_ = 0;
        return Fail(kExitOpenError, "cannot replace or open " + target.typed +
                                        " for writing (is another program writing it?)");
    }
    return std::nullopt;
}

int PolishedOutput::Write(const RgbDocument& document, const OutputTarget& target,
                          const PolishSettings& settings)
{
    const std::string untouched =
        target.finalPath.empty() ? "" : "; " + target.typed + " was not touched";
    ReportPolishing(0.0);
    polish::IndexedImage image;
    polish::Error error;
    try {
        const AddressSpaceLimit limit(settings.memoryLimit);
        error = Polish(document, target.modulePath, settings, &image);
    } catch (const std::bad_alloc&) {
        error = polish::Error::outOfMemory;
    } catch (const std::system_error&) {
        // A thread the system could not start: memory for its stack.
        error = polish::Error::outOfMemory;
    }
    // The module's bitmap has served.
    unlink(target.modulePath.c_str());
    if (error != polish::Error::none)
        return PolishFailed(error, untouched);

    WatchWriting(polish::IndexedBmpFileBytes(image.width, image.height));
    if (target.finalPath.empty())
        return WriteDirectly(image, target);

    char temporary[PATH_MAX];
    const intptr_t file = desktop::CreateFileBeside(target.finalPath.c_str(), temporary, sizeof temporary);
    if (file == 0)
        return Fail(kExitOpenError, "cannot create a new file beside " + target.typed + ": " +
                                        strerror(errno) + untouched);
    const int descriptor = desktop::DescriptorOfFileHandle(file);
    error = Encode(descriptor, image, target.format);
    if (error != polish::Error::none) {
        const std::string why = error == polish::Error::writeFailed
                                    ? WriteFailure(descriptor, target.format)
                                    : std::string();
        desktop::DiscardFileBeside(file, temporary);
        if (why.empty())
            return PolishFailed(error, untouched);
        return Fail(kExitWriteError, why + untouched);
    }

    if (settings.beforeCommit)
        settings.beforeCommit();
    // As around the module's Finish: a signal waits until the new file is
    // in place or gone, and once it is in place cancels nothing.
    HoldInterruptsForFinish();
    const int committed = desktop::CommitReplacement(file, temporary, target.finalPath.c_str(), held_);
    held_ = 0; // released by the commit
    ReleaseInterruptsAfterFinish(committed == 0);
    switch (committed) {
    case 0:
        return kExitOk;
    case kFileExists:
        return Fail(kExitOpenError, "cannot write " + target.typed +
                                        ": another program wrote it while the export ran; "
                                        "it was left as that program left it");
    case kWriteFault:
        return Fail(kExitWriteError, std::string("writing the ") + FormatName(target.format) +
                                         " failed (disk full or file too large)" + untouched);
    default:
        return Fail(kExitOpenError, "cannot put the new file in the place of " + target.typed +
                                        untouched);
    }
}
