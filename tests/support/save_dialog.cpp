/*
 * Plays the user at the Save dialog, with one shared record (Answerer) behind two platform hooks.
 * On Windows the constructor swaps the function pointer saveFileNameProc for AnswerSaveFileName;
 * elsewhere it installs an AnsweringAgent in the desktop. Either hook copies the request into a
 * SeenSaveDialog and calls Answer, which logs it and yields the next scripted name. The destructor
 * puts back what the hook replaced, so the object has to outlive the dialogs it answers. The rest
 * helps tests with temporary directories, chosen paths and files.
 */
#include "tests/support/save_dialog.h"

#include <string.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include <gtest/gtest.h>

#include "api/export_api.h"

namespace {

// Copies a filter whose length is known only from its closing empty string. "A\0*.a\0\0" gives 2 +
// 4 + 1 = 7 bytes; a null filter gives an empty result.
std::string FilterBytes(const char* filter)
{
    std::string bytes;
    if (filter == nullptr)
        return bytes;
    // Pairs of zero-terminated strings, ended by an empty one.
    for (const char* at = filter;; at += strlen(at) + 1) {
        // Appended before the test for the end, so that the closing empty string's zero byte is
        // part of the result.
        bytes.append(at, strlen(at) + 1);
        if (*at == '\0')
            return bytes;
    }
}

} // namespace

namespace {
struct AnsweringAgent;
}

struct SaveDialogAnswerer::Answerer {
    // Held while the request log, the position in the answers and the POSIX lists are read or
    // changed.
    mutable std::mutex mutex;
    AnsweringAgent* agent = nullptr; // POSIX: the desktop agent it installs
    std::vector<std::string> answers;
    size_t next = 0;
    bool confirmOverwrite = true;
    std::vector<SeenSaveDialog> seen;
    std::vector<std::string> refusals;
    std::vector<std::string> overwrites;

    // Records the request; the next answer, or false to cancel.
    bool Answer(const SeenSaveDialog& request, std::string* typed)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Logged before the answers are checked, so a cancelled request counts too: two answers
        // and three requests leave three entries.
        seen.push_back(request);
        if (next == answers.size())
            return false;
        *typed = answers[next++];
        return true;
    }
};

#if defined(_WIN32)

#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/save_dialog_seam.h"

namespace {

// The hook is a plain function with no context argument, so it finds its answerer through this
// global.
std::atomic<SaveDialogAnswerer::Answerer*> activeAnswerer{nullptr};
SaveFileNameProc systemSaveFileName = nullptr;

BOOL WINAPI AnswerSaveFileName(LPOPENFILENAMEA dialog)
{
    SeenSaveDialog request;
    request.owner = reinterpret_cast<intptr_t>(dialog->hwndOwner);
    request.instanceIsModule = dialog->hInstance == static_cast<HINSTANCE>(moduleInstance);
    request.filter = FilterBytes(dialog->lpstrFilter);
    request.filterIndex = int(dialog->nFilterIndex);
    request.fileText = dialog->lpstrFile;
    request.fileSize = dialog->nMaxFile;
    request.initialDirectory = dialog->lpstrInitialDir ? dialog->lpstrInitialDir : "";
    request.defaultExtension = dialog->lpstrDefExt ? dialog->lpstrDefExt : "";
    request.flags = dialog->Flags;
    std::string path;
    // FALSE is how the system call reports a cancelled dialog; the caller's name buffer is then
    // left as it was.
    if (!activeAnswerer.load()->Answer(request, &path))
        return FALSE;
    // The system dialog hands back the full path; one that does not fit
    // its buffer is what a long answer tests, so the copy is cut there.
    const size_t length = path.size() < dialog->nMaxFile ? path.size() : dialog->nMaxFile - 1;
    // With a buffer of 8 and a path of 10 characters, 7 are copied and the zero goes to index 7.
    memcpy(dialog->lpstrFile, path.data(), length);
    dialog->lpstrFile[length] = '\0';
    return TRUE;
}

} // namespace

SaveDialogAnswerer::SaveDialogAnswerer(std::vector<std::string> answers, bool confirmOverwrite)
    : answerer_(new Answerer)
{
    answerer_->answers = std::move(answers);
    answerer_->confirmOverwrite = confirmOverwrite;
    // Set before the hook goes in, so that a call through the hook finds an answerer.
    activeAnswerer = answerer_.get();
    systemSaveFileName = saveFileNameProc;
    saveFileNameProc = &AnswerSaveFileName;
}

SaveDialogAnswerer::~SaveDialogAnswerer()
{
    // The hook is taken out before the pointer it reads is cleared; the answerer itself is freed
    // after this body, with the unique_ptr.
    saveFileNameProc = systemSaveFileName;
    activeAnswerer = nullptr;
}

#else

#include "desktop/desktop.h"

namespace {

struct AnsweringAgent : desktop::Agent {
    SaveDialogAnswerer::Answerer* answerer = nullptr;
    desktop::Agent* previous = nullptr;

