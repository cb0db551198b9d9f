// Why the module's Save dialog did not take a name, as the Linux hosts word
// it to their users.
#pragma once

#include <string>

#include "desktop/desktop.h"

// "the directory /x does not exist", "the file is read-only", ...
std::string DescribeSaveRefusal(desktop::SaveRefusal reason, const std::string& path);
