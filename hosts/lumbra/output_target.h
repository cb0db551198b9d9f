// Where lumbra's BMP goes, without ever losing a file the user owns.  OUTPUT
// is checked before anything is touched; the module is given a new
// temporary file in OUTPUT's directory, which is renamed over OUTPUT only
// after the export succeeded and is removed on every failure, cancel or
// signal.  A symbolic link is followed: the file it points to is checked and
// replaced, and the link stays.
#pragma once

#include <sys/types.h>

#include <string>

struct OutputTarget {
    std::string typed;      // OUTPUT as given, for messages
    std::string finalPath;  // the file replaced (a link's target); empty for standard output
    std::string temporary;  // the file the module writes
    bool existed = false;
    mode_t mode = 0;        // the replaced file's permissions, given to the new one
    int lockDescriptor = -1; // holds the replaced file's write lock until the rename
};

struct OutputRequest {
    std::string output;   // "-" for standard output
    bool overwrite = false;
    bool haveInput = false; // the input's device and inode, which OUTPUT must not be
    dev_t inputDevice = 0;
    ino_t inputInode = 0;
};

// The name OUTPUT gets when it has no extension, as the module's Save
// dialog gives it: ".BMP" appended.
std::string WithBmpExtension(const std::string& path);

// Checks OUTPUT and makes the temporary file.  Returns -1 when the export
// can go on, or the exit status after printing why OUTPUT was refused.
int PrepareOutput(const OutputRequest& request, OutputTarget* target);

// Moves the finished file into place (over OUTPUT, or onto standard
// output).  False, with the message printed and the temporary file gone,
// when that fails.
bool CommitOutput(OutputTarget* target);

// Removes the temporary file; OUTPUT is as it was.
void DiscardOutput(OutputTarget* target);

// SIGINT, SIGTERM and SIGHUP remove the temporary file and end lumbra at
// once with the cancelled status; the module is never waited for.
void InstallInterruptCleanup();
