// file-lumbra-bmp: the module as a GIMP 2.10 export plug-in.  It registers
// the export procedure file-lumbra-bmp-save with one parameter per option
// of resources/option_fields.def (in the dialog's units), the shading and
// the color compensation, then refine and dither for the stage after the
// module's export, so that scripts and `gimp -i -b` batches can export
// without a dialog; an interactive export shows the plug-in's options
// dialog, whose values GIMP keeps for the next run.
#include <string.h>

#include <string>
#include <vector>

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include "hosts/gimp/export_dialog.h"
#include "hosts/gimp/gimp_export.h"
#include "hosts/gimp/gimp_pixels.h"
#include "hosts/gimp/plugin_identity.h"
#include "hosts/gimp/plugin_options.h"

namespace {

// The parameters every export procedure has, before the options.
constexpr int kFixedParameters = 5;

// The procedure's parameters: GIMP's five, then one float per table row
// named by its flag ("colors", "display-gamma"), then the two switches,
// then the two of the polishing stage.
std::vector<GimpParamDef> Parameters()
{
    // GimpParamDef holds bare pointers to these strings, so they are static to outlive the
    // returned vector. A second call clears them and leaves the first call's result dangling.
    static std::vector<std::string> texts;
    texts.clear();
    const std::vector<OptionField>& table = OptionFieldTable();
    texts.reserve(2 * table.size());
    for (size_t row = 0; row < table.size(); ++row) {
        const OptionField& field = table[row];
        // Each row adds two strings, the name at 2 x row and the description at 2 x row + 1. The
        // name skips the flag's first two characters.
        texts.push_back(field.flag + 2);
        texts.push_back(std::string(field.help) + ", " + RangeText(int(row)) + " (default " +
                        ScaledText(field.defaultValue, field.decimals) + ")");
    }
    std::vector<GimpParamDef> parameters = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
         const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }")},
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
        {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"),
         const_cast<gchar*>("Drawable to export")},
        {GIMP_PDB_STRING, const_cast<gchar*>("filename"),
         const_cast<gchar*>("The name of the file to export the image in")},
        {GIMP_PDB_STRING, const_cast<gchar*>("raw-filename"),
         const_cast<gchar*>("The name entered")},
    };
    // Pointers are taken only now that texts has stopped growing; a reallocation could move the
    // characters they point at.
    for (size_t row = 0; row < table.size(); ++row)
        parameters.push_back({GIMP_PDB_FLOAT, const_cast<gchar*>(texts[2 * row].c_str()),
                              const_cast<gchar*>(texts[2 * row + 1].c_str())});
    // The last four parameters are found by position: OptionsFromParameters reads them in this
    // order and Run counts them as 4, so adding or moving one means changing all three places.
    parameters.push_back(
        {GIMP_PDB_INT32, const_cast<gchar*>("shading"),
         const_cast<gchar*>("banding compensation { HIGH (0), MEDIUM (1), LOW (2) }")});
    parameters.push_back({GIMP_PDB_INT32, const_cast<gchar*>("color-compensation"),
                          const_cast<gchar*>("scale the palette toward the image's mean levels "
                                             "{ FALSE (0), TRUE (1) }")});
    parameters.push_back({GIMP_PDB_INT32, const_cast<gchar*>("refine"),
                          const_cast<gchar*>("refine the module's palette against the image "
                                             "{ FALSE (0), TRUE (1) }")});
    parameters.push_back({GIMP_PDB_FLOAT, const_cast<gchar*>("dither"),
                          const_cast<gchar*>("dither onto the palette with this strength, 0..1 "
                                             "(0: no dithering; 1 is lumbra's --dither)")});
    return parameters;
}

