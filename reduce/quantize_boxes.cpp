#include "reduce/quantize_boxes.h"

#include "reduce/palette_map.h"
#include "reduce/reduce_stages.h"
#include "reduce/sort_boxes.h"

namespace {

const int kNoGainPassLimit = 10;

// v = (x - y)^2 x p x q x w^4, formed left to right in double.
double CutValue(float pixelWeight, float lowerMean, double upperMean, uint32_t lowerCount,
                uint32_t upperCount)
{
    const double w = pixelWeight;
    const double weight4 = (w * w) * (w * w);
    const double gap = double(lowerMean) - upperMean;
    return (((gap * gap) * lowerCount) * upperCount) * weight4;
}

// The mean of the coordinates of `count` pixels whose coordinates sum to
// `sum`, as BoxMean gives it: 0 for no pixels.
double MeanOfCount(uint64_t sum, uint32_t count)
{
    return count == 0 ? 0.0 : MeanOfSum(double(sum), count);
}

// Candidates lo + 1 up to hi - 2.  The value is compared in double against
// a best held in single precision, so among equal values the first stays
// unless rounding lowered the stored best; then the last one wins.  The
// counts and coordinate sums of the two parts come from the box's slices
// along the axis, one walk over its cells for all candidates: integer sums,
// so each is what counting the part's cells gives.
template <int Axis>
uint8_t FindCutAlong(const ColorBox& bounds, float pixelWeight, CellHistogram histogram)
{
    const uint32_t lo = BoxLow(bounds, Axis), hi = BoxHigh(bounds, Axis);
    uint8_t cut = uint8_t(lo + 1);
    if (lo + 2 >= hi)
        return cut;
    BoxSlices slices;
    CountBoxSlices(bounds, histogram, &slices);
    const uint32_t* along = slices.along[Axis];
    uint32_t total = 0;
    uint64_t totalSum = 0;
    for (uint32_t c = lo; c < hi; ++c) {
        total += along[c];
        totalSum += uint64_t(along[c]) * c;
    }
    uint32_t p = 0;
    uint64_t lowerSum = 0;
    float best = 0.0f;
    for (uint32_t c = lo + 1; c + 1 < hi; ++c) {
        p += along[c - 1];
        lowerSum += uint64_t(along[c - 1]) * (c - 1);
        const uint32_t q = total - p;
        const float x = static_cast<float>(MeanOfCount(lowerSum, p));
        const double y = MeanOfCount(totalSum - lowerSum, q);
        const double v = CutValue(pixelWeight, x, y, p, q);
        if (v > best) {
            cut = uint8_t(c);
            best = static_cast<float>(v);
        }
    }
    return cut;
}

// Cuts box k at its best cut along its axis.  The box keeps the lower part,
// or the upper part when the lower one is empty; a non-empty upper part
// becomes a new box at `next`.  Returns whether a box was added.
bool SplitBox(ColorBox* boxes, int32_t k, int32_t next, uint32_t pixelCount, float pixelWeight,
              CellHistogram histogram)
{
    ColorBox& box = boxes[k];
    const int32_t axis = box.axis;
    const uint32_t savedCount = box.count;
    const uint8_t savedHigh = BoxHigh(box, axis);
    const uint8_t cut = FindCut[axis](box, pixelWeight, histogram);
    BoxHigh(box, axis) = cut;
    const uint32_t lowerCount = BoxCount(box, histogram);
    if (lowerCount == 0) {
        box.count = savedCount;
        BoxLow(box, axis) = cut;
        BoxHigh(box, axis) = savedHigh;
    } else {
        box.count = lowerCount;
    }
    RefreshBoxStatistics(box, pixelCount, histogram);
    if (box.count >= savedCount)
        return false;
    ColorBox& upper = boxes[next];
    upper = box;
    upper.count = savedCount - box.count;
    BoxLow(upper, axis) = cut;
    BoxHigh(upper, axis) = savedHigh;
    RefreshBoxStatistics(upper, pixelCount, histogram);
    return true;
}

// Orders the boxes for the palette; order 3 keeps them as they are.
void OrderPalette(int32_t paletteOrder, int32_t boxCount, ColorBox* boxes)
{
    static const BoxComparator kPaletteComparators[3] = {CompareByHsb, CompareByLab, CompareByAlb};
    if (paletteOrder >= 0 && paletteOrder < 3)
        SortBoxes(boxCount, boxes, kPaletteComparators[paletteOrder]);
}

} // namespace

