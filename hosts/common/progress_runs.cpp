/*
 * Maps each report onto a stretch of the bar, opening a new stretch when the total changes or the
 * fraction falls, and never answers with less than the current place.
 */
#include "hosts/common/progress_runs.h"

namespace {

constexpr double kFirstRunShare = 0.9;
constexpr double kLaterRunShare = 0.5;

double Clamp(double fraction)
{
    return fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
}

} // namespace

double ModuleProgressRuns::Place(int32_t done, int32_t total, double current)
{
    if (total <= 0)
        return current;
    const double fraction = Clamp(double(done) / double(total));
    if (!started_) {
        started_ = true;
        StartRun(begin_, kFirstRunShare);
    } else if (total != runTotal_ || fraction < runFraction_) {
        StartRun(current, kLaterRunShare);
    }
    runTotal_ = total;
    runFraction_ = fraction;
    const double place = runStart_ + fraction * (runEnd_ - runStart_);
    return place > current ? place : current;
}

void ModuleProgressRuns::StartRun(double from, double share)
{
    runStart_ = from;
    // On a bar from 0 to 1 the first run ends at 0.9, and a second started there ends at 0.95.
    runEnd_ = from + (end_ - from) * share;
}
