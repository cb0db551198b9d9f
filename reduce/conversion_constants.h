// The constants of the conditioning (cell_histogram.cpp) and of the forward
// and inverse L*a*b* conversions (lab_conversions.cpp), shared with the
// batched conversion (color_batch.cpp), which must compute exactly what they
// compute.  Decimal constants are doubles unless marked as single-precision
// constants.
#pragma once

// Conditioning.  The green level that keeps the luma given red and blue:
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
