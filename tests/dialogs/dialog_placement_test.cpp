/*
 * Checks two pure functions without opening a window. PlaceDialog gets a table of parent
 * rectangles and dialog sizes on a 1024 x 768 screen, and HostWindowOf gets good and impossible
 * addresses.
 */
#include <gtest/gtest.h>

#include "dialogs/dialog_placement.h"

namespace {

PlacementMetrics Metrics(WindowRect parent, int32_t width, int32_t height, bool systemMenu,
                         int32_t captionButton = 18)
{
    return PlacementMetrics{parent, width, height, systemMenu, captionButton, 1024, 768};
}

TEST(PlaceDialog, CentresOverTheParentWithTheCaptionCorrectionAndEdgeGuards)
{
    struct Case {
        const char* what;
        PlacementMetrics metrics;
        int32_t x, y;
    };
    const WindowRect parent800 = {0, 0, 800, 600};
    // In the first row the centre is (800 - 300) / 2 = 250, less 18 gives 232, and a third of the
    // spare height, (600 - 200) / 3, gives 133. Past the right edge, x is pulled back to 1024 -
    // 200 = 824; past the bottom, y becomes 768 - 240 = 528. Negative positions from a parent off
    // the left or top are kept.
    const Case cases[] = {
        {"options form", Metrics(parent800, 300, 200, true), 232, 133},
        {"no system menu", Metrics(parent800, 300, 200, false), 238, 133},
        {"no system menu, SM_CXSIZE 20", Metrics(parent800, 300, 200, false, 20), 236, 133},
        {"wider than the parent", Metrics({100, 50, 400, 650}, 500, 200, true), 82, 183},
        {"taller than the parent", Metrics({0, 100, 800, 200}, 300, 300, true), 232, 100},
        {"centred past the right edge", Metrics({800, 0, 1300, 600}, 200, 100, true), 824, 166},
        {"wider than the screen", Metrics({0, 0, 800, 600}, 1100, 100, true), 0, 166},
        {"past the bottom edge", Metrics({0, 600, 800, 900}, 300, 240, true), 232, 528},
        {"taller than the screen", Metrics({0, 0, 800, 600}, 300, 800, true), 232, 0},
        {"parent left of the screen", Metrics({-600, 0, 200, 600}, 300, 200, true), -368, 133},
        {"parent above the screen", Metrics({0, -500, 800, 100}, 300, 200, true), 232, -367},
    };
    for (const Case& c : cases) {
        const DialogPosition position = PlaceDialog(c.metrics);
        EXPECT_EQ(position.x, c.x) << c.what;
        EXPECT_EQ(position.y, c.y) << c.what;
    }
}

} // namespace

namespace {

// Only an address that can hold platform data is read: About handed an
// export record finds a serial number where the address should be.
TEST(HostWindowOf, ReadsOnlyAnAddressThatCanHoldPlatformData)
{
    static PlatformData platform[2] = {{0x1234}, {0x5678}};
    EXPECT_EQ(HostWindowOf(&platform[0]), 0x1234);
    EXPECT_EQ(HostWindowOf(&platform[1]), 0x5678);
    EXPECT_EQ(HostWindowOf(nullptr), 0);
    const uintptr_t misaligned = reinterpret_cast<uintptr_t>(&platform[0]) + 1;
    // The first four lie below 0x10000, the fifth is misaligned, and the last is aligned but at
    // the very top of the address space.
    for (uintptr_t address : {uintptr_t(1), uintptr_t(6), uintptr_t(0x8000), uintptr_t(0xFFFC),
                              misaligned, uintptr_t(0) - alignof(PlatformData)})
        EXPECT_EQ(HostWindowOf(reinterpret_cast<const PlatformData*>(address)), 0) << address;
}

} // namespace
