// Rows of an 8-bit indexed image made on demand: what the color reduction
// gives the BMP writer.  The writer knows the image's sides and palette and
// asks for the palette indices of each block of rows it writes; the source
// knows how its pixels become indices.
#pragma once

#include <stddef.h>
#include <stdint.h>

class IndexedRows {
public:
    // Writes the palette index of every pixel of the image rows first to
    // first + count - 1 (row 0 the top): row first + k goes to
    // `indices` + k x `stride`, one byte a pixel.  Called from several threads
    // at once for different rows.
    virtual void Write(int32_t first, int32_t count, uint8_t* indices, ptrdiff_t stride) const = 0;

protected:
    ~IndexedRows() = default;
};
