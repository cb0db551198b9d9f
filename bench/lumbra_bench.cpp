// lumbra_bench: how fast the reduction and the whole export run, as a table
// of image, megapixels, threads, seconds, megapixels a second and peak
// memory.
//
//   lumbra_bench [--threads 1,2,4,8] [--repeat N] [--stages reduce,export]
//                [--module FILE] [--output-dir DIR] IMAGE...
//
// IMAGE is a binary PPM file, gradient:WxH (smooth sweeps
// with a little noise) or noise:WxH (every pixel a color of its own, as long
// as there are colors left).
//
// reduce  the reduction alone: the planes handed to it, the cell map and
//         palette taken back; the planes come from the host's buffer suite.
// export  the whole export inside the module file: Prepare, Start (headless
//         dialogs, the output file opened), Continue (planes, reduction,
//         BMP) and Finish, the BMP written into --output-dir (tmpfs by
//         default).
//
// Seconds are the median of the repeats; peak memory is the most the module
// held of the host's buffers at once (planes included; the host's own copy
// of the image is not counted).
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "hosts/common/export_session.h"
#include "hosts/common/host_buffers.h"
#include "hosts/common/image_document.h"
#include "bench/bench_reduction.h"

namespace {

struct BenchImage {
    std::string name;
    RgbDocument document;
};

uint8_t Clamp(int v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Smooth gradients over the three channels plus a little deterministic noise.
void FillGradient(RgbDocument* document)
{
    const int width = document->width, height = document->height;
    uint32_t noise = 0x2545F491u;
    unsigned char* pixel = document->pixels.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, pixel += 3) {
            noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
            const int jitter = int(noise & 15) - 8;
            pixel[0] = Clamp(int(int64_t(x) * 255 / width) + jitter);
            pixel[1] = Clamp(int(int64_t(y) * 255 / height) + jitter / 2);
            pixel[2] = Clamp(int(int64_t(x + y) * 255 / (width + height)) + (64 - jitter * 3) / 2);
        }
}

// Pixel i gets color (i x an odd number) mod 2^24: no color repeats within
// the first 2^24 pixels, and neighbours are far apart.
void FillNoise(RgbDocument* document)
{
    const size_t count = size_t(document->width) * size_t(document->height);
    unsigned char* pixel = document->pixels.data();
    for (size_t i = 0; i < count; ++i, pixel += 3) {
        const uint32_t color = uint32_t(i * 0x9E3779B1u) & 0xFFFFFFu;
        pixel[0] = uint8_t(color >> 16);
        pixel[1] = uint8_t(color >> 8);
        pixel[2] = uint8_t(color);
    }
}

bool MakeImage(const std::string& spec, BenchImage* image, std::string* error)
{
    image->name = spec;
    const size_t colon = spec.find(':');
    const std::string kind = colon == std::string::npos ? "" : spec.substr(0, colon);
    if (kind == "gradient" || kind == "noise") {
        int width = 0, height = 0;
        if (sscanf(spec.c_str() + colon + 1, "%dx%d", &width, &height) != 2 || width <= 0 ||
            height <= 0 || width > kMaximumSide || height > kMaximumSide) {
            *error = spec + ": expected " + kind + ":WIDTHxHEIGHT, sides 1.." +
                     std::to_string(kMaximumSide);
            return false;
        }
        RgbDocument& document = image->document;
        document.width = width;
        document.height = height;
        document.pixels.resize(size_t(width) * size_t(height) * 3);
        if (kind == "gradient")
            FillGradient(&document);
        else
            FillNoise(&document);
        return true;
    }
    const size_t slash = spec.find_last_of('/');
    image->name = slash == std::string::npos ? spec : spec.substr(slash + 1);
    return LoadPpmDocument(spec, &image->document, error);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The party at the screen during an export: names the output in the Save
// dialog and lets it be replaced.  The options dialog, with no dialog agent,
// is taken as it stands.
class BenchAgent : public desktop::Agent {
public:
    explicit BenchAgent(std::string path) : path_(std::move(path)) {}
    bool TypeSaveFileName(const desktop::SaveFileRequest&, std::string* typed) override
    {
        *typed = path_;
        return true;
    }
    bool ConfirmOverwrite(const char*) override { return true; }

private:
    std::string path_;
};

Boolean EXPORT_API_CALL NeverAbort()
{
    return 0;
}
void EXPORT_API_CALL IgnoreProgress(int32_t, int32_t) {}

struct Sample {
    bool ok = false;
    double seconds = 0;
    uint64_t peakBytes = 0;
};

Sample RunExport(ExportEntryProc entry, const BenchImage& image, const std::string& output,
                 int threads)
{
    Sample sample;
    BenchAgent agent(output);
    desktop::Agent* previous = desktop::InstallAgent(&agent);
    BudgetedBufferSuite buffers(uint64_t(64) << 30);
    PlatformData platform{};
    ExportRecord record;
    std::string error;
    SetWorkerThreadsForExport(threads);
    if (SetUpExportRecord(&record, image.document, output + ".ppm", buffers.Procs(), &platform,
                          &NeverAbort, &IgnoreProgress, &error)) {
        ExportDataSlot slot = 0;
        const auto start = std::chrono::steady_clock::now();
        const ExportRunResult run =
            RunExportProtocol(DirectEntryCall(entry), &record, &slot, image.document);
        sample.seconds = SecondsSince(start);
        sample.ok = run.succeeded;
        if (!run.succeeded)
            fprintf(stderr, "lumbra_bench: %s: the export failed at %s with %d %s\n",
                    image.name.c_str(), ExportStepName(run.step), int(run.result),
                    run.hostError.c_str());
    } else {
        fprintf(stderr, "lumbra_bench: %s\n", error.c_str());
    }
    sample.peakBytes = buffers.PeakAllocated();
    desktop::InstallAgent(previous);
    return sample;
}

Sample RunReduction(const BenchImage& image, int threads)
{
    Sample sample;
    BudgetedBufferSuite buffers(uint64_t(64) << 30);
    ReductionRun run;
    sample.ok = run.Reduce(buffers.Procs(), image.document, threads, &sample.seconds);
    if (!sample.ok)
        fprintf(stderr, "lumbra_bench: %s: the reduction failed\n", image.name.c_str());
    sample.peakBytes = buffers.PeakAllocated();
    return sample;
}

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const size_t end = comma == std::string::npos ? text.size() : comma;
        if (end > start)
            items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

int Usage()
{
    fprintf(stderr, "usage: lumbra_bench [--threads 1,2,4,8] [--repeat N] "
                    "[--stages reduce,export] [--module FILE] [--output-dir DIR] IMAGE...\n"
                    "IMAGE: a PPM file, gradient:WxH or noise:WxH\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> threadCounts{1};
    int repeat = 3;
    std::vector<std::string> stages{"reduce", "export"};
    std::string modulePath = LUMBRA_BENCH_MODULE;
    std::string outputDir = "/dev/shm";
    std::vector<std::string> specs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--threads" && hasValue) {
            threadCounts.clear();
            for (const std::string& item : SplitList(argv[++i]))
                threadCounts.push_back(atoi(item.c_str()));
        } else if (arg == "--repeat" && hasValue) {
            repeat = std::max(1, atoi(argv[++i]));
        } else if (arg == "--stages" && hasValue) {
            stages = SplitList(argv[++i]);
        } else if (arg == "--module" && hasValue) {
            modulePath = argv[++i];
        } else if (arg == "--output-dir" && hasValue) {
            outputDir = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else {
            specs.push_back(arg);
        }
    }
    if (specs.empty())
        return Usage();

    ExportEntryProc entry = nullptr;
    if (std::find(stages.begin(), stages.end(), "export") != stages.end()) {
        void* library = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr)
            entry = reinterpret_cast<ExportEntryProc>(dlsym(library, "ENTRYPOINT"));
        if (entry == nullptr) {
            fprintf(stderr, "lumbra_bench: cannot load %s: %s\n", modulePath.c_str(), dlerror());
            return 1;
        }
    }

    printf("| image | MP | stage | threads | seconds | MP/s | peak MB |\n");
    printf("|---|---:|---|---:|---:|---:|---:|\n");
    fflush(stdout);
    int failures = 0;
    for (const std::string& spec : specs) {
        BenchImage image;
        std::string error;
        if (!MakeImage(spec, &image, &error)) {
            fprintf(stderr, "lumbra_bench: %s\n", error.c_str());
            ++failures;
            continue;
        }
        const double megapixels =
            double(image.document.width) * double(image.document.height) / 1e6;
        const std::string output = outputDir + "/lumbra_bench_out.bmp";
        for (const std::string& stage : stages)
            for (int threads : threadCounts) {
                std::vector<double> seconds;
                uint64_t peak = 0;
                bool ok = true;
                for (int r = 0; r < repeat && ok; ++r) {
                    const Sample sample = stage == "export"
                                              ? RunExport(entry, image, output, threads)
                                              : RunReduction(image, threads);
                    ok = sample.ok;
                    seconds.push_back(sample.seconds);
                    peak = std::max(peak, sample.peakBytes);
                }
                if (!ok) {
                    ++failures;
                    continue;
                }
                const double median = Median(seconds);
                printf("| %s | %.1f | %s | %d | %.3f | %.1f | %.0f |\n", image.name.c_str(),
                       megapixels, stage.c_str(), threads, median, megapixels / median,
                       double(peak) / (1024.0 * 1024.0));
                fflush(stdout);
            }
        remove(output.c_str());
    }
    return failures == 0 ? 0 : 1;
}
