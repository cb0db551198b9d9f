/*
 * Turns lumbra's arguments into a LumbraOptions through CLI11, and holds the help texts and the
 * small conversions (sizes, colors, the nearest flag) that its checks and messages use.
 * ParseCommandLine registers the options, looks for an unknown flag, parses, and only then settles
 * what the files and -o mean together, since the parser sees both INPUT and OUTPUT as plain FILES.
 * The registration has to come first: the flag check, the help and the parser all read the names
 * from the CLI::App. Parsing writes straight into the caller's options or into local strings that
 * are read afterwards, so after a refusal the options may be partly filled. A refusal prints its
 * message on stderr and returns an exit status; nullopt means go on.
 */
#include "hosts/lumbra/command_line.h"

#include <ctype.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <CLI/CLI.hpp>

#include "hosts/common/exit_status.h"
#include "hosts/common/image_reader.h"
#include "hosts/common/option_flags.h"
#include "polish/dither.h"

#ifndef LUMBRA_VERSION
#error "LUMBRA_VERSION must be defined by the build"
#endif

namespace {

// The groups of --help-all, in order; --help shows the options of
// kShortHelp alone.
const char kFilesGroup[] = "Files";
const char kSpeedGroup[] = "Speed and memory";
const char kReductionGroup[] = "Reduction";
const char kPolishGroup[] = "After the reduction";
const char kOtherGroup[] = "Other";
// make_help looks each of these up with get_option, which throws for a name that is not
// registered. Renaming or removing an option in ParseCommandLine therefore means changing this
// list too, or --help fails.
const char* const kShortHelp[] = {"--output", "--yes",      "--colors", "--gamma",   "--refine",
                                  "--dither", "--format",   "--jobs",   "--threads", "--memory",
                                  "--help",   "--help-all", "--version"};

const char kDescription[] =
    "lumbra turns a photo or any other image into an 8-bit BMP (or palette PNG)\n"
    "of at most 256 colors.\n";

const char kUsage[] = "Usage: lumbra [OPTIONS] INPUT OUTPUT\n"
                      "       lumbra [OPTIONS] INPUT... -o FOLDER\n";

const char kExamples[] =
    "Examples:\n"
    "  lumbra photo.jpg photo.bmp      one file\n"
    "  lumbra *.png -o bmp/ --colors 64\n"
    "                                  each PNG to bmp/NAME.bmp, in 64 colors\n"

