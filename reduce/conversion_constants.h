// The constants of the conditioning (pixel_conditioning.cpp) and of the
// forward and inverse L*a*b* conversions (lab_conversions.cpp), shared with
// the batched conversion (color_batch_lanes.h), which must compute exactly
// what they compute, and the cell scales of the palette stages.  Decimal
// constants are doubles unless marked as single-precision constants.
#pragma once

// Conditioning.  The luma of a pixel's levels, its two color differences,
// and the red and blue levels back from them.
const double kLumaRed = 0.299;
const double kLumaGreen = 0.587;
const double kLumaBlue = 0.114;
const double kBlueDifferenceScale = 0.564;
const double kRedDifferenceScale = 0.713;
const double kRedFromDifference = 1.402;
const double kBlueFromDifference = 1.772;

// A level's fraction of full scale, 1/255 in single precision.
const float kLevelScale = 0.003921569f;

// The green level that keeps the luma given red and blue:
// single-precision constants, since as doubles some gray levels g come back
// as g - 1 (1, 2, 4, 8, 16, 32, 64, 128 and 255 among them).
const float kGreenFromLuma = 1.7035775f;
const float kGreenFromRed = 0.5093697f;
const float kGreenFromBlue = 0.19420783f;

const double kDarkSetFactor = 0.9373;
const double kLightSetFactor = 1.0668943; // 1 / 0.9373
const double kSetMargin = 2.5;

// L*a*b*.  Reference white.
const double kWhiteX = 0.98072;
const double kWhiteY = 1.0;
const double kWhiteZ = 1.18225;

// Linear segment near black.
const double kLinearLimit = 0.008856;
const double kLinearSlope = 7.787;
const double kLinearOffset = 0.13793103; // 16 / 116

const double kLightnessScale = 116.0;
const double kLightnessOffset = 16.0;
const double kLightnessInverse = 0.00862069; // 1 / 116
const double kAScale = 500.0;
const double kBScale = 200.0;
const double kAInverse = 0.002;
const double kBInverse = 0.005;

// 1/127 and 1/31 in single precision: a cell index as its share of the
// axis (the last L* cell is 127, the last a* and b* cell 31).
const float kOneHundredTwentySeventh = 0.007874016f;
const float kOneThirtyFirst = 0.032258064f;
