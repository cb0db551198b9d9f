// Plays a user's actions on the module's dialogs and checks what the
// dialogs show.  One table of steps, two drivers: natively the desktop's
// dialog agent acts on the stand-in's dialogs; on Windows a watcher thread
// finds the real dialog window and drives its controls with messages.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/dialog_placement.h"

enum class Action {
    Type,  // id, text: focus the edit box and replace its text
    Leave, // the focus moves on to the next tab stop
    Click, // id
    Enter,
    Escape,
    Scroll,        // id, code (SB_), thumb
    ExpectCaption, // text
    ExpectText,    // id, text
    ExpectScroll,  // id, minimum, maximum, position
    ExpectChecked, // id, checked
    ExpectPlaced,  // the dialog stands where the placement rule puts it
};

struct Step {
    Action action;
    int id = 0;
    std::string text;
    int a = 0, b = 0, c = 0;
};

Step Type(int id, const std::string& text);
Step Leave();
Step Click(int id);
Step Enter();
Step Escape();
Step Scroll(int id, unsigned code, int thumb = 0);
Step ExpectCaption(const std::string& caption);
Step ExpectText(int id, const std::string& text);
Step ExpectScroll(int id, int minimum, int maximum, int position);
Step ExpectChecked(int id, bool checked);
Step ExpectPlaced();

// What a dialog offers the player.
class DialogSurface {
public:
    virtual ~DialogSurface() = default;
    virtual bool IsOpen() = 0;
    virtual std::string Caption() = 0;
    virtual void Type(int id, const std::string& text) = 0;
    virtual void Leave() = 0;
    virtual void Click(int id) = 0;
    virtual void Enter() = 0;
    virtual void Escape() = 0;
    virtual void Scroll(int id, unsigned code, int thumb) = 0;
    virtual std::string Text(int id) = 0;
    virtual void ScrollState(int id, int* minimum, int* maximum, int* position) = 0;
    virtual bool Checked(int id) = 0;
    virtual WindowRect Rect() = 0;
    virtual PlacementMetrics Metrics() = 0;
};

// Plays the steps in order on each dialog that opens, until a step closes
// it; records every expectation that does not hold.
class ScenarioPlayer {
public:
    explicit ScenarioPlayer(std::vector<Step> steps) : steps_(std::move(steps)) {}
    void PlayOn(DialogSurface& dialog);
    bool Done() const { return next_ == steps_.size(); }
    void Fail(const std::string& failure) { failures_.push_back(failure); }
    const std::vector<std::string>& Failures() const { return failures_; }

private:
    void Perform(const Step& step, DialogSurface& dialog);
    std::vector<Step> steps_;
    size_t next_ = 0;
    std::vector<std::string> failures_;
};

// A help request the dialogs made (recorded natively only).
struct HelpRequest {
    std::string path;
    unsigned command = 0;
    uintptr_t data = 0;
};

struct ScenarioOutcome {
    std::vector<std::string> failures; // empty when every step ran and held
    std::vector<HelpRequest> helpRequests;
};

// Runs `openDialogs` (which opens one or more modal dialogs in turn) while
// the steps are played on the dialogs it opens.  Any dialog still open when
// the steps run out is cancelled and counted as a failure.
ScenarioOutcome PlayScenario(const std::vector<Step>& steps,
                             const std::function<void()>& openDialogs);

// True when the driver can see help requests.
bool HelpRequestsVisible();
