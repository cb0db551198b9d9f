/*
 * Takes the module's finished bitmap to its final form: it is read back as a palette and indices,
 * optionally refined and dithered against the document's own pixels, then encoded as BMP or PNG.
 * PolishAndWrite drives this and hands one IndexedImage from step to step. The module's file is
 * deleted as soon as the polishing ends, well or badly, so a second run needs a fresh one. With an
 * empty finalPath the result goes to the caller's descriptor; otherwise it goes to a new file
 * beside finalPath, which takes its place only after the encoding succeeded. A failure comes back
 * as a PolishOutcome naming the step that failed.
 */
#include "hosts/lumbra/polish_stage.h"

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
#include <vector>

#include "desktop/desktop.h"
#include "polish/bmp_reader.h"
#include "polish/bmp_writer.h"
#include "polish/dither.h"
#include "polish/png_writer.h"
#include "polish/refine.h"

namespace {

// The pixels that make a polishing thread worth starting: a thread costs
// some tens of microseconds each time the refinement's passes start them, a
// part of 64K pixels much more.
constexpr uint64_t kPixelsPerThread = 1 << 16;

template <typename Hook, typename... Arguments>
void Tell(const Hook& hook, Arguments... arguments)
{
    if (hook)
        hook(arguments...);
}

// The module's bitmap, read back through a read-only mapping: the file's
// bytes are not copied on their way to the indices.
polish::Error ReadModuleBitmap(const std::string& path, polish::IndexedImage* image)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    // An empty file is turned away here because mmap rejects a length of zero. A failed open or
    // fstat is reported with the same error.
    if (descriptor < 0 || fstat(descriptor, &status) != 0 || status.st_size <= 0) {
        if (descriptor >= 0)
            close(descriptor);
        return polish::Error::bmpTooShort;
    }
    const size_t size = size_t(status.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    // The mapping stays valid without the descriptor, so it can be closed before the result of
    // mmap is even looked at.
    close(descriptor);
    if (mapped == MAP_FAILED)
        return polish::Error::outOfMemory;
    const polish::Error error =
        polish::ReadIndexedBmp(static_cast<const uint8_t*>(mapped), size, image);
    munmap(mapped, size);
    return error;
}

// The palette and indices of the module's bitmap, refined and dithered as
// asked.
polish::Error Polish(const RgbDocument& document, const std::string& modulePath,
                     const PolishSettings& settings, const PolishHooks& hooks,
                     polish::IndexedImage* image)
{
    polish::Error error = ReadModuleBitmap(modulePath, image);
    if (error != polish::Error::none)
        return error;
    // From here on source pixels and indices are paired by position, so the two sizes must agree
    // exactly.
    if (image->width != document.width || image->height != document.height)
        return polish::Error::sizeMismatch;
    // Entries beyond the used size are cut off before refining, dithering and encoding get to see
    // the palette.
    image->palette.resize(size_t(polish::UsedPaletteSize(*image)));
    Tell(hooks.polishing, 0.1);

    polish::RgbImage source;
    source.width = document.width;
    source.height = document.height;
    // Rows are packed without padding: 101 pixels take 303 bytes, not the 304 of a BMP row. The
    // pixels are borrowed from the document, not copied.
    source.rowBytes = 3 * size_t(document.width);
    source.pixels = document.pixels.data();
    if (settings.refine) {
        polish::RefineParameters parameters;
        parameters.size = settings.colors;
        parameters.threads = settings.threads;
        polish::RefineResult refined;
        // If the refinement fails, the image has already lost its indices, so it must not be
        // encoded after an error.
        refined.indices = std::move(image->indices); // written over in place
        error = polish::RefinePalette(source, image->palette, parameters, &refined);
        if (error != polish::Error::none)
            return error;
        image->palette = std::move(refined.palette);
        image->indices = std::move(refined.indices);
        // With dithering still to come, the refinement ends at the halfway mark.
        Tell(hooks.polishing, settings.dither ? 0.5 : 1.0);
    }
    if (settings.dither) {
        polish::DitherParameters parameters;
        parameters.strength = settings.ditherStrength;
        error = polish::DitherToPalette(source, image->palette, parameters, &image->indices);
        if (error != polish::Error::none)
            return error;
    }
    Tell(hooks.polishing, 1.0);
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
        // Only the soft limit changes, which lets the destructor put the old one back. With 50,000
        // pages of 4096 bytes in use and an extra of 100,000,000, the limit becomes 304,800,000
        // bytes. An extra of 0, or a failure on the way here, leaves the process unlimited by this
        // class.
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

// The file size limit when the file at `descriptor` has reached it, else 0.
uint64_t SizeLimitReached(int descriptor)
{
    struct rlimit limit;
    struct stat status;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        fstat(descriptor, &status) == 0 && uint64_t(status.st_size) >= uint64_t(limit.rlim_cur))
        return uint64_t(limit.rlim_cur);
    return 0;
}

PolishOutcome Failed(PolishStep step, polish::Error error, int systemError = 0)
{
    PolishOutcome outcome;
    outcome.failedAt = step;
    outcome.error = error;
    outcome.systemError = systemError;
    return outcome;
}

} // namespace

