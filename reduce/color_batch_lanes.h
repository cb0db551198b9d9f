// The four-lane conversion of color_batch.cpp, written once over a small set
// of lane operations.  Each kernel file (color_batch_sse2.cpp,
// color_batch_avx2.cpp) includes it once, after defining in the same
// namespace:
//
//   Doubles                  four doubles
//   Set(v)                   v in every lane
//   Add, Sub, Mul, Div, Max  lane by lane, one rounding each; Max(a, b) is
//                            a where a > b, otherwise b (as MAXPD)
//   LessEqual, Greater, GreaterEqual
//                            lane masks (all ones or zero) of 32 bits
//   ToFloats(d)              four doubles rounded to floats
//   FromFloats(f), FromInts(i)
//                            four floats or int32 as doubles (exact)
//   GatherDoubles(table, i)  table[i] per lane
//
// Every step mirrors its scalar expression in ConditionPixel,
// LabFromRgbCubeRoot and LabFromRgbStandard: the same operations in the same
// order and rounded where the scalar code rounds, so that each lane gives
// what the scalar code gives for that color.  A lane the fast path cannot
// decide (a level past the linear table, a cube root the library must give)
// is marked, and its color is converted again one at a time.
#pragma once

// table[i] per lane.
inline __m128 GatherFloats(const float* table, __m128i index)
{
    int32_t k[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(k), index);
    return _mm_setr_ps(table[k[0]], table[k[1]], table[k[2]], table[k[3]]);
}

// Lanes of 32 bits as floats and as integers.
inline __m128 Floats(__m128i mask)
{
    return _mm_castsi128_ps(mask);
}

inline __m128i Select(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

inline __m128 Select(__m128i mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(Floats(mask), a), _mm_andnot_ps(Floats(mask), b));
}

inline __m128i AllOnes()
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_cmpeq_epi32(zero, zero);
}

inline __m128i Not(__m128i mask)
{
    return _mm_xor_si128(mask, AllOnes());
}

// Bitwise equal floats.
inline __m128i SameFloat(__m128 a, __m128 b)
{
    return _mm_cmpeq_epi32(_mm_castps_si128(a), _mm_castps_si128(b));
}

// Four bytes as four int32 lanes.
inline __m128i LoadLevels(const uint8_t* bytes)
{
    int32_t word;
    memcpy(&word, bytes, sizeof word);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
}

// Conditioned levels of four colors, as ConditionPixel gives them.
struct LaneLevels {
    __m128i red, green, blue;
};

// WeightedLuma: ((luma + wr x red) + wb x blue) / (1 + wr + wb).
inline __m128 WeightedLuma(const LaneParams& p, Doubles luma, __m128 red, __m128 blue)
{
    return ToFloats(Div(Add(Add(luma, Mul(Set(p.redWeight), FromFloats(red))),
                            Mul(Set(p.blueWeight), FromFloats(blue))),
                        Set(p.weightSum)));
}

// SetGray in the lanes of `mask`.
inline void SetGray(__m128i mask, float gray, __m128& red, __m128& green, __m128& blue)
{
    const __m128 level = _mm_set1_ps(gray);
    red = Select(mask, level, red);
    green = Select(mask, level, green);
    blue = Select(mask, level, blue);
}

