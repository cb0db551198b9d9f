/*
 * Runs the options dialog as a series of modal forms that edit one shared record. RunOptionsDialog
 * copies the caller's options into workingOptions and opens the Basic or Advanced template
 * according to a flag in that record; the form-switch buttons flip the flag and end the form, and
 * the loop opens the other one. OptionsDialogProc passes focus losses, buttons and scroll requests
 * to handlers that update the record, through editedOptions, together with the controls.
 * Scroll-bar ranges must be set before values are shown, because the bar's range is what limits a
 * value.
 */
#include "dialogs/options_dialog.h"

#include <stdio.h>
#include <string.h>

#include "dialogs/dialog_placement.h"
#include "dialogs/value_controls.h"
#include "resources/option_fields.h"
#include "resources/resource_ids.h"

// Kept across form switches, so edits made on one form carry over to the other. There is a single
// instance, so only one options dialog can run at a time.
OptionsRecord workingOptions;

// A row of the table from the field's description.
#define VALUE_CONTROL_ROW(field) \
    { \
        kOptionField_##field.scrollId, kOptionField_##field.editId, kOptionField_##field.minimum, \
            kOptionField_##field.maximum, kOptionField_##field.decimals, &OptionsRecord::field, 0 \
    }

// The last member, scrollBar, starts at 0 and is filled by ShowTableRows when an Advanced form
// opens. Rows are found by edit id or by that handle, so their order is free.
ValueControl valueControlTable[kValueControlCount] = {
    VALUE_CONTROL_ROW(emphasis),   VALUE_CONTROL_ROW(blueHigh), VALUE_CONTROL_ROW(blueLow),
    VALUE_CONTROL_ROW(redHigh),    VALUE_CONTROL_ROW(redLow),   VALUE_CONTROL_ROW(redWeight),
    VALUE_CONTROL_ROW(blueWeight),
};

