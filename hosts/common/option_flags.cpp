#include "hosts/common/option_flags.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <string.h>

#include "resources/option_fields.h"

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
    // The rows of resources/option_fields.def; a range that ends at another
    // field's value names that field's row.
    struct Follower {
        const char* follows;
        OptionFollowing how;
    };
    static const std::vector<OptionField> table = [] {
        std::vector<OptionField> rows;
        std::vector<Follower> followers;
#define OPTION_FIELD(field, flag, help, editId, scrollId, minimum, maximum, decimals, byDefault, \
                     form, follows, how)                                                      \
    rows.push_back({flag, #field, help, editId, scrollId, decimals,                            \
                    form == OPTION_ADVANCED_FORM, minimum, maximum, -1,                        \
                    how == OPTION_RANGE_ENDS_BELOW, byDefault});                               \
    followers.push_back({#follows, how});
#include "resources/option_fields.def"
#undef OPTION_FIELD
        for (size_t row = 0; row < rows.size(); ++row) {
            if (followers[row].how != OPTION_RANGE_ENDS_BELOW &&
                followers[row].how != OPTION_RANGE_ENDS_ABOVE)
                continue;
            for (size_t other = 0; other < rows.size(); ++other)
                if (strcmp(rows[other].name, followers[row].follows) == 0)
                    rows[row].followsRow = int(other);
        }
        return rows;
    }();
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