inline LaneLevels ConditionLanes(const LaneParams& p, __m128i redLevel, __m128i greenLevel,
                                 __m128i blueLevel)
{
    const Doubles r = FromInts(redLevel), g = FromInts(greenLevel), b = FromInts(blueLevel);
    // LimitedLumaAndDifferences: both differences from the luma as rounded,
    // then each value raised to its floor and lowered to its ceiling.  Max
    // and min give the value itself when it equals the limit, as the scalar
    // tests (v < floor, v > ceiling) leave it.
    __m128 luma =
        ToFloats(Add(Add(Mul(Set(kLumaGreen), g), Mul(Set(kLumaBlue), b)), Mul(Set(kLumaRed), r)));
    const Doubles unlimitedLuma = FromFloats(luma);
    __m128 blueDifference = ToFloats(Mul(Sub(b, unlimitedLuma), Set(kBlueDifferenceScale)));
    __m128 redDifference = ToFloats(Mul(Sub(r, unlimitedLuma), Set(kRedDifferenceScale)));
    luma = _mm_min_ps(_mm_set1_ps(p.lumaCeiling), _mm_max_ps(_mm_set1_ps(p.lumaFloor), luma));
    blueDifference = _mm_min_ps(_mm_set1_ps(p.blueCeiling),
                                _mm_max_ps(_mm_set1_ps(p.blueFloor), blueDifference));
    redDifference =
        _mm_min_ps(_mm_set1_ps(p.redCeiling), _mm_max_ps(_mm_set1_ps(p.redFloor), redDifference));

    // ReconstructLevels.
    const Doubles limitedLuma = FromFloats(luma);
    __m128 red =
        ToFloats(Add(limitedLuma, Mul(Set(kRedFromDifference), FromFloats(redDifference))));
    __m128 blue =
        ToFloats(Add(limitedLuma, Mul(Set(kBlueFromDifference), FromFloats(blueDifference))));
    __m128 green = ToFloats(Sub(Sub(Mul(Set(double(kGreenFromLuma)), limitedLuma),
                                    Mul(Set(double(kGreenFromRed)), FromFloats(red))),
                                Mul(Set(double(kGreenFromBlue)), FromFloats(blue))));

    // The dark set, then the light set tested on the levels it left.
    const __m128i dark =
        LessEqual(Sub(FromFloats(WeightedLuma(p, limitedLuma, red, blue)), Set(kSetMargin)),
                  Set(double(p.lumaFloor)));
    SetGray(dark, p.darkGray, red, green, blue);
    const __m128i light =
        GreaterEqual(Add(FromFloats(WeightedLuma(p, limitedLuma, red, blue)), Set(kSetMargin)),
                     Set(double(p.lumaCeiling)));
    SetGray(light, p.lightGray, red, green, blue);

    // Truncated toward zero, as the scalar conversion to int32 does.
    return LaneLevels{_mm_cvttps_epi32(red), _mm_cvttps_epi32(green), _mm_cvttps_epi32(blue)};
}

// Linear light of four levels from the table; a negative level counts as 0,
// and a lane whose level is past the table is marked in `outside`.
inline __m128 LinearLanes(const LaneParams& p, __m128i level, __m128i& outside)
{
    const __m128i clamped = _mm_andnot_si128(_mm_srai_epi32(level, 31), level);
    const __m128i past = _mm_cmpgt_epi32(clamped, _mm_set1_epi32(kLaneLinearLevels - 1));
    outside = _mm_or_si128(outside, past);
    return GatherFloats(p.linear, _mm_andnot_si128(past, clamped));
}

// CubeRootBounds for four values: lo and hi in each lane that `bounded`
// marks (positive, normal, within the table's exponents).
struct LaneRoots {
    Doubles lo, hi;
    __m128i bounded;
};

inline LaneRoots RootLanes(const CubeRootTables& tables, __m128 t)
{
    constexpr int kRestBits = 23 - CubeRootTables::kFractionBits;
    const __m128i bits = _mm_castps_si128(t);
    // Sign and exponent together: a negative value lies above every bound.
    const __m128i biased = _mm_srli_epi32(bits, 23);
    const __m128i bounded = _mm_and_si128(
        _mm_cmpgt_epi32(biased, _mm_set1_epi32(127 + CubeRootTables::kLowestExponent - 1)),
        _mm_cmplt_epi32(biased, _mm_set1_epi32(127 + CubeRootTables::kHighestExponent + 1)));
    // An unbounded lane looks up entry 0; its result is not used.
    const __m128i k = _mm_and_si128(
        _mm_sub_epi32(biased, _mm_set1_epi32(127 + CubeRootTables::kLowestExponent)), bounded);
    const __m128i j = _mm_and_si128(_mm_srli_epi32(bits, kRestBits),
                                    _mm_set1_epi32((1 << CubeRootTables::kFractionBits) - 1));
    const __m128i rest = _mm_and_si128(bits, _mm_set1_epi32((1 << kRestBits) - 1));
    const Doubles u =
        Mul(Mul(FromInts(rest), Set(1.0 / (1 << 23))), GatherDoubles(tables.inverseM0, j));
    const Doubles series = Add(
        Set(1.0), Mul(u, Add(Set(tables.c1),
                             Mul(u, Add(Set(tables.c2),
                                        Mul(u, Add(Set(tables.c3), Mul(u, Set(tables.c4)))))))));
    const Doubles root =
        Mul(Mul(GatherDoubles(tables.powerOfTwo, k), GatherDoubles(tables.powerOfM0, j)), series);
    return LaneRoots{Mul(root, Set(1.0 - kCubeRootWidening)),
                     Mul(root, Set(1.0 + kCubeRootWidening)), bounded};
}

