#include "hosts/common/options_player.h"

#include <math.h>

#include <utility>

#include "resources/resource_ids.h"

namespace {

constexpr int kOkButton = 1;

} // namespace

OptionsPlayer::OptionsPlayer(DialogRequests requests) : requests_(std::move(requests))
{
    shown_.values.assign(OptionFieldTable().size(), 0);
}

bool OptionsPlayer::NeedsAdvancedForm() const
{
    const std::vector<OptionField>& table = OptionFieldTable();
    for (size_t row = 0; row < table.size(); ++row)
        if (requests_.values[row] && table[row].advancedOnly)
            return true;
    // The printed record needs the fields only the Advanced form shows.
    return requests_.colorCompensation >= 0 || requests_.advanced || requests_.printOptions ||
           requests_.reportRanges;
}

void OptionsPlayer::PlayOn(OptionsForm& form)
{
    const bool advancedForm = form.IsAdvanced();
    if (formsSeen_++ == 0)
        openedAdvanced_ = advancedForm;
    if (!applied_) {
        if (NeedsAdvancedForm() && !advancedForm) {
            ReadRanges(form, advancedForm);
            form.Click(IDC_ADVANCED_BUTTON); // the dialog opens the Advanced form next
            return;
        }
        ApplyRequests(form, advancedForm);
        applied_ = true;
    }
    ReadRanges(form, advancedForm);
    ReadShownOptions(form, advancedForm);
    const bool leaveAdvanced = requests_.advanced || openedAdvanced_;
    if (advancedForm != leaveAdvanced) {
        form.Click(advancedForm ? IDC_BASIC_BUTTON : IDC_ADVANCED_BUTTON);
        return;
    }
    form.Click(kOkButton);
    leftWithOk_ = !form.IsOpen();
}

// Default first, then the values in the table's order, then the buttons.
void OptionsPlayer::ApplyRequests(OptionsForm& form, bool advancedForm)
{
    if (requests_.defaults)
        form.Click(IDC_DEFAULT_BUTTON);
    const std::vector<OptionField>& table = OptionFieldTable();
    for (size_t row = 0; row < table.size(); ++row)
        if (requests_.values[row] && (advancedForm || !table[row].advancedOnly))
            TypeValue(form, int(row), *requests_.values[row]);
    if (requests_.shading >= 0)
        form.Click(IDC_SHADING_HIGH + requests_.shading);
    if (advancedForm && requests_.colorCompensation >= 0 &&
        form.IsChecked(IDC_COLOR_COMPENSATION) != (requests_.colorCompensation == 1))
        form.Click(IDC_COLOR_COMPENSATION);
}

// Types the text, leaves the box, and notes when the box then shows another
// value: clamped into the scroll bar's range, or cut to the dialog's decimals.
void OptionsPlayer::TypeValue(OptionsForm& form, int row, const std::string& text)
{
    const OptionField& field = OptionFieldTable()[size_t(row)];
    form.Type(field.editId, text);
    form.Leave();
    const std::string shownText = form.Text(field.editId);
    const double typed = ScaledNumber(text, field.decimals);
    const double shown = ScaledNumber(shownText, field.decimals);
    if (fabs(typed - shown) < 1e-6)
        return;
    int minimum = 0, maximum = 0;
    form.ScrollRange(field.scrollId, &minimum, &maximum);
    const std::string given = std::string(field.flag) + " " + text;
    if (typed < minimum - 1e-6 || typed > maximum + 1e-6)
        notes_.push_back(given + " is out of range (" +
                         ValueRangeText(minimum, maximum, field.decimals) + "); the dialog took " +
                         shownText);
    else
        notes_.push_back(given + " has more decimals than the dialog keeps; it took " + shownText);
}

// What the form's controls show; the Basic form shows only some of them, and
// the others keep what the Advanced form showed before the player left it.
void OptionsPlayer::ReadShownOptions(OptionsForm& form, bool advancedForm)
{
    const std::vector<OptionField>& table = OptionFieldTable();
    for (size_t row = 0; row < table.size(); ++row)
        if (advancedForm || !table[row].advancedOnly)
            shown_.values[row] =
                int(lround(ScaledNumber(form.Text(table[row].editId), table[row].decimals)));
    for (int shading = 0; shading < 3; ++shading)
        if (form.IsChecked(IDC_SHADING_HIGH + shading))
            shown_.shading = shading;
    if (advancedForm)
        shown_.colorCompensation = form.IsChecked(IDC_COLOR_COMPENSATION);
    shown_.advancedDialog = advancedForm;
}

// The ranges as the form leaves them, the requests carried out.
void OptionsPlayer::ReadRanges(OptionsForm& form, bool advancedForm)
{
    if (!requests_.reportRanges)
        return;
    for (const OptionField& field : OptionFieldTable()) {
        if (!form.HasControl(field.scrollId))
            continue;
        int minimum = 0, maximum = 0;
        form.ScrollRange(field.scrollId, &minimum, &maximum);
        rangeLines_.push_back(std::string(advancedForm ? "advanced " : "basic ") + field.flag +
                              " " + ValueRangeText(minimum, maximum, field.decimals));
    }
}
