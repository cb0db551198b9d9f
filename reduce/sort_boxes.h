// Ordering of the box table: by priority before each split pass, and by the
// chosen palette order once splitting is done.
#pragma once

#include <stdint.h>

#include "reduce/color_box.h"

// +1 when the first box goes before the second, -1 when after, 0 when equal.
typedef int (*BoxComparator)(const ColorBox& first, const ColorBox& second);

// Sorts the first `boxCount` records in place.  The sort is not stable; its
// exact steps decide where boxes with equal keys end up.
void SortBoxes(int32_t boxCount, ColorBox* boxes, BoxComparator comparator);

// Highest priority first.
int CompareByPriority(const ColorBox& first, const ColorBox& second);

// Ascending by hue, then saturation, then brightness.
int CompareByHsb(const ColorBox& first, const ColorBox& second);
// Ascending by mean L*, then a*, then b*.
int CompareByLab(const ColorBox& first, const ColorBox& second);
// Ascending by mean a*, then L*, then b*.
int CompareByAlb(const ColorBox& first, const ColorBox& second);

// Sets hue, saturation and brightness of every box from its means.
void ComputeHsbKeys(int32_t boxCount, ColorBox* boxes);
