/*
 * Runs the save dialog as a loop: the installed agent supplies a typed name, which becomes a path
 * and is checked against the request's flags and buffer size. A refusal is reported to the agent
 * and the name is asked for again, as it is after a declined overwrite. The loop ends without a
 * path only when the agent returns false. The caller's buffer is filled here on success alone,
 * with the null included.
 */
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "desktop/desktop.h"

namespace desktop {

namespace {

std::string CurrentDirectory()
{
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

// The directory a relative name is taken in, as a full path.
std::string BaseDirectory(const SaveFileRequest& request)
{
    const std::string initial = request.initialDirectory ? request.initialDirectory : "";
    if (initial.empty())
        return CurrentDirectory();
    if (initial[0] == '/')
        return initial;
    return CurrentDirectory() + "/" + initial;
}

std::string JoinPath(const std::string& directory, const std::string& name)
{
    if (!directory.empty() && directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

// The full path the dialog makes of what was typed.
std::string ResolveTypedName(const SaveFileRequest& request, const std::string& typed)
{
    std::string path = !typed.empty() && typed[0] == '/' ? typed
                                                         : JoinPath(BaseDirectory(request), typed);
    // Searching from the last slash on ignores dots in directory names: with the extension "txt",
    // "/v1.2/plan" becomes "/v1.2/plan.txt". A name ending in a dot counts as having an extension,
    // and a path ending in a slash gets none.
    const size_t nameStart = path.find_last_of('/') + 1;
    const bool hasExtension = path.find('.', nameStart) != std::string::npos;
    const bool hasName = nameStart < path.size();
    if (hasName && !hasExtension && request.defaultExtension != nullptr &&
        request.defaultExtension[0] != '\0')
        path += std::string(".") + request.defaultExtension;
    return path;
}

std::string DirectoryPart(const std::string& path)
{
    // The slash is kept, so that "/plan" gives "/" and not an empty string, which stat would
    // reject.
    return path.substr(0, path.find_last_of('/') + 1);
}

bool IsDirectory(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Why the dialog does not take `path`; false when it takes it.
bool RefusalFor(const SaveFileRequest& request, const std::string& path, SaveRefusal* reason)
{
    struct stat status;
    const bool exists = stat(path.c_str(), &status) == 0;
    // The added one is the terminating null: a 259-character path needs a fileSize of 260.
    // GetSaveFileName relies on this check to keep its copy within the buffer.
    if (path.size() + 1 > request.fileSize)
        *reason = SaveRefusal::NameTooLong;
    else if ((request.flags & kSavePathMustExist) && !IsDirectory(DirectoryPart(path)))
        *reason = SaveRefusal::DirectoryMissing;
    else if (path.back() == '/' || (exists && !S_ISREG(status.st_mode)))
        *reason = SaveRefusal::NotAFile;
    else if ((request.flags & kSaveNoReadOnlyReturn) && exists &&
             (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        *reason = SaveRefusal::ReadOnly; // mode bits: read-only for root too
    else
        return false;
    return true;
}

bool FileExists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

} // namespace

bool GetSaveFileName(SaveFileRequest* request)
{
    Agent* agent = InstalledAgent();
    for (;;) {
        std::string typed;
        if (!agent->TypeSaveFileName(*request, &typed))
            return false;
        const std::string path = ResolveTypedName(*request, typed);
        SaveRefusal reason;
        if (RefusalFor(*request, path, &reason)) {
            agent->SaveFileRefused(reason, path.c_str());
            continue;
        }
        // Comes after the refusals, so confirmation is asked only for an existing regular file.
        if ((request->flags & kSaveOverwritePrompt) && FileExists(path) &&
            !agent->ConfirmOverwrite(path.c_str()))
            continue;
        memcpy(request->file, path.c_str(), path.size() + 1);
        return true;
    }
}

} // namespace desktop