const char* FormatName(OutputFormat format)
{
    return format == OutputFormat::png ? "PNG" : "BMP";
}

int ShownColorCount(const ShownOptions& shown)
{
    const std::vector<OptionField>& table = OptionFieldTable();
    // Values are matched to the table by row, and the list may be shorter than the table or empty;
    // the largest palette size is then the answer.
    for (size_t row = 0; row < table.size() && row < shown.values.size(); ++row)
        if (strcmp(table[row].name, "colorCount") == 0)
            return shown.values[row];
    return polish::kMaxPaletteEntries;
}

int PolishThreads(int requested, uint64_t pixels, int usableProcessors)
{
    // kMostThreads caps only the automatic choice, but the pixel count caps a requested number
    // too. For 200,000 pixels, 200,000 / 65,536 gives 3, so a request for 8 yields 3 threads; a
    // tiny image still gets 1.
    const int wanted = requested > 0 ? requested : std::min(usableProcessors, kMostThreads);
    const uint64_t worth = std::max<uint64_t>(1, pixels / kPixelsPerThread);
    return int(std::max<uint64_t>(1, std::min<uint64_t>(uint64_t(wanted), worth)));
}

PolishOutcome PolishAndWrite(const RgbDocument& document, const std::string& modulePath,
                             const std::string& finalPath, int descriptor, intptr_t held,
                             OutputFormat format, const PolishSettings& settings,
                             const PolishHooks& hooks)
{
    Tell(hooks.polishing, 0.0);
    polish::IndexedImage image;
    polish::Error error;
    try {
        // The limit lives only inside the try block: it is lifted before a handler runs and does
        // not cover the encoding.
        const AddressSpaceLimit limit(settings.memoryLimit);
        error = Polish(document, modulePath, settings, hooks, &image);
    } catch (const std::bad_alloc&) {
        error = polish::Error::outOfMemory;
    } catch (const std::system_error&) {
        // A thread the system could not start: memory for its stack.
        error = polish::Error::outOfMemory;
    }
    // The module's bitmap has served.
    unlink(modulePath.c_str());
    if (error != polish::Error::none) {
        desktop::ReleaseHeldFile(held);
        return Failed(PolishStep::polishing, error);
    }

    Tell(hooks.writing, polish::IndexedBmpFileBytes(image.width, image.height));
    if (finalPath.empty()) {
        // Cleared so that an encoding error without a failed system call does not report a stale
        // errno.
        errno = 0;
        error = Encode(descriptor, image, format);
        return error == polish::Error::none ? PolishOutcome{}
                                            : Failed(PolishStep::writing, error, errno);
    }

    char temporary[PATH_MAX];
    const intptr_t file =
        desktop::CreateFileBeside(finalPath.c_str(), temporary, sizeof temporary);
    if (file == 0) {
        // Saved first, since releasing the held file may change errno.
        const int why = errno;
        desktop::ReleaseHeldFile(held);
        return Failed(PolishStep::creating, polish::Error::none, why);
    }
    const int written = desktop::DescriptorOfFileHandle(file);
    errno = 0;
    error = Encode(written, image, format);
    if (error != polish::Error::none) {
        PolishOutcome outcome = Failed(PolishStep::writing, error, errno);
        // Must be measured before the temporary file is discarded.
        outcome.sizeLimit = SizeLimitReached(written);
        desktop::DiscardFileBeside(file, temporary);
        desktop::ReleaseHeldFile(held);
        return outcome;
    }

    Tell(hooks.beforeCommit);
    // The signals are held around the replacement alone, and the release hook learns whether it
    // happened, so an interrupt is not taken halfway through it.
    Tell(hooks.holdSignals);
    const int committed = desktop::CommitReplacement(file, temporary, finalPath.c_str(), held);
    Tell(hooks.releaseSignals, committed == 0);
    if (committed == 0)
        return PolishOutcome{};
    // The commit has its own error code, so the polish error stays none; failedAt and commitError
    // tell this failure.
    PolishOutcome outcome = Failed(PolishStep::committing, polish::Error::none);
    outcome.commitError = committed;
    return outcome;
}
