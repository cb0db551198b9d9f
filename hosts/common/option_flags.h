// The reduction's options as the hosts take them on their command lines: one
// flag per value control of the options dialog, the shading and colour
// compensation buttons, Default and the Advanced form.  lumbra and the
// Windows test host add the same flags to their CLI11 parsers (with the same
// validators and error texts) and carry them out in the dialog's controls;
// the golden tests read them too.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

// One value control of the options dialog.
struct OptionField {
    const char* flag; // "--colors"
    const char* name; // the options record's field, "colorCount"
    const char* help; // what it is
    int editId;
    int scrollId;
    int decimals;         // the value is an integer scaled by 10^decimals
    bool advancedOnly;    // shown by the Advanced form alone
    int minimum, maximum; // the scroll bar's range, scaled
    // A set point's range ends at a threshold's current value: the index of
    // that threshold's row, or -1.  `minimum`/`maximum` then hold the bound
    // the threshold can reach at most.
    int followsRow;
    bool followsAsMaximum; // the threshold is the upper end of the range
    int defaultValue;      // what Default gives, scaled
    // The row whose value this one takes when that one changes (the display
    // gamma follows the input gamma), or -1.
    int takesValueOfRow = -1;
};

// The rows of resources/option_fields.def, in the order the hosts type them: the input gamma before the
// display gamma (typing the input gamma sets the display gamma too), and the
// thresholds before the set points (a threshold narrows its set point).
// Typed in this order, no value is moved again by a later one.
const std::vector<OptionField>& OptionFieldTable();

// The options record's first fourteen fields, by name in the record's order
// (optionFlags, the fifteenth, is not a value).
const std::vector<const char*>& RecordFieldNames();

// "high", "medium", "low": the shading buttons from the top, as the
// record's shading field numbers them.
extern const char* const kShadingNames[3];

// The range of row `row` as --help states it, e.g. "2..256", "0.75..3.00",
// "0..LUMA-LOW".
std::string RangeText(int row);
// "0.75..3.00" for 75..300 with two decimals.
std::string ValueRangeText(int minimum, int maximum, int decimals);
// A scaled value in the dialog's units: 220 with two decimals is "2.20".
std::string ScaledText(int value, int decimals);
// `text` in units of 10^-decimals: "2.2" with two decimals is 220.0.
double ScaledNumber(const std::string& text, int decimals);

// True when `text` is a number the options dialog's edit box takes whole: an
// optional minus sign and digits, with a decimal point and more digits when
// the value has decimals, at most 7 characters.
bool IsDialogNumber(const std::string& text, int decimals);

// What the command line asks of the options dialog.
struct DialogRequests {
    std::vector<std::optional<std::string>> values; // by table row: the text to type
    int shading = -1;                               // 0 high, 1 medium, 2 low
    int colorCompensation = -1;                     // 0 off, 1 on
    bool defaults = false;
    bool advanced = false;
    bool printOptions = false;
    bool reportRanges = false; // for the tests: the scroll-bar ranges of every form

    DialogRequests();
    bool AnyValue() const;
};

// Adds the dialog's flags to `app`, in `group` (not empty: the parser names
// no flag of the empty, hidden group in its errors): one per row of the table
// (its help with the range, the units and the default), --shading (any
// case), --color-compensation and --no-color-compensation, --defaults and
// --advanced.  What they ask lands in *requests.  --print-options and the
// tests' flag are lumbra's alone.
void AddDialogFlags(CLI::App& app, DialogRequests* requests, const std::string& group);

// A number of bytes typed as a size: digits with an optional fraction and a
// unit read by CLI::AsSizeValue (K, M, G, T as powers of 1024; KB, MB, GB
// too), "1.5G", "800M", "1GB".  Turns the text into the whole number of
// bytes; refuses a size without digits or beyond 1T.
CLI::Validator ByteSize();

// A whole number from `minimum` to `maximum`.
CLI::Validator WholeNumber(int minimum, int maximum);

// A parse error as one line, "--jobs: expected a whole number from 1 to
// 1024, not 0": the flag or argument it is about, then the reason, in the
// hosts' own words rather than the parser's.
std::string UsageErrorText(const CLI::ParseError& error);
