// lumbra as the party at the screen: it answers the module's Save dialog from
// the OUTPUT argument, asks about replacing a file only on a terminal, and
// prints message boxes as one line each on standard error.
#pragma once

#include <string>

#include "desktop/desktop.h"
#include "hosts/common/save_refusal.h"

class TerminalAgent : public desktop::Agent {
public:
    TerminalAgent(std::string outputPath, bool overwrite);

    int MessageBox(intptr_t owner, const char* text, const char* caption, unsigned style) override;
    bool TypeSaveFileName(const desktop::SaveFileRequest& request, std::string* typed) override;
    bool ConfirmOverwrite(const char* path) override;
    void SaveFileRefused(desktop::SaveRefusal reason, const char* path) override;

    // What happened in the dialog, for the closing message.
    bool cancelledSaveDialog() const { return cancelledSaveDialog_; }
    bool declinedOverwrite() const { return declinedOverwrite_; }
    bool askedOnTerminal() const { return askedOnTerminal_; }
    bool refused() const { return refused_; }
    // The refusal as a sentence, e.g. "the directory /x does not exist".
    const std::string& refusalText() const { return refusalText_; }
    const std::string& refusedPath() const { return refusedPath_; }
    int messageBoxes() const { return messageBoxes_; }

private:
    std::string outputPath_;
    bool overwrite_;
    int namesTyped_ = 0;
    bool cancelledSaveDialog_ = false;
    bool declinedOverwrite_ = false;
    bool askedOnTerminal_ = false;
    bool refused_ = false;
    std::string refusalText_;
    std::string refusedPath_;
    int messageBoxes_ = 0;
};

// Asks on the terminal whether the existing file at `path` may be replaced;
// no when standard input or standard error is not a terminal.
bool AskOnTerminal(const std::string& path);

// Whether lumbra can ask: standard input and standard error are terminals.
bool CanAsk();

// Asks `question` with "[y/N]" on the terminal; true for an answer that
// starts with y.  No when it cannot ask.
bool AskYesNo(const std::string& question);
