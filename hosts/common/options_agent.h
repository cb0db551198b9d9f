// The Linux hosts' hand on the module's dialogs (lumbra's, the GIMP
// plug-in's).  The options are carried out in the options dialog by the
// hosts' options player, which types, clicks and leaves with OK as a user
// would; the agent also reads the About box's texts.
#pragma once

#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/dialogs.h"
#include "hosts/common/option_flags.h"
#include "hosts/common/options_player.h"

class OptionsAgent : public desktop::DialogAgent {
public:
    explicit OptionsAgent(DialogRequests requests);

    void OnDialogOpen(desktop::Dialog& dialog) override;

    bool leftWithOk() const { return player_.leftWithOk(); }
    const ShownOptions& shown() const { return player_.shown(); }
    // One sentence per value the dialog did not take as typed.
    const std::vector<std::string>& notes() const { return player_.notes(); }
    // The About box's texts, in template order, the button's left out.
    const std::vector<std::string>& aboutTexts() const { return aboutTexts_; }
    // "basic --colors 2..256", one per value control of each form seen.
    const std::vector<std::string>& rangeLines() const { return player_.rangeLines(); }

private:
    void ReadAboutBox(desktop::Dialog& dialog);

    OptionsPlayer player_;
    std::vector<std::string> aboutTexts_;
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

// Keeps an agent installed in the desktop for as long as it lives.
class AgentInstallation {
public:
    explicit AgentInstallation(desktop::Agent* agent) : previous_(desktop::InstallAgent(agent)) {}
    ~AgentInstallation() { desktop::InstallAgent(previous_); }
    AgentInstallation(const AgentInstallation&) = delete;
    AgentInstallation& operator=(const AgentInstallation&) = delete;

private:
    desktop::Agent* previous_;
};
