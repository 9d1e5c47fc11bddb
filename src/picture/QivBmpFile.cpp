/*
 * Reads and writes uncompressed 24-bit BMP files through a file descriptor. ReadHeader fills a
 * BmpHeader from the 14-byte file header and either the 12-byte core header or the first 40 bytes
 * of a longer one. Consistent then checks those fields against the file size and the picture
 * limits before QivReadBmpRows asks the sink for anything. Each row is read with pread at its own
 * offset. The writer puts out a 54-byte header, then gathers rows in blocks and writes each block
 * at its place, bottom-up.
 */
#include "picture/QivBmpFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "base/QivSafeSave.h"
#include "picture/QivLoadResult.h"

namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;  // the old OS/2 header, 16-bit sizes
constexpr std::uint32_t kInfoHeaderSize = 40;  // and every later header begins like it
constexpr std::uint32_t kUncompressed = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

// Little-endian readers: the lowest byte comes first.
std::uint32_t U16(const std::uint8_t* p) {
    return p[0] | (std::uint32_t{p[1]} << 8);
}
std::uint32_t U32(const std::uint8_t* p) {
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
// Going through int32 sign-extends, so the bytes 9C FF FF FF give -100, the height of a top-down
// file 100 rows tall.
std::int64_t I32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(U32(p));
}

// Writers in the same little-endian order; PutU32 writes the low half first.
void PutU16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t* p, std::uint32_t v) {
    PutU16(p, v);
    PutU16(p + 2, v >> 16);
}

// Reads exactly size bytes at offset; false on an error or an early end.
bool ReadAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        // pread takes an explicit offset and leaves the descriptor's position unmoved.
        const ssize_t got = pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A zero return is an end of file before size bytes arrived, and it fails like an error
        // does.
        if (got <= 0) {
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

struct BmpHeader {
    std::uint64_t fileSize = 0;
    std::uint64_t dataOffset = 0;
    std::uint64_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative for rows stored top row first
    std::uint32_t planes = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t compression = kUncompressed;
    std::int64_t perMetre[2] = {0, 0};  // across and down; 0 when not stated
};

bool ReadHeader(int fd, BmpHeader& header) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size < 0) {
        return false;
    }
    header.fileSize = static_cast<std::uint64_t>(info.st_size);
    // Zeroed and sized for the file header plus a 40-byte info header; the first read fills only
    // the 26 bytes that every header variant has.
    std::uint8_t bytes[kFileHeaderSize + kInfoHeaderSize] = {};
    if (header.fileSize < kFileHeaderSize + kCoreHeaderSize ||
        !ReadAt(fd, bytes, kFileHeaderSize + kCoreHeaderSize, 0)) {
        return false;
    }
    if (bytes[0] != 'B' || bytes[1] != 'M') {
        return false;
    }
    header.dataOffset = U32(bytes + 10);
    header.headerSize = U32(bytes + 14);
    // Done in 64 bits, so a header size near 4 GiB from the file cannot wrap; a header that claims
    // to run past the end is refused.
    if (header.fileSize < kFileHeaderSize + header.headerSize) {
        return false;
    }
    // Core header sizes are unsigned 16-bit values, so its height is never negative; compression
    // and resolution keep their defaults, uncompressed and 0.
    if (header.headerSize == kCoreHeaderSize) {
        header.width = U16(bytes + 18);
        header.height = U16(bytes + 20);
        header.planes = U16(bytes + 22);
        header.bitCount = U16(bytes + 24);
        return true;
    }
    // Any header of 40 bytes or more is read as its first 40; the fields of longer headers are not
    // read.
    if (header.headerSize < kInfoHeaderSize || !ReadAt(fd, bytes, sizeof bytes, 0)) {
        return false;
    }
    header.width = I32(bytes + 18);
    header.height = I32(bytes + 22);
    header.planes = U16(bytes + 26);
    header.bitCount = U16(bytes + 28);
    header.compression = U32(bytes + 30);
    // Negative values are kept as read; QivReadBmpCompanions uses them only when both are
    // positive.
    header.perMetre[0] = I32(bytes + 38);
    header.perMetre[1] = I32(bytes + 42);
    return true;
}

