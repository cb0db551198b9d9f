// A check of a JPEG file's Huffman tables before it reaches the decoder.
// The decoder builds each table into room for 256 codes without checking
// that the table's sixteen counts add up to no more than that, and writes
// past that room for a table that claims more; such a file is damaged and is
// refused before it is decoded.
#pragma once

#include <stddef.h>

// False when `bytes` are a JPEG stream holding a Huffman table whose code
// counts add up to more than 256, or whose table runs past its segment;
// true for every other stream (other formats included).
bool JpegHuffmanTablesFit(const unsigned char* bytes, size_t size);
