#include "hosts/lumbra/output_target.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "api/export_api.h"
#include "desktop/desktop.h"
#include "hosts/common/exit_status.h"
#include "hosts/lumbra/batch.h"
#include "hosts/lumbra/terminal_agent.h"
#include "hosts/lumbra/terminal_progress.h"

namespace {

// What the signal handler needs, kept where it can reach it safely: the
// private directory of a directly written bitmap and the file in it.
char privateFile[PATH_MAX];
char privateDirectory[PATH_MAX];
char interruptNote[PATH_MAX + 128];
size_t interruptNoteLength = 0;
volatile sig_atomic_t outputReplaced = 0;

const int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnInterrupt(int)
{
    // Once Finish has put the new bitmap in place the export is done.
    if (outputReplaced)
        return;
    desktop::RemoveUncommittedFile();
    if (privateFile[0] != '\0')
        unlink(privateFile);
    if (privateDirectory[0] != '\0')
        rmdir(privateDirectory);
    if (interruptNoteLength > 0) {
        // Below the bar, if one is drawn; otherwise the note is the first line.
        ssize_t ignored = ProgressLineOpen() ? write(STDERR_FILENO, "\n", 1) : 0;
        ignored = write(STDERR_FILENO, interruptNote, interruptNoteLength);
        (void)ignored;
    }
    _exit(kExitCancelled);
}

// Runs `change` with every signal blocked, so that the handler never sees
// half a path.
template <typename Change>
void WithSignalsBlocked(Change change)
{
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    change();
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void RememberForInterrupt(const OutputTarget& target)
{
    WithSignalsBlocked([&] {
        const std::string file = target.privateDirectory.empty() ? "" : target.modulePath;
        snprintf(privateFile, sizeof privateFile, "%s", file.c_str());
        snprintf(privateDirectory, sizeof privateDirectory, "%s", target.privateDirectory.c_str());
        const int length =
            target.directPath == "-"
                ? snprintf(interruptNote, sizeof interruptNote, "lumbra: interrupted: cancelled\n")
                : snprintf(interruptNote, sizeof interruptNote,
                           "lumbra: interrupted: cancelled; %s was not touched\n",
                           target.typed.c_str());
        interruptNoteLength = length > 0 ? std::min(size_t(length), sizeof interruptNote - 1) : 0;
    });
}

void ForgetForInterrupt()
{
    WithSignalsBlocked([] {
        privateFile[0] = '\0';
        privateDirectory[0] = '\0';
        interruptNoteLength = 0;
    });
}

int Refuse(int status, const std::string& typed, const std::string& why)
{
    fprintf(stderr, "lumbra: cannot write %s: %s\n", typed.c_str(), why.c_str());
    return status;
}

// The directory a path names its file in: "." for a bare name.
std::string DirectoryOf(const std::string& path)
{
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

std::string ExtensionOf(const std::string& path)
{
    const std::string extension = std::filesystem::path(path).extension().string();
    return extension.empty() ? "" : extension.substr(1);
}

// Extensions of image formats other than BMP: a name ending so is a slip
// (`lumbra a.jpg b.jpg`), never a place for the bitmap.
const char* const kOtherImageExtensions[] = {
    "png", "jpg", "jpeg", "jpe",  "jfif", "tif",  "tiff", "webp", "gif", "ppm", "pgm", "pbm",
    "pnm", "pfm", "pam",  "heic", "heif", "avif", "jp2",  "j2k",  "jpx", "jxl", "tga", "psd",
    "ico", "svg", "pdf",  "exr",  "hdr",  "xcf",  "raw",  "cr2",  "nef", "dng", "arw", "orf"};

bool OtherImageExtension(const std::string& extension)
{
    for (const char* other : kOtherImageExtensions)
        if (strcasecmp(extension.c_str(), other) == 0)
            return true;
    return false;
}

// An existing file lumbra may replace: empty, or starting as a file of the
// format it writes does (a BMP's "BM", a PNG's eight-byte signature).
bool HoldsFormatOrNothing(const std::string& path, const struct stat& status, OutputFormat format)
{
    if (status.st_size == 0)
        return true;
    static const char kBmp[] = "BM";
    static const char kPng[] = "\x89PNG\r\n\x1a\n";
    const char* const signature = format == OutputFormat::png ? kPng : kBmp;
    const size_t length = format == OutputFormat::png ? sizeof kPng - 1 : sizeof kBmp - 1;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char magic[8] = {};
    const bool matches = fread(magic, 1, length, file) == length &&
                         memcmp(magic, signature, length) == 0;
    fclose(file);
    return matches;
}


// Checks the file that would be replaced.  Nothing to go on, or the status.
std::optional<int> CheckExisting(const OutputRequest& request, const struct stat& status,
                                 const std::string& path, const std::string& typed,
                                 OutputFormat format)
{
    if (!S_ISREG(status.st_mode))
        return Refuse(kExitCancelled, typed, "it is not a file that can be written");
    if (request.haveInput && status.st_dev == request.inputDevice &&
        status.st_ino == request.inputInode)
        return Refuse(kExitCancelled, typed, "it is the input file");
    if (!HoldsFormatOrNothing(path, status, format))
        return Refuse(kExitCancelled, typed,
                      std::string("the file exists and is not a ") + FormatName(format) +
                          "; lumbra replaces only " + FormatName(format) +
                          " files (to convert several images, use -o DIRECTORY)");
    // No write bit is read-only for everyone, root included; access() says
    // whether this user may write it (another user's file in one's own
    // directory is not one's own to replace).
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path.c_str(), W_OK) != 0)
        return Refuse(kExitCancelled, typed, "the file is read-only");
    if (desktop::LockedByAnother(path.c_str()))
        return Refuse(kExitOpenError, typed, "another program holds it open for writing");
    if (!request.overwrite && !AskOnTerminal(typed)) {
        const bool asked = isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
        fprintf(stderr, "lumbra: %s exists and was not replaced%s\n", typed.c_str(),
                asked ? "" : " (use -y to replace it)");
        return kExitCancelled;
    }
    return std::nullopt;
}

// The module takes the path in its 255-byte file name field.
bool FitsTheModule(const std::string& path)
{
    return path.size() <= kExportFilenameBytes - 2;
}

// The files the module writes are named `.lumbra-XXXXXXXX.tmp` and held
// locked while an export writes them.  One that nobody holds and that has
// not changed for a while was left by an export that was killed (SIGKILL, a
// crash, a power loss): it is removed, and lumbra says so.
void RemoveLeftovers(const std::string& directory)
{
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr)
        return;
    const size_t prefix = strlen(desktop::kNewFilePrefix),
                 suffix = strlen(desktop::kNewFileSuffix);
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(listing)) {
        const size_t length = strlen(entry->d_name);
        if (length != prefix + 8 + suffix ||
            strncmp(entry->d_name, desktop::kNewFilePrefix, prefix) != 0 ||
            strcmp(entry->d_name + length - suffix, desktop::kNewFileSuffix) != 0)
            continue;
        const int descriptor =
            openat(dirfd(listing), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        struct stat status;
        if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_uid == geteuid() && now - status.st_mtime > 60 &&
            flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
            unlinkat(dirfd(listing), entry->d_name, 0) == 0)
            fprintf(stderr, "lumbra: removed %s/%s, left by an export that was killed\n",
                    directory.c_str(), entry->d_name);
        close(descriptor);
    }
    closedir(listing);
}