namespace {

// A field's fixed range, as two arguments.
#define RANGE_OF(field) kOptionField_##field.minimum, kOptionField_##field.maximum

const char kHelpFileName[] = "lumbracolor.hlp";
enum { kModulePathChars = 260 };

// The form that is open: the record it edits and the scroll bars of the
// value controls with handlers of their own (0 where the form has none).
OptionsRecord* editedOptions = nullptr;
struct FormScrollBars {
    WindowHandle colorCount, inputGamma, displayGamma, lumaLow, lumaHigh, darkSetPoint,
        lightSetPoint;
} bars;

// The flag doubles as the record of which form is open, so it must match the open template while
// the handlers run.
bool AdvancedForm()
{
    return (editedOptions->optionFlags & kAdvancedDialogBit) != 0;
}

void SetFlag(uint16_t bit, bool on)
{
    const uint16_t flags = uint16_t(editedOptions->optionFlags);
    editedOptions->optionFlags = int16_t(on ? flags | bit : flags & ~bit);
}

void FetchScrollBars(WindowHandle dialog)
{
    bars.colorCount = GetDialogItem(dialog, IDC_COLOR_COUNT_SCROLL);
    bars.inputGamma = GetDialogItem(dialog, IDC_INPUT_GAMMA_SCROLL);
    bars.displayGamma = GetDialogItem(dialog, IDC_DISPLAY_GAMMA_SCROLL);
    bars.lumaLow = GetDialogItem(dialog, IDC_LUMA_LOW_SCROLL);
    bars.lumaHigh = GetDialogItem(dialog, IDC_LUMA_HIGH_SCROLL);
    bars.darkSetPoint = GetDialogItem(dialog, IDC_DARK_SET_POINT_SCROLL);
    bars.lightSetPoint = GetDialogItem(dialog, IDC_LIGHT_SET_POINT_SCROLL);
}

// The three ways a field reaches its value control: shown as it is, read
// from the edit box, or moved by a scroll-bar request.  Each stores what
// the control shows, clamped into the bar's range.
void ShowField(WindowHandle dialog, WindowHandle bar, int editId, int16_t& field, int decimals,
               bool redraw)
{
    field = int16_t(ShowOptionValue(dialog, bar, editId, field, decimals, redraw));
}

void ReadField(WindowHandle dialog, WindowHandle bar, int editId, int16_t& field, int decimals)
{
    // Text that gives no number reads as 0, which then becomes the nearest end of the range if 0
    // lies outside it.
    field = int16_t(ShowOptionValue(dialog, bar, editId, ReadOptionValue(dialog, editId, decimals),
                                    decimals, true));
}

void ScrollField(WindowHandle dialog, WindowHandle bar, int editId, int16_t& field, int minimum,
                 int maximum, uintptr_t request, int decimals)
{
    // ScrollOptionValue takes the maximum before the minimum. It starts from the bar's position,
    // which is still the old one until ShowField moves it.
    field = ScrollOptionValue(bar, int16_t(maximum), int16_t(minimum), request);
    ShowField(dialog, bar, editId, field, decimals, true);
}

void CheckShading(WindowHandle dialog)
{
    // The shading value is used as an offset from the first radio button, the inverse of what
    // HandleButton stores, so the button ids must stay in the order of the shading values.
    CheckRadioButtonInRange(dialog, IDC_SHADING_HIGH, IDC_SHADING_LOW,
                            IDC_SHADING_HIGH + ShadingOf(*editedOptions));
}

void ShowColorCompensation(WindowHandle dialog)
{
    SetDialogButtonChecked(dialog, IDC_COLOR_COMPENSATION,
                           (editedOptions->optionFlags & kColorCompensationBit) != 0);
}

// The display gamma follows the input gamma, within the same range.
void FollowInputGamma(WindowHandle dialog)
{
    OptionsRecord& options = *editedOptions;
    const int16_t gamma = options.inputGamma;
    // The limits come from the field's description and not from the bar, because the record must
    // follow on the Basic form too, where the control is not updated.
    const int16_t low = kOptionField_displayGamma.minimum,
                  high = kOptionField_displayGamma.maximum;
    options.displayGamma = gamma < low ? low : gamma > high ? high : gamma;
    if (AdvancedForm())
        ShowField(dialog, bars.displayGamma, IDC_DISPLAY_GAMMA_EDIT, options.displayGamma, 2,
                  true);
}

void ShowTableRows(WindowHandle dialog, bool setRanges, bool redraw)
{
    for (ValueControl& row : valueControlTable) {
        row.scrollBar = GetDialogItem(dialog, row.scrollId);
        if (setRanges)
            SetScrollBarRange(row.scrollBar, row.minimum, row.maximum, redraw);
        ShowField(dialog, row.scrollBar, row.editId, editedOptions->*row.target, row.decimals,
                  redraw);
    }
}

// The thresholds, the set points with their ranges that follow the
// thresholds, and the table's rows.
void ShowAdvancedFields(WindowHandle dialog, bool initializing)
{
    OptionsRecord& options = *editedOptions;
    // Restoring the defaults repaints. The first fill does not, and it alone sets the fixed
    // ranges, which do not change while the form is open.
    const bool redraw = !initializing;
    ShowColorCompensation(dialog);
    if (initializing) {
        SetScrollBarRange(bars.displayGamma, RANGE_OF(displayGamma), false);
        ShowField(dialog, bars.displayGamma, IDC_DISPLAY_GAMMA_EDIT, options.displayGamma, 2,
                  false);
        SetScrollBarRange(bars.lumaLow, RANGE_OF(lumaLow), false);
    }
    ShowField(dialog, bars.lumaLow, IDC_LUMA_LOW_EDIT, options.lumaLow, 0, redraw);
    if (initializing)
        SetScrollBarRange(bars.lumaHigh, RANGE_OF(lumaHigh), false);
    ShowField(dialog, bars.lumaHigh, IDC_LUMA_HIGH_EDIT, options.lumaHigh, 0, redraw);
    // Set after lumaLow has been shown, so the upper end is the already limited threshold. A dark
    // set point above it is pulled down: with lumaLow at 40 a stored 50 becomes 40, as long as the
    // field's minimum allows.
    SetScrollBarRange(bars.darkSetPoint, kOptionField_darkSetPoint.minimum, options.lumaLow,
                      redraw);
    ShowField(dialog, bars.darkSetPoint, IDC_DARK_SET_POINT_EDIT, options.darkSetPoint, 0, redraw);
    SetScrollBarRange(bars.lightSetPoint, options.lumaHigh, kOptionField_lightSetPoint.maximum,
                      redraw);
    ShowField(dialog, bars.lightSetPoint, IDC_LIGHT_SET_POINT_EDIT, options.lightSetPoint, 0,
              redraw);
    ShowTableRows(dialog, initializing, redraw);
}

// WM_INITDIALOG: every range and value is set without repainting.
void InitializeForm(WindowHandle dialog, OptionsRecord* options)
{
    // Comes first because the helpers below, AdvancedForm and CheckShading among them, read the
    // record through this pointer.
    editedOptions = options;
    CenterDialog(dialog);
    FetchScrollBars(dialog);
    CheckShading(dialog);
    // A new scroll-bar control has the range 0 to 0, so showing a value before this would cut it
    // to 0 and store that 0 in the record.
    SetScrollBarRange(bars.colorCount, RANGE_OF(colorCount), false);
    SetScrollBarRange(bars.inputGamma, RANGE_OF(inputGamma), false);
    ShowField(dialog, bars.inputGamma, IDC_INPUT_GAMMA_EDIT, options->inputGamma, 2, false);
    ShowField(dialog, bars.colorCount, IDC_COLOR_COUNT_EDIT, options->colorCount, 0, false);
    if (AdvancedForm())
        ShowAdvancedFields(dialog, true);
}

// The defaults, the form kept.  The fields without a control are reset too.
void RestoreDefaults(WindowHandle dialog)
{
    OptionsRecord& options = *editedOptions;
    // Taken before the reset and put back after it, so that the flag still names the form on
    // screen whatever SetDefaultOptions writes.
    const bool advanced = AdvancedForm();
    SetDefaultOptions(&options);
    SetFlag(kAdvancedDialogBit, advanced);
    ShowField(dialog, bars.inputGamma, IDC_INPUT_GAMMA_EDIT, options.inputGamma, 2, true);
    if (advanced)
        ShowField(dialog, bars.displayGamma, IDC_DISPLAY_GAMMA_EDIT, options.displayGamma, 2,
                  true);
    ShowField(dialog, bars.colorCount, IDC_COLOR_COUNT_EDIT, options.colorCount, 0, true);
    CheckShading(dialog);
    if (advanced)
        ShowAdvancedFields(dialog, false);
}

// Help: "lumbracolor.hlp" in the module file's directory.
void ShowHelpFile(WindowHandle dialog)
{
    char modulePath[kModulePathChars] = "";
    if (!GetModulePath(moduleInstance, modulePath, sizeof modulePath))
        modulePath[0] = '\0';
    size_t directoryLength = 0;
    // Keeps the length up to and including the last separator: C:\PLUG\a.dll gives 8, and the
    // result is C:\PLUG\lumbracolor.hlp. An empty path gives 0, which leaves the bare file name.
    for (size_t i = 0; modulePath[i] != '\0'; ++i)
        if (modulePath[i] == '/' || modulePath[i] == '\\' || modulePath[i] == ':')
            directoryLength = i + 1;
    char helpPath[kModulePathChars + sizeof kHelpFileName];
    snprintf(helpPath, sizeof helpPath, "%.*s%s", int(directoryLength), modulePath, kHelpFileName);
    ShowHelp(dialog, helpPath, kHelpForceFile, 0);
}

// EN_KILLFOCUS: the typed value takes effect.  False for an edit box none
// of these handles.
bool HandleEditLeft(WindowHandle dialog, int editId)
{
    OptionsRecord& options = *editedOptions;
    switch (editId) {
    case IDC_COLOR_COUNT_EDIT:
        ReadField(dialog, bars.colorCount, editId, options.colorCount, 0);
        return true;
    case IDC_INPUT_GAMMA_EDIT:
        ReadField(dialog, bars.inputGamma, editId, options.inputGamma, 2);
        // This overwrites the display gamma, so a value of its own lasts only until the input
        // gamma box is next left or its bar is scrolled.
        FollowInputGamma(dialog);
        return true;
    case IDC_DISPLAY_GAMMA_EDIT:
        ReadField(dialog, bars.displayGamma, editId, options.displayGamma, 2);
        return true;
    }
    // On the Basic form the table's rows may still hold handles from an Advanced form that has
    // closed, so they must not be reached.
    if (!AdvancedForm())
        return false;
    switch (editId) {
    case IDC_LUMA_LOW_EDIT:
        ReadField(dialog, bars.lumaLow, editId, options.lumaLow, 0);
        // The range narrows first; the set point is then read again from its box and limited by
        // it. With a dark set point of 30 and a new lumaLow of 20, the box still reads 30 and the
        // field becomes 20.
        SetScrollBarRange(bars.darkSetPoint, kOptionField_darkSetPoint.minimum, options.lumaLow,
                          false);
        if (options.darkSetPoint > options.lumaLow)
            ReadField(dialog, bars.darkSetPoint, IDC_DARK_SET_POINT_EDIT, options.darkSetPoint, 0);
        return true;
    case IDC_LUMA_HIGH_EDIT:
        ReadField(dialog, bars.lumaHigh, editId, options.lumaHigh, 0);
        SetScrollBarRange(bars.lightSetPoint, options.lumaHigh, kOptionField_lightSetPoint.maximum,
                          false);
        if (options.lightSetPoint < options.lumaHigh)
            ReadField(dialog, bars.lightSetPoint, IDC_LIGHT_SET_POINT_EDIT, options.lightSetPoint,
                      0);
        return true;
    case IDC_DARK_SET_POINT_EDIT:
        ReadField(dialog, bars.darkSetPoint, editId, options.darkSetPoint, 0);
        return true;
    case IDC_LIGHT_SET_POINT_EDIT:
        ReadField(dialog, bars.lightSetPoint, editId, options.lightSetPoint, 0);
        return true;
    }
    for (ValueControl& row : valueControlTable) {
        if (row.editId == editId) {
            ReadField(dialog, row.scrollBar, editId, options.*row.target, row.decimals);
            return true;
        }
    }
    return false;
}

bool HandleButton(WindowHandle dialog, int id)
{
    switch (id) {
    case IDC_SHADING_HIGH:
    case IDC_SHADING_MEDIUM:
    case IDC_SHADING_LOW:
        // Clears the old shading bits before the offset from the first button, 0 for high, is put
        // in their place; the other flags stay.
        editedOptions->optionFlags = int16_t(
            (uint16_t(editedOptions->optionFlags) & ~kShadingMask) | (id - IDC_SHADING_HIGH));
        return true;
    case IDC_COLOR_COMPENSATION:
        SetFlag(kColorCompensationBit, IsDialogButtonChecked(dialog, IDC_COLOR_COMPENSATION));
        return true;
    case IDC_BASIC_BUTTON:
    case IDC_ADVANCED_BUTTON:
        // Both buttons do the same toggle. The flag must flip before the form ends, since
        // RunOptionsDialog reads it to choose the next template.
        SetFlag(kAdvancedDialogBit, !AdvancedForm());
        EndModalDialog(dialog, id);
        return true;
    case kDialogIdOk:
    case kDialogIdCancel: EndModalDialog(dialog, id); return true;
    case IDC_DEFAULT_BUTTON: RestoreDefaults(dialog); return true;
    case IDC_HELP_BUTTON: ShowHelpFile(dialog); return true;
    default: return false;
    }
}

// WM_HSCROLL from `bar`.  A set point whose threshold passes it takes the
// same request once more, from the position its narrowed range leaves it.
void HandleScroll(WindowHandle dialog, WindowHandle bar, uintptr_t request)
{
    OptionsRecord& options = *editedOptions;
    // A window's own standard scroll bar sends 0, which would otherwise match a bar the form
    // lacks, as that handle is 0 too.
    if (bar == 0)
        return;
    if (bar == bars.colorCount) {
        ScrollField(dialog, bar, IDC_COLOR_COUNT_EDIT, options.colorCount, RANGE_OF(colorCount),
                    request, 0);
    } else if (bar == bars.inputGamma) {
        ScrollField(dialog, bar, IDC_INPUT_GAMMA_EDIT, options.inputGamma, RANGE_OF(inputGamma),
                    request, 2);
        FollowInputGamma(dialog);
    } else if (bar == bars.displayGamma) {
        ScrollField(dialog, bar, IDC_DISPLAY_GAMMA_EDIT, options.displayGamma,
                    RANGE_OF(displayGamma), request, 2);
    } else if (bar == bars.lumaLow) {
        ScrollField(dialog, bar, IDC_LUMA_LOW_EDIT, options.lumaLow, RANGE_OF(lumaLow), request,
                    0);
        // Line up with both at 50: lumaLow becomes 49, the narrowed range leaves the set point's
        // bar at 49, and the repeated request moves it on to 48. A thumb drag to 30 carries its
        // own position, so both end at 30.
        SetScrollBarRange(bars.darkSetPoint, kOptionField_darkSetPoint.minimum, options.lumaLow,
                          true);
        if (options.darkSetPoint > options.lumaLow)
            ScrollField(dialog, bars.darkSetPoint, IDC_DARK_SET_POINT_EDIT, options.darkSetPoint,
                        kOptionField_darkSetPoint.minimum, options.lumaLow, request, 0);
    } else if (bar == bars.lumaHigh) {
        ScrollField(dialog, bar, IDC_LUMA_HIGH_EDIT, options.lumaHigh, RANGE_OF(lumaHigh), request,
                    0);
        // Line down with both at 200: lumaHigh becomes 201, the set point's bar is left at 201 and
        // the repeat takes it to 202.
        SetScrollBarRange(bars.lightSetPoint, options.lumaHigh, kOptionField_lightSetPoint.maximum,
                          true);
        if (options.lightSetPoint < options.lumaHigh)
            ScrollField(dialog, bars.lightSetPoint, IDC_LIGHT_SET_POINT_EDIT,
                        options.lightSetPoint, options.lumaHigh,
                        kOptionField_lightSetPoint.maximum, request, 0);
    } else if (bar == bars.darkSetPoint) {
        ScrollField(dialog, bar, IDC_DARK_SET_POINT_EDIT, options.darkSetPoint,
                    kOptionField_darkSetPoint.minimum, options.lumaLow, request, 0);
    } else if (bar == bars.lightSetPoint) {
        ScrollField(dialog, bar, IDC_LIGHT_SET_POINT_EDIT, options.lightSetPoint, options.lumaHigh,
                    kOptionField_lightSetPoint.maximum, request, 0);
    } else if (AdvancedForm()) {
        for (ValueControl& row : valueControlTable)
            if (row.scrollBar == bar)
                ScrollField(dialog, bar, row.editId, options.*row.target, row.minimum, row.maximum,
                            request, row.decimals);
    }
}

} // namespace

