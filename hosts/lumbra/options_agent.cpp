/*
 * Plays the user in the module's dialogs: it types the requested options, reads back what the
 * controls then show, and leaves with OK. OnDialogOpen handles one opened form at a time, and a
 * click that switches forms ends that call, so progress is kept in members between calls. The
 * requests are applied once, in a form that shows all the fields they need. The values read
 * accumulate in shown_, which FormatShownOptions later prints as text.
 */
#include "hosts/lumbra/options_agent.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <utility>

#include "resources/resource_ids.h"

namespace {

constexpr int kOkButton = 1;

// Bits of optionFlags that no control shows, as the module's defaults set them.
constexpr int kPaletteOrderDefault = 1, kStandardLabDefault = 0, kDarkLinearInverseDefault = 1;

} // namespace

OptionsAgent::OptionsAgent(DialogRequests requests) : requests_(std::move(requests))
{
    // One slot for each row of the option table, in its order; the loops below use the same row
    // number for table, requests and shown values.
    shown_.values.assign(OptionFieldTable().size(), 0);
}

bool OptionsAgent::NeedsAdvancedForm() const
{
    const std::vector<OptionField>& table = OptionFieldTable();
    for (size_t row = 0; row < table.size(); ++row)
        if (requests_.values[row] && table[row].advancedOnly)
            return true;
    // The printed record needs the fields only the Advanced form shows.
    return requests_.colorCompensation >= 0 || requests_.advanced || requests_.printOptions ||
           requests_.reportRanges;
}

// The form the dialog is left in: Advanced with --advanced, otherwise the
// form it opened in.
void OptionsAgent::OnDialogOpen(desktop::Dialog& dialog)
{
    if (dialog.TemplateId() == IDD_ABOUT) {
        ReadAboutBox(dialog);
        return;
    }
    if (dialog.TemplateId() != IDD_BASIC_OPTIONS && dialog.TemplateId() != IDD_ADVANCED_OPTIONS) {
        // Other dialogs are answered with Enter and do not count as a form seen.
        dialog.PressEnter();
        return;
    }
    const bool advancedForm = dialog.TemplateId() == IDD_ADVANCED_OPTIONS;
    // Only the first form tells how the dialog opened; later ones appear because the agent
    // switched to them.
    if (formsSeen_++ == 0)
        openedAdvanced_ = advancedForm;
    // Without this flag, returning to the other form would click Default and type the values all
    // over again.
    if (!applied_) {
        if (NeedsAdvancedForm() && !advancedForm) {
            // Taken before the switch, while this form is still open and before any request has
            // been applied.
            ReadRanges(dialog, advancedForm);
            dialog.Click(IDC_ADVANCED_BUTTON); // the dialog opens the Advanced form next
            return;
        }
        ApplyRequests(dialog, advancedForm);
        applied_ = true;
    }
    ReadRanges(dialog, advancedForm);
    ReadShownOptions(dialog, advancedForm);
    // With printOptions alone and a dialog that opens in Basic, the first call switches to
    // Advanced, the second applies and reads there and switches back, and the third reads Basic
    // and clicks OK.
    const bool leaveAdvanced = requests_.advanced || openedAdvanced_;
    if (advancedForm != leaveAdvanced) {
        dialog.Click(advancedForm ? IDC_BASIC_BUTTON : IDC_ADVANCED_BUTTON);
        return;
    }
    dialog.Click(kOkButton);
    // Stays false when the click did not close the dialog; the caller prints the record only when
    // this is true.
    leftWithOk_ = !dialog.IsOpen();
}

// Default first, then the values in the table's order, then the buttons.
void OptionsAgent::ApplyRequests(desktop::Dialog& dialog, bool advancedForm)
{
    // Clicked after the typing, Default would replace the requested values.
    if (requests_.defaults)
        dialog.Click(IDC_DEFAULT_BUTTON);
    const std::vector<OptionField>& table = OptionFieldTable();
    for (size_t row = 0; row < table.size(); ++row)
        if (requests_.values[row] && (advancedForm || !table[row].advancedOnly))
            TypeValue(dialog, int(row), *requests_.values[row]);
    // Negative means no shading was requested; 0 to 2 are offsets from the first button, so the
    // three control ids must stay consecutive.
    if (requests_.shading >= 0)
        dialog.Click(IDC_SHADING_HIGH + requests_.shading);
    // A click toggles the box, so it is made only when the box differs from the request.
    if (advancedForm && requests_.colorCompensation >= 0 &&
        dialog.IsChecked(IDC_COLOR_COMPENSATION) != (requests_.colorCompensation == 1))
        dialog.Click(IDC_COLOR_COMPENSATION);
}