// BoundedCubeRoot::Nearest: the float of both bounds, and in `undecided` the
// lanes where they differ or are missing.
inline __m128 NearestLanes(const LaneRoots& roots, __m128i& undecided)
{
    const __m128 low = ToFloats(roots.lo);
    undecided = Not(_mm_and_si128(roots.bounded, SameFloat(low, ToFloats(roots.hi))));
    return low;
}

// L* from a root, 116 x root - 16, for both bounds.  The cube-root pair
// takes a negative value as 0 (Max(0, l) keeps l unless 0 > l, as the
// scalar l < 0 test); the standard pair takes it as it is.
inline __m128 LightnessLanes(const LaneRoots& roots, bool clampAtZero, __m128i& undecided)
{
    Doubles low = Sub(Mul(Set(kLightnessScale), roots.lo), Set(kLightnessOffset));
    Doubles high = Sub(Mul(Set(kLightnessScale), roots.hi), Set(kLightnessOffset));
    if (clampAtZero) {
        low = Max(Set(0.0), low);
        high = Max(Set(0.0), high);
    }
    const __m128 lowLightness = ToFloats(low);
    undecided = Not(_mm_and_si128(roots.bounded, SameFloat(lowLightness, ToFloats(high))));
    return lowLightness;
}

// TristimulusFromRgb divided by the white point.
struct LaneXyz {
    __m128 x, y, z;
};

inline LaneXyz XyzLanes(__m128 red, __m128 green, __m128 blue)
{
    const Doubles r = FromFloats(red), g = FromFloats(green), b = FromFloats(blue);
    const __m128 tx = ToFloats(Add(Add(Mul(Set(0.61), r), Mul(Set(0.17), g)), Mul(Set(0.2), b)));
    const __m128 ty = ToFloats(Add(Add(Mul(Set(0.3), r), Mul(Set(0.59), g)), Mul(Set(0.11), b)));
    const __m128 tz = ToFloats(Add(Mul(Set(0.066), g), Mul(Set(1.12), b)));
    // The white point's Y is 1: that division leaves every value as it is.
    return LaneXyz{ToFloats(Div(FromFloats(tx), Set(kWhiteX))), ty,
                   ToFloats(Div(FromFloats(tz), Set(kWhiteZ)))};
}

struct LaneLab {
    __m128 lightness, a, b;
};

