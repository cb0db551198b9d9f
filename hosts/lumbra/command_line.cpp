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
           "Options of the export are carried out in the module's options dialog as a\n"
           "user would: each value (in the units the dialog shows, 2.2 or 0.50) is typed\n"
           "into its edit box and the box is left, so the dialog clamps it into its\n"
           "range, and lumbra says on standard error when the dialog took another value.\n"
           "The order is fixed: --defaults (the Default button) first; then --colors,\n"
           "--gamma, --display-gamma, --emphasis, the thresholds (--luma-low, --luma-high,\n"
           "--blue-low, --blue-high, --red-low, --red-high), the set points (--dark-set,\n"
           "--light-set), the weights; then --shading and colour compensation.  So the\n"
           "input gamma, which sets the display gamma too, comes before --display-gamma,\n"
           "and a threshold, which narrows its set point's range, before the set point.\n"
           "The Advanced form is opened for the options only it shows; the dialog is\n"
           "left with OK in the form it opened in, or in the Advanced form with\n"
           "--advanced.  Without any of these options OK is pressed at once.\n"
           "\n"
           "--print-options prints the options record the export used as the dialog's\n"
           "controls showed it when OK was pressed: the values read back from the edit\n"
           "boxes (the Advanced form's as the agent left it, the Basic form's at OK),\n"
           "shading and colour compensation from the buttons, advancedDialog from the\n"
           "form.  paletteOrder, standardLab and darkLinearInverse have no control; they\n"
           "are printed as the module's defaults, which no control changes.\n"
           "\n"
           "Exit status:\n" +
           ExitStatusTable();
}

void AddDialogOptions(CLI::App& app, LumbraOptions* options)
{
    const std::vector<OptionField>& table = OptionFieldTable();
    DialogRequests& dialog = options->dialog;
    for (size_t row = 0; row < table.size(); ++row) {
        const OptionField& field = table[row];
        app.add_option_function<std::string>(
               field.flag,
               [&dialog, row](const std::string& text) { dialog.values[row] = text; },
               std::string(field.help) + " [" + RangeText(int(row)) + "]")
            ->type_name(field.decimals > 0 ? "X" : "N")
            ->check(CLI::Validator(
                [decimals = field.decimals](std::string& text) {
                    return IsDialogNumber(text, decimals)
                               ? std::string()
                               : "expected " + std::string(decimals > 0 ? "a number such as 2.2"
                                                                        : "a whole number") +
                                     " of at most 7 characters";
                },
                "", ""))
            ->group("Options dialog");
    }
    app.add_option_function<std::string>(
           "--shading",
           [&dialog](const std::string& text) {
               dialog.shading = text == "high" ? 0 : text == "medium" ? 1 : 2;
           },
           "banding compensation")
        ->check(CLI::IsMember({"high", "medium", "low"}))
        ->type_name("high|medium|low")
        ->group("Options dialog");
    auto* on = app.add_flag_callback(
                      "--color-compensation", [&dialog] { dialog.colorCompensation = 1; },
                      "scale the palette toward the image's mean levels")
                   ->group("Options dialog");
    app.add_flag_callback("--no-color-compensation", [&dialog] { dialog.colorCompensation = 0; },
                          "leave the palette's levels as they are")
        ->excludes(on)
        ->group("Options dialog");
    app.add_flag("--defaults", dialog.defaults,
                 "press Default before anything else: every option to its default")
        ->group("Options dialog");
    app.add_flag("--advanced", dialog.advanced,
                 "leave the dialog in the Advanced form, which the next export opens in")
        ->group("Options dialog");
    app.add_flag("--print-options", dialog.printOptions,
                 "print the options record the export used, read from the dialog's controls")
        ->group("Options dialog");
    // For the end-to-end tests; not shown in --help.
    app.add_flag("--test-dialog-ranges", dialog.reportRanges)->group("");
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
    app.add_flag("--about", options->about, "print the texts of the module's About box (name, version, description) and exit");
    AddDialogOptions(app, options);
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