    int MessageBox(intptr_t owner, const char* text, const char* caption, unsigned style) override
    {
        return previous->MessageBox(owner, text, caption, style);
    }

    bool TypeSaveFileName(const desktop::SaveFileRequest& dialog, std::string* typed) override
    {
        SeenSaveDialog request;
        request.owner = dialog.owner;
        request.filter = FilterBytes(dialog.filter);
        request.filterIndex = dialog.filterIndex;
        request.fileText = dialog.file;
        request.fileSize = dialog.fileSize;
        request.initialDirectory = dialog.initialDirectory ? dialog.initialDirectory : "";
        request.defaultExtension = dialog.defaultExtension ? dialog.defaultExtension : "";
        request.flags = dialog.flags;
        // instanceIsModule keeps its default of true here, so checks shared with Windows still
        // hold.
        return answerer->Answer(request, typed);
    }

    bool ConfirmOverwrite(const char* path) override
    {
        std::lock_guard<std::mutex> lock(answerer->mutex);
        answerer->overwrites.emplace_back(path);
        return answerer->confirmOverwrite;
    }

    void SaveFileRefused(desktop::SaveRefusal reason, const char* path) override
    {
        // The reason's numeric value is the index, so this order has to follow the enum's; value 1
        // gives "ReadOnly: " and the path.
        static const char* const kReasons[] = {"DirectoryMissing", "ReadOnly", "NameTooLong",
                                               "NotAFile"};
        std::lock_guard<std::mutex> lock(answerer->mutex);
        answerer->refusals.push_back(std::string(kReasons[int(reason)]) + ": " + path);
    }
};

} // namespace

SaveDialogAnswerer::SaveDialogAnswerer(std::vector<std::string> answers, bool confirmOverwrite)
    : answerer_(new Answerer)
{
    answerer_->answers = std::move(answers);
    answerer_->confirmOverwrite = confirmOverwrite;
    answerer_->agent = new AnsweringAgent;
    answerer_->agent->answerer = answerer_.get();
    // InstallAgent hands back the agent it replaces, which is kept for passing on message boxes
    // and for the destructor to restore.
    answerer_->agent->previous = desktop::InstallAgent(answerer_->agent);
}

SaveDialogAnswerer::~SaveDialogAnswerer()
{
    // Answerers nest like scopes; the agent goes back to the one before.
    EXPECT_EQ(desktop::InstalledAgent(), answerer_->agent)
        << "answerers must end in reverse order";
    desktop::InstallAgent(answerer_->agent->previous);
    // Deleted only once the previous agent is installed again, so the desktop does not keep a
    // pointer to freed memory.
    delete answerer_->agent;
}

#endif

std::vector<SeenSaveDialog> SaveDialogAnswerer::Seen() const
{
    // The lock covers the copying, so the caller gets a snapshot that later requests do not
    // change.
    std::lock_guard<std::mutex> lock(answerer_->mutex);
    return answerer_->seen;
}

std::vector<std::string> SaveDialogAnswerer::Refusals() const
{
    std::lock_guard<std::mutex> lock(answerer_->mutex);
    return answerer_->refusals;
}

std::vector<std::string> SaveDialogAnswerer::Overwrites() const
{
    std::lock_guard<std::mutex> lock(answerer_->mutex);
    return answerer_->overwrites;
}

TempDirectory::TempDirectory()
{
    namespace fs = std::filesystem;
    static std::atomic<int> sequence{0};
    const fs::path base = fs::temp_directory_path();
    for (;;) {
        // Unique among processes that start side by side, and within one.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        const fs::path candidate =
            base / ("lumbra-test-" + std::to_string(stamp) + "-" + std::to_string(sequence++));
        std::error_code error;
        // False also when the directory already exists, so only one created here is accepted; the
        // next round tries a new stamp and number.
        if (fs::create_directory(candidate, error)) {
            directory_ = candidate.string();
            return;
        }
    }
}

TempDirectory::~TempDirectory()
{
    std::error_code error;
    // Read-only files that tests leave behind must not stop the removal.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory_, error))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
    // The error_code form reports a failed removal without throwing a filesystem error from the
    // destructor.
    std::filesystem::remove_all(directory_, error);
}

std::string TempDirectory::Path(const std::string& name) const
{
    // Joining with an empty name would add a trailing separator.
    if (name.empty())
        return directory_;
    return (std::filesystem::path(directory_) / name).string();
}

void SetChosenPath(ExportRecord* record, const std::string& path)
{
    // The path starts at byte 1 and needs a terminator: a 256-byte field takes at most 254
    // characters. On failure the assertion returns before the record is touched.
    ASSERT_LT(path.size(), sizeof record->filename - 1) << path;
    memcpy(record->filename + 1, path.c_str(), path.size() + 1);
}

std::vector<unsigned char> ReadFileBytes(const std::string& path)
{
    // Binary mode keeps Windows from translating line ends, so the bytes match the file's.
    std::ifstream file(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file),
                                      std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path)
{
    // With an error_code, a failed query gives false instead of an exception. Directories count as
    // existing too.
    std::error_code error;
    return std::filesystem::exists(path, error);
}
