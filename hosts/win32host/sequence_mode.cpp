/*
 * Plays the rows of a sequence table against a freshly loaded module and turns the differences
 * into ok and FAIL lines and an exit status. The table is read before the module is checked and
 * loaded, so a bad table ends the run with 2 and a bad module with 9. One caller serves all rows
 * played, which lets its call count and first control-word failure cover the whole run.
 */
#include "hosts/win32host/sequence_mode.h"

#include <windows.h>

#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/call_sequence.h"
#include "hosts/common/module_properties.h"
#include "hosts/win32host/sequence_host.h"

namespace {

std::string FreshDirectory()
{
    char base[MAX_PATH] = "";
    GetTempPathA(sizeof base, base);
    // The process ID keeps hosts running at the same time apart; leftovers under a reused ID are
    // removed first.
    const std::string directory =
        std::string(base) + "hostile-sequences-" + std::to_string(GetCurrentProcessId());
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    return directory;
}

} // namespace

int RunSequenceMode(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: win32host --sequences MODULE TABLE [ROW]\n");
        return 2;
    }
    std::vector<SequenceRow> rows;
    std::string error;
    if (!ReadSequenceFile(argv[2], &rows, &error)) {
        fprintf(stderr, "win32host: %s\n", error.c_str());
        return 2;
    }
    ModuleProperties properties;
    if (!ReadAndCheckExportModule(argv[1], &properties, &error)) {
        fprintf(stderr, "win32host: %s\n", error.c_str());
        return 9;
    }
    HMODULE library = LoadLibraryA(argv[1]);
    auto entry = library == nullptr ? nullptr
                                    : reinterpret_cast<ExportEntryProc>(reinterpret_cast<void*>(
                                          GetProcAddress(library, properties.entryPoint.c_str())));
    if (entry == nullptr) {
        fprintf(stderr, "win32host: cannot load %s\n", argv[1]);
        return 9;
    }

    // Every call with the stack 4 bytes off and the floating-point exceptions
    // unmasked; each row starts from an empty data slot, so from new globals.
    HostileCaller caller(entry, 4);
    const SequenceHost host = Win32SequenceHost(&caller);

    const std::string base = FreshDirectory();
    int failed = 0, played = 0;
    for (const SequenceRow& row : rows) {
        if (argc == 4 && row.name != argv[3])
            continue;
        ++played;
        const std::string directory = base + "\\" + row.name;
        std::filesystem::create_directory(directory);
        // Buffered lines go out before the module runs, so they survive if it brings the process
        // down.
        fflush(stdout);
        const std::string differences = PlaySequenceRow(row, host, directory);
        if (differences.empty()) {
            printf("ok   %s\n", row.name.c_str());
        } else {
            printf("FAIL %s (line %d):\n%s", row.name.c_str(), row.line, differences.c_str());
            ++failed;
        }
        fflush(stdout);
    }
    // With an error code the removal doesn't throw, so a file still held open cannot cost the run
    // its summary.
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    if (!caller.failure().empty()) {
        printf("FAIL floating-point state not restored: %s\n", caller.failure().c_str());
        ++failed;
    }
    printf("%d of %d sequence(s) matched, %d call(s) with the stack 4 bytes off\n",
           played - failed, played, caller.calls());
    // A ROW that names no row plays nothing: it prints 0 of 0 and exits with 1, so a mistyped name
    // does not pass.
    return failed == 0 && played > 0 ? 0 : 1;
}
