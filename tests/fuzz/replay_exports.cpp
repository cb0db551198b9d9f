// Replays export scripts (fuzz inputs, see export_script.h) on the module
// file, loaded as a host loads it: the seeds, the crashes found, or a whole
// grown corpus.  Natively the user is the desktop's agent; on Windows the
// real dialogs are answered and every call is made with a misaligned stack
// and unmasked floating-point exceptions.
//
//   replay_exports MODULE FILE_OR_DIRECTORY...
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/export_script.h"

#if defined(_WIN32)
#include <windows.h>

#include "hosts/win32host/sequence_host.h"
#else
#include <dlfcn.h>
#include <unistd.h>

#include "tests/hostile/native_user.h"
#endif

namespace {

// Keeps the order of the arguments and does not enter subdirectories. A path that is neither file
// nor directory ends the program with status 2 before any script is played.
std::vector<std::string> ScriptFiles(int argc, char** argv)
{
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        if (std::filesystem::is_directory(argv[i])) {
            std::vector<std::string> inside;
            for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
                if (entry.is_regular_file())
                    inside.push_back(entry.path().string());
            // Directory iteration has no set order. Scripts share one data slot, so a script's
            // outcome can depend on those before it, and sorting makes a run repeatable.
            std::sort(inside.begin(), inside.end());
            files.insert(files.end(), inside.begin(), inside.end());
        } else if (std::filesystem::is_regular_file(argv[i])) {
            files.push_back(argv[i]);
        } else {
            fprintf(stderr, "replay_exports: no file or directory %s\n", argv[i]);
            exit(2);
        }
    }
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: replay_exports MODULE FILE_OR_DIRECTORY...\n");
        return 2;
    }
#if defined(_WIN32)
    // A failed load and a missing entry point both leave entry null, so the one test after this
    // block covers both.
    HMODULE library = LoadLibraryA(argv[1]);
    auto entry = library == nullptr ? nullptr
                                    : reinterpret_cast<ExportEntryProc>(reinterpret_cast<void*>(
                                          GetProcAddress(library, EXPORT_ENTRY_NAME)));
    // The host works through this caller, which must stay alive until the last script; its failure
    // text is read after the loop.
    HostileCaller caller(entry, 4);
    const SequenceHost host = Win32SequenceHost(&caller);
    const std::string directory = (std::filesystem::temp_directory_path() /
                                   ("replay-exports-" + std::to_string(GetCurrentProcessId())))
                                      .string();
#else
    // dlopen searches the system's library directories for a name without a slash; the absolute
    // path makes a bare file name mean the current directory. RTLD_NOW makes unresolved symbols
    // fail here instead of in the middle of a script.
    void* library = dlopen(std::filesystem::absolute(argv[1]).c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = library == nullptr
                     ? nullptr
                     : reinterpret_cast<ExportEntryProc>(dlsym(library, EXPORT_ENTRY_NAME));
    const SequenceHost host = NativeSequenceHost(entry);
    // The process id keeps runs at the same time from sharing an output file.
    const std::string directory =
        (std::filesystem::temp_directory_path() / ("replay-exports-" + std::to_string(getpid())))
            .string();
#endif
    if (entry == nullptr) {
        fprintf(stderr, "replay_exports: cannot load %s\n", argv[1]);
        return 9;
    }
    std::filesystem::create_directories(directory);
    const std::string output = (std::filesystem::path(directory) / "out.bmp").string();

    // One data slot for every script, as one host process keeps it.
    ExportDataSlot slot = 0;
    int failed = 0;
    const std::vector<std::string> files = ScriptFiles(argc, argv);
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> script((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
        // PlayExportScript needs the path free: a bitmap left by the previous script could pass
        // for this one's.
        std::filesystem::remove(output);
        const std::string failures =
            PlayExportScript(script.data(), script.size(), host, &slot, output);
        if (!failures.empty()) {
            printf("FAIL %s:\n%s", file.c_str(), failures.c_str());
            ++failed;
        }
        // Flushed after each script, so that earlier reports are not lost if the next one crashes
        // the process.
        fflush(stdout);
    }
    // With an error code, a directory that cannot be removed neither throws nor changes the exit
    // status.
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
#if defined(_WIN32)
    if (!caller.failure().empty()) {
        printf("FAIL floating-point state not restored: %s\n", caller.failure().c_str());
        ++failed;
    }
#endif
    printf("%d of %zu script(s) replayed without a fault\n", int(files.size()) - failed,
           files.size());
    // Replaying nothing counts as failure, so an empty directory gives 1.
    return failed == 0 && !files.empty() ? 0 : 1;
}
