/*
 * Turns a refusal reason into a phrase for the user, with the directory taken from the path when
 * that is what is missing.
 */
#include "hosts/common/save_refusal.h"

namespace {

std::string DirectoryOf(const std::string& path)
{
    // No slash means the current directory; a slash only at index 0, as in "/a.bmp", gives the
    // root.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string DescribeSaveRefusal(desktop::SaveRefusal reason, const std::string& path)
{
    switch (reason) {
    case desktop::SaveRefusal::DirectoryMissing:
        return "the directory " + DirectoryOf(path) + " does not exist";
    case desktop::SaveRefusal::ReadOnly: return "the file is read-only";
    case desktop::SaveRefusal::NameTooLong:
        return "the path is longer than the module can take (254 bytes)";
    case desktop::SaveRefusal::NotAFile:
        return "it is not a file that can be written (a directory?)";
    }
    return "the Save dialog refused it";
}
