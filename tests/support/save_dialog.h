// Answers the module's Save dialog as a user would, and records what the
// dialog was asked to show.  On POSIX it is the desktop's agent (the
// desktop's dialog resolves and checks what it types); on Windows it stands
// in for the system's dialog call, reads the exact request, and hands back
// each answer as the chosen full path.  Message boxes pass to whoever
// answered them before.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

// What the dialog was asked to show.
struct SeenSaveDialog {
    intptr_t owner = 0;
    bool instanceIsModule = true; // only Windows passes an instance
    std::string filter;           // every byte up to and including the empty string that ends it
    int filterIndex = 0;
    std::string fileText; // the name box's first text
    size_t fileSize = 0;
    std::string initialDirectory;
    std::string defaultExtension;
    unsigned flags = 0;
};

class SaveDialogAnswerer {
public:
    // Types the answers one by one (the dialog asks again after each
    // refusal or declined overwrite); when they run out, cancels.
    explicit SaveDialogAnswerer(std::vector<std::string> answers, bool confirmOverwrite = true);
    ~SaveDialogAnswerer();
    SaveDialogAnswerer(const SaveDialogAnswerer&) = delete;
    SaveDialogAnswerer& operator=(const SaveDialogAnswerer&) = delete;

    std::vector<SeenSaveDialog> Seen() const;    // one per name asked for
    std::vector<std::string> Refusals() const;   // "reason: path", POSIX only
    std::vector<std::string> Overwrites() const; // paths the dialog asked about, POSIX only

    struct Answerer;

private:
    std::unique_ptr<Answerer> answerer_;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    // The directory joined with `name` by the platform's separator.
    std::string Path(const std::string& name = "") const;

private:
    std::string directory_;
};

struct ExportRecord;
// Puts `path` into the record's `filename` from its second byte on, as the
// Save dialog leaves it.  The path must fit.
void SetChosenPath(ExportRecord* record, const std::string& path);

// The bytes of a file, or an empty vector when it cannot be read.
std::vector<unsigned char> ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
