#include "hosts/lumbra/command_line.h"

#include <ctype.h>

#include <CLI/CLI.hpp>

#include "hosts/common/exit_status.h"

#ifndef LUMBRA_VERSION
#error "LUMBRA_VERSION must be defined by the build"
#endif

namespace {

const char kDescription[] =
    "lumbra - reduce an RGB image to at most 256 colours with the Lumbra Color module\n"
    "and write it as an 8-bit BMP.\n";

std::string Footer()
{
    return "\nINPUT is read as an RGB document: PNG, JPEG, BMP, TGA, GIF (the first frame),\n"
           "PSD (the composite) and PNM.  Gray and palette images are expanded to RGB; an\n"
           "alpha channel is discarded, not composited: each pixel keeps its colour\n"
           "whatever its transparency.  Sides above 32767 pixels are refused.  The file's\n"
           "resolution (PNG pHYs, JPEG JFIF density, BMP pixels per metre) goes into the\n"
           "BMP; without one, 72 pixels per inch.\n"
           "\n"
           "OUTPUT is typed into the module's Save dialog.  An existing file is replaced\n"
           "with -y; without it lumbra asks on a terminal and refuses elsewhere.\n"
           "\n"
           "The module is loaded from " LUMBRA_MODULE_DIR "/LumbraColor.8BE under the\n"
           "installation prefix (the directory above the program's), unless --module\n"
           "names another file.\n"
           "\n"
           "Exit status:\n" +
           ExitStatusTable();
}

} // namespace

bool ParseByteSize(const std::string& text, uint64_t* bytes)
{
    size_t at = 0;
    uint64_t value = 0;
    constexpr uint64_t kLimit = 1ull << 40;
    while (at < text.size() && isdigit(static_cast<unsigned char>(text[at]))) {
        value = value * 10 + uint64_t(text[at] - '0');
        if (value > kLimit)
            return false;
        ++at;
    }
    if (at == 0)
        return false;
    uint64_t unit = 1;
    if (at < text.size()) {
        switch (toupper(static_cast<unsigned char>(text[at]))) {
        case 'K':
            unit = 1ull << 10;
            break;
        case 'M':
            unit = 1ull << 20;
            break;
        case 'G':
            unit = 1ull << 30;
            break;
        default:
            return false;
        }
        ++at;
    }
    if (at != text.size() || value > kLimit / unit)
        return false;
    *bytes = value * unit;
    return true;
}

int ParseCommandLine(int argc, char** argv, LumbraOptions* options)
{
    CLI::App app(kDescription, "lumbra");
    app.footer(Footer());
    app.set_version_flag("--version", LUMBRA_VERSION);
    app.add_option("INPUT", options->input, "the image to reduce");
    app.add_option("OUTPUT", options->output, "the BMP file to write (OUTPUT.bmp)");
    app.add_option("--module", options->module, "the module file to load");
    std::string memory;
    app.add_option("--memory", memory,
                   "memory the module may take from the host's buffers, with a K, M or G "
                   "suffix (default 512M)")
        ->type_name("SIZE");
    app.add_flag("-y,--yes", options->overwrite, "replace an existing OUTPUT without asking");
    app.add_flag("--about", options->about, "show the module's About box and exit");
    // For the end-to-end tests; not shown in --help.
    app.add_option("--test-refuse-allocation", options->refuseAllocation)->group("");
    app.add_option("--test-pause-before-continue", options->pauseBeforeContinueMs)->group("");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? kExitOk : kExitUsage;
    }
    if (!memory.empty() && !ParseByteSize(memory, &options->memory)) {
        fprintf(stderr, "lumbra: --memory %s: expected a size such as 512M, 64K or 2G\n",
                memory.c_str());
        return kExitUsage;
    }
    if (!options->about && (options->input.empty() || options->output.empty())) {
        fprintf(stderr, "lumbra: INPUT and OUTPUT are required\nRun with --help for more "
                        "information.\n");
        return kExitUsage;
    }
    return -1;
}
