// polish_tool: the polishing stage run by hand, for measuring its choices.
//
//   polish_tool SOURCE.ppm MODULE.bmp OUT.png [--refine] [--dither STRENGTH]
//               [--clamped-share S] [--kernel fs|sierra|jjn] [--space linear|lab]
//               [--iterations N] [--threshold T] [--relocations N] [--colors N]
//               [--threads N]
//
// SOURCE is the binary PPM the module was given, MODULE.bmp what it wrote.
// Seconds for each stage (reading the BMP back, refine, dither, writing the
// PNG) and the refinement's figures go to standard error.  --threads is for
// every stage (0, the default: the machine's, at most 8).

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "polish/bmp_reader.h"
#include "polish/dither.h"
#include "polish/png_writer.h"
#include "polish/refine.h"

using namespace polish;

namespace {

// Being noreturn, it lets callers carry on after a failed check without an else branch. exit does
// not unwind the stack, so destructors of the callers' locals do not run.
[[noreturn]] void Fail(const std::string& message)
{
    fprintf(stderr, "polish_tool: %s\n", message.c_str());
    exit(1);
}

std::vector<uint8_t> ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail(std::string("cannot open ") + path);
    // The stream buffer iterators copy raw bytes, without the whitespace skipping of formatted
    // reads; the empty braces make the end-of-stream iterator.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A binary PPM with maxval 255 and no comments.
RgbImage ParsePpm(const std::vector<uint8_t>& file)
{
    int width = 0, height = 0, maxval = 0, consumed = 0;
    // %n stores the bytes consumed so far and is not counted in the result, so 3 means all three
    // numbers were read.
    if (sscanf(reinterpret_cast<const char*>(file.data()), "P6 %d %d %d%n", &width, &height,
               &maxval, &consumed) != 3 ||
        maxval != 255 || width <= 0 || height <= 0)
        Fail("the source is not an 8-bit binary PPM");
    // Exactly one whitespace byte separates maxval from the pixels: for "P6 640 480 255" consumed
    // is 14, so the pixels start at byte 15.
    const size_t offset = size_t(consumed) + 1;
    // Widened to size_t before multiplying, so the product is not computed in int. At 640 x 480
    // the file needs at least 15 + 921600 bytes; extra bytes at the end are accepted.
    if (file.size() < offset + size_t(width) * size_t(height) * 3)
        Fail("the PPM is truncated");
    RgbImage image;
    image.width = width;
    image.height = height;
    image.rowBytes = 3 * size_t(width);
    // Points into `file` without copying, so the caller's vector must outlive the returned image
    // and must not be resized.
    image.pixels = file.data() + offset;
    return image;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Check(Error error)
{
    if (error != Error::none)
        Fail(ErrorSentence(error));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        Fail("usage: polish_tool SOURCE.ppm MODULE.bmp OUT.png [--refine] [--dither S] ...");
    bool refine = false, dither = false;
    DitherParameters ditherParameters;
    RefineParameters refineParameters;
    for (int i = 4; i < argc; ++i) {
        const std::string flag = argv[i];
        // Takes the argument after the flag and moves `i` onto it, so the loop's own ++i lands on
        // the next flag: with --dither at 4, it returns argv[5] and the loop goes on at 6. Call it
        // once per value.
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                Fail(flag + " needs a value");
            return argv[++i];
        };
        if (flag == "--refine") {
            refine = true;
        } else if (flag == "--dither") {
            dither = true;
            ditherParameters.strength = atof(value());
        } else if (flag == "--clamped-share") {
            ditherParameters.clampedShare = atof(value());
        } else if (flag == "--kernel") {
            const std::string name = value();
            // "fs" has no test of its own: any name other than "sierra" and "jjn" selects
            // Floyd-Steinberg.
            ditherParameters.kernel = name == "sierra" ? DitherKernel::sierraTwoRow
                                      : name == "jjn"  ? DitherKernel::jarvisJudiceNinke
                                                       : DitherKernel::floydSteinberg;
        } else if (flag == "--space") {
            ditherParameters.space = std::string(value()) == "lab" ? DitherSpace::lab
                                                                   : DitherSpace::linearLight;
        } else if (flag == "--iterations") {
            refineParameters.maxIterations = atoi(value());
        } else if (flag == "--threshold") {
            refineParameters.threshold = atof(value());
        } else if (flag == "--relocations") {
            refineParameters.relocations = atoi(value());
        } else if (flag == "--colors") {
            refineParameters.size = atoi(value());
        } else if (flag == "--threads") {
            // One number serves both stages here, and the PNG writer later reads it from
            // refineParameters.
            refineParameters.threads = ditherParameters.threads = atoi(value());
        } else {
            Fail("unknown flag " + flag);
        }
    }

    // Kept in a named variable because `source` points into these bytes until dithering is done.
    const std::vector<uint8_t> ppm = ReadFile(argv[1]);
    const RgbImage source = ParsePpm(ppm);
    const std::vector<uint8_t> bmp = ReadFile(argv[2]);
    IndexedImage indexed;
    {
        const auto started = std::chrono::steady_clock::now();
        Check(ReadIndexedBmp(bmp.data(), bmp.size(), &indexed));
        // Refining and dithering pair source pixels with indices by position, so both sizes must
        // agree before either runs.
        if (indexed.width != source.width || indexed.height != source.height)
            Fail(ErrorSentence(Error::sizeMismatch));
        // Drops entries above the highest index in use, so later stages work only with colors the
        // module used: a highest index of 199 leaves 200 entries.
        indexed.palette.resize(size_t(UsedPaletteSize(indexed)));
        fprintf(stderr, "bmp: %.3f s\n", Seconds(started));
    }

    if (refine) {
        const auto started = std::chrono::steady_clock::now();
        RefineResult result;
        // After the move indexed.indices no longer holds the image; it is filled again from the
        // result below.
        result.indices = std::move(indexed.indices); // written over in place
        Check(RefinePalette(source, indexed.palette, refineParameters, &result));
        fprintf(
            stderr,
            "refine: %.3f s, %d iterations (last move %.3f), mean squared error %.4f -> %.4f\n",
            Seconds(started), result.iterations, result.lastMovement, result.startError,
            result.finalError);
        indexed.palette = result.palette;
        indexed.indices = result.indices;
    }
    // Runs after refinement so that it diffuses onto the refined palette. It takes its colors from
    // the source and replaces the indices, so of the refinement only the palette then reaches the
    // PNG.
    if (dither) {
        const auto started = std::chrono::steady_clock::now();
        Check(DitherToPalette(source, indexed.palette, ditherParameters, &indexed.indices));
        fprintf(stderr, "dither: %.3f s\n", Seconds(started));
    }

    // The output is opened, and an existing file truncated, only now: a failure in any earlier
    // stage leaves the old file as it was.
    const auto started = std::chrono::steady_clock::now();
    const int fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        Fail(std::string("cannot create ") + argv[3]);
    Check(WriteIndexedPng(fd, indexed, refineParameters.threads));
    // Some file systems report a failed write only at close, so its result counts as part of
    // writing the file.
    if (close(fd) != 0)
        Fail("closing the output failed");
    fprintf(stderr, "png: %.3f s\n", Seconds(started));
    return 0;
}
