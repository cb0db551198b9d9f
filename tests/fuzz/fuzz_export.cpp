// libFuzzer target: whole exports through the module's entry point, every
// choice of the host and the user taken from the fuzz bytes (see
// export_script.h).  The data slot is kept from one input to the next, as a
// host process keeps it.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "entry/export_protocol.h"
#include "tests/fuzz/export_script.h"
#include "tests/hostile/native_user.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ExportDataSlot slot = 0;
    static const std::string directory = [] {
        const std::string made = (std::filesystem::temp_directory_path() /
                                  ("lumbra-fuzz-export-" + std::to_string(getpid())))
                                     .string();
        std::filesystem::create_directories(made);
        return made;
    }();
    const std::string path = directory + "/out.bmp";
    std::filesystem::remove(path);
    const std::string failures =
        PlayExportScript(data, size, NativeSequenceHost(&ENTRYPOINT), &slot, path);
    if (!failures.empty()) {
        fprintf(stderr, "export script failed:\n%s", failures.c_str());
        abort();
    }
    return 0;
}
