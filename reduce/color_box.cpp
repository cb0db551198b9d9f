/*
 * Reduces a box of histogram cells to pixel counts per slice along each axis, and derives from
 * those the mean, the variance, the axis to cut and the priority. One walk over the cells yields
 * the slices of all three axes, and the later arithmetic reads the slices alone. A refresh goes in
 * a fixed order, since the variance needs the stored mean, the axis needs the variances and the
 * priority needs the axis. The per-axis functions walk the cells anew at each call.
 */
#include "reduce/color_box.h"

uint32_t BoxCount(const ColorBox& bounds, CellHistogram histogram)
{
    uint32_t sum = 0;
    for (uint32_t l = bounds.lLo; l < bounds.lHi; ++l)
        for (uint32_t a = bounds.aLo; a < bounds.aHi; ++a) {
            const uint32_t* row = histogram[l][a];
            for (uint32_t b = bounds.bLo; b < bounds.bHi; ++b)
                sum += row[b];
        }
    return sum;
}

void CountBoxSlices(const ColorBox& bounds, CellHistogram histogram, BoxSlices* slices)
{
    // The a* and b* entries are added to below, so they must start at 0; clearing just the box's
    // range suffices because the statistics read no further.
    for (int axis = 0; axis < 3; ++axis)
        for (uint32_t c = BoxLow(bounds, axis); c < BoxHigh(bounds, axis); ++c)
            slices->along[axis][c] = 0;
    uint32_t* const alongB = slices->along[2];
    for (uint32_t l = bounds.lLo; l < bounds.lHi; ++l) {
        uint32_t lightnessSlice = 0;
        for (uint32_t a = bounds.aLo; a < bounds.aHi; ++a) {
            const uint32_t* row = histogram[l][a];
            uint32_t rowSum = 0;
            for (uint32_t b = bounds.bLo; b < bounds.bHi; ++b) {
                rowSum += row[b];
                alongB[b] += row[b];
            }
            slices->along[1][a] += rowSum;
            lightnessSlice += rowSum;
        }
        // Each L* slice is finished within one pass of the outer loop and can be assigned, whereas
        // a* and b* slices gather counts from every L* level.
        slices->along[0][l] = lightnessSlice;
    }
}

double SliceMean(const uint32_t* slices, uint32_t lo, uint32_t hi, uint32_t count)
{
    if (count == 0)
        return 0.0;
    // Every term count x coordinate is exact in double, and so is the sum
    // (below 2^32 x 127).
    double sum = 0.0;
    for (uint32_t c = lo; c < hi; ++c)
        sum += double(slices[c]) * c;
    return MeanOfSum(sum, count);
}

double SliceVariance(const uint32_t* slices, uint32_t lo, uint32_t hi, float mean, uint32_t count)
{
    // The running sum is rounded to single precision after each slice, so the result depends on
    // adding in ascending order; a double sum or a split loop could change the last bits. With 3
    // pixels at 4, 1 pixel at 8 and mean 5, it goes 3, then 12, and 12 / 4 gives 3.
    float running = 0.0f;
    for (uint32_t c = lo; c < hi; ++c) {
        const double offset = double(c) - mean;
        running = static_cast<float>(double(running) + offset * offset * slices[c]);
    }
    return double(running) / count;
}

namespace {

template <int Axis>
double BoxMeanAlong(const ColorBox& bounds, uint32_t count, CellHistogram histogram)
{
    if (count == 0)
        return 0.0;
    BoxSlices slices;
    CountBoxSlices(bounds, histogram, &slices);
    return SliceMean(slices.along[Axis], BoxLow(bounds, Axis), BoxHigh(bounds, Axis), count);
}

template <int Axis>
double BoxVarianceAlong(const ColorBox& bounds, float mean, uint32_t count,
                        CellHistogram histogram)
{
    BoxSlices slices;
    CountBoxSlices(bounds, histogram, &slices);
    return SliceVariance(slices.along[Axis], BoxLow(bounds, Axis), BoxHigh(bounds, Axis), mean,
                         count);
}

} // namespace

double BoxMeanL(const ColorBox& bounds, uint32_t count, CellHistogram histogram)
{
    return BoxMeanAlong<0>(bounds, count, histogram);
}
double BoxMeanA(const ColorBox& bounds, uint32_t count, CellHistogram histogram)
{
    return BoxMeanAlong<1>(bounds, count, histogram);
}
double BoxMeanB(const ColorBox& bounds, uint32_t count, CellHistogram histogram)
{
    return BoxMeanAlong<2>(bounds, count, histogram);
}

double BoxVarianceL(const ColorBox& bounds, float mean, uint32_t count, CellHistogram histogram)
{
    return BoxVarianceAlong<0>(bounds, mean, count, histogram);
}
double BoxVarianceA(const ColorBox& bounds, float mean, uint32_t count, CellHistogram histogram)
{
    return BoxVarianceAlong<1>(bounds, mean, count, histogram);
}
double BoxVarianceB(const ColorBox& bounds, float mean, uint32_t count, CellHistogram histogram)
{
    return BoxVarianceAlong<2>(bounds, mean, count, histogram);
}

const BoxMeanProc BoxMean[3] = {BoxMeanL, BoxMeanA, BoxMeanB};
const BoxVarianceProc BoxVariance[3] = {BoxVarianceL, BoxVarianceA, BoxVarianceB};

int32_t ChooseAxis(float x, float y, float z)
{
    // Both comparisons are strict, so (2, 5, 5) gives 1: y beats x, and z does not exceed y.
    const int32_t k = y > x ? 1 : 0;
    const float largest = k == 1 ? y : x;
    return z > largest ? 2 : k;
}

void RefreshBoxStatistics(ColorBox& box, uint32_t pixelCount, const BoxSlices& slices,
                          PriorityForm form)
{
    for (int axis = 0; axis < 3; ++axis)
        box.mean[axis] = static_cast<float>(
            SliceMean(slices.along[axis], BoxLow(box, axis), BoxHigh(box, axis), box.count));
    // Uses the means just stored, already rounded to float. box.count must not be 0 here, as the
    // variance divides by it.
    for (int axis = 0; axis < 3; ++axis)
        box.variance[axis] = static_cast<float>(SliceVariance(
            slices.along[axis], BoxLow(box, axis), BoxHigh(box, axis), box.mean[axis], box.count));
    box.axis = ChooseAxis(box.variance[0], box.variance[1], box.variance[2]);
    const double spread = box.variance[box.axis];
    // The two forms are equal on paper but round differently, so they are not interchangeable.
    // Variance 3 with 4 of 16 pixels gives 0.75 either way; above 2^24 pixels the float conversion
    // itself can alter the divisor.
    if (form == kGridPriority)
        box.priority = static_cast<float>(spread / pixelCount * box.count);
    else
        box.priority =
            static_cast<float>(spread * box.count / double(static_cast<float>(pixelCount)));
}

void RefreshBoxStatistics(ColorBox& box, uint32_t pixelCount, CellHistogram histogram,
                          PriorityForm form)
{
    // box.count has to match the bounds before this call, since the slices are counted afresh but
    // the count is taken as it stands.
    BoxSlices slices;
    CountBoxSlices(box, histogram, &slices);
    RefreshBoxStatistics(box, pixelCount, slices, form);
}