// Types the text, leaves the box, and notes when the box then shows another
// value: clamped into the scroll bar's range, or cut to the dialog's decimals.
void OptionsAgent::TypeValue(desktop::Dialog& dialog, int row, const std::string& text)
{
    const OptionField& field = OptionFieldTable()[size_t(row)];
    dialog.Type(field.editId, text);
    dialog.Leave();
    const std::string shownText = dialog.Text(field.editId);
    // Both texts are brought to the scroll bar's scale, so they compare with each other and with
    // its range. Typing 120 into a field without decimals whose maximum is 100 shows 100: the
    // difference of 20 is noted, as out of range.
    const double typed = ScaledNumber(text, field.decimals);
    const double shown = ScaledNumber(shownText, field.decimals);
    if (fabs(typed - shown) < 1e-6)
        return;
    const desktop::ScrollState range = dialog.ScrollBar(field.scrollId);
    const std::string given = std::string(field.flag) + " " + text;
    if (typed < range.minimum - 1e-6 || typed > range.maximum + 1e-6)
        notes_.push_back(given + " is out of range (" +
                         ValueRangeText(range.minimum, range.maximum, field.decimals) +
                         "); the dialog took " + shownText);
    else
        notes_.push_back(given + " has more decimals than the dialog keeps; it took " + shownText);
}

// What the form's controls show; the Basic form shows only some of them, and
// the others keep what the Advanced form showed before the agent left it.
void OptionsAgent::ReadShownOptions(const desktop::Dialog& dialog, bool advancedForm)
{
    const std::vector<OptionField>& table = OptionFieldTable();
    // Rounded, not cast: 0.29 * 100 comes out just below 29 in floating point, and a cast would
    // make it 28.
    for (size_t row = 0; row < table.size(); ++row)
        if (advancedForm || !table[row].advancedOnly)
            shown_.values[row] =
                int(lround(ScaledNumber(dialog.Text(table[row].editId), table[row].decimals)));
    // When no button is checked, the earlier shading stays.
    for (int shading = 0; shading < 3; ++shading)
        if (dialog.IsChecked(IDC_SHADING_HIGH + shading))
            shown_.shading = shading;
    if (advancedForm)
        shown_.colorCompensation = dialog.IsChecked(IDC_COLOR_COMPENSATION);
    shown_.advancedDialog = advancedForm;
}

// The ranges as the form leaves them, the requests carried out.
void OptionsAgent::ReadRanges(const desktop::Dialog& dialog, bool advancedForm)
{
    if (!requests_.reportRanges)
        return;
    for (const OptionField& field : OptionFieldTable()) {
        // Fields whose scroll bar this form lacks get no line.
        if (!dialog.HasControl(field.scrollId))
            continue;
        const desktop::ScrollState range = dialog.ScrollBar(field.scrollId);
        rangeLines_.push_back(std::string(advancedForm ? "advanced " : "basic ") + field.flag +
                              " " + ValueRangeText(range.minimum, range.maximum, field.decimals));
    }
}

// Ids and texts are paired by position, up to the shorter list. The OK button's label and empty
// texts are left out, and OK is clicked last, once everything has been read.
void OptionsAgent::ReadAboutBox(desktop::Dialog& dialog)
{
    const std::vector<int> ids = dialog.ControlIds();
    const std::vector<std::string> texts = dialog.Texts();
    for (size_t i = 0; i < ids.size() && i < texts.size(); ++i)
        if (ids[i] != kOkButton && !texts[i].empty())
            aboutTexts_.push_back(texts[i]);
    dialog.Click(kOkButton);
}

std::string FormatShownOptions(const ShownOptions& shown)
{
    // Lines follow the order of RecordFieldNames, not the table's; a name without a table row
    // prints nothing.
    const std::vector<OptionField>& table = OptionFieldTable();
    std::string out;
    char line[160];
    for (const char* name : RecordFieldNames()) {
        for (size_t row = 0; row < table.size(); ++row) {
            if (std::string(table[row].name) != name)
                continue;
            const int value = shown.values[row];
            if (table[row].decimals > 0)
                snprintf(line, sizeof line, "%-14s %6d  (%s)\n", name, value,
                         ScaledText(value, table[row].decimals).c_str());
            else
                snprintf(line, sizeof line, "%-14s %6d\n", name, value);
            out += line;
        }
    }
    // A shading still negative, never read from a form, counts as 0, which also keeps the index
    // into kShadingNames valid.
    const int shading = shown.shading < 0 ? 0 : shown.shading;
    // Shading fills the two lowest bits. Shading 1 with color compensation on and the Advanced
    // form gives 1 + 4 + 16 + 64 + 128 = 213, printed as 0x00D5.
    const unsigned flags = unsigned(shading) | kPaletteOrderDefault << 2 |
                           unsigned(shown.colorCompensation) << 4 | kStandardLabDefault << 5 |
                           kDarkLinearInverseDefault << 6 | unsigned(shown.advancedDialog) << 7;
    snprintf(line, sizeof line,
             "%-14s 0x%04X  shading %d (%s), colorCompensation %d, advancedDialog %d\n",
             "optionFlags", flags, shading, kShadingNames[shading], int(shown.colorCompensation),
             int(shown.advancedDialog));
    out += line;
    snprintf(line, sizeof line,
             "%-14s paletteOrder %d, standardLab %d, darkLinearInverse %d: no control shows "
             "them; the module's defaults\n",
             "", kPaletteOrderDefault, kStandardLabDefault, kDarkLinearInverseDefault);
    out += line;
    return out;
}
