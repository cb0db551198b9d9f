#include "hosts/lumbra/terminal_agent.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include "hosts/lumbra/terminal_progress.h"

namespace {

std::string DirectoryOf(const std::string& path)
{
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

} // namespace

std::string DescribeSaveRefusal(desktop::SaveRefusal reason, const std::string& path)
{
    switch (reason) {
    case desktop::SaveRefusal::DirectoryMissing:
        return "the directory " + DirectoryOf(path) + " does not exist";
    case desktop::SaveRefusal::ReadOnly:
        return "the file is read-only";
    case desktop::SaveRefusal::NameTooLong:
        return "the path is longer than the module can take (254 bytes)";
    case desktop::SaveRefusal::NotAFile:
        return "it is not a file that can be written (a directory?)";
    }
    return "the Save dialog refused it";
}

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
