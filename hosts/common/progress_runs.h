// The module's progress as one bar that never goes back.  The module tells
// its progress in several runs, each starting again at 0 (the color census,
// the grid, the box splits); each run is drawn over a part of what is left
// of the bar's stretch for the module: the first run, the census, is most of
// the work and takes most of it, the later runs are short and each takes
// half of what is left.
#pragma once

#include <stdint.h>

class ModuleProgressRuns {
public:
    // The stretch of the bar the module's progress is drawn on.
    ModuleProgressRuns(double begin, double end) : begin_(begin), end_(end) {}

    // Forgets the runs seen: the next report starts the first run again.
    void Restart() { started_ = false; }

    // Where the bar stands after the module reported `done` of `total`,
    // given where it stands now (`current`); `current` when the report
    // carries no progress (a total of 0 or less).
    double Place(int32_t done, int32_t total, double current);

private:
    void StartRun(double from, double share);

    double begin_, end_;
    bool started_ = false;
    double runStart_ = 0.0, runEnd_ = 0.0, runFraction_ = 0.0;
    int32_t runTotal_ = 0;
};
