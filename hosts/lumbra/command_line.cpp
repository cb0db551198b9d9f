#include "hosts/lumbra/command_line.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <CLI/CLI.hpp>

#include "hosts/common/exit_status.h"
#include "hosts/common/image_reader.h"
#include "options/options.h"

#ifndef LUMBRA_VERSION
#error "LUMBRA_VERSION must be defined by the build"
#endif

namespace {

const char kDescription[] =
    "lumbra - reduce an RGB image to at most 256 colours with the Lumbra Color\n"
    "module and write it as an 8-bit BMP.\n";

constexpr size_t kHelpIndent = 28;

// A description in lines that end before column 80, each continued under the
// first.
std::string Wrapped(const std::string& description, size_t indent = kHelpIndent)
{
    std::string text, line;
    size_t at = 0;
    while (at < description.size()) {
        size_t end = description.find(' ', at);
        if (end == std::string::npos)
            end = description.size();
        const std::string word = description.substr(at, end - at);
        if (!line.empty() && indent + line.size() + 1 + word.size() > 79) {
            text += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    return text + line;
}

std::string Footer()
{
    return "\n" + Wrapped("INPUT is read through libvips: " + ReadableImageFormats() + ".", 0) +
           "\nTruncated and corrupt files are refused; what a decoder recovered from is\n"
           "said on standard error as a warning (--strict refuses those files too).  The\n"
           "picture is turned upright from its EXIF orientation and converted to sRGB\n"
           "from its embedded ICC profile (without one it is taken as sRGB); 16-bit,\n"
           "gray, palette and CMYK images become 8-bit RGB; transparent pixels are\n"
           "flattened onto --background.  Images with sides above 32767 pixels, or whose\n"
           "export needs more memory than --memory allows, are refused from the header,\n"
           "before they are decoded.  The file's resolution (PNG pHYs, JPEG JFIF density,\n"
           "BMP pixels per metre) goes into the BMP; without one, 72 pixels per inch.\n"
           "\n"
           "OUTPUT names a BMP file (a name without an extension gets .BMP).  lumbra\n"
           "never writes over its input, over an existing file that is not a BMP, or to\n"
           "a name ending in another image format's extension.  An existing BMP is\n"
           "replaced with -y; without it lumbra asks on a terminal and refuses\n"
           "elsewhere.  The module writes a new temporary file in OUTPUT's directory,\n"
           "which replaces OUTPUT only once the export succeeded: on any failure,\n"
           "Ctrl-C or SIGTERM the temporary file is removed and OUTPUT stays as it was.\n"
           "A symbolic link is followed: the file it points to is replaced, the link\n"
           "stays.  Ctrl-C ends the export at once with status 4.  INPUT - reads\n"
           "standard input, OUTPUT - writes standard output.\n"
           "\n"
           "Many files: lumbra IN... -o DIRECTORY writes DIRECTORY/NAME.bmp for each\n"
           "input with the same options, --jobs at once (each in a process of its own),\n"
           "goes on past failures, prints a summary and exits 0 only when every file\n"
           "was written (otherwise with the first failure's status).\n"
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
               std::string(field.help) + " [" + RangeText(int(row)) + ", default " +
                   ScaledText(field.defaultValue, field.decimals) + "]" +
                   (field.advancedOnly ? "" : "; also in the Basic form"))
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
           std::string("banding compensation [default ") +
               kShadingNames[kDefaultFlags & kShadingMask] + "]; also in the Basic form")
        ->check(CLI::IsMember({"high", "medium", "low"}).description(""))
        ->type_name("high|medium|low")
        ->group("Options dialog");
    auto* on = app.add_flag_callback(
                      "--color-compensation", [&dialog] { dialog.colorCompensation = 1; },
                      std::string("scale the palette toward the image's mean levels") +
                          ((kDefaultFlags & kColorCompensationBit) != 0 ? " (the default)" : ""))
                   ->group("Options dialog");
    app.add_flag_callback("--no-color-compensation", [&dialog] { dialog.colorCompensation = 0; },
                          std::string("leave the palette's levels as they are") +
                              ((kDefaultFlags & kColorCompensationBit) == 0 ? " (the default)" : ""))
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

std::string SizeText(uint64_t bytes, SizeRounding rounding)
{
    static const char* const kUnits[] = {"", "K", "M", "G"};
    int unit = 3;
    while (unit > 0 && bytes < (1ull << (10 * unit)))
        --unit;
    const uint64_t step = 1ull << (10 * unit);
    if (bytes % step == 0)
        return std::to_string(bytes / step) + kUnits[unit];
    // Not a whole number of the largest unit: whole M (or K) rounded as
    // asked, or the bytes themselves.
    const uint64_t coarse = unit >= 2 ? 1ull << 20 : 1ull << 10;
    const char* name = unit >= 2 ? "M" : "K";
    switch (rounding) {
    case SizeRounding::Up:
        return std::to_string((bytes + coarse - 1) / coarse) + name;
    case SizeRounding::Down:
        return std::to_string(bytes / coarse) + name;
    case SizeRounding::Exact:
        break;
    }
    return std::to_string(bytes);
}

uint64_t DefaultMemoryBudget()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 512ull << 20;
    return uint64_t(pages) * uint64_t(pageSize) / 2;
}

bool ParseColor(const std::string& text, unsigned char rgb[3])
{
    if (text == "white" || text == "black") {
        const unsigned char value = text == "white" ? 255 : 0;
        rgb[0] = rgb[1] = rgb[2] = value;
        return true;
    }
    std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (hex.size() == 6 && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        const unsigned long value = strtoul(hex.c_str(), nullptr, 16);
        rgb[0] = (unsigned char)(value >> 16);
        rgb[1] = (unsigned char)(value >> 8);
        rgb[2] = (unsigned char)value;
        return true;
    }
    unsigned values[3];
    char end;
    if (sscanf(text.c_str(), "%u,%u,%u%c", &values[0], &values[1], &values[2], &end) == 3 &&
        values[0] < 256 && values[1] < 256 && values[2] < 256) {
        for (int i = 0; i < 3; ++i)
            rgb[i] = (unsigned char)values[i];
        return true;
    }
    return false;
}

std::string NearestFlag(const std::string& typed, const std::vector<std::string>& known)
{
    std::string best;
    size_t bestDistance = std::string::npos;
    for (const std::string& flag : known) {
        // Edit distance, one row at a time.
        std::vector<size_t> row(flag.size() + 1);
        for (size_t j = 0; j <= flag.size(); ++j)
            row[j] = j;
        for (size_t i = 1; i <= typed.size(); ++i) {
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= flag.size(); ++j) {
                const size_t above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                                   diagonal + (typed[i - 1] == flag[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        if (row[flag.size()] < bestDistance) {
            bestDistance = row[flag.size()];
            best = flag;
        }
    }
    // A slip, not another word: at most a third of the flag differs.
    return bestDistance != std::string::npos && bestDistance * 3 <= best.size() ? best : "";
}

namespace {

// The flags of the app, hidden ones included.
std::vector<std::string> KnownFlags(const CLI::App& app)
{
    std::vector<std::string> flags;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames())
            flags.push_back("--" + name);
        for (const std::string& name : option->get_snames())
            flags.push_back("-" + name);
    }
    return flags;
}

// A flag the app does not know, named with the nearest known one; checked
// before the parser, whose own message lists whatever it could not place.
bool ReportUnknownFlag(const CLI::App& app, int argc, char** argv)
{
    const std::vector<std::string> known = KnownFlags(app);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--")
            break;
        if (argument.size() < 2 || argument[0] != '-' || argument == "-" ||
            isdigit(static_cast<unsigned char>(argument[1])))
            continue;
        const std::string name = argument.substr(0, argument.find('='));
        if (argument[1] != '-' && name.size() > 2)
            continue; // -y0 and the like: the parser says what is wrong
        if (std::find(known.begin(), known.end(), name) != known.end())
            continue;
        const std::string nearest = NearestFlag(name, known);
        fprintf(stderr, "lumbra: unknown option %s%s\nRun with --help for more information.\n",
                name.c_str(), nearest.empty() ? "" : ("; did you mean " + nearest + "?").c_str());
        return true;
    }
    return false;
}

// --help: each visible option with what follows it and its description,
// grouped, without the parser's own annotations.
std::string HelpText(const CLI::App& app)
{
    std::string text = std::string(kDescription) +
                       "\nUsage: lumbra [OPTIONS] INPUT OUTPUT\n"
                       "       lumbra [OPTIONS] INPUT... -o DIRECTORY\n";
    std::vector<std::string> groups;
    for (const CLI::Option* option : app.get_options())
        if (!option->get_group().empty() && !option->get_positional() &&
            std::find(groups.begin(), groups.end(), option->get_group()) == groups.end())
            groups.push_back(option->get_group());
    for (const std::string& group : groups) {
        text += "\n" + group + ":\n";
        for (const CLI::Option* option : app.get_options()) {
            if (option->get_group() != group || option->get_positional())
                continue;
            std::string names;
            for (const std::string& name : option->get_snames())
                names += "-" + name + ", ";
            for (const std::string& name : option->get_lnames())
                names += "--" + name + ", ";
            names.resize(names.size() - 2);
            if (option->get_type_size() != 0)
                names += " " + option->get_type_name();
            std::string line = "  " + names;
            line += line.size() < kHelpIndent ? std::string(kHelpIndent - line.size(), ' ')
                                              : "\n" + std::string(kHelpIndent, ' ');
            text += line + Wrapped(option->get_description()) + "\n";
        }
    }
    return text + app.get_footer() + "\n";
}

} // namespace

int ParseCommandLine(int argc, char** argv, LumbraOptions* options)
{
    CLI::App app(kDescription, "lumbra");
    // Made only when the help is shown: the list of formats loads the
    // image modules.  The parser adds a line break after a footer made so.
    app.footer(std::function<std::string()>([] {
        std::string text = Footer();
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }));
    app.set_help_flag();
    bool help = false;
    app.add_flag("-h,--help", help, "print this help and exit")->group("General");
    app.set_version_flag("--version", LUMBRA_VERSION, "print the version and exit")
        ->group("General");
    std::vector<std::string> files;
    app.add_option("FILES", files, "INPUT OUTPUT, or the inputs with -o");
    std::string outputOption;
    app.add_option("-o,--output", outputOption,
                   "the BMP file, or with several inputs the directory they go to")
        ->type_name("PATH")->group("Files");
    app.add_flag("-y,--yes", options->overwrite, "replace an existing OUTPUT without asking")
        ->group("Files");
    app.add_flag("--strict", options->strict,
                 "refuse an image its decoder warned about (default: warn and go on)")
        ->group("Files");
    std::string background;
    app.add_option("--background", background,
                   "what transparent pixels are flattened onto: white, black, #RRGGBB or "
                   "R,G,B (default white)")
        ->type_name("COLOR")->group("Files");
    std::string memory;
    app.add_option("--memory", memory,
                   "memory the module may take from the host's buffers, with a K, M or G "
                   "suffix (default half the machine's memory, " +
                       SizeText(DefaultMemoryBudget(), SizeRounding::Down) + "; in a batch shared among the jobs)")
        ->type_name("SIZE")->group("Files");
    app.add_option("--jobs", options->jobs,
                   "exports at once in a batch, each in a process of its own (default: one "
                   "per core, " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + ")")
        ->type_name("N")->check(CLI::Range(1, 1024).description(""))->group("Files");
    app.add_option("--threads", options->threads,
                   "worker threads of each export, 1 to 8 (default: the machine's cores, at "
                   "most 8); a small image takes at most one a quarter megapixel")
        ->type_name("N")->check(CLI::Range(1, 8).description(""))->group("Files");
    app.add_option("--module", options->module, "the module file to load (default: the installed one)")
        ->type_name("FILE")->group("Files");
    app.add_flag("--about", options->about,
                 "print the texts of the module's About box (name, version, description) and exit")
        ->group("General");
    AddDialogOptions(app, options);
    // For a batch's workers and the end-to-end tests; not shown in --help.
    app.add_option("--worker-item", options->workerItem)->group("");
    app.add_option("--worker-progress-fd", options->workerProgressFd)->group("");
    app.add_option("--test-refuse-allocation", options->refuseAllocation)->group("");
    app.add_option("--test-pause-before-continue", options->pauseBeforeContinueMs)->group("");

    if (ReportUnknownFlag(app, argc, argv))
        return kExitUsage;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? kExitOk : kExitUsage;
    }
    if (help) {
        fputs(HelpText(app).c_str(), stdout);
        return kExitOk;
    }
    if (!memory.empty()) {
        if (!ParseByteSize(memory, &options->memory)) {
            fprintf(stderr, "lumbra: --memory %s: expected a size such as 512M, 64K or 2G\n",
                    memory.c_str());
            return kExitUsage;
        }
        options->memoryGiven = true;
    }
    if (!background.empty() && !ParseColor(background, options->background)) {
        fprintf(stderr, "lumbra: --background %s: expected white, black, #RRGGBB or R,G,B\n",
                background.c_str());
        return kExitUsage;
    }
    if (options->about)
        return -1;
    if (!outputOption.empty()) {
        options->inputs = files;
        options->output = outputOption;
        struct stat status;
        options->outputIsDirectory =
            files.size() > 1 || (stat(outputOption.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
    } else if (files.size() == 2) {
        options->inputs = {files[0]};
        options->output = files[1];
    } else if (files.size() > 2) {
        fprintf(stderr, "lumbra: %zu files given: several inputs need -o DIRECTORY (OUTPUT is "
                        "one BMP file)\nRun with --help for more information.\n", files.size());
        return kExitUsage;
    }
    if (options->inputs.empty() || options->output.empty()) {
        fprintf(stderr, "lumbra: INPUT and OUTPUT are required\nRun with --help for more "
                        "information.\n");
        return kExitUsage;
    }
    if (options->outputIsDirectory && options->output == "-") {
        fprintf(stderr, "lumbra: several inputs cannot all go to standard output\n");
        return kExitUsage;
    }
    if (options->inputs.size() > 1 &&
        std::count(options->inputs.begin(), options->inputs.end(), "-") > 0) {
        fprintf(stderr, "lumbra: standard input (-) can be read as the only input alone\n");
        return kExitUsage;
    }
    return -1;
}