// Describes the procedure to GIMP and exports nothing. The handler calls refer to the procedure by
// name, so it has to be installed before them.
void Query()
{
    std::vector<GimpParamDef> parameters = Parameters();
    gimp_install_procedure(
        kSaveProcedure, "Exports the image as an 8-bit BMP of at most 256 colors",
        "Reduces the image to at most 256 colors in a perceptual color space with the Lumbra "
        "Color module and writes an 8-bit BMP.  Transparency is flattened onto the background "
        "color; gray and indexed images are exported as RGB.",
        "Lumbra Color", "Lumbra Color", "2026", kFileTypeName, "RGB*, GRAY*, INDEXED*",
        GIMP_PLUGIN, gint(parameters.size()), 0, parameters.data(), nullptr);
    gimp_register_file_handler_mime(kSaveProcedure, "image/bmp");
    gimp_register_save_handler(kSaveProcedure, kExtension, "");
}

// The options a non-interactive call gives; false and a reason when one is
// out of its range.
bool OptionsFromParameters(const GimpParam* param, PluginOptions* options, std::string* error)
{
    // Nothing here checks how many parameters there are, so Run compares the count first. On
    // false, options may already be partly overwritten, and the caller must not use them.
    const size_t rows = OptionFieldTable().size();
    for (size_t row = 0; row < rows; ++row) {
        const double value = param[kFixedParameters + row].data.d_float;
        if (!CheckValue(int(row), value, error))
            return false;
        // Assigns by index, so options must come in with one value per row, as
        // PluginOptions::Defaults() makes it.
        options->values[row] = ScaledValue(int(row), value);
    }
    // The switches follow the rows: with 10 rows, shading is param[15], color compensation
    // param[16], refine param[17] and dither param[18].
    const int shading = param[kFixedParameters + rows].data.d_int32;
    if (shading < 0 || shading > 2) {
        *error =
            "shading: expected 0 (high), 1 (medium) or 2 (low), not " + std::to_string(shading);
        return false;
    }
    options->shading = shading;
    options->colorCompensation = param[kFixedParameters + rows + 1].data.d_int32 != 0;
    options->refine = param[kFixedParameters + rows + 2].data.d_int32 != 0;
    const double dither = param[kFixedParameters + rows + 3].data.d_float;
    if (!CheckDither(dither, error))
        return false;
    options->dither = dither;
    return true;
}

