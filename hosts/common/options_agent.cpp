/*
 * Answers the module's dialogs as they open, choosing by template: the About box is read and
 * closed, an options form goes to the player, and others get Enter. When the player switches
 * between the Basic and Advanced forms, the next one arrives through OnDialogOpen again, so
 * progress lives in player_ and not in the form adapter. FormatShownOptions then prints what the
 * controls last showed.
 */
#include "hosts/common/options_agent.h"

#include <stdio.h>
#include <stdlib.h>

#include <utility>

#include "resources/resource_ids.h"

namespace {

// The id Win32 gives IDOK.
constexpr int kOkButton = 1;

// Bits of optionFlags that no control shows, as the module's defaults set them.
constexpr int kPaletteOrderDefault = 1, kStandardLabDefault = 0, kDarkLinearInverseDefault = 1;

} // namespace

namespace {

// The stand-in's options dialog, as the player reaches it.
class DesktopOptionsForm : public OptionsForm {
public:
    explicit DesktopOptionsForm(desktop::Dialog& dialog) : dialog_(dialog) {}
    bool IsAdvanced() override { return dialog_.TemplateId() == IDD_ADVANCED_OPTIONS; }
    bool IsOpen() override { return dialog_.IsOpen(); }
    bool HasControl(int id) override { return dialog_.HasControl(id); }
    void Type(int id, const std::string& text) override { dialog_.Type(id, text); }
    void Leave() override { dialog_.Leave(); }
    void Click(int id) override { dialog_.Click(id); }
    std::string Text(int id) override { return dialog_.Text(id); }
    bool IsChecked(int id) override { return dialog_.IsChecked(id); }
    void ScrollRange(int id, int* minimum, int* maximum) override
    {
        // One read supplies both ends, so they belong to the same state of the scroll bar.
        const desktop::ScrollState range = dialog_.ScrollBar(id);
        *minimum = range.minimum;
        *maximum = range.maximum;
    }

private:
    // Borrowed: the adapter must not outlive the dialog, and OnDialogOpen makes one per call.
    desktop::Dialog& dialog_;
};

} // namespace

OptionsAgent::OptionsAgent(DialogRequests requests) : player_(std::move(requests)) {}

void OptionsAgent::OnDialogOpen(desktop::Dialog& dialog)
{
    if (dialog.TemplateId() == IDD_ABOUT) {
        ReadAboutBox(dialog);
        return;
    }
    // Enter answers a dialog the agent has no plan for, so that it does not wait for a user.
    if (dialog.TemplateId() != IDD_BASIC_OPTIONS && dialog.TemplateId() != IDD_ADVANCED_OPTIONS) {
        dialog.PressEnter();
        return;
    }
    // A new adapter for each form is enough, because the player itself remembers whether the
    // requests were already applied.
    DesktopOptionsForm form(dialog);
    player_.PlayOn(form);
}

void OptionsAgent::ReadAboutBox(desktop::Dialog& dialog)
{
    // Ids and texts are matched by position, and the loop stops at the shorter list.
    const std::vector<int> ids = dialog.ControlIds();
    const std::vector<std::string> texts = dialog.Texts();
    for (size_t i = 0; i < ids.size() && i < texts.size(); ++i)
        if (ids[i] != kOkButton && !texts[i].empty())
            aboutTexts_.push_back(texts[i]);
    dialog.Click(kOkButton);
}

// Expects shown.values to hold one entry per table row, as the OptionsPlayer constructor sizes it.
std::string FormatShownOptions(const ShownOptions& shown)
{
    const std::vector<OptionField>& table = OptionFieldTable();
    std::string out;
    char line[160];
    for (const char* name : RecordFieldNames()) {
        // The record's order differs from the table's typing order, so each name is searched for.
        for (size_t row = 0; row < table.size(); ++row) {
            if (std::string(table[row].name) != name)
                continue;
            const int value = shown.values[row];
            // A value with decimals is printed both ways: 220 with two decimals shows as 220 and
            // then (2.20).
            if (table[row].decimals > 0)
                snprintf(line, sizeof line, "%-14s %6d  (%s)\n", name, value,
                         ScaledText(value, table[row].decimals).c_str());
            else
                snprintf(line, sizeof line, "%-14s %6d\n", name, value);
            out += line;
        }
    }
    // An unread shading is -1, which would set every bit of the flags and index before
    // kShadingNames, so it counts as 0.
    const int shading = shown.shading < 0 ? 0 : shown.shading;
    // Shading 1 with compensation on in the Advanced form gives 1 + 4 + 16 + 64 + 128 = 213,
    // printed as 0x00D5.
    const unsigned flags = unsigned(shading) | kPaletteOrderDefault << 2 |
                           unsigned(shown.colorCompensation) << 4 | kStandardLabDefault << 5 |
                           kDarkLinearInverseDefault << 6 | unsigned(shown.advancedDialog) << 7;
    snprintf(line, sizeof line,
             "%-14s 0x%04X  shading %d (%s), colorCompensation %d, advancedDialog %d\n",
             "optionFlags", flags, shading, kShadingNames[shading], int(shown.colorCompensation),
             int(shown.advancedDialog));
    out += line;
    // The empty name only pads the line, so that it lines up under the optionFlags text.
    snprintf(line, sizeof line,
             "%-14s paletteOrder %d, standardLab %d, darkLinearInverse %d: no control shows "
             "them; the module's defaults\n",
             "", kPaletteOrderDefault, kStandardLabDefault, kDarkLinearInverseDefault);
    out += line;
    return out;
}
