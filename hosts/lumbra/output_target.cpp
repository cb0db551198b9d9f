#include "hosts/lumbra/output_target.h"

#include "hosts/lumbra/terminal_agent.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "api/export_api.h"
#include "hosts/common/exit_status.h"

namespace {

// What the signal handler needs, kept where it can reach it safely.
char temporaryPath[PATH_MAX];
char interruptNote[PATH_MAX + 128];
size_t interruptNoteLength = 0;
volatile sig_atomic_t committing = 0;

void OnInterrupt(int)
{
    // Once the rename has begun the export is done: it is let finish.
    if (committing)
        return;
    if (temporaryPath[0] != '\0')
        unlink(temporaryPath);
    if (interruptNoteLength > 0) {
        ssize_t ignored = write(STDERR_FILENO, interruptNote, interruptNoteLength);
        (void)ignored;
    }
    _exit(kExitCancelled);
}

void RememberTemporary(const std::string& path, const std::string& typed)
{
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    snprintf(temporaryPath, sizeof temporaryPath, "%s", path.c_str());
    const int length =
        typed.empty()
            ? snprintf(interruptNote, sizeof interruptNote, "\nlumbra: interrupted: cancelled\n")
            : snprintf(interruptNote, sizeof interruptNote,
                       "\nlumbra: interrupted: cancelled; %s was not touched\n", typed.c_str());
    interruptNoteLength = length > 0 ? std::min(size_t(length), sizeof interruptNote - 1) : 0;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void ForgetTemporary()
{
    RememberTemporary("", "");
}

int Refuse(int status, const std::string& typed, const std::string& why)
{
    fprintf(stderr, "lumbra: cannot write %s: %s\n", typed.c_str(), why.c_str());
    return status;
}

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ExtensionOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return path.substr(dot + 1);
}

// Extensions of image formats other than BMP: a name ending so is a slip
// (`lumbra a.jpg b.jpg`), never a place for the bitmap.
const char* const kOtherImageExtensions[] = {
    "png", "jpg", "jpeg", "jpe", "jfif", "tif", "tiff", "webp", "gif", "ppm", "pgm", "pbm",
    "pnm", "pfm", "pam", "heic", "heif", "avif", "jp2", "j2k", "jpx", "jxl", "tga", "psd",
    "ico", "svg", "pdf", "exr", "hdr", "xcf", "raw", "cr2", "nef", "dng", "arw", "orf"};

bool OtherImageExtension(const std::string& extension)
{
    for (const char* other : kOtherImageExtensions)
        if (strcasecmp(extension.c_str(), other) == 0)
            return true;
    return false;
}

// An existing file lumbra may replace: empty, or starting as a BMP does.
bool HoldsBitmapOrNothing(const std::string& path, const struct stat& status)
{
    if (status.st_size == 0)
        return true;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char magic[2] = {};
    const bool bitmap = fread(magic, 1, 2, file) == 2 && magic[0] == 'B' && magic[1] == 'M';
    fclose(file);
    return bitmap;
}


// Checks the file that would be replaced.  -1 to go on, or the status.
int CheckExisting(const OutputRequest& request, const struct stat& status,
                  OutputTarget* target, bool* askFirst)
{
    const std::string& typed = target->typed;
    if (!S_ISREG(status.st_mode))
        return Refuse(kExitCancelled, typed, "it is not a file that can be written (a directory?)");
    if (request.haveInput && status.st_dev == request.inputDevice &&
        status.st_ino == request.inputInode)
        return Refuse(kExitCancelled, typed, "it is the input file");
    if (!HoldsBitmapOrNothing(target->finalPath, status))
        return Refuse(kExitCancelled, typed,
                      "the file exists and is not a BMP; lumbra replaces only BMP files "
                      "(to convert several images, use -o DIRECTORY)");
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return Refuse(kExitCancelled, typed, "the file is read-only");
    // The replaced file's lock is held until the rename: no other writer
    // that respects it can start on it meanwhile.
    const int descriptor = open(target->finalPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return Refuse(kExitOpenError, typed, strerror(errno));
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        close(descriptor);
        return Refuse(kExitOpenError, typed, "another program holds it open for writing");
    }
    target->lockDescriptor = descriptor;
    target->existed = true;
    target->mode = status.st_mode & 07777;
    *askFirst = !request.overwrite;
    return -1;
}

int MakeTemporary(const std::string& directory, OutputTarget* target)
{
    std::string pattern = (directory == "/" ? "" : directory) + "/.lumbra-XXXXXX.bmp";
    // The module takes the path in its 255-byte file name field.
    if (pattern.size() > kExportFilenameBytes - 2)
        return Refuse(kExitCancelled, target->typed,
                      "the path is longer than the module can take (254 bytes)");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = mkstemps(name.data(), 4);
    if (descriptor < 0)
        return Refuse(kExitOpenError, target->typed,
                      "cannot create a file in " + directory + ": " + strerror(errno));
    close(descriptor);
    target->temporary = name.data();
    RememberTemporary(target->temporary, target->typed);
    return -1;
}

} // namespace