int32_t RunOptionsDialog(OptionsRecord* options, const PlatformData* platformData)
{
    // The caller's record stays untouched until OK, even after several form switches.
    memcpy(&workingOptions, options, sizeof workingOptions);
    const WindowHandle owner = HostWindowOf(platformData);
    intptr_t result;
    do {
        const bool advanced = (workingOptions.optionFlags & kAdvancedDialogBit) != 0;
        result = RunModalDialog(moduleInstance,
                                advanced ? IDD_ADVANCED_OPTIONS : IDD_BASIC_OPTIONS, owner,
                                &OptionsDialogProc, reinterpret_cast<intptr_t>(&workingOptions));
    } while (result == IDC_BASIC_BUTTON || result == IDC_ADVANCED_BUTTON);
    // Cancel, and the -1 of a form that could not be created, drop the copy, including a changed
    // form flag.
    if (result == kDialogIdOk)
        memcpy(options, &workingOptions, sizeof workingOptions);
    return int32_t(result);
}

HOST_CALLED intptr_t DIALOG_CALL OptionsDialogProc(WindowHandle dialog, unsigned message,
                                                   uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case kWmInitDialog:
        InitializeForm(dialog, reinterpret_cast<OptionsRecord*>(lParam));
        return 0; // no control gets the initial focus
    case kWmCommand:
        // Null until the first WM_INITDIALOG, while messages from controls being created can
        // arrive earlier.
        if (editedOptions == nullptr)
            return 0;
        // The high word is the notification code. When HandleEditLeft does not know the id, the
        // message goes on to HandleButton, which looks at the id alone.
        if (HighWord(wParam) == kEnKillFocus && HandleEditLeft(dialog, int(LowWord(wParam))))
            return 1;
        return HandleButton(dialog, int(LowWord(wParam))) ? 1 : 0;
    case kWmHScroll:
        if (editedOptions != nullptr)
            HandleScroll(dialog, WindowHandle(lParam), wParam);
        return 0;
    default: return 0;
    }
}
