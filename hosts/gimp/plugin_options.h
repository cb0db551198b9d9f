// The plug-in's options: one value per row of resources/option_fields.def,
// the shading and the color compensation, and what is done after the
// module's export (the palette refined, dithering).  They come from the procedure's
// parameters (scripts and batches), from the plug-in's dialog (kept by GIMP
// between runs) or from the last run, and are carried out in the module's
// options dialog by the hosts' options player, as lumbra's flags are.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "hosts/common/option_flags.h"

struct PluginOptions {
    std::vector<int> values; // by table row, scaled as the table scales them
    int shading = 0;         // 0 high, 1 medium, 2 low
    bool colorCompensation = false;
    bool refine = false; // the palette refined against the image
    double dither = 0;   // error diffusion's strength, 0 to 1; 0: none

    // What the options dialog's Default button gives.
    static PluginOptions Defaults();
};

// The requests that type every value, click the shading button and set the
// check box: the module's dialog clamps them and links the fields itself.
DialogRequests RequestsFor(const PluginOptions& options);

// The value of row `row` in the dialog's units (220 with two decimals is 2.2).
double UnitValue(int row, int scaled);
// A value in the dialog's units scaled to the table's, rounded to nearest.
int ScaledValue(int row, double value);

// False and "gamma: expected 0.75..3.00, not 4" when `value`, rounded to the
// row's decimals, is outside the row's range (a set point's widest range).
bool CheckValue(int row, double value, std::string* error);

// False and "dither: expected 0..1, not 2" for a strength outside 0 to 1.
bool CheckDither(double value, std::string* error);

// The options as GIMP keeps them between runs (gimp_set_data): fixed-size,
// with the number of rows so that data from another table is not taken.
struct SavedOptions {
    static constexpr int kMaximumRows = 32;
    int32_t rows;
    int32_t values[kMaximumRows];
    int32_t shading;
    int32_t colorCompensation;
    int32_t refine;
    float dither;
};

SavedOptions SaveOptions(const PluginOptions& options);
// False when `saved` holds another table's rows.
bool RestoreOptions(const SavedOptions& saved, PluginOptions* options);
