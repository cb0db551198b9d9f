/*
 * Turns the rows of option_fields.def into one table and builds from it the command-line flags,
 * their help ranges and the checks on their texts. The row index ties these together:
 * AddDialogFlags stores each typed text in DialogRequests::values under its row, and the options
 * player later types the values in that same order. The texts stay as typed, since only their form
 * is checked here and the dialog decides on the range. Validators return an empty string to accept
 * and a reason to refuse, and UsageErrorText turns the resulting parser exceptions into one line.
 */
#include "hosts/common/option_flags.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <string.h>

#include "options/options.h"
#include "resources/option_fields.h"

namespace {

// Indexed by a field's decimals, so those must stay within 0 to 3 unless the array grows with
// them.
const int kScale[] = {1, 10, 100, 1000};

// "LUMA-LOW" for "--luma-low": the threshold a set point's range ends at.
std::string BoundName(const char* flag)
{
    // Skips the two leading dashes, so a flag that serves as a bound must begin with them.
    std::string name(flag + 2);
    for (char& c : name)
        c = char(toupper(static_cast<unsigned char>(c)));
    return name;
}

} // namespace

// The index is the value stored in DialogRequests::shading and added to the first radio button's
// id, so the order must follow the buttons.
const char* const kShadingNames[3] = {"high", "medium", "low"};

