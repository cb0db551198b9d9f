// Messages, notifications, scroll codes, metrics, window styles and dialog
// results as the window system numbers them: what the dialog procedures of
// the module send and receive, written once for the Win32 platform, the
// desktop stand-in's dialog manager and the tests that drive either.  The
// templates' own style bits are in dialog_styles.h.
#pragma once

#include <stdint.h>

#include "resources/dialog_styles.h"

enum : unsigned { kWmInitDialog = 0x0110, kWmCommand = 0x0111, kWmHScroll = 0x0114 };
enum : unsigned {
    kBnClicked = 0x0000,
    kEnSetFocus = 0x0100,
    kEnKillFocus = 0x0200,
    kEnChange = 0x0300,
    kEnUpdate = 0x0400
};
enum : unsigned {
    kSbLineUp = 0,
    kSbLineDown = 1,
    kSbPageUp = 2,
    kSbPageDown = 3,
    kSbThumbPosition = 4,
    kSbThumbTrack = 5,
    kSbTop = 6,
    kSbBottom = 7,
    kSbEndScroll = 8
};
enum : int { kSmCxScreen = 0, kSmCyScreen = 1, kSmCxSize = 30 };
enum : uint32_t {
    kWsSysMenu = DLG_WS_SYSMENU,
    kWsCaption = DLG_WS_CAPTION,
    kWsGroup = DLG_WS_GROUP,
    kWsTabStop = DLG_WS_TABSTOP
};
enum : unsigned { kHelpForceFile = 0x0009 };
// The buttons that end a dialog, and what it then returns.
enum : int { kIdOk = 1, kIdCancel = 2 };
