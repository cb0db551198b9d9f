// The user's options: the record the dialogs edit and the host keeps.
#pragma once

#include <stdint.h>

// The fifteen 16-bit options, in the order the dialogs copy them as one block.
struct OptionsRecord {
    int16_t inputGamma;   // hundredths
    int16_t displayGamma; // hundredths
    int16_t emphasis;     // hundredths, -100..100
    int16_t lumaLow;
    int16_t blueLow;
    int16_t redLow;
    int16_t lumaHigh;
    int16_t blueHigh;
    int16_t redHigh;
    int16_t darkSetPoint;
    int16_t lightSetPoint;
    int16_t redWeight;  // tenths
    int16_t blueWeight; // tenths
    int16_t colorCount;
    int16_t optionFlags; // see the masks below
};
static_assert(sizeof(OptionsRecord) == 30, "the options record is fifteen 16-bit fields");

// Bits of optionFlags.
enum : uint16_t {
    kShadingMask = 0x0003,      // 0 high, 1 medium, 2 low
    kPaletteOrderMask = 0x000C, // 0 HSB, 1 L*a*b*, 2 a*L*b*, 3 none
    kPaletteOrderShift = 2,
    kColorCompensationBit = 0x0010,
    kStandardLabBit = 0x0020,
    kDarkLinearInverseBit = 0x0040,
    kAdvancedDialogBit = 0x0080,
    kDefinedFlagsMask = 0x00FF, // bits 8-15 carry no meaning and are kept
    kDefaultFlags = 0x0056      // low shading, L*a*b* order, compensation, dark linear inverse
};

enum { kShadingHigh = 0, kShadingMedium = 1, kShadingLow = 2 };

uint16_t OptionFlagBits(const OptionsRecord& options);
int ShadingOf(const OptionsRecord& options);
int PaletteOrderOf(const OptionsRecord& options);

// Writes the defaults into fields 1-14 and bits 0-7 of optionFlags; bits 8-15
// keep what they held.
void SetDefaultOptions(OptionsRecord* options);

// The record with each of the fourteen value fields brought into the range
// the dialogs offer (each set point into the widest range its scroll bar
// can have); the flags are
// kept, since the reduction honours every value of them.  A record the
// dialogs made comes back unchanged.  Everything that sizes memory or picks a
// table entry from an option reads it through this, so that a damaged record
// (a color count of 0, a threshold past 255) cannot reach an allocation.
OptionsRecord OptionsInDialogRanges(const OptionsRecord& options);
