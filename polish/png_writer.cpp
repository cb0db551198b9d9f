// The PNG of an indexed image.
//
// A PNG's pixels are one zlib stream, and deflating 16 million indices at
// zlib's default level takes most of a second, longer than everything
// before it.  So the rows are cut into pieces of a fixed number of rows
// (from the width alone, never from the number of threads), each piece is
// deflated on its own as raw deflate data that ends on a byte boundary
// with an empty stored block (a sync flush) instead of a final block, and
// the pieces, one after the other, are one valid deflate stream: each
// piece just starts with an empty history.  The zlib header comes before
// the first piece, the Adler-32 of all the rows (combined from the
// pieces') after the last, and each piece goes out as an IDAT chunk of its
// own, its CRC taken on the thread that made it.
//
// Level 1 with no row filters: palette indices are labels, not levels, so
// the delta filters only add noise; and on the module's and the dither's
// output, zlib's higher levels shrink the file by a few per cent for two to
// four times the time (measurements in the README).

#include "polish/png_writer.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>

#include <zlib.h>

#include "polish/bmp_reader.h"
#include "polish/parallel.h"

namespace polish {

namespace {

constexpr int kLevel = 1;
// The zlib header: deflate with a 32 KiB window, the level's flag (0 for
// the fastest levels), no dictionary; the check bits make it a multiple of 31.
constexpr uint8_t kLevelFlag = kLevel < 2 ? 0 : kLevel < 6 ? 1 : kLevel == 6 ? 2 : 3;
constexpr uint8_t kZlibHeader[2] = {
    0x78, uint8_t(kLevelFlag << 6 | (31 - (0x7800 | kLevelFlag << 6) % 31) % 31)};
static_assert((kZlibHeader[0] * 256 + kZlibHeader[1]) % 31 == 0, "zlib header check bits");
// About this many bytes of rows a piece: enough for deflate's window to
// fill many times over, small enough for a 4 MP image to keep 8 threads
// busy.
constexpr size_t kPieceBytes = 256 * 1024;

void PutBe32(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

// Appends a chunk: length, type, data, CRC of type and data.
void AppendChunk(std::string* out, const char type[4], const uint8_t* data, size_t length)
{
    const size_t at = out->size();
    out->resize(at + 12 + length);
    uint8_t* p = reinterpret_cast<uint8_t*>(&(*out)[at]);
    PutBe32(p, uint32_t(length));
    memcpy(p + 4, type, 4);
    if (length > 0)
        memcpy(p + 8, data, length);
    PutBe32(p + 8 + length, uint32_t(crc32(0, p + 4, uInt(4 + length))));
}

struct Piece {
    std::string chunk;   // the IDAT chunk, whole
    uint32_t adler = 1;  // of the piece's filtered rows
    size_t rawBytes = 0; // their length
    Error error = Error::pngEncoder;
};

// Deflates rows [first, end) into `piece`; `last`: the final block.  The
// rows with their filter bytes go to `rows`, allocated by the caller.
void DeflatePiece(const IndexedImage& image, int32_t first, int32_t end, bool last,
                  std::string* rows, Piece* piece)
{
    const size_t width = size_t(image.width);
    uint8_t* raw = reinterpret_cast<uint8_t*>(&(*rows)[0]);
    for (int32_t y = first; y < end; ++y) {
        uint8_t* row = raw + (width + 1) * size_t(y - first);
        row[0] = 0; // filter: none
        memcpy(row + 1, image.indices.data() + size_t(y) * width, width);
    }
    piece->rawBytes = (width + 1) * size_t(end - first);
    piece->adler = uint32_t(adler32(1, raw, uInt(piece->rawBytes)));

    z_stream z{};
    const int init = deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (init != Z_OK) {
        piece->error = init == Z_MEM_ERROR ? Error::outOfMemory : Error::pngEncoder;
        return;
    }
    const size_t header = first == 0 ? sizeof kZlibHeader : 0;
    // deflateBound covers a final block; a sync flush adds at most 5 bytes
    // (and an empty stored block) more.
    try {
        piece->chunk.resize(8 + header + deflateBound(&z, uLong(piece->rawBytes)) + 16 + 4);
    } catch (const std::bad_alloc&) {
        deflateEnd(&z);
        piece->error = Error::outOfMemory;
        return;
    }
    uint8_t* out = reinterpret_cast<uint8_t*>(&piece->chunk[0]);
    memcpy(out + 4, "IDAT", 4);
    memcpy(out + 8, kZlibHeader, header);
    z.next_in = raw;
    z.avail_in = uInt(piece->rawBytes);
    z.next_out = out + 8 + header;
    z.avail_out = uInt(piece->chunk.size() - 12 - header);
    const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done = last ? status == Z_STREAM_END : status == Z_OK && z.avail_in == 0;
    const size_t length = header + size_t(z.total_out);
    deflateEnd(&z);
    if (!done)
        return;
    PutBe32(out, uint32_t(length));
    PutBe32(out + 8 + length, uint32_t(crc32(0, out + 4, uInt(4 + length))));
    piece->chunk.resize(12 + length);
    piece->error = Error::none;
}

Error WriteAll(int fd, const std::string& bytes)
{
    const char* p = bytes.data();
    size_t length = bytes.size();
    while (length > 0) {
        const ssize_t written = write(fd, p, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return Error::writeFailed;
        p += written;
        length -= size_t(written);
    }
    return Error::none;
}

} // namespace

Error WriteIndexedPng(int fd, const IndexedImage& image)
{
    return WriteIndexedPng(fd, image, 0);
}

Error WriteIndexedPng(int fd, const IndexedImage& image, int threads)
{
    const size_t pixels = size_t(image.width) * size_t(image.height);
    if (image.width <= 0 || image.height <= 0 || image.indices.size() != pixels)
        return Error::sizeMismatch;
    const int used = UsedPaletteSize(image);
    if (used > int(image.palette.size()))
        return Error::badParameter;
    try {
        std::string head("\x89PNG\r\n\x1a\n", 8);
        uint8_t ihdr[13] = {};
        PutBe32(ihdr, uint32_t(image.width));
        PutBe32(ihdr + 4, uint32_t(image.height));
        ihdr[8] = 8; // bits an index
        ihdr[9] = 3; // indexed color; compression, filter and interlace methods 0
        AppendChunk(&head, "IHDR", ihdr, sizeof ihdr);
        const size_t entries = size_t(used > 0 ? used : 1);
        uint8_t plte[3 * kMaxPaletteEntries] = {};
        for (size_t i = 0; i < entries && i < image.palette.size(); ++i) {
            plte[3 * i] = image.palette[i].red;
            plte[3 * i + 1] = image.palette[i].green;
            plte[3 * i + 2] = image.palette[i].blue;
        }
        AppendChunk(&head, "PLTE", plte, 3 * entries);
        if (image.horizontalPixelsPerMetre != 0 && image.verticalPixelsPerMetre != 0) {
            uint8_t phys[9];
            PutBe32(phys, image.horizontalPixelsPerMetre);
            PutBe32(phys + 4, image.verticalPixelsPerMetre);
            phys[8] = 1; // the metre
            AppendChunk(&head, "pHYs", phys, sizeof phys);
        }

        const int32_t rowsPerPiece = int32_t(
            std::clamp<size_t>(kPieceBytes / (size_t(image.width) + 1), 1, size_t(image.height)));
        const size_t pieces =
            (size_t(image.height) + size_t(rowsPerPiece) - 1) / size_t(rowsPerPiece);
        const int workers = ResolveThreads(threads);
        std::vector<Piece> done(pieces);
        std::vector<std::string> rows(
            PartsFor(pieces, workers),
            std::string((size_t(image.width) + 1) * size_t(rowsPerPiece), '\0'));
        std::atomic<size_t> nextPiece{0}; // each thread takes the next piece left
        ParallelFor(rows.size(), workers, [&](size_t, size_t, size_t part) {
            for (size_t i; (i = nextPiece++) < pieces;) {
                const int32_t first = int32_t(i) * rowsPerPiece;
                DeflatePiece(image, first, std::min(image.height, first + rowsPerPiece),
                             i + 1 == pieces, &rows[part], &done[i]);
            }
        });
        uint32_t adler = 1;
        for (const Piece& piece : done) {
            if (piece.error != Error::none)
                return piece.error;
            adler = uint32_t(adler32_combine(adler, piece.adler, z_off_t(piece.rawBytes)));
        }
        std::string tail;
        uint8_t check[4];
        PutBe32(check, adler);
        AppendChunk(&tail, "IDAT", check, sizeof check);
        AppendChunk(&tail, "IEND", nullptr, 0);

        Error error = WriteAll(fd, head);
        for (size_t i = 0; i < pieces && error == Error::none; ++i)
            error = WriteAll(fd, done[i].chunk);
        if (error == Error::none)
            error = WriteAll(fd, tail);
        return error;
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory;
    }
}

} // namespace polish
