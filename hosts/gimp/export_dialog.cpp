/*
 * Builds the options dialog from the field table, runs it, and hands the values back when the user
 * exports. The widgets are made first and their adjustments kept by table row, then the signals
 * that tie one row to another are connected, and only then are the values filled in, so the ties
 * are already at work while Show runs. Defaults fills the same widgets again and keeps the dialog
 * open. The signal handlers hold pointers into locals of RunExportDialog, which therefore have to
 * live as long as the widgets.
 */
#include "hosts/gimp/export_dialog.h"

#include <ctype.h>

#include <string>
#include <vector>

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include "hosts/gimp/plugin_identity.h"

namespace {

constexpr int kResponseDefaults = 1;

struct DialogState {
    std::vector<GtkAdjustment*> adjustments; // by table row
    GtkWidget* shading = nullptr;
    GtkWidget* colorCompensation = nullptr;
    GtkWidget* refine = nullptr;
    GtkAdjustment* dither = nullptr;
};

// "number of colors" as a label: "Number of colors".
std::string Label(const char* help)
{
    // Only the help text before the first semicolon becomes the label; AddRow puts the whole text
    // into the tooltip. The cast before toupper matters because a negative char is not a valid
    // argument to it.
    std::string label = help;
    const size_t stop = label.find(';');
    if (stop != std::string::npos)
        label.erase(stop);
    if (!label.empty())
        label[0] = char(toupper((unsigned char)label[0]));
    return label + ":";
}

// Passed to the signal handlers as their data pointer, so an instance must neither move nor die
// while the dialog exists.
struct Link {
    DialogState* state;
    int row; // the row that follows the adjustment that changed
};

// A threshold moved: its set point's range ends at the new value.
void NarrowFollower(GtkAdjustment* threshold, gpointer data)
{
    const Link* link = static_cast<const Link*>(data);
    const OptionField& field = OptionFieldTable()[size_t(link->row)];
    GtkAdjustment* follower = link->state->adjustments[size_t(link->row)];
    // The threshold's displayed value is used as the bound directly, which relies on both rows
    // being shown in the same units.
    const double bound = gtk_adjustment_get_value(threshold);
    if (field.followsAsMaximum)
        gtk_adjustment_set_upper(follower, bound);
    else
        gtk_adjustment_set_lower(follower, bound);
    // The value is moved only when it falls outside the new range: with a maximum going from 10 to
    // 6, a follower at 8 becomes 6 and one at 5 stays. Moving it emits the follower's own
    // value-changed, so rows tied to it adjust in turn.
    const double value = gtk_adjustment_get_value(follower);
    if (field.followsAsMaximum ? value > bound : value < bound)
        gtk_adjustment_set_value(follower, bound);
}

// The input gamma moved: the display gamma takes its value.
void TakeValue(GtkAdjustment* leader, gpointer data)
{
    const Link* link = static_cast<const Link*>(data);
    gtk_adjustment_set_value(link->state->adjustments[size_t(link->row)],
                             gtk_adjustment_get_value(leader));
}

void AddRow(GtkWidget* table, int line, int row, double value, DialogState* state,
            GtkSizeGroup* labels)
{
    const OptionField& field = OptionFieldTable()[size_t(row)];
    // One stored unit, converted to what the slider shows, is the small step; a page step is ten
    // of them.
    const double step = UnitValue(row, 1);
    GtkObject* adjustment = gimp_scale_entry_new(
        GTK_TABLE(table), 0, line, Label(field.help).c_str(), 160, 6, value,
        UnitValue(row, field.minimum), UnitValue(row, field.maximum), step, step * 10,
        field.decimals, TRUE, 0, 0,
        (std::string(field.help) + " (" + RangeText(row) + ")").c_str(), nullptr);
    // Stored under the table row, not the line on screen, because the lines are counted separately
    // in the two tables.
    state->adjustments[size_t(row)] = GTK_ADJUSTMENT(adjustment);
    gtk_size_group_add_widget(labels, GTK_WIDGET(GIMP_SCALE_ENTRY_LABEL(adjustment)));
}

void Show(DialogState* state, const PluginOptions& options)
{
    const std::vector<OptionField>& table = OptionFieldTable();
    for (size_t row = 0; row < table.size(); ++row) {
        if (table[row].followsRow >= 0) {
            // The range first, so that the value is not clamped to the old one.
            const OptionField& field = table[row];
            GtkAdjustment* follower = state->adjustments[row];
            // The leader's stored value is converted with the follower's row number, so the bound
            // comes out in the follower's units.
            const double bound = UnitValue(int(row), options.values[size_t(field.followsRow)]);
            if (field.followsAsMaximum)
                gtk_adjustment_set_upper(follower, bound);
            else
                gtk_adjustment_set_lower(follower, bound);
        }
    }
    // Thresholds and the input gamma before their followers, as the table
    // orders them; each follower's own value then replaces what it took.
    for (size_t row = 0; row < table.size(); ++row)
        gtk_adjustment_set_value(state->adjustments[row],
                                 UnitValue(int(row), options.values[row]));
    // Matches on the integer stored with each item, not on its position in the list.
    gimp_int_combo_box_set_active(GIMP_INT_COMBO_BOX(state->shading), options.shading);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(state->colorCompensation),
                                 options.colorCompensation);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(state->refine), options.refine);
    gtk_adjustment_set_value(state->dither, options.dither);
}

