/*
 * Answers the dialogs of a host call through an agent installed only while that call runs, and
 * hands this and a lock probe to the sequence player as callbacks.
 */
#include "tests/hostile/native_user.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "desktop/desktop.h"

namespace {

class DesktopUser : public desktop::Agent {
public:
    explicit DesktopUser(std::string path) : path_(std::move(path)) {}
    int MessageBox(intptr_t, const char*, const char*, unsigned) override { return 1; }
    bool TypeSaveFileName(const desktop::SaveFileRequest&, std::string* typed) override
    {
        if (path_.empty() || typed_)
            return false;
        typed_ = true;
        *typed = path_;
        return true;
    }
    bool ConfirmOverwrite(const char*) override { return true; }

private:
    std::string path_;
    bool typed_ = false;
};

} // namespace

void WithDesktopUser(const std::string& path, const std::function<void()>& call)
{
    DesktopUser user(path);
    desktop::Agent* previous = desktop::InstallAgent(&user);
    call();
    // The agent lives in this stack frame, so the previous one goes back before it is destroyed.
    desktop::InstallAgent(previous);
}

bool FileHeldOpen(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    // flock conflicts between separate opens even within one process, so a lock held by this
    // process shows too. Closing the descriptor drops a lock won here.
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

SequenceHost NativeSequenceHost(ExportEntryProc entry)
{
    SequenceHost host;
    host.call = DirectEntryCall(entry);
    host.withUser = &WithDesktopUser;
    host.heldOpen = &FileHeldOpen;
    return host;
}
