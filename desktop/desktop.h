// The desktop: our POSIX stand-in for the parts of a window system that an
// export module and its host share - the global heap, message boxes, and
// (through the installed agent) the party that answers them.  One shared
// library, linked by the module and by every host, so both see one desktop.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define DESKTOP_API __attribute__((visibility("default")))

namespace desktop {

// The party at the screen: a host program or a test installs one to answer
// what the module shows.  Each method has a default that a person who is not
// there would give.
class DESKTOP_API Agent {
public:
    virtual ~Agent();
    // A message box: returns the id of the button pressed.  The default
    // writes the box to standard error and presses OK.
    virtual int MessageBox(intptr_t owner, const char* text, const char* caption,
                           unsigned style);
};

// Installs the agent (null restores the default one) and returns the one it
// replaces.
DESKTOP_API Agent* InstallAgent(Agent* agent);
DESKTOP_API Agent* InstalledAgent();

// The global heap: zero-filled blocks that stay where they are.  Null when
// the heap refuses.
DESKTOP_API void* AllocateGlobalBlock(uint32_t size);

// Makes the n-th next global block request fail (1: the next one); 0 turns it
// off.  For hosts that test how a module meets a full heap.
DESKTOP_API void RefuseGlobalBlock(int nth);

DESKTOP_API int MessageBox(intptr_t owner, const char* text, const char* caption, unsigned style);

} // namespace desktop