const std::vector<OptionField>& OptionFieldTable()
{
    // The rows of resources/option_fields.def; a range that ends at another
    // field's value, and a value that follows another field's, name that
    // field's row.
    struct Follower {
        // Kept as text because the row it names may come later in the .def file and has no index
        // yet.
        const char* follows;
        OptionFollowing how;
    };
    // Built once, on the first call; the references handed out stay valid because the table never
    // changes afterwards.
    static const std::vector<OptionField> table = [] {
        std::vector<OptionField> rows;
        std::vector<Follower> followers;
// Each row expands to one push on both vectors, which keeps rows[i] and followers[i] in step. Both
// row links start at -1 until the second pass below.
#define OPTION_FIELD(field, flag, help, editId, scrollId, minimum, maximum, decimals, byDefault, \
                     form, follows, how) \
    rows.push_back({flag, #field, help, editId, scrollId, decimals, form == OPTION_ADVANCED_FORM, \
                    minimum, maximum, -1, how == OPTION_RANGE_ENDS_BELOW, byDefault, -1}); \
    followers.push_back({#follows, how});
#include "resources/option_fields.def"
#undef OPTION_FIELD
        // With every row read, the names can be turned into indices. A name that matches no row
        // leaves the link at -1.
        for (size_t row = 0; row < rows.size(); ++row) {
            const OptionFollowing how = followers[row].how;
            if (how == OPTION_FOLLOWS_NOTHING)
                continue;
            for (size_t other = 0; other < rows.size(); ++other) {
                if (strcmp(rows[other].name, followers[row].follows) != 0)
                    continue;
                // The two links are kept apart because only followsRow changes the range RangeText
                // prints; a field that takes another's value keeps its own fixed range.
                if (how == OPTION_TAKES_VALUE)
                    rows[row].takesValueOfRow = int(other);
                else
                    rows[row].followsRow = int(other);
            }
        }
        return rows;
    }();
    return table;
}

const std::vector<const char*>& RecordFieldNames()
{
    // FormatShownOptions looks these up in the table by exact spelling, so a name here that
    // differs from the .def field prints no line.
    static const std::vector<const char*> names = {
        "inputGamma",    "displayGamma", "emphasis",   "lumaLow",   "blueLow",
        "redLow",        "lumaHigh",     "blueHigh",   "redHigh",   "darkSetPoint",
        "lightSetPoint", "redWeight",    "blueWeight", "colorCount"};
    return names;
}

std::string ScaledText(int value, int decimals)
{
    char text[32];
    // The precision comes from the field, so trailing zeros stay: 5 with two decimals is 5 / 100,
    // printed as "0.05".
    if (decimals > 0)
        snprintf(text, sizeof text, "%.*f", decimals, double(value) / kScale[decimals]);
    else
        snprintf(text, sizeof text, "%d", value);
    return text;
}

double ScaledNumber(const std::string& text, int decimals)
{
    // Not rounded on purpose of use: "2.205" with two decimals gives about 220.5, and that
    // remainder is how TypeValue notices digits the dialog dropped.
    return strtod(text.c_str(), nullptr) * kScale[decimals];
}

std::string ValueRangeText(int minimum, int maximum, int decimals)
{
    return ScaledText(minimum, decimals) + ".." + ScaledText(maximum, decimals);
}

std::string RangeText(int row)
{
    const std::vector<OptionField>& table = OptionFieldTable();
    const OptionField& field = table[size_t(row)];
    if (field.followsRow < 0)
        return ValueRangeText(field.minimum, field.maximum, field.decimals);
    const std::string bound = BoundName(table[size_t(field.followsRow)].flag);
    // The threshold's name replaces the number on its side, since that end moves with the
    // threshold's current value; the other end stays a fixed number.
    return field.followsAsMaximum ? ScaledText(field.minimum, field.decimals) + ".." + bound
                                  : bound + ".." + ScaledText(field.maximum, field.decimals);
}

bool IsDialogNumber(const std::string& text, int decimals)
{
    // Sign and point count toward the limit: "-123.45" just fits, "1234.567" does not.
    if (text.empty() || text.size() > 7)
        return false;
    size_t at = text[0] == '-' ? 1 : 0;
    size_t digits = 0;
    bool point = false;
    for (; at < text.size(); ++at) {
        if (isdigit(static_cast<unsigned char>(text[at])))
            ++digits;
        else if (text[at] == '.' && decimals > 0 && !point)
            point = true;
        else
            return false;
    }
    // Refuses "-" and "." alone, while "5." and ".5" pass for a value with decimals.
    return digits > 0;
}

// One empty slot per table row from the start, so the flag callbacks and the player can index by
// row without a size check.
DialogRequests::DialogRequests() : values(OptionFieldTable().size()) {}

// Counts typed values alone: shading, colour compensation and --defaults do not make it true, but
// a typed "0" does.
bool DialogRequests::AnyValue() const
{
    for (const auto& value : values)
        if (value)
            return true;
    return false;
}

namespace {

// "0.75..3.00 in steps of 0.01, default 1.00": the range in the dialog's
// units, the step its edit box keeps, and the value Default gives.
std::string RangeAndDefault(int row)
{
    const OptionField& field = OptionFieldTable()[size_t(row)];
    // The smallest step is a scaled 1, so two decimals give "0.01"; whole numbers mention no step.
    const std::string step = field.decimals > 0 ? " in steps of " + ScaledText(1, field.decimals)
                                                : "";
    return RangeText(row) + step + ", default " + ScaledText(field.defaultValue, field.decimals);
}

// The text as one of `names`, in any case.
CLI::Validator OneOf(const std::vector<std::string>& names, const std::string& expected)
{
    const CLI::Validator member = CLI::IsMember(names, CLI::ignore_case);
    return CLI::Validator(
        [member, expected](std::string& text) {
            // IsMember rewrites its argument to the list's spelling on a match, so it works on a
            // copy and the error can still quote what was typed.
            std::string matched = text;
            if (!member(matched).empty())
                return "expected " + expected + ", not " + text;
            // Hands on the list's spelling, so "HIGH" becomes "high" and later code can compare
            // exactly.
            text = matched;
            return std::string();
        },
        "", "");
}

CLI::Option* Described(CLI::Option* option, const std::string& group)
{
    // A repeated option is no error; the last one given wins.
    return option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->group(group);
}

} // namespace

// The callbacks keep the requests pointer, so the object must stay alive and in place until the
// parser has run.
void AddDialogFlags(CLI::App& app, DialogRequests* requests, const std::string& group)
{
    const std::vector<OptionField>& table = OptionFieldTable();
    for (size_t row = 0; row < table.size(); ++row) {
        const OptionField& field = table[row];
        const bool decimals = field.decimals > 0;
        // Checks the form only. A well-formed number outside the range passes, and the dialog
        // clamps it when the player types it.
        CLI::Validator dialogNumber(
            [decimals = field.decimals](std::string& text) {
                return IsDialogNumber(text, decimals)
                           ? std::string()
                           : std::string("expected ") +
                                 (decimals > 0 ? "a number such as 2.2" : "a whole number") +
                                 " of at most 7 characters, not " + text;
            },
            "", "");
        // Filing the text by row drops the order of the command line, so thresholds are still
        // typed before their set points however the flags were given.
        Described(app.add_option_function<std::string>(
                      field.flag,
                      [requests, row](const std::string& text) { requests->values[row] = text; },
                      std::string(field.help) + "\n" + RangeAndDefault(int(row))),
                  group)
            ->type_name(decimals ? "X" : "N")
            ->check(dialogNumber);
    }
    const int defaultShading = kDefaultFlags & kShadingMask;
    // Needs transform, not check: CLI11 discards changes a check makes to the text, and "LOW"
    // would then match no name in the callback and leave shading at -1.
    Described(app.add_option_function<std::string>(
                  "--shading",
                  [requests](const std::string& text) {
                      for (int shading = 0; shading < 3; ++shading)
                          if (text == kShadingNames[shading])
                              requests->shading = shading;
                  },
                  std::string("banding compensation\ndefault ") + kShadingNames[defaultShading]),
              group)
        ->type_name("high|medium|low")
        ->transform(
            OneOf({kShadingNames[0], kShadingNames[1], kShadingNames[2]}, "high, medium or low"));
    const bool compensated = (kDefaultFlags & kColorCompensationBit) != 0;
    // Kept so that the opposite flag can exclude it; giving both is a parse error. With neither,
    // colorCompensation stays -1 and the player leaves the check box alone.
    CLI::Option* on =
        Described(app.add_flag_callback(
                      "--color-compensation", [requests] { requests->colorCompensation = 1; },
                      std::string("scale the palette toward the image's mean levels") +
                          (compensated ? "\n(the default)" : "")),
                  group);
    Described(app.add_flag_callback(
                  "--no-color-compensation", [requests] { requests->colorCompensation = 0; },
                  std::string("leave the palette's levels as they are") +
                      (compensated ? "" : "\n(the default)")),
              group)
        ->excludes(on);
    // Its place on the command line does not matter, because the player clicks Default before
    // typing any value.
    Described(app.add_flag("--defaults", requests->defaults,
                           "every reduction option to its default, before the\n"
                           "ones given"),
              group);
    Described(app.add_flag("--advanced", requests->advanced,
                           "remember the Advanced form of the options dialog\n"
                           "for the next export"),
              group);
}

CLI::Validator WholeNumber(int minimum, int maximum)
{
    return CLI::Validator(
        [minimum, maximum](std::string& text) {
            // Text that is not wholly a number, or overflows an int, fails the cast and gets the
            // same message as a value out of range. Both limits are accepted.
            int value = 0;
            if (CLI::detail::lexical_cast(text, value) && value >= minimum && value <= maximum)
                return std::string();
            return "expected a whole number from " + std::to_string(minimum) + " to " +
                   std::to_string(maximum) + ", not " + text;
        },
        "", "");
}

// The byte count replaces the text, so attach this with transform where the count is wanted; a
// check would keep the typed form.
CLI::Validator ByteSize()
{
    return CLI::Validator(
        [](std::string& text) {
            const std::string refused = "expected a size such as 800M, 1.5G or 2GB, not " + text;
            // The number, then the unit, which AsSizeValue turns into its
            // factor; the fraction is ours (AsSizeValue reads whole numbers).
            const size_t unitAt = text.find_first_not_of("0123456789.");
            // unitAt is 0 when the text starts with a letter or a sign, as in "-1G", and npos for
            // a bare number, where substr then takes the whole text.
            double number = 0;
            if (unitAt == 0 || !CLI::detail::lexical_cast(text.substr(0, unitAt), number))
                return refused;
            // A 1 before the unit makes it a whole number: "1.5G" gives "1G", which AsSizeValue
            // rewrites to "1073741824". Without a unit the factor is 1.
            std::string unit = "1" + (unitAt == std::string::npos ? "" : text.substr(unitAt));
            uint64_t factor = 0;
            // An unknown unit may be reported by an exception instead of a message; both end in
            // the same refusal.
            try {
                if (!CLI::AsSizeValue(false)(unit).empty() ||
                    !CLI::detail::lexical_cast(unit, factor))
                    return refused;
            } catch (const CLI::ValidationError&) {
                return refused;
            }
            const double bytes = number * double(factor);
            // Exactly 1T is accepted. Checking before the cast below keeps the double within what
            // uint64_t can hold.
            if (bytes > double(uint64_t(1) << 40))
                return text + " is more than 1T";
            // Rounds to the nearest byte: "0.3K" is 307.2 and becomes "307".
            text = std::to_string(uint64_t(bytes + 0.5));
            return std::string();
        },
        "", "");
}

std::string UsageErrorText(const CLI::ParseError& error)
{
    // The parser's texts, of this version of it, said again: "--jobs: ..."
    // from a validator (the reason is ours), "--colors: 1 required TEXT
    // missing", "Could not convert: --yes = 3", "--a excludes --b", "The
    // following argument was not expected: x".
    const std::string text = error.what();
    const size_t colon = text.find(": ");
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr)
        return text;
    // "--colors: 1 required TEXT missing" becomes "--colors: needs a value".
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
        colon != std::string::npos)
        return text.substr(0, colon) + ": needs a value";
    // For "Could not convert: --yes = 3" the flag lies between the colon and the equals sign,
    // giving "--yes: takes no value, not 3".
    const size_t equals = text.find(" = ");
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr &&
        colon != std::string::npos && equals != std::string::npos && equals > colon)
        return text.substr(colon + 2, equals - colon - 2) + ": takes no value, not " +
               text.substr(equals + 3);
    // The 10 below is the length of " excludes ", so "--a excludes --b" becomes "--a: cannot be
    // given with --b".
    const size_t excludes = text.find(" excludes ");
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr &&
        excludes != std::string::npos)
        return text.substr(0, excludes) + ": cannot be given with " + text.substr(excludes + 10);
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && colon != std::string::npos)
        return text.substr(colon + 2) + ": not expected here";
    // An error of another class, or one whose wording lacks the expected marks, passes through
    // unchanged.
    return text;
}