    "  curl -s https://example.org/photo.jpg | lumbra - photo.bmp\n"
    "                                  from a pipe (- is standard input; as\n"
    "                                  OUTPUT, - is standard output)\n";

const char kShortFooter[] =
    "lumbra --help-all lists every option, with its range and default, the\n"
    "image formats this build reads, and the exit statuses.\n";

// The formats libvips reads here, in lines that end before column 80.
std::string FormatLines()
{
    // Items are separated by ", " and the period closes the last one, so "JPEG, PNG." is cut into
    // "JPEG," and "PNG.".
    const std::string list = ReadableImageFormats() + ".";
    std::string text = "INPUT is read through libvips:";
    size_t lineStart = 0;
    for (size_t at = 0; at < list.size();) {
        // Each item with its comma.
        const size_t comma = list.find(", ", at);
        // The comma stays with its item, so a line never starts with one; the last item has no
        // separator and runs to the end of the list.
        const size_t end = comma == std::string::npos ? list.size() : comma + 1;
        const std::string item = list.substr(at, end - at);
        // Steps over the space after the comma. After the last item this lands past the end of the
        // list, which ends the loop.
        at = end + 1;
        // The 1 is the space that would go before the item. Only the current line counts, hence
        // the subtraction of lineStart; an item that would pass column 79 starts a new line
        // instead, without that space.
        if (text.size() - lineStart + 1 + item.size() > 79) {
            text += "\n";
            lineStart = text.size();
        } else {
            text += " ";
        }
        text += item;
    }
    return text + "\n";
}

std::string LongFooter()
{
    return FormatLines() +
           "Damaged files are refused; what a decoder recovered from is printed as a\n"
           "warning (--strict refuses those files too).  The picture is turned upright\n"
           "from its EXIF orientation and converted to sRGB from its color profile;\n"
           "16-bit, gray, palette and CMYK images become 8-bit RGB, and transparent\n"
           "pixels are flattened onto --background.  An image with a side above 32767\n"
           "pixels, or whose export needs more memory than --memory allows, is refused\n"
           "before it is decoded.  The image's resolution goes into the BMP (72 pixels\n"
           "per inch when it has none).\n"
           "\n"
           "OUTPUT is a BMP file (a name without an extension gets .BMP), or with a\n"
           "name ending in .png an 8-bit palette PNG of the same palette and indices.\n"
           "lumbra never writes over its input, over a file that is not of OUTPUT's\n"
           "format, or to a name with another image format's extension.  It asks\n"
           "before it replaces a file when it runs on a terminal, refuses elsewhere,\n"
           "and replaces it with -y.  OUTPUT changes only when the export succeeded:\n"
           "after a failure or Ctrl-C it is as it was.\n"
           "\n"
           "--refine, --dither and PNG output are a stage after the module's export:\n"
           "the module's palette and indices, then the palette refined against the\n"
           "image (k-means in CIE L*a*b*; an image of no more colors than --colors\n"
           "keeps each exactly) and the pixels dithered onto it; every --threads\n"
           "count gives the same file.\n"
           "\n"
           "With -o FOLDER each INPUT becomes FOLDER/NAME.bmp, --jobs of them at once;\n"
           "lumbra goes on past a file that fails, and ends with a summary.\n"
           "\n"
           "The reduction options are typed into the module's options dialog as a\n"
           "person would type them, in the order above, after --defaults: a value\n"
           "outside the dialog's range becomes the nearest one it takes, and lumbra\n"
           "says so.  --gamma sets the display gamma too, so --display-gamma goes\n"
           "after it; LUMA-LOW and LUMA-HIGH stand for the values of --luma-low and\n"
           "--luma-high, which bound --dark-set and --light-set.\n"
           "\n"
           "The module is " LUMBRA_MODULE_DIR "/LumbraColor.8BE in the folder above lumbra's,\n"
           "or the file --module names.\n"
           "\n"
           "Exit status:\n" +
           ExitStatusTable();
}

// --help: the description, usage, examples and the common options; with
// --help-all every option by group and the details after them.
class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter() { column_width(28); }

    // CLI11 calls this through App::exit when help was asked for; the mode is All for --help-all.
    // Both forms share the description, usage and examples and differ only in the options and the
    // closing text.
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override
    {
        std::string text = std::string(kDescription) + "\n" + kUsage + "\n" + kExamples;
        if (mode != CLI::AppFormatMode::All) {
            std::vector<const CLI::Option*> options;
            for (const char* name : kShortHelp)
                options.push_back(app->get_option(name));
            return text + make_group("Options", false, options) + "\n" + kShortFooter;
        }
        // Options are listed by the group they were registered with, so one whose group is not
        // among these five, such as the hidden ones with an empty group, is left out. A new group
        // has to be added here to be seen.
        for (const char* group :
             {kFilesGroup, kSpeedGroup, kReductionGroup, kPolishGroup, kOtherGroup})
            text += make_group(group, false, app->get_options([group](const CLI::Option* option) {
                return option->get_group() == group;
            }));
        return text + "\n" + LongFooter();
    }

    std::string make_option_name(const CLI::Option* option, bool) const override
    {
        // Short names come first, as in "-o, --output"; the final substr drops the ", " left after
        // the last name.
        std::string names;
        for (const std::string& name : option->get_snames())
            names += "-" + name + ", ";
        for (const std::string& name : option->get_lnames())
            names += "--" + name + ", ";
        return names.substr(0, names.size() - 2);
    }

    // What follows a flag: its value's name alone, as type_name gives it
    // ("[=S]", an optional value, right after the name).
    std::string make_option_opts(const CLI::Option* option) const override
    {
        const std::string name = option->get_type_name();
        if (option->get_type_size() == 0 || name.empty())
            return "";
        return name[0] == '[' ? name : " " + name;
    }
};

// Only prints; the caller still has to return kExitUsage.
void UsageError(const std::string& text)
{
    fprintf(stderr, "lumbra: %s; see lumbra --help\n", text.c_str());
}

} // namespace

