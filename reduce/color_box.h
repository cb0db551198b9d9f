// Boxes of cells of the histogram and the statistics that drive splitting.
// All statistics are in cell units: L* cells 0..127, a* and b* cells 0..31.
// Axes are numbered 0 for L*, 1 for a*, 2 for b*.
#pragma once

#include <stdint.h>

#include "reduce/cell_types.h"

// A half-open block of cells: L* [lLo, lHi), a* [aLo, aHi), b* [bLo, bHi).
// The bounds form three (low, high) pairs in axis order; BoxLow/BoxHigh
// address the pair of one axis.
struct ColorBox {
    float priority;    // variance[axis] x count / image pixel count
    int32_t axis;      // axis along which the box is cut next
    float variance[3]; // pixel-weighted variance of the cell coordinate
    float mean[3];     // pixel-weighted mean cell coordinate
    float hue;         // palette ordering keys, written by ComputeHsbKeys
    float saturation;
    float brightness;
    uint32_t count; // pixels in the box
    uint8_t lLo, lHi;
    uint8_t aLo, aHi;
    uint8_t bLo, bHi;
};

inline uint8_t& BoxLow(ColorBox& box, int axis)
{
    return axis == 0 ? box.lLo : axis == 1 ? box.aLo : box.bLo;
}
inline uint8_t& BoxHigh(ColorBox& box, int axis)
{
    return axis == 0 ? box.lHi : axis == 1 ? box.aHi : box.bHi;
}
inline uint8_t BoxLow(const ColorBox& box, int axis)
{
    return BoxLow(const_cast<ColorBox&>(box), axis);
}
inline uint8_t BoxHigh(const ColorBox& box, int axis)
{
    return BoxHigh(const_cast<ColorBox&>(box), axis);
}

// Pixels in the box: the histogram counts over its cells, 0 for an empty range.
uint32_t BoxCount(const ColorBox& bounds, CellHistogram histogram);

// Pixels in each slice of a box along each axis: along[axis][c] for c in
// the box's range on that axis (the rest is left as it was), each a 32-bit
// sum, counted in one walk over the box's cells.
struct BoxSlices {
    uint32_t along[3][kLightnessCells];
};
void CountBoxSlices(const ColorBox& bounds, CellHistogram histogram, BoxSlices* slices);

// The mean as a box's statistics hold it: the exact sum of count x
// coordinate rounded to single precision, divided by the count.
inline double MeanOfSum(double sum, uint32_t count)
{
    return double(static_cast<float>(sum)) / count;
}

// Mean and variance of the coordinates c in [lo, hi) of one axis weighted by
// slices[c], for a box of `count` pixels; the mean is 0 when count is 0, the
// variance takes a count that is not.
double SliceMean(const uint32_t* slices, uint32_t lo, uint32_t hi, uint32_t count);
double SliceVariance(const uint32_t* slices, uint32_t lo, uint32_t hi, float mean, uint32_t count);

// Mean cell coordinate along one axis, 0 when count is 0.
double BoxMeanL(const ColorBox& bounds, uint32_t count, CellHistogram histogram);
double BoxMeanA(const ColorBox& bounds, uint32_t count, CellHistogram histogram);
double BoxMeanB(const ColorBox& bounds, uint32_t count, CellHistogram histogram);

// Variance along one axis about a stored mean; count is never 0.
double BoxVarianceL(const ColorBox& bounds, float mean, uint32_t count, CellHistogram histogram);
double BoxVarianceA(const ColorBox& bounds, float mean, uint32_t count, CellHistogram histogram);
double BoxVarianceB(const ColorBox& bounds, float mean, uint32_t count, CellHistogram histogram);

typedef double (*BoxMeanProc)(const ColorBox& bounds, uint32_t count, CellHistogram histogram);
typedef double (*BoxVarianceProc)(const ColorBox& bounds, float mean, uint32_t count,
                                  CellHistogram histogram);

// Indexed by axis.
extern const BoxMeanProc BoxMean[3];
extern const BoxVarianceProc BoxVariance[3];

// Index of the largest of three values; ties go to the lower index.
int32_t ChooseAxis(float x, float y, float z);

// How the priority is formed: the initial grid divides by the exact pixel
// count first; a refresh after a split multiplies by the count first and
// divides by the pixel count rounded to single precision.
enum PriorityForm { kGridPriority, kSplitPriority };

// Recomputes mean, variance, axis and priority from the bounds and the
// current count; does not count the box again.
void RefreshBoxStatistics(ColorBox& box, uint32_t pixelCount, CellHistogram histogram,
                          PriorityForm form = kSplitPriority);
// The same from the box's slices, counted already.
void RefreshBoxStatistics(ColorBox& box, uint32_t pixelCount, const BoxSlices& slices,
                          PriorityForm form = kSplitPriority);