// Checks the parts of a header that every kind of BMP shares against the
// file: sizes, the place of the pixels, and that the rows fit in the file.
bool Consistent(const BmpHeader& header) {
    // INT32_MIN is refused so that the height's magnitude can be taken and still fit in an int32.
    if (header.planes != 1 || header.width <= 0 || header.height == 0 ||
        header.height == std::numeric_limits<std::int32_t>::min()) {
        return false;
    }
    const std::int64_t width = header.width;
    const std::int64_t height = header.height < 0 ? -header.height : header.height;
    if (width > kQivMaxPictureSide || height > kQivMaxPictureSide ||
        width * height > kQivMaxPicturePixels) {
        return false;
    }
    // The pixels must start after both headers and before the end of the file.
    if (header.dataOffset < kFileHeaderSize + header.headerSize ||
        header.dataOffset >= header.fileSize) {
        return false;
    }
    // Run-length rows have no fixed place in the file, so for them only the direction is checked
    // here.
    const bool rle = (header.compression == kRle8 && header.bitCount == 8) ||
                     (header.compression == kRle4 && header.bitCount == 4);
    if (rle) {
        return header.height > 0;  // run-length rows only go bottom-up
    }
    // Bit-field masks are accepted only with 16 or 32 bits per pixel; every other compression is
    // refused.
    const bool masks =
        (header.compression == kBitFields || header.compression == kAlphaBitFields) &&
        (header.bitCount == 16 || header.bitCount == 32);
    if (header.compression != kUncompressed && !masks) {
        return false;
    }
    // Sizes are at most 65,500 and bit counts 32, so none of this overflows.
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(height);
    // Rows are padded to a multiple of four bytes. For width 5 at 24 bits that is 120 bits, giving
    // a stride of (120 + 31) / 32 * 4 = 16 bytes and a last row of 15 bytes.
    const std::uint64_t stride = (w * header.bitCount + 31) / 32 * 4;
    const std::uint64_t lastRow = (w * header.bitCount + 7) / 8;  // its padding may be missing
    // For width 5, height 2 and pixels at 54, the file must hold at least 54 + 16 + 15 = 85 bytes.
    return header.dataOffset + stride * (h - 1) + lastRow <= header.fileSize;
}

}  // namespace

int QivReadBmpRows(int fd, QivRowSink& sink, QivReadProgress& progress) {
    BmpHeader header;
    if (!ReadHeader(fd, header)) {
        return kQivLoadFailed;
    }
    // A well-formed palette, 16-bit or 32-bit file gives kQivNot24Bit; a broken one gives
    // kQivLoadFailed.
    switch (header.bitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 32:
            return Consistent(header) ? kQivNot24Bit : kQivLoadFailed;
        case 24:
            break;
        default:
            return kQivLoadFailed;
    }
    // A 24-bit file must be uncompressed; a 24-bit file with run-length or bit-field compression
    // fails.
    if (header.compression != kUncompressed || !Consistent(header)) {
        return kQivLoadFailed;
    }
    const bool topDown = header.height < 0;
    const auto width = static_cast<std::int32_t>(header.width);
    const auto height = static_cast<std::int32_t>(topDown ? -header.height : header.height);
    // The sink sees the dimensions only after Consistent has bounded them; a refusal fails the
    // load.
    if (!sink.Begin(width, height)) {
        return kQivLoadFailed;
    }
    // Only the pixels of a row are read, never its padding; a bottom-up
    // file's rows are read from its end, each at its place.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    // Matches Consistent's stride for 24 bits: width 5 gives 15 bytes of pixels and a stride of
    // 16.
    const std::uint64_t stride = (rowBytes + 3) / 4 * 4;
    for (std::int32_t y = 0; y < height; ++y) {
        // Row y from the top is stored row y in a top-down file and row height-1-y in a bottom-up
        // one. With height 3, y = 0 reads stored row 2.
        const std::int32_t stored = topDown ? y : height - 1 - y;
        std::uint8_t* row = sink.Row(y);
        // A null row from the sink ends the read as a failure.
        if (row == nullptr ||
            !ReadAt(fd, row, rowBytes,
                    header.dataOffset + stride * static_cast<std::uint64_t>(stored))) {
            return kQivLoadFailed;
        }
        // The sink is told how many rows from the top are now complete.
        sink.Decoded(y + 1);
        // The percentage is computed in 64 bits. Row 1 of 3 reports 33 and the last row reports
        // 100; a false from Report cancels the load.
        if (!progress.Report(100 * (std::int64_t{y} + 1) / height)) {
            return kQivLoadFailed;
        }
    }
    return kQivLoaded;
}

// Any result other than kQivLoaded, kQivNot24Bit included, resets bitmap to a default QivBitmap
// instead of leaving it partly filled.
int QivReadBmp(int fd, QivBitmap& bitmap, QivReadProgress& progress) {
    QivBitmapRowSink sink(bitmap);
    const int result = QivReadBmpRows(fd, sink, progress);
    if (result != kQivLoaded) {
        bitmap = QivBitmap();
    }
    return result;
}

void QivWriteBmp(const QivBitmap& bitmap, QivSafeSave& save,
                 const std::optional<QivResolution>& resolution) {
    if (bitmap.Empty()) {
        throw QivSaveError("Cannot save an empty picture");
    }
    QivWriteBmpRows(bitmap.Width(), bitmap.Height(), QivRowsOf(bitmap), save, resolution);
}