// The module finishes the bitmap in a directory of lumbra's own, which
// nobody else can plant anything in: for standard output or a device, and
// for an export lumbra polishes.
std::optional<int> PreparePrivateDirectory(const std::string& typed, OutputTarget* target)
{
    const char* tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/lumbra-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        return Refuse(kExitOpenError, typed,
                      "cannot make a directory in " + DirectoryOf(pattern) + ": " +
                          strerror(errno));
    target->privateDirectory = name.data();
    target->modulePath = target->privateDirectory + "/lumbra.bmp";
    if (!FitsTheModule(target->modulePath)) {
        DiscardOutput(target);
        return Refuse(kExitCancelled, typed,
                      "the temporary directory's path is longer than the module can take "
                      "(254 bytes); set TMPDIR to a shorter one");
    }
    RememberForInterrupt(*target);
    return std::nullopt;
}

// Standard output or a device, in the format --format asks for.
std::optional<int> PrepareDirect(const OutputRequest& request, const std::string& directPath,
                                 const std::string& typed, OutputTarget* target)
{
    target->directPath = directPath;
    target->format = request.format.value_or(OutputFormat::bmp);
    target->polished = request.polish || target->format == OutputFormat::png;
    return PreparePrivateDirectory(typed, target);
}

bool WrittenDirectly(const struct stat& status)
{
    return S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}

} // namespace

