#include "desktop/dialogs.h"
#include "platform/dialogs.h"
#include "resources/dialog_templates.h"

namespace {

// The module's templates, in the desktop's terms.
desktop::DialogSpec SpecOf(const DialogTemplate& source)
{
    // The values are positional, so their order must follow DialogSpec's members. A null caption
    // becomes empty text, and the control list starts empty for the loop below to fill.
    desktop::DialogSpec spec{source.id,
                             source.style,
                             source.caption != nullptr ? source.caption : "",
                             source.x,
                             source.y,
                             source.cx,
                             source.cy,
                             {}};
    // Controls keep the template's order; a controlCount of 0 gives a spec with no controls.
    for (size_t i = 0; i < source.controlCount; ++i) {
        const DialogControlTemplate& item = source.controls[i];
        spec.controls.push_back(desktop::ControlSpec{item.id, item.className, item.style,
                                                     item.text, item.x, item.y, item.cx, item.cy});
    }
    return spec;
}

} // namespace

intptr_t RunModalDialog(ModuleHandle, int templateId, WindowHandle owner,
                        DialogProcedure procedure, intptr_t parameter)
{
    // The module handle is ignored because templates are found by id alone. An id without a
    // template ends here, before the desktop is called, so the procedure receives no message.
    const DialogTemplate* source = FindDialogTemplate(templateId);
    if (source == nullptr)
        return -1;
    // The spec is a temporary that lives until RunDialog returns, so no reference to it may be
    // kept after that.
    return desktop::RunDialog(SpecOf(*source), owner, procedure, parameter);
}

void EndModalDialog(WindowHandle dialog, intptr_t result)
{
    desktop::EndDialog(dialog, result);
}

WindowHandle GetDialogItem(WindowHandle dialog, int itemId)
{
    return desktop::DialogItem(dialog, itemId);
}

int GetDialogItemText(WindowHandle dialog, int itemId, char* buffer, int bufferSize)
{
    return desktop::GetItemText(dialog, itemId, buffer, bufferSize);
}

void SetDialogItemText(WindowHandle dialog, int itemId, const char* text)
{
    desktop::SetItemText(dialog, itemId, text);
}

void GetScrollBarRange(WindowHandle scrollBar, int* minimum, int* maximum)
{
    // One snapshot supplies both ends, so they belong to the same state. Both pointers are written
    // unconditionally and must not be null.
    const desktop::ScrollState state = desktop::GetScrollState(scrollBar);
    *minimum = state.minimum;
    *maximum = state.maximum;
}

// Nothing is painted headless: the redraw flag has no effect here.
void SetScrollBarRange(WindowHandle scrollBar, int minimum, int maximum, bool)
{
    // Nothing is clamped here: fitting the position into the new range is left to the desktop
    // call.
    desktop::SetScrollRange(scrollBar, minimum, maximum);
}

int GetScrollBarPosition(WindowHandle scrollBar)
{
    return desktop::GetScrollState(scrollBar).position;
}

void SetScrollBarPosition(WindowHandle scrollBar, int position, bool)
{
    desktop::SetScrollPosition(scrollBar, position);
}

void CheckRadioButtonInRange(WindowHandle dialog, int firstId, int lastId, int checkedId)
{
    desktop::CheckRadioButtons(dialog, firstId, lastId, checkedId);
}

void SetDialogButtonChecked(WindowHandle dialog, int buttonId, bool checked)
{
    desktop::SetButtonChecked(dialog, buttonId, checked);
}

bool IsDialogButtonChecked(WindowHandle dialog, int buttonId)
{
    return desktop::IsButtonChecked(dialog, buttonId);
}

int GetSystemMetric(int index)
{
    return desktop::SystemMetric(index);
}

WindowHandle GetParentWindow(WindowHandle window)
{
    return desktop::ParentWindow(window);
}

WindowHandle GetDesktopWindowHandle()
{
    return desktop::DesktopWindow();
}

uint32_t GetWindowStyle(WindowHandle window)
{
    return desktop::WindowStyle(window);
}

WindowRect GetClientRectOnScreen(WindowHandle window)
{
    const desktop::Rect rect = desktop::ClientRectOnScreen(window);
    // Copied edge by edge, since desktop::Rect and WindowRect are separate types.
    return WindowRect{rect.left, rect.top, rect.right, rect.bottom};
}

WindowRect GetWindowRectangle(WindowHandle window)
{
    const desktop::Rect rect = desktop::WindowRectOnScreen(window);
    return WindowRect{rect.left, rect.top, rect.right, rect.bottom};
}

void MoveWindowTo(WindowHandle window, int x, int y)
{
    desktop::MoveWindow(window, x, y);
}

bool ShowHelp(WindowHandle owner, const char* path, unsigned command, uintptr_t data)
{
    return desktop::ShowHelp(owner, path, command, data);
}
