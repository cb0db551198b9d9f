/*
 * Works out where a dialog goes relative to a reference window and moves it there. CenterDialog
 * gathers the window rectangles and system metrics into a PlacementMetrics, PlaceDialog turns that
 * into a position by arithmetic alone, and MoveWindowTo applies it. HostWindowOf stands apart from
 * this: it extracts the owner window that callers pass when they open a dialog.
 */
#include "dialogs/dialog_placement.h"

#include "platform/platform.h"

namespace {

// The caption-button correction: a full button width for a dialog with a
// system menu, two thirds of it (the third truncated) without one.
int32_t CaptionCorrection(const PlacementMetrics& metrics)
{
    const int32_t width = metrics.captionButtonWidth;
    // A button width of 20 gives 14 without a system menu, since 20 / 3 truncates to 6.
    return metrics.hasSystemMenu ? width : width - width / 3;
}

// Only the far edge is guarded: a start left of or above the screen stays.
int32_t KeepBeforeEdge(int32_t start, int32_t size, int32_t screenSize)
{
    if (start + size <= screenSize)
        return start;
    const int32_t moved = screenSize - size;
    return moved > 0 ? moved : 0;
}

int32_t NonNegative(int32_t value)
{
    return value < 0 ? 0 : value;
}

} // namespace

DialogPosition PlaceDialog(const PlacementMetrics& metrics)
{
    const WindowRect& area = metrics.reference;
    const int32_t freeWidth = NonNegative((area.right - area.left) - metrics.dialogWidth);
    const int32_t freeHeight = NonNegative((area.bottom - area.top) - metrics.dialogHeight);
    // With an area from 100 to 900, a dialog 300 wide and a correction of 20, x is 100 + 250 - 20
    // = 330.
    int32_t x = area.left + freeWidth / 2 - CaptionCorrection(metrics);
    int32_t y = area.top + freeHeight / 3;
    x = KeepBeforeEdge(x, metrics.dialogWidth, metrics.screenWidth);
    y = KeepBeforeEdge(y, metrics.dialogHeight, metrics.screenHeight);
    return DialogPosition{x, y};
}

void CenterDialog(WindowHandle dialog)
{
    WindowHandle reference = GetParentWindow(dialog);
    if (reference == 0)
        reference = GetDesktopWindowHandle();
    const WindowRect window = GetWindowRectangle(dialog);
    PlacementMetrics metrics;
    metrics.reference = GetClientRectOnScreen(reference);
    metrics.dialogWidth = window.right - window.left;
    metrics.dialogHeight = window.bottom - window.top;
    metrics.hasSystemMenu = (GetWindowStyle(dialog) & kWsSysMenu) != 0;
    metrics.captionButtonWidth = GetSystemMetric(kSmCxSize);
    metrics.screenWidth = GetSystemMetric(kSmCxScreen);
    metrics.screenHeight = GetSystemMetric(kSmCyScreen);
    const DialogPosition position = PlaceDialog(metrics);
    MoveWindowTo(dialog, position.x, position.y);
}

WindowHandle HostWindowOf(const PlatformData* platformData)
{
    // The numeric tests come first, so a null or tiny address is turned away before memory is
    // probed, and the field is read only after all three pass.
    const uintptr_t address = reinterpret_cast<uintptr_t>(platformData);
    if (address < kLowestMappedAddress || address % alignof(PlatformData) != 0 ||
        !IsReadableMemory(platformData, sizeof(PlatformData)))
        return 0;
    return platformData->hwnd;
}