std::optional<OutputFormat> ExtensionFormat(const std::string& path)
{
    const std::string extension = ExtensionOf(path);
    if (strcasecmp(extension.c_str(), "png") == 0)
        return OutputFormat::png;
    if (strcasecmp(extension.c_str(), "bmp") == 0)
        return OutputFormat::bmp;
    return std::nullopt;
}

std::string WithDefaultExtension(const std::string& path, OutputFormat format)
{
    const std::filesystem::path name = std::filesystem::path(path).filename();
    if (!name.empty() && name.string().find('.') == std::string::npos)
        return path + (format == OutputFormat::png ? ".png" : ".BMP");
    return path;
}

std::optional<int> PrepareOutput(const OutputRequest& request, OutputTarget* target)
{
    *target = OutputTarget{};
    target->typed = request.output;
    if (request.output == "-") {
        target->typed = "standard output";
        if (isatty(STDOUT_FILENO))
            return Refuse(kExitUsage, "standard output", "it is a terminal");
        return PrepareDirect(request, "-", target->typed, target);
    }

    std::string path = request.output;
    struct stat status;
    // A directory takes DIR/NAME.bmp, as cp copies into one.
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        path = BatchOutputPath(path, request.input == "-" ? "standard-input" : request.input,
                               request.format.value_or(OutputFormat::bmp));
    else if (!path.empty() && path.back() == '/')
        return Refuse(kExitCancelled, path, "the directory " + path + " does not exist");
    if (stat(path.c_str(), &status) == 0 && WrittenDirectly(status)) {
        // A terminal is refused as on standard output.  Only a device is
        // opened to ask: opening a FIFO would end its reader's stream.
        if (S_ISCHR(status.st_mode)) {
            const int probe = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            const bool terminal = probe >= 0 && isatty(probe);
            if (probe >= 0)
                close(probe);
            if (terminal)
                return Refuse(kExitUsage, path, "it is a terminal");
        }
        target->typed = path;
        return PrepareDirect(request, path, path, target);
    }

    // A link is followed first (/dev/stdout redirected to a file names that
    // file); a name without an extension then gets one.
    target->typed = path;
    if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) == nullptr)
            return Refuse(kExitCancelled, path,
                          "it is a symbolic link to a file that does not exist");
        path = resolved;
    } else {
        path = WithDefaultExtension(path, request.format.value_or(OutputFormat::bmp));
        target->typed = path;
    }
    // The module's Save dialog takes a relative name in the document's
    // directory: everything is given to it as a full path.
    std::error_code error;
    path = std::filesystem::absolute(path, error).string();
    if (error)
        return Refuse(kExitCancelled, target->typed, error.message());
    // The name's .bmp or .png decides; --format, for a name without either.
    const std::optional<OutputFormat> named = ExtensionFormat(path);
    if (named && request.format && *named != *request.format)
        return Refuse(kExitUsage, target->typed,
                      "its name ends in ." + ExtensionOf(path) + " and --format asks for " +
                          FormatExtension(*request.format));
    target->format = named.value_or(request.format.value_or(OutputFormat::bmp));
    target->polished = request.polish || target->format == OutputFormat::png;
    if (!named && OtherImageExtension(ExtensionOf(path)))
        return Refuse(kExitCancelled, target->typed,
                      "its name ends in ." + ExtensionOf(path) +
                          ", another image format's; OUTPUT must name a BMP or PNG file");
    const std::string directory = DirectoryOf(path);
    struct stat directoryStatus;
    if (stat(directory.c_str(), &directoryStatus) != 0 || !S_ISDIR(directoryStatus.st_mode))
        return Refuse(kExitCancelled, target->typed,
                      "the directory " + directory + " does not exist");
    // The module takes OUTPUT itself unless lumbra writes it.
    if (!target->polished && !FitsTheModule(path))
        return Refuse(kExitCancelled, target->typed,
                      "the path is longer than the module can take (254 bytes)");
    if (stat(path.c_str(), &status) == 0) {
        const std::optional<int> refused =
            CheckExisting(request, status, path, target->typed, target->format);
        if (refused)
            return refused;
    }
    RemoveLeftovers(directory);
    target->finalPath = path;
    if (target->polished)
        return PreparePrivateDirectory(target->typed, target);
    target->modulePath = path;
    RememberForInterrupt(*target);
    return std::nullopt;
}

