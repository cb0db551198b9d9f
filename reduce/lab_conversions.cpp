/*
 * Converts single colors between linear RGB and L*a*b* in both directions. Forward, RGB goes
 * through a matrix to x, y and z, each is divided by its white value, and cube roots or a linear
 * segment give L* and the two differences a and b. The inverses rebuild the three f-values from
 * L*, a and b, cube them and apply the opposite matrix. Nothing is kept between calls except the
 * cube root tables, which are only read here.
 */
#include "reduce/lab_conversions.h"

#include <math.h>

#include "reduce/conversion_constants.h"
#include "reduce/cube_root.h"


// Every float below is computed in double from its operands and rounded once
// where it is stored; decimal constants are doubles unless marked as
// single-precision constants.

namespace {

// L* from the cube root of y, rounded once.
float LightnessFromRoot(double root)
{
    return float(kLightnessScale * root - kLightnessOffset);
}

// The double power is rounded once here, so a caller that scales the result rounds a second time.
float Cube(float t)
{
    return float(pow(double(t), 3.0));
}

struct Tristimulus {
    float x, y, z;
};

// The y weights sum to 1, so a gray of level g has y close to g; red adds nothing to z.
Tristimulus TristimulusFromRgb(float red, float green, float blue)
{
    Tristimulus t;
    t.x = float(0.61 * red + 0.17 * green + 0.2 * blue);
    t.y = float(0.3 * red + 0.59 * green + 0.11 * blue);
    t.z = float(0.066 * green + 1.12 * blue);
    return t;
}

void OpponentFromF(float fx, float fy, float fz, float& a, float& b)
{
    // Widening one operand makes the subtraction double; equal f-values give exactly 0, so no
    // tint.
    a = float(kAScale * (double(fx) - fy));
    b = float(kBScale * (double(fy) - fz));
}

float LinearSegment(float t)
{
    return float(kLinearSlope * t + kLinearOffset);
}

} // namespace

void LabFromRgbStandard(float red, float green, float blue, float& lightness, float& a, float& b)
{
    const Tristimulus t = TristimulusFromRgb(red, green, blue);
    const float x = float(t.x / kWhiteX);
    const float y = float(t.y / kWhiteY);
    const float z = float(t.z / kWhiteZ);

    const CubeRootTables& tables = CubeRootTablesInUse();
    // One bounded root of y serves both L* and fy, so its bounds are computed once.
    const BoundedCubeRoot rootY(tables, y);
    // L* depends on y alone, while the f-values below test all three. With y 0.005 and z 0.02, L*
    // is linear, about 4.52, yet fy is the cube root, about 0.171. Both L* formulas come to about
    // 8 at the limit.
    if (y > kLinearLimit)
        lightness = rootY.Of<float>(LightnessFromRoot);
    else
        lightness = float(903.29 * y);

    // One branch for all three f-values: the linear segment only when every
    // one of x, y, z lies on it.
    float fx, fy, fz;
    if (x <= kLinearLimit && y <= kLinearLimit && z <= kLinearLimit) {
        fx = LinearSegment(x);
        fy = LinearSegment(y);
        fz = LinearSegment(z);
    } else {
        fx = BoundedCubeRoot(tables, x).Nearest();
        fy = rootY.Nearest();
        fz = BoundedCubeRoot(tables, z).Nearest();
    }
    OpponentFromF(fx, fy, fz, a, b);
}

void LabFromRgbCubeRoot(float red, float green, float blue, float& lightness, float& a, float& b)
{
    const Tristimulus t = TristimulusFromRgb(red, green, blue);
    const float x = float(t.x / kWhiteX);
    const float y = float(t.y / kWhiteY);
    const float z = float(t.z / kWhiteZ);

    // Tested before rounding, so that a tiny negative value becomes 0 and
    // not -0.
    const CubeRootTables& tables = CubeRootTablesInUse();
    const BoundedCubeRoot rootY(tables, y);
    // Of needs a function that never decreases, and the floor at 0 keeps it so. A root of 0 gives
    // -16 and thus L* 0.
    lightness = rootY.Of<float>([](double root) {
        const double l = kLightnessScale * root - kLightnessOffset;
        return l < 0.0 ? 0.0f : float(l);
    });

    const float fx = BoundedCubeRoot(tables, x).Nearest();
    const float fy = rootY.Nearest();
    const float fz = BoundedCubeRoot(tables, z).Nearest();
    OpponentFromF(fx, fy, fz, a, b);
}

