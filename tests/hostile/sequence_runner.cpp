// Plays the table of hostile call sequences on the native module file, loaded
// as a host loads it.  Each row runs in a process of its own, so that a
// module that crashes on one row fails that row and the table goes on.
//
//   hostile_sequences MODULE TABLE [ROW]
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/call_sequence.h"
#include "tests/hostile/native_user.h"

namespace {

// What a row's process exits with when it ran to its end but its outcome
// differed (it has said how); a sanitizer that stops the process exits 1.
constexpr int kRowDiffered = 3;

// Plays one row in this process; 0 when it matched.
int PlayRow(const std::string& modulePath, const SequenceRow& row, const std::string& directory)
{
    void* library = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        fprintf(stderr, "cannot load %s: %s\n", modulePath.c_str(), dlerror());
        return 2;
    }
    auto entry = reinterpret_cast<ExportEntryProc>(dlsym(library, EXPORT_ENTRY_NAME));
    if (entry == nullptr) {
        fprintf(stderr, "%s has no %s\n", modulePath.c_str(), EXPORT_ENTRY_NAME);
        return 2;
    }
    const std::string differences = PlaySequenceRow(row, NativeSequenceHost(entry), directory);
    if (!differences.empty()) {
        printf("FAIL %s (line %d):\n%s", row.name.c_str(), row.line, differences.c_str());
        return kRowDiffered;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: hostile_sequences MODULE TABLE [ROW]\n");
        return 2;
    }
    std::vector<SequenceRow> rows;
    std::string error;
    if (!ReadSequenceFile(argv[2], &rows, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const std::string modulePath = std::filesystem::absolute(argv[1]).string();
    char pattern[] = "/tmp/hostile-sequences-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 2;
    int failed = 0, played = 0;
    for (const SequenceRow& row : rows) {
        if (argc == 4 && row.name != argv[3])
            continue;
        ++played;
        const std::string directory = std::string(pattern) + "/" + row.name;
        std::filesystem::create_directory(directory);
        fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            const int status = PlayRow(modulePath, row, directory);
            fflush(stdout);
            _exit(status);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFSIGNALED(status)) {
            printf("FAIL %s (line %d): the process died of signal %d\n", row.name.c_str(),
                   row.line, WTERMSIG(status));
            ++failed;
        } else if (WEXITSTATUS(status) != 0) {
            if (WEXITSTATUS(status) != kRowDiffered)
                printf("FAIL %s (line %d): exit status %d\n", row.name.c_str(), row.line,
                       WEXITSTATUS(status));
            ++failed;
        } else {
            printf("ok   %s\n", row.name.c_str());
        }
    }
    std::filesystem::remove_all(pattern);
    printf("%d of %d sequence(s) matched\n", played - failed, played);
    return failed == 0 && played > 0 ? 0 : 1;
}
