// The dialog templates as data, compiled from the same description as the
// resource script (resources/dialogs.def).  The POSIX build opens its dialogs
// from these; the tests compare the Windows resources with them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "resources/dialog_styles.h"
#include "resources/resource_ids.h"

struct DialogControlTemplate {
    int id; // IDC_NONE for a control without one
    const char* className;
    uint32_t style;
    const char* text;
    int x, y, cx, cy; // dialog units
};

struct DialogTemplate {
    int id;
    uint32_t style;
    const char* caption; // null: no caption
    const char* fontName;
    int fontSize;
    int x, y, cx, cy; // dialog units
    const DialogControlTemplate* controls;
    size_t controlCount;
};

namespace dialog_templates {

#define DIALOG_BEGIN(id, x, y, cx, cy, style) \
    namespace id##_data \
    {
#define DIALOG_CAPTIONED(id, x, y, cx, cy, style, caption) \
    namespace id##_data \
    {
#define DIALOG_CONTROLS inline constexpr DialogControlTemplate kControls[] = {
#define DIALOG_CONTROL(id, kind, text, x, y, cx, cy) \
    {id, kind##_CLASS, kind##_STYLE, text, x, y, cx, cy},
#define DIALOG_END \
    } \
    ; \
    }
#include "resources/dialogs.def"
#undef DIALOG_BEGIN
#undef DIALOG_CAPTIONED
#undef DIALOG_CONTROLS
#undef DIALOG_CONTROL
#undef DIALOG_END

// The data namespace is named by pasting before the id expands to its number.
#define DIALOG_ENTRY(id, data, x, y, cx, cy, style, caption) \
    {id, \
     style, \
     caption, \
     DLG_FONT_NAME, \
     DLG_FONT_SIZE, \
     x, \
     y, \
     cx, \
     cy, \
     data::kControls, \
     sizeof data::kControls / sizeof data::kControls[0]},
#define DIALOG_BEGIN(id, x, y, cx, cy, style) \
    DIALOG_ENTRY(id, id##_data, x, y, cx, cy, style, nullptr)
#define DIALOG_CAPTIONED(id, x, y, cx, cy, style, caption) \
    DIALOG_ENTRY(id, id##_data, x, y, cx, cy, style, caption)
#define DIALOG_CONTROLS
#define DIALOG_CONTROL(id, kind, text, x, y, cx, cy)
#define DIALOG_END
inline constexpr DialogTemplate kTemplates[] = {
#include "resources/dialogs.def"
};
#undef DIALOG_ENTRY
#undef DIALOG_BEGIN
#undef DIALOG_CAPTIONED
#undef DIALOG_CONTROLS
#undef DIALOG_CONTROL
#undef DIALOG_END

} // namespace dialog_templates

// The template with the given id, or null.
inline const DialogTemplate* FindDialogTemplate(int id)
{
    for (const DialogTemplate& entry : dialog_templates::kTemplates)
        if (entry.id == id)
            return &entry;
    return nullptr;
}
