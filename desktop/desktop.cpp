/*
 * Holds the process-wide state of the desktop: the agent that answers and the blocks the heap gave
 * out. Installing an agent takes no ownership, so it must stay alive until it is replaced; null
 * selects the default agent, so callers need no check.
 */
#include "desktop/desktop.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

namespace desktop {

namespace {

Agent defaultAgent;
Agent* installedAgent = &defaultAgent;
int refusalCountdown = 0;

// The heap keeps track of every block it handed out, as a system heap does;
// they live until the process ends.
std::vector<void*>& GlobalBlocks()
{
    static auto* blocks = new std::vector<void*>;
    return *blocks;
}

} // namespace

Agent::~Agent() = default;

int Agent::MessageBox(intptr_t, const char* text, const char* caption, unsigned)
{
    fprintf(stderr, "%s: %s\n", caption, text);
    return 1; // OK
}

bool Agent::TypeSaveFileName(const SaveFileRequest&, std::string*)
{
    return false; // nobody there: cancel
}

bool Agent::ConfirmOverwrite(const char*)
{
    return false;
}

void Agent::SaveFileRefused(SaveRefusal reason, const char* path)
{
    // Indexed by SaveRefusal, so the order must match that enum's.
    static const char* const kReasons[] = {"the directory does not exist", "the file is read-only",
                                           "the path is too long", "the path is not a file"};
    fprintf(stderr, "%s: %s\n", path, kReasons[static_cast<int>(reason)]);
}

Agent* InstallAgent(Agent* agent)
{
    Agent* previous = installedAgent;
    installedAgent = agent != nullptr ? agent : &defaultAgent;
    return previous;
}

Agent* InstalledAgent()
{
    return installedAgent;
}

void* AllocateGlobalBlock(uint32_t size)
{
    // Counts down per request: set to 3, two requests succeed, the third is refused, and the count
    // rests at 0, off again.
    if (refusalCountdown > 0 && --refusalCountdown == 0)
        return nullptr;
    // Size 0 still gets a byte, so null means only refusal.
    void* block = calloc(1, size == 0 ? 1 : size);
    if (block != nullptr)
        GlobalBlocks().emplace_back(block);
    return block;
}

void RefuseGlobalBlock(int nth)
{
    refusalCountdown = nth > 0 ? nth : 0;
}

int MessageBox(intptr_t owner, const char* text, const char* caption, unsigned style)
{
    return installedAgent->MessageBox(owner, text, caption, style);
}

} // namespace desktop
