/*
 * Answers the module's dialogs without a screen: the save name comes from the command line, and a
 * question goes to the terminal if there is one. The agent records each result in its fields,
 * which the caller reads afterwards to choose the closing message.
 */
#include "hosts/lumbra/terminal_agent.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <utility>

#include "hosts/lumbra/terminal_progress.h"

TerminalAgent::TerminalAgent(std::string outputPath, bool overwrite)
    : outputPath_(std::move(outputPath)), overwrite_(overwrite)
{
}

int TerminalAgent::MessageBox(intptr_t, const char* text, const char* caption, unsigned)
{
    ++messageBoxes_;
    PrintOverProgress(std::string("lumbra: ") + caption + ": " + text + "\n");
    return 1; // OK
}

bool TerminalAgent::TypeSaveFileName(const desktop::SaveFileRequest&, std::string* typed)
{
    // The dialog asks again only after it refused the name or the user would
    // not replace the file: then there is nothing else to type.
    if (namesTyped_ > 0) {
        // A second request is answered as a cancel; typing the same name again could repeat the
        // refusal without end.
        cancelledSaveDialog_ = true;
        return false;
    }
    ++namesTyped_;
    *typed = outputPath_;
    return true;
}

bool TerminalAgent::ConfirmOverwrite(const char* path)
{
    if (overwrite_)
        return true;
    // Noted separately because a "no" also results when nobody could be asked; the pair of flags
    // tells the two apart.
    askedOnTerminal_ = CanAsk();
    const bool yes = AskOnTerminal(path);
    declinedOverwrite_ = !yes;
    return yes;
}

bool AskOnTerminal(const std::string& path)
{
    return AskYesNo(path + " exists. Replace it?");
}

bool CanAsk()
{
    return isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}

bool AskYesNo(const std::string& question)
{
    if (!CanAsk())
        return false;
    fprintf(stderr, "lumbra: %s [y/N] ", question.c_str());
    fflush(stderr);
    char answer[16] = "";
    if (fgets(answer, sizeof answer, stdin) == nullptr) {
        // At end of input no Enter was echoed, so the prompt's line is ended here.
        fputc('\n', stderr);
        return false;
    }
    return answer[0] == 'y' || answer[0] == 'Y';
}

void TerminalAgent::SaveFileRefused(desktop::SaveRefusal reason, const char* path)
{
    refused_ = true;
    refusedPath_ = path != nullptr ? path : outputPath_;
    refusalText_ = DescribeSaveRefusal(reason, refusedPath_);
}
