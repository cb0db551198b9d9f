// Where lumbra's BMP goes, without ever losing a file the user owns.  OUTPUT
// is checked before anything is touched; the module then writes the bitmap
// into a new file beside OUTPUT and puts it in OUTPUT's place only when the
// export succeeded, so a failed, cancelled or interrupted export leaves
// OUTPUT as it was.  A symbolic link is followed: the file it points to is
// checked and replaced, and the link stays.  A directory takes DIR/NAME.bmp,
// as cp does.  Standard output, a character device or a FIFO is written
// directly: the module finishes the bitmap in a private directory first.
//
// An export lumbra polishes (--refine, --dither, PNG output) has the module
// write its bitmap into the private directory whatever OUTPUT is; lumbra
// then writes OUTPUT itself by the same rules (polished_output.h).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "hosts/lumbra/command_line.h"

struct OutputTarget {
    std::string typed;            // OUTPUT as given (DIR/NAME.bmp for a directory), for messages
    std::string modulePath;       // what the module's Save dialog is answered with
    std::string finalPath;        // the file replaced or made; empty when written directly
    std::string directPath;       // written directly: "-" for standard output, or the device
    std::string privateDirectory; // where the module's bitmap is finished first, when not in place
    OutputFormat format = OutputFormat::bmp;
    bool polished = false; // lumbra, not the module, writes OUTPUT
};

struct OutputRequest {
    std::string output; // "-" for standard output
    std::string input;  // the input, for the name DIR/NAME.bmp
    bool overwrite = false;
    bool haveInput = false; // the input's device and inode, which OUTPUT must not be
    dev_t inputDevice = 0;
    ino_t inputInode = 0;
    bool polish = false;                // --refine or --dither
    std::optional<OutputFormat> format; // --format
};

// The name OUTPUT gets when it has no extension: ".BMP" appended, as the
// module's Save dialog gives it, or ".png" for a PNG.
std::string WithDefaultExtension(const std::string& path, OutputFormat format);

// The format a name's extension names, in any case: .bmp or .png.
std::optional<OutputFormat> ExtensionFormat(const std::string& path);

// Checks OUTPUT and decides where the module writes.  Nothing when the
// export can go on, or the exit status after printing why OUTPUT was
// refused.
std::optional<int> PrepareOutput(const OutputRequest& request, OutputTarget* target);

// For a directly written OUTPUT: copies the finished bitmap there and
// removes it.  False, with the message printed, when that fails.
bool DeliverDirectOutput(OutputTarget* target);

// Removes what lumbra made for the export (a directly written bitmap's
// private directory); OUTPUT is as it was.
void DiscardOutput(OutputTarget* target);

// SIGINT, SIGTERM and SIGHUP remove the file being written and end lumbra at
// once with the cancelled status; the module is never waited for.  SIGPIPE
// and SIGXFSZ are ignored, so that a closed pipe or the file size limit
// fails the write that met it, which lumbra reports.  Called again before
// each file a process exports, it forgets the last one.
void InstallInterruptCleanup();

// Around the module's Finish, which puts the finished file in place: the
// signals above wait until it has returned, and once OUTPUT holds the new
// bitmap they no longer cancel anything.
void HoldInterruptsForFinish();
void ReleaseInterruptsAfterFinish(bool outputReplaced);

// Whether the file size limit (ulimit -f) is below `bytes`.
bool FileSizeLimitBelow(uint64_t bytes);
