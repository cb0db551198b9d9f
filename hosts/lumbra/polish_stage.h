// The stage after the module's export that lumbra and the GIMP plug-in
// share, for --refine, --dither and PNG output.  The module has written its
// bitmap into the host's private directory; that bitmap's palette and
// indices are read back, polished against the decoded pixels the host holds
// (the palette refined, the pixels dithered onto it), and the host's file is
// written as a BMP of the module's layout or as an 8-bit palette PNG.
//
// A file is written by the rules the module's own output follows, with the
// same desktop services: the host holds it (checked, locked, its identity
// noted) before the export runs; the new bytes go into a new file beside
// it, which is flushed, checked to replace only what was held and renamed
// over it (without replacing anything where there was no file), and the
// directory flushed; the new file takes the old one's mode and owner.  A
// failure leaves the file as it was and nothing beside it.  What a host
// says about a failure is its own: the outcome says where it failed.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include "hosts/common/image_document.h"
#include "hosts/common/options_player.h"
#include "polish/polish_types.h"

// The module's most worker threads for one export, and the polish's.
constexpr int kMostThreads = 8;

// The file a host writes: the module's BMP, or an 8-bit palette PNG of the
// same palette and indices.
enum class OutputFormat { bmp, png };

// "BMP" or "PNG".
const char* FormatName(OutputFormat format);

struct PolishSettings {
    bool refine = false;
    bool dither = false;
    double ditherStrength = 0;
    int colors = 256; // the number of colors the options dialog took
    int threads = 1;

    // For the end-to-end tests: the address space polishing may take
    // beyond what the process holds (0: no limit), so that its memory runs
    // out for real.
    uint64_t memoryLimit = 0;
};

// What the host is told along the way; each may be empty.
struct PolishHooks {
    std::function<void(double)> polishing;    // 0 to 1 of the polishing done
    std::function<void(uint64_t)> writing;    // the file is about to be written, about this large
    std::function<void()> beforeCommit;       // the new file is written, not yet in place
    std::function<void()> holdSignals;        // around the rename: signals wait
    std::function<void(bool)> releaseSignals; // true once the new file is in place
};

enum class PolishStep { polishing, creating, writing, committing, done };

struct PolishOutcome {
    PolishStep failedAt = PolishStep::done;
    polish::Error error = polish::Error::none; // polishing, or encoding while writing
    int systemError = 0;                       // errno of creating or writing
    int commitError = 0;                       // the desktop's code from the rename
    uint64_t sizeLimit = 0; // writing: the file size limit the file reached, else 0

    bool succeeded() const { return failedAt == PolishStep::done; }
};

// The desktop's codes a commit fails with: another program changed the
// file, or the disk did not take the bytes.
constexpr int kCommitFileExists = 80;
constexpr int kCommitWriteFault = 29;

// The number of colors the options dialog took, which a refined palette
// may have.
int ShownColorCount(const ShownOptions& shown);

// The threads of the polishing stage: `requested`, or one per usable CPU
// up to the module's 8; at most one for each 64K pixels.  Every count gives
// the same bytes.
int PolishThreads(int requested, uint64_t pixels, int usableProcessors);

// Reads the module's bitmap at `modulePath`, polishes it as `settings`
// say, and writes it: to a new file beside `finalPath` put in its place
// with the hold `held` (from desktop::HoldFileForReplacing, 0 when there
// was no file; released in every case), or when `finalPath` is empty to the
// open `descriptor` (standard output, a device) as it is encoded.  The
// module's bitmap is removed once read.
PolishOutcome PolishAndWrite(const RgbDocument& document, const std::string& modulePath,
                             const std::string& finalPath, int descriptor, intptr_t held,
                             OutputFormat format, const PolishSettings& settings,
                             const PolishHooks& hooks);
