// libFuzzer target: the options dialog driven by a script of user actions
// through the desktop's dialog agent.  Byte 0 picks the form it opens in and
// the shading; then each action takes two bytes: what to do, and to which
// control (by its place in the open form) or with what.  Whatever the user
// does, OK must store a record inside the dialogs' ranges and Cancel must
// leave the record as it was.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "desktop/dialogs.h"
#include "dialogs/options_dialog.h"
#include "options/options.h"

namespace {

// Characters a user may type into an edit box.
const char kTyped[] = "0123456789.-+e ,x";

class ScriptedUser : public desktop::DialogAgent {
public:
    ScriptedUser(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    void OnDialogOpen(desktop::Dialog& dialog) override
    {
        const std::vector<int> ids = dialog.ControlIds();
        while (dialog.IsOpen() && at_ + 1 < size_) {
            const uint8_t action = bytes_[at_++], operand = bytes_[at_++];
            const int id = ids.empty() ? 0 : ids[operand % ids.size()];
            switch (action % 8) {
            case 0: dialog.Type(id, Text(action >> 3)); break;
            case 1: dialog.Leave(); break;
            case 2: dialog.Click(id); break;
            case 3: dialog.Scroll(id, unsigned(action >> 3) % 9, int(int8_t(operand))); break;
            case 4: dialog.Focus(id); break;
            case 5: dialog.Type(id, std::to_string(int(int8_t(operand)) * (action >> 3))); break;
            case 6:
                if (operand < 8)
                    dialog.PressEscape();
                break;
            case 7:
                if (operand < 8)
                    dialog.PressEnter();
                break;
            }
        }
        if (dialog.IsOpen())
            dialog.PressEnter();
    }
    bool OnHelp(intptr_t, const char*, unsigned, uintptr_t) override { return true; }

private:
    // Up to 31 characters from the script.
    std::string Text(int length)
    {
        std::string text;
        for (int i = 0; i < length && at_ < size_; ++i)
            text += kTyped[bytes_[at_++] % (sizeof kTyped - 1)];
        return text;
    }

    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    OptionsRecord options;
    SetDefaultOptions(&options);
    uint16_t flags = uint16_t(options.optionFlags) & ~uint16_t(kShadingMask | kAdvancedDialogBit);
    flags |= uint16_t(data[0] % 3) | ((data[0] & 0x80) ? kAdvancedDialogBit : 0);
    options.optionFlags = int16_t(flags);
    const OptionsRecord before = options;

    ScriptedUser user(data + 1, size - 1);
    desktop::DialogAgent* previous = desktop::InstallDialogAgent(&user);
    const int32_t answer = RunOptionsDialog(&options, nullptr);
    desktop::InstallDialogAgent(previous);

    const OptionsRecord inRange = OptionsInDialogRanges(options);
    if (answer == kDialogIdOk && memcmp(&inRange, &options, sizeof options) != 0) {
        fprintf(stderr, "OK stored a record outside the dialogs' ranges\n");
        abort();
    }
    if (answer != kDialogIdOk && memcmp(&before, &options, sizeof options) != 0) {
        fprintf(stderr, "the dialog changed the record without OK (answer %d)\n", int(answer));
        abort();
    }
    return 0;
}
