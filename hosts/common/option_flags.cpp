#include "hosts/common/option_flags.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include "resources/resource_ids.h"

namespace {

const int kScale[] = {1, 10, 100, 1000};

// "LUMA-LOW" for "--luma-low": the threshold a set point's range ends at.
std::string BoundName(const char* flag)
{
    std::string name(flag + 2);
    for (char& c : name)
        c = char(toupper(static_cast<unsigned char>(c)));
    return name;
}

} // namespace

const char* const kShadingNames[3] = {"high", "medium", "low"};

const std::vector<OptionField>& OptionFieldTable()
{
    static const std::vector<OptionField> table = {
        {"--colors", "colorCount", "number of colours", IDC_COLOR_COUNT_EDIT,
         IDC_COLOR_COUNT_SCROLL, 0, false, 2, 256, -1, false},
        {"--gamma", "inputGamma", "input image gamma; sets the display gamma too",
         IDC_INPUT_GAMMA_EDIT, IDC_INPUT_GAMMA_SCROLL, 2, false, 75, 300, -1, false},
        {"--display-gamma", "displayGamma", "display gamma", IDC_DISPLAY_GAMMA_EDIT,
         IDC_DISPLAY_GAMMA_SCROLL, 2, true, 75, 300, -1, false},
        {"--emphasis", "emphasis", "emphasis, dark (negative) to light", IDC_EMPHASIS_EDIT,
         IDC_EMPHASIS_SCROLL, 2, true, -100, 100, -1, false},
        {"--luma-low", "lumaLow", "lower luma threshold", IDC_LUMA_LOW_EDIT, IDC_LUMA_LOW_SCROLL,
         0, true, 1, 64, -1, false},
        {"--luma-high", "lumaHigh", "upper luma threshold", IDC_LUMA_HIGH_EDIT,
         IDC_LUMA_HIGH_SCROLL, 0, true, 192, 255, -1, false},
        {"--blue-low", "blueLow", "lower blue threshold", IDC_BLUE_LOW_EDIT, IDC_BLUE_LOW_SCROLL,
         0, true, 1, 32, -1, false},
        {"--blue-high", "blueHigh", "upper blue threshold", IDC_BLUE_HIGH_EDIT,
         IDC_BLUE_HIGH_SCROLL, 0, true, 224, 255, -1, false},
        {"--red-low", "redLow", "lower red threshold", IDC_RED_LOW_EDIT, IDC_RED_LOW_SCROLL, 0,
         true, 1, 32, -1, false},
        {"--red-high", "redHigh", "upper red threshold", IDC_RED_HIGH_EDIT, IDC_RED_HIGH_SCROLL,
         0, true, 224, 255, -1, false},
        {"--dark-set", "darkSetPoint", "dark set point", IDC_DARK_SET_POINT_EDIT,
         IDC_DARK_SET_POINT_SCROLL, 0, true, 0, 64, 4, true},
        {"--light-set", "lightSetPoint", "light set point", IDC_LIGHT_SET_POINT_EDIT,
         IDC_LIGHT_SET_POINT_SCROLL, 0, true, 192, 255, 5, false},
        {"--red-weight", "redWeight", "extra weight of red", IDC_RED_WEIGHT_EDIT,
         IDC_RED_WEIGHT_SCROLL, 1, true, -10, 30, -1, false},
        {"--blue-weight", "blueWeight", "extra weight of blue", IDC_BLUE_WEIGHT_EDIT,
         IDC_BLUE_WEIGHT_SCROLL, 1, true, 0, 40, -1, false},
    };
    return table;
}

int OptionFieldRow(const std::string& flag)
{
    const std::vector<OptionField>& table = OptionFieldTable();
    for (size_t row = 0; row < table.size(); ++row)
        if (flag == table[row].flag)
            return int(row);
    return -1;
}

const std::vector<const char*>& RecordFieldNames()
{
    static const std::vector<const char*> names = {
        "inputGamma", "displayGamma", "emphasis", "lumaLow", "blueLow", "redLow", "lumaHigh",
        "blueHigh", "redHigh", "darkSetPoint", "lightSetPoint", "redWeight", "blueWeight",
        "colorCount"};
    return names;
}

std::string ScaledText(int value, int decimals)
{
    char text[32];
    if (decimals > 0)
        snprintf(text, sizeof text, "%.*f", decimals, double(value) / kScale[decimals]);
    else
        snprintf(text, sizeof text, "%d", value);
    return text;
}

double ScaledNumber(const std::string& text, int decimals)
{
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
    return field.followsAsMaximum ? ScaledText(field.minimum, field.decimals) + ".." + bound
                                  : bound + ".." + ScaledText(field.maximum, field.decimals);
}

bool IsDialogNumber(const std::string& text, int decimals)
{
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
    return digits > 0;
}

DialogRequests::DialogRequests() : values(OptionFieldTable().size()) {}

bool DialogRequests::AnyValue() const
{
    for (const auto& value : values)
        if (value)
            return true;
    return false;
}

bool TakeDialogFlag(int argc, char** argv, int* at, DialogRequests* requests, std::string* error)
{
    std::string flag = argv[*at];
    std::optional<std::string> value;
    const size_t equals = flag.find('=');
    if (equals != std::string::npos) {
        value = flag.substr(equals + 1);
        flag.resize(equals);
    }
    bool* switches[] = {&requests->defaults, &requests->advanced};
    const char* const switchFlags[] = {"--defaults", "--advanced"};
    for (int k = 0; k < 2; ++k)
        if (flag == switchFlags[k] && !value) {
            *switches[k] = true;
            ++*at;
            return true;
        }
    if ((flag == "--color-compensation" || flag == "--no-color-compensation") && !value) {
        requests->colorCompensation = flag == "--color-compensation" ? 1 : 0;
        ++*at;
        return true;
    }
    const int row = OptionFieldRow(flag);
    if (row < 0 && flag != "--shading")
        return false;
    if (!value) {
        if (*at + 1 >= argc) {
            *error = flag + " needs a value";
            return true;
        }
        value = argv[++*at];
    }
    ++*at;
    if (row < 0) {
        for (int shading = 0; shading < 3; ++shading)
            if (*value == kShadingNames[shading]) {
                requests->shading = shading;
                return true;
            }
        *error = "--shading " + *value + ": expected high, medium or low";
        return true;
    }
    const int decimals = OptionFieldTable()[size_t(row)].decimals;
    if (!IsDialogNumber(*value, decimals)) {
        *error = flag + " " + *value + ": expected " +
                 (decimals > 0 ? "a number such as 2.2" : "a whole number") +
                 " of at most 7 characters";
        return true;
    }
    requests->values[size_t(row)] = *value;
    return true;
}
