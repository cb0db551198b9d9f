#include "reduce/sort_boxes.h"

#include <utility>

#include "reduce/conversion_constants.h"

namespace {

void SwapBoxes(ColorBox* boxes, int32_t i, int32_t j)
{
    std::swap(boxes[i], boxes[j]);
}

// Partitions [lo, hi) around the record at lo and returns the pivot's final
// position.  Records equal to the pivot stop both scans and are swapped
// across; the downward scan needs no limit because it stops at the pivot.
int32_t PartitionBoxes(ColorBox* boxes, int32_t lo, int32_t hi, BoxComparator comparator)
{
    const ColorBox& pivot = boxes[lo];
    int32_t i = lo;
    int32_t j = hi;
    for (;;) {
        ++i;
        while (i < hi && comparator(boxes[i], pivot) == 1)
            ++i;
        --j;
        while (comparator(boxes[j], pivot) == -1)
            --j;
        if (i >= j)
            break;
        SwapBoxes(boxes, i, j);
    }
    SwapBoxes(boxes, lo, j);
    return j;
}

// Recurses into the left part, loops over the right one.
void SortRange(ColorBox* boxes, int32_t lo, int32_t hi, BoxComparator comparator)
{
    while (lo < hi) {
        const int32_t p = PartitionBoxes(boxes, lo, hi, comparator);
        SortRange(boxes, lo, p, comparator);
        lo = p + 1;
    }
}

// +1 when a goes first (smaller), -1 when b does, 0 when equal.
int Ascending(float a, float b)
{
    return a < b ? 1 : a > b ? -1 : 0;
}

int AscendingKeys(float a0, float b0, float a1, float b1, float a2, float b2)
{
    if (const int order = Ascending(a0, b0))
        return order;
    if (const int order = Ascending(a1, b1))
        return order;
    return Ascending(a2, b2);
}

} // namespace

void SortBoxes(int32_t boxCount, ColorBox* boxes, BoxComparator comparator)
{
    SortRange(boxes, 0, boxCount, comparator);
}

int CompareByPriority(const ColorBox& first, const ColorBox& second)
{
    return -Ascending(first.priority, second.priority);
}

int CompareByHsb(const ColorBox& first, const ColorBox& second)
{
    return AscendingKeys(first.hue, second.hue, first.saturation, second.saturation,
                         first.brightness, second.brightness);
}

int CompareByLab(const ColorBox& first, const ColorBox& second)
{
    return AscendingKeys(first.mean[0], second.mean[0], first.mean[1], second.mean[1],
                         first.mean[2], second.mean[2]);
}

int CompareByAlb(const ColorBox& first, const ColorBox& second)
{
    return AscendingKeys(first.mean[1], second.mean[1], first.mean[0], second.mean[0],
                         first.mean[2], second.mean[2]);
}

namespace {

void ComputeBoxHsbKeys(ColorBox& box)
{
    const float m0 = box.mean[0], m1 = box.mean[1], m2 = box.mean[2];
    const int32_t k = ChooseAxis(m0, m1, m2);
    const float max = box.mean[k];
    float min = m0 < m1 ? m0 : m1;
    if (m2 < min)
        min = m2;
    const float delta = static_cast<float>(double(max) - min);
    box.brightness = static_cast<float>(double(max) * kOneThirtyFirst);
    if (delta == 0.0f) {
        box.saturation = 0.0f;
        box.hue = -1.0f;
        return;
    }
    box.saturation = static_cast<float>(double(delta) / max);
    // The sector formula, the scaling to degrees and the wrap stay in double
    // and are rounded once at the store.
    double h;
    if (k == 0)
        h = ((double(max) - m2) - (double(max) - m1)) / delta;
    else if (k == 1)
        h = ((double(max) - m0) - (double(max) - m2)) / delta + 2.0;
    else
        h = ((double(max) - m1) - (double(max) - m0)) / delta + 4.0;
    h *= 60.0;
    if (h < 0.0)
        h += 360.0;
    box.hue = static_cast<float>(h);
}

} // namespace

void ComputeHsbKeys(int32_t boxCount, ColorBox* boxes)
{
    for (int32_t k = 0; k < boxCount; ++k)
        ComputeBoxHsbKeys(boxes[k]);
}
