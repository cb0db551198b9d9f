/*
 * Adapts the process to sequence playing: module calls go through the borrowed caller, and dialogs
 * are answered from a second thread.
 */
#include "hosts/win32host/sequence_host.h"

#include <windows.h>

#include "hosts/win32host/dialog_driver.h"

bool FileHeldOpen(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    // A missing file fails with another error, so it counts as not held.
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

SequenceHost Win32SequenceHost(HostileCaller* caller)
{
    SequenceHost host;
    host.call = [caller](int16_t selector, void* block, ExportDataSlot* slot, int16_t* result) {
        caller->Call(selector, block, slot, result);
    };
    host.withUser = [](const std::string& path, const std::function<void()>& call) {
        // A driver fills in one Save dialog and cancels later ones, so each call gets its own,
        // joined when the scope ends.
        DialogDriver user(path, true, DialogRequests());
        call();
    };
    host.heldOpen = &FileHeldOpen;
    return host;
}
