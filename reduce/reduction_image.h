// The image a reduction works on, shared by the driver and its stages.
#pragma once

#include <stdint.h>

// The image: width x height pixels, plane index r x width + c for row r from
// the top.  When the census rewrites them (BuildCellHistogram without a kept
// table) the planes hold each pixel's cell coordinates instead of its color:
// L* cell (0..127) in redPlane, a* cell (0..31) in greenPlane, b* cell
// (0..31) in bluePlane.  ReduceColors leaves the colors as they are.
struct ReductionImage {
    int32_t width;
    int32_t height;
    uint8_t* redPlane;
    uint8_t* greenPlane;
    uint8_t* bluePlane;
};
