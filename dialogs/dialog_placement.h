// Placement of the module's dialogs over the host's window: centred
// horizontally, one third of the free height above, kept off the right and
// bottom edges of the screen.
#pragma once

#include <stdint.h>

#include "api/export_api.h"
#include "platform/dialogs.h"

// Everything the placement depends on.
struct PlacementMetrics {
    WindowRect reference; // the reference window's client area, on the screen
    int32_t dialogWidth;  // the dialog's window rectangle
    int32_t dialogHeight;
    bool hasSystemMenu;         // WS_SYSMENU in the dialog's style
    int32_t captionButtonWidth; // SM_CXSIZE
    int32_t screenWidth;        // SM_CXSCREEN
    int32_t screenHeight;       // SM_CYSCREEN
};

struct DialogPosition {
    int32_t x, y;
};

// Where a dialog with these metrics goes.
DialogPosition PlaceDialog(const PlacementMetrics& metrics);

// Moves `dialog`, which is being initialized, to its place over its parent
// (the desktop when it has none).
void CenterDialog(WindowHandle dialog);

// The host's window, which owns the module's dialogs: the first word of the
// platform data; none when the host gave no platform data, or gave an
// address that cannot be platform data (misaligned, in the never-mapped
// lowest 64 KiB, or not readable) - as when a host hands About an export
// record, whose first word is a serial number.
WindowHandle HostWindowOf(const PlatformData* platformData);
