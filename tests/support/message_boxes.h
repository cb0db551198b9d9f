// Records the message boxes the module shows and closes each with OK, as a
// person at the screen would.  On POSIX it is the desktop's agent; on Windows
// it watches for the real box and presses its button.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

struct ShownMessageBox {
    std::string text;
    std::string caption;
    unsigned style = 0; // icon and buttons, as the window system numbers them
    bool hasOwner = false;
};

class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    // The boxes shown so far, in order.
    std::vector<ShownMessageBox> Boxes() const;

    struct Watch;

private:
    std::unique_ptr<Watch> watch_;
};
