// Carries the hosts' dialog flags out in the module's options dialog as a
// user would: each value is typed into its edit box and the box is left, the
// radio buttons and the check box are clicked, the Advanced form is opened
// for the options only it shows, and the dialog is left with OK.  So the
// dialog clamps the values and moves the linked fields itself.  lumbra plays
// it on the desktop's stand-in dialogs, the Windows test host on the real
// windows.
#pragma once

#include <string>
#include <vector>

#include "hosts/common/option_flags.h"

// An open options form, as the player's hands reach it.
class OptionsForm {
public:
    virtual ~OptionsForm() = default;
    virtual bool IsAdvanced() = 0;
    virtual bool IsOpen() = 0;
    virtual bool HasControl(int id) = 0;
    virtual void Type(int id, const std::string& text) = 0; // focus the box, replace its text
    virtual void Leave() = 0;                               // the focus moves on
    virtual void Click(int id) = 0;
    virtual std::string Text(int id) = 0;
    virtual bool IsChecked(int id) = 0;
    virtual void ScrollRange(int id, int* minimum, int* maximum) = 0;
};

// The options as the dialog's controls showed them when OK was pressed.
struct ShownOptions {
    std::vector<int> values; // by table row, scaled
    int shading = -1;
    bool colorCompensation = false;
    bool advancedDialog = false;
};

class OptionsPlayer {
public:
    explicit OptionsPlayer(DialogRequests requests);

    // Acts on a form that has just opened and leaves it with one click: OK,
    // or the button that opens the other form (the dialog then opens it).
    // The dialog is left in the Advanced form with --advanced, otherwise in
    // the form it opened in.
    void PlayOn(OptionsForm& form);

    bool leftWithOk() const { return leftWithOk_; }
    const ShownOptions& shown() const { return shown_; }
    // One sentence per value the dialog did not take as typed.
    const std::vector<std::string>& notes() const { return notes_; }
    // "basic --colors 2..256", one per value control of each form seen, with
    // reportRanges.
    const std::vector<std::string>& rangeLines() const { return rangeLines_; }

private:
    bool NeedsAdvancedForm() const;
    void ApplyRequests(OptionsForm& form, bool advancedForm);
    void TypeValue(OptionsForm& form, int row, const std::string& text);
    void ReadShownOptions(OptionsForm& form, bool advancedForm);
    void ReadRanges(OptionsForm& form, bool advancedForm);

    DialogRequests requests_;
    int formsSeen_ = 0;
    bool openedAdvanced_ = false;
    bool applied_ = false;
    bool leftWithOk_ = false;
    ShownOptions shown_;
    std::vector<std::string> notes_;
    std::vector<std::string> rangeLines_;
};
