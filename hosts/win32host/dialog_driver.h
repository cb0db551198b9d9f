// The user at the Windows screen: a thread that watches this process's
// dialogs, types the output path into the Save dialog's file name box and
// presses Save, answers the question about replacing a file, carries the
// option flags out in the module's options dialog (the hosts' options
// player, as lumbra does), and closes message boxes with OK, noting what
// each showed.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/common/options_player.h"

class DialogDriver {
public:
    // `options`: the option flags to carry out in the options dialog; none
    // leaves it with OK as it stands.  `lingerMs`: how long each options
    // dialog stays as it opened before it is answered, for a picture of it.
    DialogDriver(std::string outputPath, bool replaceExisting,
                 DialogRequests options = DialogRequests(), int lingerMs = 0);
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // What the driver saw and did, one line each, in order.
    std::vector<std::string> Events() const;
    // From now on looks for dialogs every 200 ms rather than every 20: for
    // the span of the export's own work, where only a message box about a
    // failure can appear, and a look at the process's windows (a dozen
    // requests to Wine's server) would take its share of the export's
    // processors.
    void LookLessOften() { pauseMs_ = 200; }

private:
    void Run();
    void Note(const std::string& event);
    // Message boxes, and any other dialog but the Save dialog (accepted as it
    // stands).
    void AnswerMessageBox(void* window);
    void AnswerSaveDialog(void* window);
    void AnswerOptionsDialog(void* window, const std::string& caption);

    std::string outputPath_;
    bool replaceExisting_;
    bool typed_ = false;
    int lingerMs_ = 0;
    OptionsPlayer options_;
    size_t optionNotes_ = 0; // the player's notes already noted
    unsigned long startTicks_;
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::atomic<bool> stop_{false};
    std::atomic<int> pauseMs_{20}; // between two looks that found nothing
    std::thread thread_;
};
