/*
 * Converts the options between the table's scaled integers, numbers or text in the dialog's units,
 * and the fixed-size record kept between runs. Entry N of each values array belongs to row N of
 * OptionFieldTable(), so all of them depend on the table's order. Script values should pass
 * CheckValue before ScaledValue converts them, while a saved record is checked by RestoreOptions
 * itself.
 */
#include "hosts/gimp/plugin_options.h"

#include <math.h>
#include <stdio.h>

#include "options/options.h"

namespace {

double Scale(int decimals)
{
    double scale = 1.0;
    for (int i = 0; i < decimals; ++i)
        scale *= 10.0;
    return scale;
}

} // namespace

PluginOptions PluginOptions::Defaults()
{
    PluginOptions options;
    for (const OptionField& field : OptionFieldTable())
        options.values.push_back(field.defaultValue);
    // Refine and dither are not in these flags and keep their initializers, both off.
    options.shading = kDefaultFlags & kShadingMask;
    options.colorCompensation = (kDefaultFlags & kColorCompensationBit) != 0;
    return options;
}

DialogRequests RequestsFor(const PluginOptions& options)
{
    DialogRequests requests;
    const std::vector<OptionField>& table = OptionFieldTable();
    for (size_t row = 0; row < table.size(); ++row)
        requests.values[row] = ScaledText(options.values[row], table[row].decimals);
    requests.shading = options.shading;
    requests.colorCompensation = options.colorCompensation ? 1 : 0;
    return requests;
}

double UnitValue(int row, int scaled)
{
    return scaled / Scale(OptionFieldTable()[size_t(row)].decimals);
}

int ScaledValue(int row, double value)
{
    return int(lround(value * Scale(OptionFieldTable()[size_t(row)].decimals)));
}

bool CheckValue(int row, double value, std::string* error)
{
    // The value as it will be typed, rounded to the dialog's decimals.
    const OptionField& field = OptionFieldTable()[size_t(row)];
    const double scaled = value * Scale(field.decimals);
    // The bounds of 1e9 come first: they keep the conversion to int in range and refuse NaN. With
    // two decimals and a maximum of 300, 3.004 rounds to 300 and passes, 3.006 to 301 and fails.
    if (scaled > -1e9 && scaled < 1e9 && ScaledValue(row, value) >= field.minimum &&
        ScaledValue(row, value) <= field.maximum)
        return true;
    char number[32];
    snprintf(number, sizeof number, "%g", value);
    *error = std::string(field.flag + 2) + ": expected " + RangeText(row) + ", not " + number;
    return false;
}

bool CheckDither(double value, std::string* error)
{
    if (value >= 0 && value <= 1)
        return true;
    char number[32];
    snprintf(number, sizeof number, "%g", value);
    *error = std::string("dither: expected 0..1 (0: none), not ") + number;
    return false;
}

SavedOptions SaveOptions(const PluginOptions& options)
{
    SavedOptions saved{};
    saved.rows = int32_t(options.values.size());
    // Rows beyond kMaximumRows are dropped, but saved.rows keeps the full count.
    for (size_t row = 0; row < options.values.size() && row < SavedOptions::kMaximumRows; ++row)
        saved.values[row] = options.values[row];
    saved.shading = options.shading;
    saved.colorCompensation = options.colorCompensation ? 1 : 0;
    saved.refine = options.refine ? 1 : 0;
    saved.dither = float(options.dither);
    return saved;
}

bool RestoreOptions(const SavedOptions& saved, PluginOptions* options)
{
    const size_t rows = OptionFieldTable().size();
    // Everything is checked before the first assignment, so a refused record leaves options
    // untouched. The negated dither test also refuses NaN.
    if (saved.rows != int32_t(rows) || rows > SavedOptions::kMaximumRows || saved.shading < 0 ||
        saved.shading > 2 || !(saved.dither >= 0 && saved.dither <= 1))
        return false;
    options->values.assign(saved.values, saved.values + rows);
    options->shading = saved.shading;
    options->colorCompensation = saved.colorCompensation != 0;
    options->refine = saved.refine != 0;
    options->dither = saved.dither;
    return true;
}