std::string SizeText(uint64_t bytes, SizeRounding rounding)
{
    // `bytes` in whole units of `unit`, rounded as asked.
    const auto inUnits = [bytes, rounding](uint64_t unit) {
        // Up adds unit - 1 before the division, so 1025 bytes in K are (1025 + 1023) / 1024 = 2.
        // Exact and Down both simply cut off the remainder.
        return (bytes + (rounding == SizeRounding::Up ? unit - 1 : 0)) / unit;
    };
    if (bytes < (1u << 10))
        return std::to_string(bytes) + "B";
    // The second test catches sizes that round up to a full 1024K: 1,048,575 bytes rounded up fall
    // through to the next unit and become "1M", not "1024K".
    if (bytes < (1u << 20) && inUnits(1u << 10) < 1024)
        return std::to_string(inUnits(1u << 10)) + "K";
    const uint64_t megabytes = inUnits(1u << 20);
    // G is used only when nothing is lost by it. 1536M gives 15360, a multiple of 1024, and
    // becomes "1.5G"; 1100M gives 11000, which is not, and stays "1100M". Since 1024 is a power of
    // two, only multiples of 512M pass, so the fraction is .5 or absent.
    if (megabytes < 1024 || megabytes * 10 % 1024 != 0)
        return std::to_string(megabytes) + "M";
    const uint64_t tenths = megabytes * 10 / 1024;
    return std::to_string(tenths / 10) +
           (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + "G";
}

uint64_t DefaultMemoryBudget()
{
    // sysconf returns -1 for a value it cannot tell; the budget is then a fixed 512M.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 512ull << 20;
    // Both factors are widened before the multiplication, so the product does not overflow where
    // long has 32 bits.
    return uint64_t(pages) * uint64_t(pageSize) / 2;
}

// Tries the names, then hex, then decimal, and writes rgb only on success, so a caller's default
// survives a text that is refused. The names are matched in lower case only.
bool ParseColor(const std::string& text, unsigned char rgb[3])
{
    if (text == "white" || text == "black") {
        const unsigned char value = text == "white" ? 255 : 0;
        rgb[0] = rgb[1] = rgb[2] = value;
        return true;
    }
    std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    // The digits are checked first because strtoul alone would accept a sign or a 0x prefix and
    // stop quietly at the first bad character. "#FF8000" then splits into 255, 128 and 0.
    if (hex.size() == 6 && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        const unsigned long value = strtoul(hex.c_str(), nullptr, 16);
        rgb[0] = (unsigned char)(value >> 16);
        rgb[1] = (unsigned char)(value >> 8);
        rgb[2] = (unsigned char)value;
        return true;
    }
    unsigned values[3];
    char end;
    // The trailing %c is there to fail: it matches only when something follows the third number,
    // so "1,2,3" returns 3 and is taken, while "1,2,3x" returns 4 and is refused. A part of 256 or
    // more is refused rather than cut to a byte.
    if (sscanf(text.c_str(), "%u,%u,%u%c", &values[0], &values[1], &values[2], &end) == 3 &&
        values[0] < 256 && values[1] < 256 && values[2] < 256) {
        for (int i = 0; i < 3; ++i)
            rgb[i] = (unsigned char)values[i];
        return true;
    }
    return false;
}

// The limit at the end is relative to the flag's length. "--colour" is 2 edits from "--colors",
// and 2 * 3 <= 8, so it is suggested; a two-character flag such as "-o" would need a distance of
// 0, so an unknown "-x" gets no short flag as a suggestion. An empty `known` leaves the distance
// at npos and gives "".
std::string NearestFlag(const std::string& typed, const std::vector<std::string>& known)
{
    std::string best;
    size_t bestDistance = std::string::npos;
    for (const std::string& flag : known) {
        // Edit distance, one row at a time.
        std::vector<size_t> row(flag.size() + 1);
        // The row for an empty typed text: reaching the first j characters of the flag takes j
        // insertions.
        for (size_t j = 0; j <= flag.size(); ++j)
            row[j] = j;
        for (size_t i = 1; i <= typed.size(); ++i) {
            // One row serves for both the old and the new values, so the old value up and to the
            // left has to be saved before it is overwritten.
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= flag.size(); ++j) {
                const size_t above = row[j];
                // Before the assignment row[j] still belongs to the previous typed character, so
                // the three choices are dropping a typed character, adding one of the flag's, and
                // replacing one (free when they are equal).
                row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                                   diagonal + (typed[i - 1] == flag[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        // Strictly less, so among equally near flags the first registered wins.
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
    // CLI11 keeps names without their dashes, so they are put back to match what was typed. The
    // positional FILES has neither long nor short names and adds nothing.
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
        // After "--" the rest are files, even when they start with a dash.
        if (argument == "--")
            break;
        // Passes over files, a lone "-" (a standard stream) and a dash followed by a digit, which
        // may be a negative number given as an option's value. The size test comes first and keeps
        // argument[1] within the text.
        if (argument.size() < 2 || argument[0] != '-' || argument == "-" ||
            isdigit(static_cast<unsigned char>(argument[1])))
            continue;
        // "--dither=0.5" is looked up as "--dither"; without an '=' find returns npos and the
        // whole argument is the name.
        const std::string name = argument.substr(0, argument.find('='));
        if (argument[1] != '-' && name.size() > 2)
            continue; // -y0 and the like: the parser says what is wrong
        if (std::find(known.begin(), known.end(), name) != known.end())
            continue;
        const std::string nearest = NearestFlag(name, known);
        UsageError(name + ": unknown option" +
                   (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
        // Stops at the first unknown flag, so one message is printed even when several are wrong.
        return true;
    }
    return false;
}

} // namespace

OutputFormat FolderFormat(const LumbraOptions& options)
{
    return options.polish.format.value_or(OutputFormat::bmp);
}

const char* FormatExtension(OutputFormat format)
{
    return format == OutputFormat::png ? "png" : "bmp";
}

int UsableProcessors()
{
    // cpu_set_t has a fixed size, and the call fails on a kernel configured for more processors
    // than it holds; the count of online processors then stands in, and 1 if that is unknown as
    // well.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

std::optional<int> ParseCommandLine(int argc, char** argv, LumbraOptions* options)
{
    CLI::App app(kDescription, "lumbra");
    app.formatter(std::make_shared<HelpFormatter>());
    // New options copy these defaults when they are added, so this has to precede the add_option
    // calls. With it a repeated option takes its last value instead of being an error.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.set_help_flag("-h,--help", "print this help")->group(kOtherGroup);
    app.set_help_all_flag("--help-all", "print every option and the details")->group(kOtherGroup);
    app.set_version_flag("--version", std::string("lumbra ") + LUMBRA_VERSION,
                         "print lumbra's version")
        ->group(kOtherGroup);
    std::vector<std::string> files;
    // Collects all the positional arguments; which of them is OUTPUT depends on -o and is decided
    // after parsing. It is not marked as required, so that --about works without files.
    app.add_option("FILES", files);
    std::string outputOption;
    app.add_option("-o,--output", outputOption,
                   "the folder the BMP (or PNG) files go to (or with\none INPUT, the file)")
        ->type_name("PATH")
        ->group(kFilesGroup);
    app.add_flag("-y,--yes", options->overwrite, "replace existing BMP files without asking")
        ->group(kFilesGroup);
    app.add_flag("--strict", options->strict,
                 "refuse an image its decoder warned about\n(default: warn and go on)")
        ->group(kFilesGroup);
    // The validator below does the real work: it stores the color in options->background as it
    // checks it. This string only gives the option something to bind to and is not read
    // afterwards.
    std::string background;
    app.add_option("--background", background,
                   "the color transparent pixels are flattened onto:\n"
                   "white (the default), black, #RRGGBB or R,G,B")
        ->type_name("COLOR")
        ->group(kFilesGroup)
        ->check(CLI::Validator(
            [options](std::string& text) {
                return ParseColor(text, options->background)
                           ? std::string()
                           : "expected white, black, #RRGGBB or R,G,B, not " + text;
            },
            "", ""));
    app.add_option("--module", options->module, "the module file (default: the installed one)")
        ->type_name("FILE")
        ->group(kFilesGroup);
    // Used for the help text alone: without --jobs or --threads those fields keep the values they
    // came with.
    const int processors = UsableProcessors();
    app.add_option(
           "--jobs", options->jobs,
           "files exported at once, each by a process of its\nown (default: one per CPU, here " +
               std::to_string(processors) + ")")
        ->type_name("N")
        ->check(WholeNumber(1, 1024))
        ->group(kSpeedGroup);
    app.add_option("--threads", options->threads,
                   "threads for each file, 1 to " + std::to_string(kMostThreads) +
                       " (default: one per\nCPU up to " + std::to_string(kMostThreads) +
                       ", here " + std::to_string(std::min(processors, kMostThreads)) +
                       "; a small image gets one per\n65,536 pixels; a batch shares the CPUs\n"
                       "among its jobs)")
        ->type_name("N")
        ->check(WholeNumber(1, kMostThreads))
        ->group(kSpeedGroup);
    // The pointer is kept to ask after parsing whether the option was given. ByteSize is a
    // transform and not a check because the text, such as 1.5G, has to be turned into a number
    // before it is stored.
    CLI::Option* memory =
        app.add_option("--memory", options->memory,
                       "memory for each file, such as 800M or 1.5G\n(default: half the "
                       "computer's memory, here\n" +
                           SizeText(DefaultMemoryBudget(), SizeRounding::Down) +
                           ", shared by the jobs)")
            ->type_name("SIZE")
            ->transform(ByteSize())
            ->group(kSpeedGroup);
    // --colors and --gamma, which kShortHelp names, are not registered in this function, so they
    // have to come from this call.
    AddDialogFlags(app, &options->dialog, kReductionGroup);
    app.add_flag("--print-options", options->dialog.printOptions,
                 "print the options the export used, as the dialog\nshowed them")
        ->group(kReductionGroup);
    PolishRequest& after = options->polish;
    app.add_flag("--refine", after.refine,
                 "refine the module's palette against the image:\ncloser colors")
        ->group(kPolishGroup);
    // A flag whose value, if any, follows '=': "--dither OUTPUT" is never
    // taken as a strength.
    char strengthText[16];
    // This text is both the value in braces that CLI11 supplies for a bare --dither and the
    // default shown in the help, so the two agree. It carries one decimal.
    snprintf(strengthText, sizeof strengthText, "%.1f", polish::DitherParameters{}.strength);
    std::string strength;
    CLI::Option* dither =
        app.add_flag(std::string("--dither{") + strengthText + "}", strength,
                     std::string("dither onto the palette, STRENGTH from 0 to 1\n(default ") +
                         strengthText + ")")
            ->type_name("[=STRENGTH]")
            ->group(kPolishGroup)
            ->check(CLI::Validator(
                [](std::string& text) {
                    // Starts out of range, and the range test is written so that a NaN, for which
                    // every comparison is false, is refused too.
                    double value = -1;
                    if (CLI::detail::lexical_cast(text, value) && value >= 0 && value <= 1)
                        return std::string();
                    return "expected a strength from 0 to 1, not " + text;
                },
                "", ""));
    std::string format;
    app.add_option("--format", format,
                   "png or bmp: the format of the files of -o FOLDER,\nor of OUTPUT "
                   "without .bmp or .png (default bmp)")
        ->type_name("FORMAT")
        ->group(kPolishGroup)
        ->check(CLI::Validator(
            [](std::string& text) {
                return strcasecmp(text.c_str(), "png") == 0 || strcasecmp(text.c_str(), "bmp") == 0
                           ? std::string()
                           : "expected png or bmp, not " + text;
            },
            "", ""));
    app.add_flag("--about", options->about, "print what the module's About box says")
        ->group(kOtherGroup);
    // For a batch's workers; not in the help.
    app.add_option("--worker-progress-fd", options->workerProgressFd)->group("");
#if defined(LUMBRA_TEST_HOOKS)
    // For the end-to-end tests, in a build with the tests only.
    app.add_flag("--test-dialog-ranges", options->dialog.reportRanges)->group("");
    app.add_option("--test-refuse-allocation", options->refuseAllocation)->group("");
    app.add_option("--test-pause-before-continue", options->pauseBeforeContinueMs)->group("");
    app.add_option("--test-pause-before-commit", options->pauseBeforeCommitMs)->group("");
    app.add_option("--test-polish-memory-limit", options->polishMemoryLimit)->group("");
#endif

    // Has to follow the last registration, or a valid flag added later would be reported as
    // unknown.
    if (ReportUnknownFlag(app, argc, argv))
        return kExitUsage;
    try {
        // The help and version requests arrive as exceptions derived from ParseError, so their
        // handlers have to stand before the general one. For them app.exit prints the text and
        // returns 0.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& request) {
        return app.exit(request);
    } catch (const CLI::CallForAllHelp& request) {
        return app.exit(request);
    } catch (const CLI::CallForVersion& request) {
        return app.exit(request);
    } catch (const CLI::ParseError& error) {
        UsageError(UsageErrorText(error));
        return kExitUsage;
    }
    // Tells a budget the user chose from one that was merely left at its default.
    options->memoryGiven = memory->count() > 0;
    // "--dither=" is taken as "--dither", as the parser gives it.
    after.dither = dither->count() > 0;
    // `strength` is empty unless the flag was given, and stod throws on an empty string, hence the
    // condition.
    after.ditherStrength = after.dither ? std::stod(strength)
                                        : polish::DitherParameters{}.strength;
    // Left unset without --format, so that later code can tell no choice from an explicit bmp. The
    // validator let through only the two names, in either case, so whatever is not png is bmp.
    if (!format.empty())
        after.format = strcasecmp(format.c_str(), "png") == 0 ? OutputFormat::png
                                                              : OutputFormat::bmp;
    // Returns before the checks on files, as --about needs neither INPUT nor OUTPUT.
    if (options->about)
        return std::nullopt;
    if (!outputOption.empty()) {
        options->inputs = files;
        options->output = outputOption;
        // A folder when there are several inputs, when the name ends in a
        // slash, or when it is one.
        std::filesystem::path folder(outputOption);
        // "out/" has no filename part, so folder becomes "out" and differs from what was typed;
        // that difference is how a trailing slash is recognized below.
        if (!folder.has_filename())
            folder = folder.parent_path();
        // With the error_code a path that does not exist gives a status to test instead of an
        // exception.
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(folder, error);
        options->outputIsDirectory = files.size() > 1 || folder != outputOption ||
                                     std::filesystem::is_directory(status);
        // The folder has to exist already; it is not created here. "-" is let through so that the
        // check further down can refuse it with a message of its own.
        if (options->outputIsDirectory && outputOption != "-" &&
            !std::filesystem::is_directory(status)) {
            fprintf(stderr, "lumbra: cannot write to %s: it %s; nothing was done\n",
                    outputOption.c_str(),
                    std::filesystem::exists(status) ? "is not a folder" : "does not exist");
            return kExitCancelled;
        }
    } else if (files.size() == 2) {
        // Without -o exactly two files mean INPUT and OUTPUT. With one or none the inputs stay
        // empty and the check below reports it.
        options->inputs = {files[0]};
        options->output = files[1];
    } else if (files.size() > 2) {
        UsageError(std::to_string(files.size()) +
                   " files given: several inputs need -o FOLDER (OUTPUT is one BMP file)");
        return kExitUsage;
    }
    if (options->inputs.empty() || options->output.empty()) {
        UsageError("INPUT and OUTPUT are required");
        return kExitUsage;
    }
    // Reached by "a.png b.png -o -", where the two inputs alone set outputIsDirectory.
    if (options->outputIsDirectory && options->output == "-") {
        UsageError("-o -: several inputs cannot all go to standard output");
        return kExitUsage;
    }
    // Standard input is a single stream that can be read through only once, so "-" is refused
    // beside other inputs, and also when given twice.
    const auto standardInputs = std::count(options->inputs.begin(), options->inputs.end(), "-");
    if (standardInputs > 0 && options->inputs.size() > 1) {
        UsageError("-: standard input can be the only input alone");
        return kExitUsage;
    }
    // Without this lumbra would sit waiting for image data from the keyboard.
    if (standardInputs > 0 && isatty(STDIN_FILENO)) {
        UsageError("-: standard input is a terminal, not an image (pipe one in)");
        return kExitUsage;
    }
    return std::nullopt;
}