uint8_t FindCutL(const ColorBox& bounds, float pixelWeight, CellHistogram histogram)
{
    return FindCutAlong<0>(bounds, pixelWeight, histogram);
}
uint8_t FindCutA(const ColorBox& bounds, float pixelWeight, CellHistogram histogram)
{
    return FindCutAlong<1>(bounds, pixelWeight, histogram);
}
uint8_t FindCutB(const ColorBox& bounds, float pixelWeight, CellHistogram histogram)
{
    return FindCutAlong<2>(bounds, pixelWeight, histogram);
}

const FindCutProc FindCut[3] = {FindCutL, FindCutA, FindCutB};

int32_t SplitsPerPass(int32_t colorCount)
{
    if (colorCount >= 128)
        return 32;
    if (colorCount >= 64)
        return 16;
    return 4;
}

int32_t BuildInitialGrid(int32_t gridDivisions, uint32_t pixelCount, CellHistogram histogram,
                         ColorBox* boxes, ProgressSink& progress)
{
    const int32_t lightnessStep = kLightnessCells / gridDivisions;
    const int32_t chromaStep = kChromaCells / gridDivisions;
    int32_t boxCount = 0;
    for (int32_t l0 = 0; l0 < kLightnessCells; l0 += lightnessStep) {
        progress.Report(l0, kLightnessCells);
        for (int32_t a0 = 0; a0 < kChromaCells; a0 += chromaStep)
            for (int32_t b0 = 0; b0 < kChromaCells; b0 += chromaStep) {
                ColorBox part{};
                part.lLo = uint8_t(l0);
                part.lHi = uint8_t(l0 + lightnessStep);
                part.aLo = uint8_t(a0);
                part.aHi = uint8_t(a0 + chromaStep);
                part.bLo = uint8_t(b0);
                part.bHi = uint8_t(b0 + chromaStep);
                BoxSlices slices;
                CountBoxSlices(part, histogram, &slices);
                part.count = 0;
                for (int32_t l = l0; l < l0 + lightnessStep; ++l)
                    part.count += slices.along[0][l];
                if (part.count == 0)
                    continue;
                RefreshBoxStatistics(part, pixelCount, slices, kGridPriority);
                boxes[boxCount++] = part;
            }
    }
    return boxCount;
}

int32_t SplitPass(int32_t colorCount, int32_t startCount, int32_t splitsPerPass,
                  uint32_t pixelCount, float pixelWeight, CellHistogram histogram, ColorBox* boxes)
{
    int32_t allowance = splitsPerPass < startCount ? splitsPerPass : startCount;
    if (startCount + allowance > colorCount)
        allowance = colorCount - startCount;
    const int32_t limit = startCount + allowance;
    int32_t next = startCount;
    for (int32_t k = 0; k < startCount; ++k) {
        if (next >= limit)
            break;
        if (!(boxes[k].priority > 0.0f))
            continue;
        if (SplitBox(boxes, k, next, pixelCount, pixelWeight, histogram))
            ++next;
    }
    return next;
}

CellMap QuantizeBoxes(const ReductionParams& params, const LabBounds& bounds, uint32_t pixelCount,
                      CellHistogram histogram, ColorBox* boxes, WorkingMemory& memory,
                      ProgressSink& progress, PaletteTable* palette)
{
    const int32_t colorCount = params.colorCount;
    int32_t boxCount =
        BuildInitialGrid(params.gridDivisions, pixelCount, histogram, boxes, progress);
    progress.Report(kLightnessCells, kLightnessCells);

    const int32_t splitsPerPass = SplitsPerPass(colorCount);
    int noGainPasses = 0;
    while (boxCount < colorCount && noGainPasses < kNoGainPassLimit) {
        progress.Report(boxCount, colorCount);
        SortBoxes(boxCount, boxes, CompareByPriority);
        const int32_t newCount = SplitPass(colorCount, boxCount, splitsPerPass, pixelCount,
                                           params.pixelWeight, histogram, boxes);
        if (newCount == boxCount) {
            ++noGainPasses;
        } else {
            boxCount = newCount;
            noGainPasses = 0;
        }
    }

    ComputeHsbKeys(boxCount, boxes);
    OrderPalette(params.paletteOrder, boxCount, boxes);
    return BuildPaletteAndMap(params, bounds, boxCount, boxes, memory, palette);
}