std::string WithBmpExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (nameStart < path.size() && path.find('.', nameStart) == std::string::npos)
        return path + ".BMP";
    return path;
}

int PrepareOutput(const OutputRequest& request, OutputTarget* target)
{
    *target = OutputTarget{};
    target->typed = request.output;
    if (request.output == "-") {
        if (isatty(STDOUT_FILENO))
            return Refuse(kExitUsage, "standard output", "it is a terminal");
        const char* tmp = getenv("TMPDIR");
        return MakeTemporary(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp", target);
    }

    std::string path = WithBmpExtension(request.output);
    target->typed = path;
    if (path.empty() || path.back() == '/')
        return Refuse(kExitCancelled, path, "it is not a file that can be written (a directory?)");
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) == nullptr)
            return Refuse(kExitCancelled, path,
                          "it is a symbolic link to a file that does not exist");
        path = resolved;
    }
    // The module's Save dialog takes a relative name in the document's
    // directory: everything is given to it as a full path.
    if (path[0] != '/') {
        char directory[PATH_MAX];
        if (getcwd(directory, sizeof directory) == nullptr)
            return Refuse(kExitCancelled, target->typed, strerror(errno));
        path = std::string(directory) + "/" + path;
    }
    target->finalPath = path;
    if (OtherImageExtension(ExtensionOf(path)))
        return Refuse(kExitCancelled, target->typed,
                      "its name ends in ." + ExtensionOf(path) +
                          ", another image format's; OUTPUT must name a BMP file");
    const std::string directory = DirectoryOf(path);
    struct stat directoryStatus;
    if (stat(directory.c_str(), &directoryStatus) != 0 || !S_ISDIR(directoryStatus.st_mode))
        return Refuse(kExitCancelled, target->typed,
                      "the directory " + directory + " does not exist");

    bool askFirst = false;
    if (stat(path.c_str(), &status) == 0) {
        const int refused = CheckExisting(request, status, target, &askFirst);
        if (refused >= 0) {
            DiscardOutput(target);
            return refused;
        }
    }
    if (askFirst && !AskOnTerminal(target->typed)) {
        const bool asked = isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
        fprintf(stderr, "lumbra: %s exists and was not replaced%s\n", target->typed.c_str(),
                asked ? "" : " (use -y to replace it)");
        DiscardOutput(target);
        return kExitCancelled;
    }
    const int failed = MakeTemporary(directory, target);
    if (failed >= 0)
        DiscardOutput(target);
    return failed;
}

bool CommitOutput(OutputTarget* target)
{
    if (target->finalPath.empty()) {
        // Standard output: the finished file is copied, then removed.
        FILE* file = fopen(target->temporary.c_str(), "rb");
        bool copied = file != nullptr;
        char chunk[65536];
        size_t got;
        while (copied && (got = fread(chunk, 1, sizeof chunk, file)) > 0)
            copied = fwrite(chunk, 1, got, stdout) == got;
        copied = copied && ferror(file) == 0 && fflush(stdout) == 0;
        if (file != nullptr)
            fclose(file);
        DiscardOutput(target);
        if (!copied)
            fprintf(stderr, "lumbra: writing the BMP to standard output failed: %s\n",
                    strerror(errno));
        return copied;
    }
    if (target->existed)
        chmod(target->temporary.c_str(), target->mode);
    committing = 1;
    const bool renamed = rename(target->temporary.c_str(), target->finalPath.c_str()) == 0;
    const int renameError = errno;
    if (renamed)
        target->temporary.clear();
    DiscardOutput(target);
    if (!renamed) {
        committing = 0;
        fprintf(stderr, "lumbra: cannot write %s: moving the finished file into place failed: %s\n",
                target->typed.c_str(), strerror(renameError));
    }
    return renamed;
}

void DiscardOutput(OutputTarget* target)
{
    if (!target->temporary.empty()) {
        unlink(target->temporary.c_str());
        target->temporary.clear();
    }
    ForgetTemporary();
    if (target->lockDescriptor >= 0) {
        close(target->lockDescriptor);
        target->lockDescriptor = -1;
    }
}

void InstallInterruptCleanup()
{
    ForgetTemporary();
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = &OnInterrupt;
    sigfillset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}