bool DeliverDirectOutput(OutputTarget* target)
{
    const bool toStandardOutput = target->directPath == "-";
    const int out = toStandardOutput
                        ? STDOUT_FILENO
                        : open(target->directPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    const int in = open(target->modulePath.c_str(), O_RDONLY | O_CLOEXEC);
    bool copied = out >= 0 && in >= 0;
    char chunk[65536];
    ssize_t got = 0;
    while (copied && (got = read(in, chunk, sizeof chunk)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        copied = got > 0;
        for (ssize_t at = 0; copied && at < got;) {
            const ssize_t step = write(out, chunk + at, size_t(got - at));
            if (step < 0 && errno == EINTR)
                continue;
            copied = step > 0;
            at += step > 0 ? step : 0;
        }
    }
    const int copyError = errno;
    if (in >= 0)
        close(in);
    if (out >= 0 && !toStandardOutput && close(out) != 0 && copied)
        copied = false;
    DiscardOutput(target);
    if (!copied)
        fprintf(stderr, "lumbra: writing the BMP to %s failed: %s\n", target->typed.c_str(),
                copyError == EPIPE ? "the reading end was closed" : strerror(copyError));
    return copied;
}

void DiscardOutput(OutputTarget* target)
{
    ForgetForInterrupt();
    if (!target->privateDirectory.empty()) {
        unlink(target->modulePath.c_str());
        rmdir(target->privateDirectory.c_str());
        target->privateDirectory.clear();
    }
}

void InstallInterruptCleanup()
{
    ForgetForInterrupt();
    outputReplaced = 0;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = &OnInterrupt;
    sigfillset(&action.sa_mask);
    for (int signal : kInterruptSignals)
        sigaction(signal, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

namespace {

void MaskInterrupts(int how)
{
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (int signal : kInterruptSignals)
        sigaddset(&interrupts, signal);
    sigprocmask(how, &interrupts, nullptr);
}

} // namespace

void HoldInterruptsForFinish()
{
    MaskInterrupts(SIG_BLOCK);
}

void ReleaseInterruptsAfterFinish(bool replaced)
{
    if (replaced)
        outputReplaced = 1;
    MaskInterrupts(SIG_UNBLOCK);
}

bool FileSizeLimitBelow(uint64_t bytes)
{
    struct rlimit limit;
    return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
           uint64_t(limit.rlim_cur) < bytes;
}
