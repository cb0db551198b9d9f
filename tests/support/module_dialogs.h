// The module's own dialogs (the options forms and the About box) in test
// programs that do not drive them.  Natively the desktop's default dialog
// agent takes them as they stand (Enter); on Windows a watcher that starts
// with every test program does the same to the real windows: it presses OK.
// A test that drives the dialogs itself holds a ModuleDialogsDriven while it
// does.
#pragma once

class ModuleDialogsDriven {
public:
    ModuleDialogsDriven();
    ~ModuleDialogsDriven();
    ModuleDialogsDriven(const ModuleDialogsDriven&) = delete;
    ModuleDialogsDriven& operator=(const ModuleDialogsDriven&) = delete;
};

// True for a window that is one of the module's own dialogs (Windows only;
// `window` is the window's handle).
bool IsModuleDialogWindow(void* window);