// L*, a*, b* of the selected pair; lanes the library must decide are added
// to `undecided`.
inline LaneLab LabLanes(const LaneParams& p, const LaneXyz& t, __m128i& undecided)
{
    const LaneRoots rootX = RootLanes(*p.tables, t.x);
    const LaneRoots rootY = RootLanes(*p.tables, t.y);
    const LaneRoots rootZ = RootLanes(*p.tables, t.z);
    __m128i lightnessUndecided, xUndecided, yUndecided, zUndecided;
    LaneLab lab;
    lab.lightness = LightnessLanes(rootY, !p.standard, lightnessUndecided);
    __m128 fx = NearestLanes(rootX, xUndecided);
    __m128 fy = NearestLanes(rootY, yUndecided);
    __m128 fz = NearestLanes(rootZ, zUndecided);
    __m128i open = _mm_or_si128(_mm_or_si128(lightnessUndecided, xUndecided),
                                _mm_or_si128(yUndecided, zUndecided));
    if (p.standard) {
        // L* from the root above the linear limit, 903.29 y up to it; the
        // f-values on the linear segment only when x, y and z all lie on it.
        const Doubles limit = Set(kLinearLimit);
        const Doubles x = FromFloats(t.x), y = FromFloats(t.y), z = FromFloats(t.z);
        const __m128i above = Greater(y, limit);
        lab.lightness = Select(above, lab.lightness, ToFloats(Mul(Set(903.29), y)));
        const __m128i linear = _mm_and_si128(
            _mm_and_si128(LessEqual(x, limit), LessEqual(y, limit)), LessEqual(z, limit));
        const Doubles slope = Set(kLinearSlope), offset = Set(kLinearOffset);
        fx = Select(linear, ToFloats(Add(Mul(slope, x), offset)), fx);
        fy = Select(linear, ToFloats(Add(Mul(slope, y), offset)), fy);
        fz = Select(linear, ToFloats(Add(Mul(slope, z), offset)), fz);
        open = _mm_or_si128(
            _mm_and_si128(above, lightnessUndecided),
            _mm_andnot_si128(linear,
                             _mm_or_si128(_mm_or_si128(xUndecided, yUndecided), zUndecided)));
    }
    undecided = _mm_or_si128(undecided, open);

    // OpponentFromF.
    const Doubles fyd = FromFloats(fy);
    lab.a = ToFloats(Mul(Set(kAScale), Sub(FromFloats(fx), fyd)));
    lab.b = ToFloats(Mul(Set(kBScale), Sub(fyd, FromFloats(fz))));
    return lab;
}

// The batch's arrays are read and written as unaligned (see ColorBatch).
inline __m128i LoadInts(const int32_t* v)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
}

inline void StoreInts(int32_t* v, __m128i i)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), i);
}

// Converts the batch's lanes four at a time (all of them up to the next
// multiple of four) and returns the lanes to convert one at a time, bit i
// for lane i.  Each step runs over the whole batch before the next: one
// group of four is a long chain of dependent operations, and short loops of
// independent groups let the processor work on several at once.
inline uint64_t ConvertLanes(const LaneParams& p, ColorBatch& batch)
{
    for (uint32_t i = 0; i < batch.size; i += 4) {
        const LaneLevels levels = ConditionLanes(
            p, LoadLevels(batch.red + i), LoadLevels(batch.green + i), LoadLevels(batch.blue + i));
        StoreInts(batch.level[0] + i, levels.red);
        StoreInts(batch.level[1] + i, levels.green);
        StoreInts(batch.level[2] + i, levels.blue);
    }
    // x, y, z go where L*, a*, b* will be.
    int32_t outside[kColorBatchSize];
    for (uint32_t i = 0; i < batch.size; i += 4) {
        __m128i past = _mm_setzero_si128();
        const __m128 red = LinearLanes(p, LoadInts(batch.level[0] + i), past);
        const __m128 green = LinearLanes(p, LoadInts(batch.level[1] + i), past);
        const __m128 blue = LinearLanes(p, LoadInts(batch.level[2] + i), past);
        const LaneXyz t = XyzLanes(red, green, blue);
        _mm_storeu_ps(batch.lab[0] + i, t.x);
        _mm_storeu_ps(batch.lab[1] + i, t.y);
        _mm_storeu_ps(batch.lab[2] + i, t.z);
        StoreInts(outside + i, past);
    }
    uint64_t undecidedLanes = 0;
    for (uint32_t i = 0; i < batch.size; i += 4) {
        __m128i undecided = LoadInts(outside + i);
        const LaneXyz t{_mm_loadu_ps(batch.lab[0] + i), _mm_loadu_ps(batch.lab[1] + i),
                        _mm_loadu_ps(batch.lab[2] + i)};
        const LaneLab lab = LabLanes(p, t, undecided);
        _mm_storeu_ps(batch.lab[0] + i, lab.lightness);
        _mm_storeu_ps(batch.lab[1] + i, lab.a);
        _mm_storeu_ps(batch.lab[2] + i, lab.b);
        undecidedLanes |= uint64_t(_mm_movemask_ps(Floats(undecided))) << i;
    }
    return undecidedLanes;
}
