// What the host delivered at Continue, held against what Start asked for.
// A host that delivers another area, other planes, no data or rows shorter
// than a pixel row would have the module read past its buffer; such a
// delivery is refused before a byte of it is read.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "api/export_api.h"

// The sides Start asked for: the whole image as it was at Start.
struct RequestedImage {
    int16_t rows;
    int16_t columns;
};

// Bytes from the start of one delivered row to the start of the next:
// `rowBytes` when the host gave one, else packed rows of 3 x columns.  A row
// longer than its pixels carries padding that is skipped.
size_t DeliveredRowStride(const ExportRecord& record, int32_t columns);

// noErr when `record` delivers exactly what was asked for: the same sides,
// theRect the whole image, planes 0 to 2, data present and a rowBytes of 0
// or at least 3 x columns (whose rows do not run past the address space);
// exportBadParameters otherwise.
OSErr CheckDeliveredImage(const ExportRecord& record, const RequestedImage& requested);
