/*
 * Turns an Error into one fixed English sentence for a person to read; the sentences are string
 * literals, so the pointer stays valid for the whole run and no caller frees it.
 */
#include "polish/polish_types.h"

namespace polish {

const char* ErrorSentence(Error error)
{
    // There is no default label, so a compiler that checks switches over enums can point out an
    // enumerator that has no sentence here.
    switch (error) {
    case Error::none: return "No error.";
    case Error::outOfMemory: return "There was not enough memory to polish the image.";
    case Error::badParameter: return "A polishing parameter is out of its range.";
    case Error::sizeMismatch: return "The image and its indexed form differ in size.";
    case Error::bmpTooShort:
        return "The bitmap ends before its headers, color table or pixels do.";
    case Error::bmpNotABitmap: return "The file does not start like a BMP file.";
    case Error::bmpHeaderUnsupported:
        return "The bitmap's info header is not the 40-byte form with one plane.";
    case Error::bmpBadDimensions:
        return "The bitmap's width or height is not a positive size stored bottom-up.";
    case Error::bmpNotEightBit: return "The bitmap does not have 8 bits a pixel.";
    case Error::bmpCompressed: return "The bitmap is compressed.";
    case Error::bmpColorTableNot256:
        return "The bitmap's color table is not 256 entries right after the headers.";
    case Error::bmpPixelsOutsideFile: return "The bitmap's pixels lie outside the file.";
    case Error::pngEncoder: return "The PNG encoder refused the image.";
    case Error::writeFailed: return "Writing the PNG file failed.";
    }
    // Reached only by a value that matches no case, such as an integer cast to Error; callers
    // still get printable text, not null.
    return "Unknown polishing error.";
}

} // namespace polish