PluginOptions Read(const DialogState& state)
{
    // The values are appended in row order, so this relies on a new PluginOptions starting with an
    // empty list; value i then belongs to row i, as Show expects.
    PluginOptions options;
    for (size_t row = 0; row < state.adjustments.size(); ++row)
        options.values.push_back(
            ScaledValue(int(row), gtk_adjustment_get_value(state.adjustments[row])));
    // Stays 0, which is "High", if the combo box has no active item.
    gint shading = 0;
    gimp_int_combo_box_get_active(GIMP_INT_COMBO_BOX(state.shading), &shading);
    options.shading = shading;
    options.colorCompensation =
        gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(state.colorCompensation));
    options.refine = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(state.refine));
    options.dither = gtk_adjustment_get_value(state.dither);
    return options;
}

} // namespace

bool RunExportDialog(PluginOptions* options)
{
    // GTK has to be initialized before the first widget is made.
    gimp_ui_init(kPluginBinary, FALSE);
    GtkWidget* dialog = gimp_export_dialog_new(kFileTypeName, kPluginBinary, kSaveProcedure);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Defaults", kResponseDefaults);
    GtkWidget* content = gimp_export_dialog_get_content_area(dialog);

    const std::vector<OptionField>& fields = OptionFieldTable();
    DialogState state;
    // Sized before the rows are built because AddRow stores by index instead of appending.
    state.adjustments.assign(fields.size(), nullptr);

    // Starts with one row; GTK enlarges a table when a child is attached beyond its last row.
    GtkWidget* basic = gtk_table_new(1, 3, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(basic), 6);
    gtk_table_set_row_spacings(GTK_TABLE(basic), 4);
    gtk_box_pack_start(GTK_BOX(content), basic, FALSE, FALSE, 0);
    GtkWidget* expander = gtk_expander_new_with_mnemonic("_Advanced");
    GtkWidget* advanced = gtk_table_new(1, 3, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(advanced), 6);
    gtk_table_set_row_spacings(GTK_TABLE(advanced), 4);
    gtk_container_add(GTK_CONTAINER(expander), advanced);

    // One label column for both tables, so that the sliders line up.
    GtkSizeGroup* labels = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    // Each table has its own line counter, since neighboring field rows may land in different
    // tables. The shading and dither lines go on from the basic counter, so they follow the last
    // basic field.
    int basicLines = 0, advancedLines = 0;
    for (size_t row = 0; row < fields.size(); ++row) {
        const bool inAdvanced = fields[row].advancedOnly;
        AddRow(inAdvanced ? advanced : basic, inAdvanced ? advancedLines++ : basicLines++,
               int(row), UnitValue(int(row), options->values[row]), &state, labels);
    }
    // The numbers are the values kept in options.shading, so reordering the items is harmless but
    // renumbering them changes what is exported.
    state.shading = gimp_int_combo_box_new("High", 0, "Medium", 1, "Low", 2, nullptr);
    GtkWidget* shadingLabel = gimp_table_attach_aligned(
        GTK_TABLE(basic), 0, basicLines++, "Shading:", 0.0, 0.5, state.shading, 2, FALSE);
    gtk_size_group_add_widget(labels, shadingLabel);
    // The stage after the module's export.
    GtkObject* dither = gimp_scale_entry_new(
        GTK_TABLE(basic), 0, basicLines++, "Dither strength:", 160, 6, options->dither, 0.0, 1.0,
        0.05, 0.1, 2, TRUE, 0, 0,
        "Error diffusion onto the palette, 0 to 1 (0: none; 0.80 looks best on photos)", nullptr);
    state.dither = GTK_ADJUSTMENT(dither);
    gtk_size_group_add_widget(labels, GTK_WIDGET(GIMP_SCALE_ENTRY_LABEL(dither)));
    // Each widget in the group holds a reference to it, so the group lives on until they are
    // destroyed.
    g_object_unref(labels);
    state.refine = gtk_check_button_new_with_mnemonic("_Refine the palette against the image");
    gimp_help_set_help_data(state.refine,
                            "Closer colors: the module's palette refined by k-means in "
                            "CIE L*a*b*",
                            nullptr);
    gtk_box_pack_start(GTK_BOX(content), state.refine, FALSE, FALSE, 0);
    state.colorCompensation = gtk_check_button_new_with_mnemonic("_Color compensation");
    gimp_help_set_help_data(state.colorCompensation,
                            "Scale the palette toward the image's mean levels", nullptr);
    gtk_box_pack_start(GTK_BOX(content), state.colorCompensation, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), expander, FALSE, FALSE, 0);

    // Sized once and never grown, because the handlers keep the addresses of its elements.
    std::vector<Link> links(fields.size());
    for (size_t row = 0; row < fields.size(); ++row) {
        links[row] = {&state, int(row)};
        // A row that follows a threshold is tied to that one even if it also names a row to take
        // its value from; a negative number means no tie.
        const int leader = fields[row].followsRow >= 0 ? fields[row].followsRow
                                                       : fields[row].takesValueOfRow;
        if (leader < 0)
            continue;
        // The signal belongs to the leader, while the link names the row to be changed.
        g_signal_connect(state.adjustments[size_t(leader)], "value-changed",
                         G_CALLBACK(fields[row].followsRow >= 0 ? &NarrowFollower : &TakeValue),
                         &links[row]);
    }
    Show(&state, *options);
    gtk_widget_show_all(dialog);

    // Defaults is the one response that keeps the dialog running. Of the others only OK writes to
    // the caller's options; cancelling or closing leaves them as they were, even after Defaults
    // was pressed.
    gint response;
    while ((response = gimp_dialog_run(GIMP_DIALOG(dialog))) == kResponseDefaults)
        Show(&state, PluginOptions::Defaults());
    const bool exported = response == GTK_RESPONSE_OK;
    if (exported)
        *options = Read(state);
    // Comes after Read, which takes its values from the widgets.
    gtk_widget_destroy(dialog);
    return exported;
}
