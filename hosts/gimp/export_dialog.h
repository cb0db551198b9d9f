// The plug-in's options dialog in GIMP: one slider with its spin button per
// row of resources/option_fields.def (its help as the label, its range, its
// units as the spin button's decimals), the Basic form's rows first and the
// Advanced form's in an expander, the shading and the color compensation,
// and a Defaults button.  As in the module's own dialog, a set point's
// range ends at its threshold's value and the display gamma follows the
// input gamma; the module's dialog, where the values are carried out, has
// the last word on both.
#pragma once

#include "hosts/gimp/plugin_options.h"

// Shows the dialog with `options`; true with the values when the user pressed
// Export, false when the dialog was cancelled or closed.
bool RunExportDialog(PluginOptions* options);
