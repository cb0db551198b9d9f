/* Window and control styles of the dialog templates, as the window system
   numbers them, and the control kinds the templates use.  Plain C
   preprocessor definitions in hexadecimal, so that the resource compiler
   (which cannot shift) and the C++ build read the same numbers. */
#pragma once

#define DLG_WS_POPUP 0x80000000
#define DLG_WS_CHILD 0x40000000
#define DLG_WS_VISIBLE 0x10000000
#define DLG_WS_CAPTION 0x00C00000
#define DLG_WS_BORDER 0x00800000
#define DLG_WS_SYSMENU 0x00080000
#define DLG_WS_GROUP 0x00020000
#define DLG_WS_TABSTOP 0x00010000
#define DLG_DS_MODALFRAME 0x00000080
#define DLG_DS_SETFONT 0x00000040

/* Every template names its font; the resource compiler then sets
   DS_SETFONT, so the templates carry it explicitly. */
#define DLG_FONT_SIZE 8
#define DLG_FONT_NAME "MS Sans Serif"

/* A popup with a modal frame, with or without caption and system menu. */
#define DLG_STYLE_FRAMED (DLG_WS_POPUP | DLG_WS_VISIBLE | DLG_DS_MODALFRAME | DLG_DS_SETFONT)
#define DLG_STYLE_CAPTIONED (DLG_STYLE_FRAMED | DLG_WS_CAPTION | DLG_WS_SYSMENU)

/* Control kinds: class name and full style of each. */
#define DLG_CHILD (DLG_WS_CHILD | DLG_WS_VISIBLE)

#define CTL_DEFPUSHBUTTON_CLASS "Button"
#define CTL_DEFPUSHBUTTON_STYLE (DLG_CHILD | DLG_WS_TABSTOP | 0x0001) /* BS_DEFPUSHBUTTON */
#define CTL_PUSHBUTTON_CLASS "Button"
#define CTL_PUSHBUTTON_STYLE (DLG_CHILD | DLG_WS_TABSTOP | 0x0000) /* BS_PUSHBUTTON */
#define CTL_AUTOCHECKBOX_CLASS "Button"
#define CTL_AUTOCHECKBOX_STYLE (DLG_CHILD | DLG_WS_TABSTOP | 0x0003) /* BS_AUTOCHECKBOX */
#define CTL_AUTORADIOBUTTON_CLASS "Button"
#define CTL_AUTORADIOBUTTON_STYLE (DLG_CHILD | DLG_WS_TABSTOP | 0x0009) /* BS_AUTORADIOBUTTON */
#define CTL_GROUPBOX_CLASS "Button"
#define CTL_GROUPBOX_STYLE (DLG_CHILD | 0x0007) /* BS_GROUPBOX */
/* Bordered, left-aligned (ES_LEFT 0), no ES_AUTOHSCROLL. */
#define CTL_EDITBOX_CLASS "Edit"
#define CTL_EDITBOX_STYLE (DLG_CHILD | DLG_WS_TABSTOP | DLG_WS_BORDER)
#define CTL_HSCROLLBAR_CLASS "ScrollBar"
#define CTL_HSCROLLBAR_STYLE (DLG_CHILD | 0x0000) /* SBS_HORZ */
#define CTL_LTEXT_CLASS "Static"
#define CTL_LTEXT_STYLE (DLG_CHILD | DLG_WS_GROUP | 0x0000) /* SS_LEFT */
#define CTL_CTEXT_CLASS "Static"
#define CTL_CTEXT_STYLE (DLG_CHILD | DLG_WS_GROUP | 0x0001) /* SS_CENTER */
#define CTL_RTEXT_CLASS "Static"
#define CTL_RTEXT_STYLE (DLG_CHILD | DLG_WS_GROUP | 0x0002) /* SS_RIGHT */

/* A control without an identifier. */
#define IDC_NONE -1