// Only the header is read. The chroma is always set to k444, and the resolution is set only when
// both per-metre values are positive; otherwise companions.resolution is left as it was.
bool QivReadBmpCompanions(int fd, QivPictureCompanions& companions) {
    BmpHeader header;
    if (!ReadHeader(fd, header)) {
        return false;
    }
    companions.chroma = QivChroma::k444;
    const std::int64_t x = header.perMetre[0];
    const std::int64_t y = header.perMetre[1];
    if (x > 0 && y > 0) {
        companions.resolution = QivResolution::FromPerMetre(static_cast<std::uint32_t>(x),
                                                            static_cast<std::uint32_t>(y), true);
    }
    return true;
}

void QivWriteBmpRows(std::int32_t width, std::int32_t height, const QivRowSource& rows,
                     QivSafeSave& save, const std::optional<QivResolution>& resolution) {
    if (width <= 0 || height <= 0) {
        throw QivSaveError("Cannot save an empty picture");
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    const std::size_t stride = (rowBytes + 3) / 4 * 4;
    const std::uint64_t imageSize =
        static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height);
    const std::uint64_t fileSize = kFileHeaderSize + kInfoHeaderSize + imageSize;
    // The header's size fields are 32-bit, so a file larger than they can state is refused before
    // anything is written.
    if (fileSize > std::numeric_limits<std::uint32_t>::max()) {
        throw QivSaveError("The picture is too large for a BMP file");
    }
    // 72 pixels per inch unless the picture states its own.
    std::uint32_t perMetre[2] = {2835, 2835};
    // A stated resolution is used only if both values lie in 1..0x7FFFFFFF, the range a reader
    // taking them as signed 32-bit values accepts.
    if (resolution && resolution->unit != QivResolution::Unit::kNone &&
        resolution->XPerMetre() > 0 && resolution->YPerMetre() > 0 &&
        resolution->XPerMetre() <= 0x7FFFFFFF && resolution->YPerMetre() <= 0x7FFFFFFF) {
        perMetre[0] = resolution->XPerMetre();
        perMetre[1] = resolution->YPerMetre();
    }
    std::uint8_t header[kFileHeaderSize + kInfoHeaderSize] = {};
    header[0] = 'B';
    header[1] = 'M';
    PutU32(header + 2, static_cast<std::uint32_t>(fileSize));
    // The pixels start right after the 54 header bytes written here.
    PutU32(header + 10, kFileHeaderSize + kInfoHeaderSize);
    PutU32(header + 14, kInfoHeaderSize);
    PutU32(header + 18, static_cast<std::uint32_t>(width));
    PutU32(header + 22, static_cast<std::uint32_t>(height));  // positive: bottom-up
    PutU16(header + 26, 1);
    PutU16(header + 28, 24);
    PutU32(header + 30, kUncompressed);
    // This includes the padding of every row, the last one too, so fileSize and imageSize agree.
    PutU32(header + 34, static_cast<std::uint32_t>(imageSize));
    PutU32(header + 38, perMetre[0]);
    PutU32(header + 42, perMetre[1]);
    // The header goes first; every block of rows is later put at an explicit offset with WriteAt.
    save.Write(header, sizeof header);

    // The rows come from the top and are stored from the bottom: a block of
    // about a megabyte is gathered from its last row to its first and
    // written at its place, so the file fills from its end towards its
    // header.
    const std::size_t rowsPerBlock = std::max<std::size_t>(1, (std::size_t{1} << 20) / stride);
    std::vector<std::uint8_t> block(rowsPerBlock * stride);
    for (std::int32_t top = 0; top < height; top += static_cast<std::int32_t>(rowsPerBlock)) {
        const auto count =
            static_cast<std::size_t>(std::min<std::int64_t>(rowsPerBlock, height - top));
        for (std::size_t i = 0; i < count; ++i) {
            // Row i of the block goes to slot count-1-i, so the block's first slot holds the row
            // lowest in file order.
            std::uint8_t* out = block.data() + (count - 1 - i) * stride;
            std::memcpy(out, rows(top + static_cast<std::int32_t>(i)), rowBytes);
            std::memset(out + rowBytes, 0, stride - rowBytes);
        }
        // With height 10 and a 4-row block starting at top 0, the block covers file rows 6 to 9:
        // (10 - 0) - 4 = 6.
        const auto lowest = static_cast<std::uint64_t>(height - top) - count;  // in file order
        save.WriteAt(block.data(), count * stride,
                     kFileHeaderSize + kInfoHeaderSize + lowest * stride);
    }
}
