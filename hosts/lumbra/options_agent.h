// lumbra's hand on the module's dialogs.  The option flags are carried out in
// the options dialog as a user would carry them out: each value is typed into
// its edit box and the box is left, the radio buttons and the check box are
// clicked, the Advanced form is opened for the options only it shows, and the
// dialog is left with OK.  So the dialog clamps the values and moves the
// linked fields itself.  The agent also reads the About box's texts.
#pragma once

#include <string>
#include <vector>

#include "desktop/dialogs.h"
#include "hosts/common/option_flags.h"

// The options as the dialog's controls showed them when OK was pressed.
struct ShownOptions {
    std::vector<int> values; // by table row, scaled
    int shading = -1;
    bool colorCompensation = false;
    bool advancedDialog = false;
};

class OptionsAgent : public desktop::DialogAgent {
public:
    explicit OptionsAgent(DialogRequests requests);

    void OnDialogOpen(desktop::Dialog& dialog) override;

    bool leftWithOk() const { return leftWithOk_; }
    const ShownOptions& shown() const { return shown_; }
    // One sentence per value the dialog did not take as typed.
    const std::vector<std::string>& notes() const { return notes_; }
    // The About box's texts, in template order, the button's left out.
    const std::vector<std::string>& aboutTexts() const { return aboutTexts_; }
    // "basic --colors 2..256", one per value control of each form seen.
    const std::vector<std::string>& rangeLines() const { return rangeLines_; }

private:
    bool NeedsAdvancedForm() const;
    void ApplyRequests(desktop::Dialog& dialog, bool advancedForm);
    void TypeValue(desktop::Dialog& dialog, int row, const std::string& text);
    void ReadShownOptions(const desktop::Dialog& dialog, bool advancedForm);
    void ReadRanges(const desktop::Dialog& dialog, bool advancedForm);
    void ReadAboutBox(desktop::Dialog& dialog);

    DialogRequests requests_;
    int formsSeen_ = 0;
    bool openedAdvanced_ = false;
    bool applied_ = false;
    bool leftWithOk_ = false;
    ShownOptions shown_;
    std::vector<std::string> notes_;
    std::vector<std::string> aboutTexts_;
    std::vector<std::string> rangeLines_;
};

// The options record as --print-options prints it: the fifteen fields by
// name in the record's order, optionFlags in hex with its bits decoded.
std::string FormatShownOptions(const ShownOptions& shown);

// Keeps a dialog agent installed for as long as it lives.
class DialogAgentInstallation {
public:
    explicit DialogAgentInstallation(desktop::DialogAgent* agent)
        : previous_(desktop::InstallDialogAgent(agent))
    {
    }
    ~DialogAgentInstallation() { desktop::InstallDialogAgent(previous_); }
    DialogAgentInstallation(const DialogAgentInstallation&) = delete;
    DialogAgentInstallation& operator=(const DialogAgentInstallation&) = delete;

private:
    desktop::DialogAgent* previous_;
};
