// Clearing large blocks without the C runtime's memset: the runtime the
// Windows module links against clears at about a gigabyte a second under
// Wine, and an export clears tens of megabytes (the color table's parts,
// zero-filled working blocks such as the BMP's rows).
#pragma once

#include <stddef.h>

// Sets `bytes` bytes from `data` to zero, sixty-four at a time with SSE2
// stores where the processor has them (any alignment).
void ZeroFill(void* data, size_t bytes);
