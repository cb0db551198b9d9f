// Conversions between linear-light RGB (1.0 is full intensity) and L*a*b*
// under the module's fixed matrix and white point.  Two pairs, each usable
// as the reduction's toLab / fromLab (the LabConversion shape):
//   Standard  - with the linear segment near black;
//   CubeRoot  - cube roots only; its inverse comes in two forms, the second
//               scaling the luminance terms linearly near black (the
//               darkLinearInverse option).
// None of them clamps its results or keeps any state.
#pragma once

void LabFromRgbStandard(float red, float green, float blue, float& lightness, float& a, float& b);
void RgbFromLabStandard(float lightness, float a, float b, float& red, float& green, float& blue);
void LabFromRgbCubeRoot(float red, float green, float blue, float& lightness, float& a, float& b);
void RgbFromLabCubeRoot(float lightness, float a, float b, float& red, float& green, float& blue);
void RgbFromLabCubeRootDarkLinear(float lightness, float a, float b, float& red, float& green,
                                  float& blue);
