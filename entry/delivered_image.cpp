/*
 * Holds the host's record against the sides requested at Start and works out the distance between
 * rows. The check uses the same stride as the code that later copies the rows, so the span it
 * tests is the span they cover.
 */
#include "entry/delivered_image.h"

size_t DeliveredRowStride(const ExportRecord& record, int32_t columns)
{
    // For 100 columns, a rowBytes of 0 gives 300, and a rowBytes of 304 is kept, with 4 bytes of
    // padding.
    const int64_t packed = 3 * int64_t(columns);
    return size_t(record.rowBytes >= packed ? int64_t(record.rowBytes) : packed);
}

OSErr CheckDeliveredImage(const ExportRecord& record, const RequestedImage& requested)
{
    const int32_t rows = requested.rows, columns = requested.columns;
    if (rows <= 0 || columns <= 0)
        return exportBadParameters;
    if (record.imageSize.v != rows || record.imageSize.h != columns)
        return exportBadParameters;
    const Rect16& area = record.theRect;
    if (area.top != 0 || area.left != 0 || area.bottom != rows || area.right != columns)
        return exportBadParameters;
    if (record.loPlane != 0 || record.hiPlane != 2)
        return exportBadParameters;
    if (record.data == nullptr)
        return exportBadParameters;
    const int64_t packed = 3 * int64_t(columns);
    if (record.rowBytes != 0 && record.rowBytes < packed)
        return exportBadParameters;
    // The last row's padding is never read, so the span ends with its pixels.
    // A span that wraps the address space cannot be a buffer.
    const uint64_t stride = uint64_t(DeliveredRowStride(record, columns));
    const uint64_t span = uint64_t(rows - 1) * stride + uint64_t(packed);
    const uint64_t start = uint64_t(reinterpret_cast<uintptr_t>(record.data));
    // Subtracting `start` from the limit avoids forming `start + span`, which could itself wrap.
    if (span > uint64_t(PTRDIFF_MAX) || span > uint64_t(UINTPTR_MAX) - start)
        return exportBadParameters;
    return noErr;
}