void RgbFromLabStandard(float lightness, float a, float b, float& red, float& green, float& blue)
{
    // A single-precision limit: L* exactly 7.9996 takes the linear case.
    const float kLuminanceLimit = 7.9996f;
    float fy, y;
    if (lightness > kLuminanceLimit) {
        fy = float((double(lightness) + kLightnessOffset) * kLightnessInverse);
        y = Cube(fy);
    } else {
        // In this dark case fy holds y itself, not an f-value, so the linear formulas below
        // multiply it by the slope.
        y = float(lightness / 903.3);
        fy = y;
    }
    const float yy = float(kWhiteY * y);
    const float fx = float(fy + kAInverse * a);
    const float fz = float(fy - kBInverse * b);

    float xx, zz;
    // Only dark colors get here: above the L* limit fy is already over 0.2.
    if (fx <= kLinearLimit && fy <= kLinearLimit && fz <= kLinearLimit) {
        // The segment's offset cancels in the difference of two f-values, so only the slope
        // remains; with a at 0, xx is kWhiteX times y.
        xx = float(kWhiteX * (kLinearSlope * fy + kAInverse * a) / kLinearSlope);
        zz = float(kWhiteZ * (kLinearSlope * fy - kBInverse * b) / kLinearSlope);
    } else {
        // Cube is not used, since it would round before the white scaling.
        xx = float(kWhiteX * pow(double(fx), 3.0));
        zz = float(kWhiteZ * pow(double(fz), 3.0));
    }

    // Undoes the forward matrix: xx 0.61, yy 0.3 and zz 0 give red 1 and green and blue about 0.
    // Results may fall outside 0 to 1.
    red = float(1.8915807 * xx - 0.51288074 * yy - 0.28741005 * zz);
    green = float(-0.9725053 * xx + 1.9774275 * yy - 0.020549959 * zz);
    blue = float(0.05730835 * xx - 0.116526976 * yy + 0.8940681 * zz);
}

namespace {

void RgbFromLabCubeRootWith(bool darkLinear, float lightness, float a, float b, float& red,
                            float& green, float& blue)
{
    const float fy = float((double(lightness) + kLightnessOffset) * kLightnessInverse);
    const float y = Cube(fy);
    const float fx = float(fy + kAInverse * a);
    const float fz = float(fy - kBInverse * b);
    const float yy = float(kWhiteY * y);
    const float xx = float(kWhiteX * pow(double(fx), 3.0));
    const float zz = float(kWhiteZ * pow(double(fz), 3.0));

    // The luminance column; below L* 7.9997 (a double limit) it may fall
    // linearly to 0 at L* 0, each factor being the normal coefficient / 7.9996.
    double redLuminance = 0.5129;
    double greenLuminance = 1.977;
    double blueLuminance = 0.1165;
    // At L* 4 the red factor is about 0.2565, half of 0.5129; at 7.9996 it meets the normal one,
    // so there is no visible step. The xx and zz terms stay unscaled.
    if (darkLinear && double(lightness) < 7.9997) {
        redLuminance = lightness * 0.0641157;
        greenLuminance = lightness * 0.24713735;
        blueLuminance = lightness * 0.014563228;
    }

    red = float(1.8916 * xx - redLuminance * yy - 0.2874 * zz);
    green = float(-0.9725 * xx + greenLuminance * yy - 0.0206 * zz);
    blue = float(0.0573 * xx - blueLuminance * yy + 0.8941 * zz);
}

} // namespace

void RgbFromLabCubeRoot(float lightness, float a, float b, float& red, float& green, float& blue)
{
    RgbFromLabCubeRootWith(false, lightness, a, b, red, green, blue);
}

// Fixes the flag so that the signature matches the other inverses and can be passed as fromLab.
void RgbFromLabCubeRootDarkLinear(float lightness, float a, float b, float& red, float& green,
                                  float& blue)
{
    RgbFromLabCubeRootWith(true, lightness, a, b, red, green, blue);
}