// Gathers the options (from the parameters in a non-interactive run, otherwise from the last run
// and perhaps the dialog), reads the drawable, exports it, and reports through the returned
// values.
void Run(const gchar*, gint parameterCount, const GimpParam* param, gint* returnCount,
         GimpParam** returned)
{
    // Static because GIMP reads the array after Run has returned. The second entry counts only
    // when fail has put a message there.
    static GimpParam values[2];
    *returnCount = 1;
    *returned = values;
    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = GIMP_PDB_SUCCESS;
    static std::string message;
    // Copies the text into the static message first, since the returned pointer must stay valid
    // after the caller's error string is gone.
    const auto fail = [&](GimpPDBStatusType status, const std::string& text) {
        message = text;
        values[0].data.d_status = status;
        values[1].type = GIMP_PDB_STRING;
        values[1].data.d_string = const_cast<gchar*>(message.c_str());
        *returnCount = 2;
    };
    // Guards the reads of param[0] to param[3] below, which happen in every run mode.
    if (parameterCount < kFixedParameters) {
        fail(GIMP_PDB_CALLING_ERROR, "too few parameters");
        return;
    }
    gegl_init(nullptr, nullptr);
    const GimpRunMode mode = GimpRunMode(param[0].data.d_int32);
    // Image and drawable are not const: gimp_export_image may replace both ids with those of a
    // converted copy.
    gint32 image = param[1].data.d_image;
    gint32 drawable = param[2].data.d_drawable;
    // Building a std::string from a null pointer is undefined, so a null name becomes an empty
    // one.
    const std::string filename = param[3].data.d_string != nullptr ? param[3].data.d_string : "";

    PluginOptions options = PluginOptions::Defaults();
    // Stays at this value in a non-interactive run, so the caller's own image is never deleted
    // below.
    GimpExportReturn exported = GIMP_EXPORT_IGNORE;
    if (mode == GIMP_RUN_NONINTERACTIVE) {
        // Five fixed parameters, one per row and four at the end: 19 for a table of 10 rows.
        const gint expected = gint(kFixedParameters + OptionFieldTable().size() + 4);
        std::string error;
        if (parameterCount != expected) {
            fail(GIMP_PDB_CALLING_ERROR, std::string(kSaveProcedure) + " takes " +
                                             std::to_string(expected) + " parameters, not " +
                                             std::to_string(parameterCount));
            return;
        }
        if (!OptionsFromParameters(param, &options, &error)) {
            fail(GIMP_PDB_CALLING_ERROR, error);
            return;
        }
    } else {
        // The stored size is compared before gimp_get_data copies that many bytes into saved. If
        // the size differs or RestoreOptions refuses the data, the defaults stand.
        SavedOptions saved{};
        if (gimp_get_data_size(kSaveProcedure) == sizeof saved &&
            gimp_get_data(kSaveProcedure, &saved))
            RestoreOptions(saved, &options);
        // Has to come before gimp_export_image and the options dialog, since both can open
        // windows.
        gimp_ui_init(kPluginBinary, FALSE);
        // One layer of the image's size, in a mode the plug-in reads; a
        // copy of the image when GIMP had to change it.
        exported = gimp_export_image(
            &image, &drawable, kFileTypeName,
            GimpExportCapabilities(GIMP_EXPORT_CAN_HANDLE_RGB | GIMP_EXPORT_CAN_HANDLE_GRAY |
                                   GIMP_EXPORT_CAN_HANDLE_INDEXED | GIMP_EXPORT_CAN_HANDLE_ALPHA));
        if (exported == GIMP_EXPORT_CANCEL) {
            values[0].data.d_status = GIMP_PDB_CANCEL;
            return;
        }
        // A run with the last values skips the dialog and goes on with the restored options.
        // Cancelling must delete the copy made above, or it would stay in GIMP.
        if (mode == GIMP_RUN_INTERACTIVE && !RunExportDialog(&options)) {
            if (exported == GIMP_EXPORT_EXPORT)
                gimp_image_delete(image);
            values[0].data.d_status = GIMP_PDB_CANCEL;
            return;
        }
    }

    // The name is passed as an argument, not as the format, so a percent sign in it is harmless.
    gimp_progress_init_printf("Exporting '%s'", gimp_filename_to_utf8(filename.c_str()));
    GimpRGB backgroundColor;
    // Transparent pixels take the background color set in GIMP's context when the export runs,
    // converted here to 8 bits per channel.
    gimp_context_get_background(&backgroundColor);
    unsigned char background[3];
    gimp_rgb_get_uchar(&backgroundColor, &background[0], &background[1], &background[2]);
    RgbDocument document;
    std::string error;
    // The export is not tried when reading fails, so error keeps the reason of the step that
    // failed.
    const bool ok = ReadDrawable(image, drawable, background, &document, &error) &&
                    ExportDocument(document, filename, options, &error);
    // The copy served only for reading, so it goes before the result is looked at, on success and
    // failure alike.
    if (exported == GIMP_EXPORT_EXPORT)
        gimp_image_delete(image);
    if (!ok) {
        fail(GIMP_PDB_EXECUTION_ERROR, error);
        return;
    }
    // Options are kept only after a successful export, and a script's values never replace those
    // of the user's last run.
    if (mode != GIMP_RUN_NONINTERACTIVE) {
        const SavedOptions saved = SaveOptions(options);
        gimp_set_data(kSaveProcedure, &saved, sizeof saved);
    }
}

} // namespace

extern "C" {
// The members are the init, quit, query and run procedures in that order; null means there is
// nothing to call.
const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, &Query, &Run};
}

// Expands to the program's main function, which hands PLUG_IN_INFO to libgimp.
MAIN()
