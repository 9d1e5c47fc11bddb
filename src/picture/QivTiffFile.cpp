#include "picture/QivTiffFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "base/QivSafeSave.h"
#include "picture/QivLoadResult.h"

namespace {

// No single buffer of libtiff's (a strip, a tile, a tag's values) may be
// larger than this: a header cannot make it allocate gigabytes for a file
// of a few bytes. The largest strip of a picture within the size limits
// that anyone writes is far smaller.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t{256} << 20;

// The most that one byte of each compression gives back: Deflate's 1032 and
// LZW's longest string (a code of at least 9 bits for at most 4096 bytes).
// A picture whose strips or tiles, all told, cannot give its pixels is
// refused before they are allocated.
std::int64_t MostBytesPerByte(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:
            return 64;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return 1032;
        case COMPRESSION_LZW:
            return 4096 * 8 / 9 + 1;
        default:
            return 0;  // no bound known
    }
}

// ---- the file, as libtiff reaches it

struct Handle {
    int fd;
    QivSafeSave* save;  // when writing
    std::exception_ptr failure;
    std::string message;
    // libtiff's warning that the pixels it gives are not the file's.
    std::string damage;
    // A position of its own, read with pread, for a reader that shares the
    // descriptor with another and must leave its position alone; -1 to read
    // and seek the descriptor itself.
    std::int64_t at = -1;
};

tmsize_t ReadProc(thandle_t handle, void* data, tmsize_t size) {
    auto* file = static_cast<Handle*>(handle);
    auto* bytes = static_cast<char*>(data);
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t got =
            file->at < 0 ? read(file->fd, bytes + done, static_cast<std::size_t>(size - done))
                         : pread(file->fd, bytes + done, static_cast<std::size_t>(size - done),
                                 static_cast<off_t>(file->at + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += got;
    }
    if (file->at >= 0) {
        file->at += done;
    }
    return done;
}

tmsize_t WriteProc(thandle_t handle, void* data, tmsize_t size) {
    auto* file = static_cast<Handle*>(handle);
    if (file->save == nullptr || file->failure) {
        return -1;
    }
    try {
        file->save->Write(data, static_cast<std::size_t>(size));
    } catch (...) {
        file->failure = std::current_exception();
        return -1;
    }
    return size;
}

toff_t SizeProc(thandle_t handle) {
    struct stat info {};
    return fstat(static_cast<Handle*>(handle)->fd, &info) == 0 ? static_cast<toff_t>(info.st_size)
                                                               : 0;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<Handle*>(handle);
    if (file->at >= 0) {
        const std::int64_t base = whence == SEEK_SET ? 0
                                  : whence == SEEK_CUR
                                      ? file->at
                                      : static_cast<std::int64_t>(SizeProc(handle));
        const std::int64_t to = base + static_cast<std::int64_t>(offset);
        if (to < 0) {
            return static_cast<toff_t>(-1);
        }
        file->at = to;
        return static_cast<toff_t>(to);
    }
    const off_t at = lseek(file->fd, static_cast<off_t>(offset), whence);
    return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

int CloseProc(thandle_t) {
    return 0;  // the descriptor belongs to the caller
}

int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}

int KeepError(TIFF*, void* data, const char*, const char* format, va_list arguments) {
    auto* file = static_cast<Handle*>(data);
    if (file->message.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, arguments);
        file->message = text;
    }
    return 1;
}

// Most of libtiff's warnings are about tags it can do without. A count of
// strip or tile offsets that does not fit the picture is not: the tag is
// ignored and the rows come from the wrong places.
int KeepDamage(TIFF*, void* data, const char*, const char* format, va_list arguments) {
    auto* file = static_cast<Handle*>(data);
    char text[256];
    std::vsnprintf(text, sizeof text, format, arguments);
    const std::string warning = text;
    const bool countIgnored = (warning.find("ncorrect count") != std::string::npos &&
                               warning.find("ignored") != std::string::npos);
    if (countIgnored && file->damage.empty()) {
        file->damage = warning;
    }
    return 1;
}

struct CloseTiff {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPointer = std::unique_ptr<TIFF, CloseTiff>;

TiffPointer Open(Handle& handle, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        return nullptr;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, &handle);
    TIFFOpenOptionsSetWarningHandlerExtR(options, KeepDamage, &handle);
    TIFF* tiff = TIFFClientOpenExt("picture", mode, &handle, ReadProc, WriteProc, SeekProc,
                                   CloseProc, SizeProc, MapProc, UnmapProc, options);
    TIFFOpenOptionsFree(options);
    return TiffPointer(tiff);
}

// ---- reading

// How the samples of one row are laid out and what they mean.
struct Layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bits = 0;
    int samples = 0;  // per pixel, alpha and other extras included
    // Colour planes stored one after the other, of which the first `planes`
    // are read (3 for RGB, 1 for grey and palette); 0 when the samples of a
    // pixel are stored together.
    int planes = 0;
    bool palette = false;
    bool grey = false;
    bool whiteIsZero = false;
    std::uint8_t map[3][256] = {};  // red, green, blue of each palette entry
};

// A 16-bit sample to the nearest 8-bit one.
inline std::uint8_t Round16(std::uint32_t value) {
    return static_cast<std::uint8_t>((2 * value + 257) / 514);
}

inline std::uint32_t SampleAt(const std::uint8_t* row, std::size_t index, int bits) {
    if (bits == 8) {
        return row[index];
    }
    if (bits == 16) {
        std::uint16_t value;
        std::memcpy(&value, row + 2 * index, 2);  // libtiff gives native byte order
        return value;
    }
    const std::size_t bit = index * static_cast<std::size_t>(bits);
    const int shift = 8 - bits - static_cast<int>(bit & 7);
    return (row[bit >> 3] >> shift) & ((1u << bits) - 1);
}

// One sample of `bits` bits on the 8-bit scale.
inline std::uint8_t To8(std::uint32_t value, int bits) {
    if (bits == 16) {
        return Round16(value);
    }
    if (bits == 8) {
        return static_cast<std::uint8_t>(value);
    }
    return static_cast<std::uint8_t>(value * 255 / ((1u << bits) - 1));
}

// Converts `count` pixels of a decoded row, from column `first` of the
// samples, into blue-green-red bytes at out.
void ConvertRow(const Layout& layout, const std::uint8_t* row, std::uint32_t first,
                std::uint32_t count, std::uint8_t* out) {
    const std::size_t samples = static_cast<std::size_t>(layout.samples);
    if (!layout.grey && !layout.palette && layout.bits == 8) {
        const std::uint8_t* in = row + first * samples;
        for (std::uint32_t x = 0; x < count; ++x, in += samples, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        return;
    }
    const std::uint32_t top = (1u << layout.bits) - 1;
    for (std::uint32_t x = first; x < first + count; ++x, out += 3) {
        const std::size_t at = x * samples;
        if (layout.palette) {
            const std::uint32_t index = SampleAt(row, at, layout.bits);
            out[0] = layout.map[2][index];
            out[1] = layout.map[1][index];
            out[2] = layout.map[0][index];
        } else if (layout.grey) {
            std::uint32_t value = SampleAt(row, at, layout.bits);
            if (layout.whiteIsZero) {
                value = top - value;
            }
            out[0] = out[1] = out[2] = To8(value, layout.bits);
        } else {
            out[0] = To8(SampleAt(row, at + 2, layout.bits), layout.bits);
            out[1] = To8(SampleAt(row, at + 1, layout.bits), layout.bits);
            out[2] = To8(SampleAt(row, at, layout.bits), layout.bits);
        }
    }
}

// Fills the palette of layout from the file's colour map. Maps written with
// 8-bit values in 16-bit fields are common enough to be taken as they are.
bool ReadPalette(TIFF* tiff, Layout& layout) {
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || red == nullptr ||
        green == nullptr || blue == nullptr) {
        return false;
    }
    const std::size_t entries = std::size_t{1} << layout.bits;
    bool eightBit = true;
    for (std::size_t i = 0; i < entries; ++i) {
        eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
    }
    const std::uint16_t* maps[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c) {
        for (std::size_t i = 0; i < entries; ++i) {
            layout.map[c][i] =
                eightBit ? static_cast<std::uint8_t>(maps[c][i]) : Round16(maps[c][i]);
        }
    }
    return true;
}

// The PhotometricInterpretation written in the directory tiff is on, before
// libtiff's corrections: a palette picture without its colour map is turned
// into a grey one silently. 0 when it cannot be read.
std::uint32_t WrittenPhotometric(TIFF* tiff, int fd) {
    const bool big = TIFFIsBigTIFF(tiff) != 0;
    const bool swapped = TIFFIsByteSwapped(tiff) != 0;
    const auto value = [swapped](const std::uint8_t* p, int size) {
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i) {
            v |= std::uint64_t{p[swapped ? size - 1 - i : i]} << (8 * i);
        }
        return v;
    };
    const toff_t at = TIFFCurrentDirOffset(tiff);
    std::uint8_t count[8] = {};
    const int countSize = big ? 8 : 2;
    if (pread(fd, count, static_cast<std::size_t>(countSize), static_cast<off_t>(at)) !=
        countSize) {
        return 0;
    }
    const std::uint64_t entries = std::min<std::uint64_t>(value(count, countSize), 4096);
    const std::size_t entrySize = big ? 20 : 12;
    std::vector<std::uint8_t> table(entries * entrySize);
    if (pread(fd, table.data(), table.size(), static_cast<off_t>(at + countSize)) !=
        static_cast<ssize_t>(table.size())) {
        return 0;
    }
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint8_t* entry = table.data() + i * entrySize;
        if (value(entry, 2) == TIFFTAG_PHOTOMETRIC && value(entry + 2, 2) == TIFF_SHORT) {
            return static_cast<std::uint32_t>(value(entry + (big ? 12 : 8), 2));
        }
    }
    return 0;
}

// The layout of the first picture, or a LoadPicture code when it has none
// that this reader turns into 24-bit colour; why in status.
int ReadLayout(TIFF* tiff, int fd, Layout& layout, QivReadStatus& status) {
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t photometric = 0;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t compression = COMPRESSION_NONE;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width) != 1 ||
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height) != 1 ||
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
        return kQivLoadFailed;
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
        // libtiff's JPEG codec turns these into RGB itself.
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        photometric = PHOTOMETRIC_RGB;
    }
    if (photometric != PHOTOMETRIC_PALETTE && WrittenPhotometric(tiff, fd) == PHOTOMETRIC_PALETTE) {
        status.reason = "a palette picture without its \"Colormap\" tag";
        status.damage = QivDamage::kLayout;
        return kQivLoadFailed;
    }
    layout.bits = bits;
    layout.samples = samples;
    layout.grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    layout.whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
    layout.palette = photometric == PHOTOMETRIC_PALETTE;
    const bool rgb = photometric == PHOTOMETRIC_RGB;
    const bool greyBits = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
    const bool known = (layout.grey && greyBits && samples >= 1) ||
                       (layout.palette && greyBits && bits <= 8 && samples >= 1) ||
                       (rgb && (bits == 8 || bits == 16) && samples >= 3);
    if (!known || (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID)) {
        return kQivNot24Bit;
    }
    if (planar == PLANARCONFIG_SEPARATE && samples > 1) {
        // Read plane by plane and put together as if stored together.
        layout.planes = rgb ? 3 : 1;
        layout.samples = layout.planes;
    }
    if (layout.palette && !ReadPalette(tiff, layout)) {
        return kQivLoadFailed;
    }
    status.reason = QivSizeRefusal(layout.width, layout.height);
    return status.reason.empty() ? kQivLoaded : kQivLoadFailed;
}

// What the strips or tiles claim of the file. inside: the bytes of those
// within the file, all told, so that strips sharing their data count once
// each; beyondTheEnd: some lie past the file's end, which was cut short.
struct Extent {
    std::uint64_t inside = 0;
    bool beyondTheEnd = false;
    std::uint32_t pieces = 0;        // strips or tiles
    std::uint32_t piecesInside = 0;  // of them, wholly within the file
};

// A file cut short keeps the rows its data holds, the rest black; but the
// picture it claims is made whole for them. So it is read only when at least
// this share of its strips or tiles is there, each able to hold its part of
// the picture: a few hundred bytes whose strips all lie past their end must
// not cost the hundreds of megabytes of black they claim.
constexpr std::uint32_t kLeastPiecesKeptShare = 64;

Extent ExtentOf(TIFF* tiff, std::uint64_t fileSize) {
    Extent extent;
    const std::uint32_t pieces =
        TIFFIsTiled(tiff) != 0 ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    extent.pieces = pieces;
    for (std::uint32_t i = 0; i < pieces; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, i);
        const std::uint64_t count = TIFFGetStrileByteCount(tiff, i);
        if (offset > fileSize || count > fileSize - offset) {
            extent.beyondTheEnd = true;
        } else {
            extent.inside += count;
            ++extent.piecesInside;
        }
    }
    return extent;
}

// The samples of `columns` pixels from one row of each plane, put together
// as one row of interleaved samples in out (8 or 16 bits; planes of
// smaller samples are read alone).
const std::uint8_t* Interleave(const Layout& layout, const std::vector<const std::uint8_t*>& rows,
                               std::uint32_t columns, std::vector<std::uint8_t>& out) {
    if (rows.size() == 1) {
        return rows[0];
    }
    const std::size_t size = static_cast<std::size_t>(layout.bits) / 8;
    const std::size_t planes = rows.size();
    out.resize(static_cast<std::size_t>(columns) * planes * size);
    for (std::size_t p = 0; p < planes; ++p) {
        for (std::uint32_t x = 0; x < columns; ++x) {
            std::copy_n(rows[p] + x * size, size, out.data() + (x * planes + p) * size);
        }
    }
    return out.data();
}

// A picture stored plane by plane in strips: the strips of each band of
// rows are read from every plane, whole, then put together.
int ReadPlaneStrips(TIFF* tiff, const Layout& layout, QivRowSink& sink, QivReadProgress& progress,
                    std::uint32_t& firstMissing) {
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::min(rowsPerStrip, layout.height);
    const tmsize_t rowBytes = TIFFScanlineSize(tiff);
    const std::size_t needed = (static_cast<std::size_t>(layout.width) * layout.bits + 7) / 8;
    if (rowsPerStrip == 0 || rowBytes <= 0 || static_cast<std::size_t>(rowBytes) < needed ||
        rowBytes * static_cast<tmsize_t>(rowsPerStrip) > kMaxSingleAllocation) {
        return kQivLoadFailed;
    }
    const std::uint32_t bands = (layout.height - 1) / rowsPerStrip + 1;
    if (TIFFNumberOfStrips(tiff) < bands * static_cast<std::uint32_t>(layout.planes)) {
        return kQivLoadFailed;
    }
    const auto stripBytes = static_cast<std::size_t>(rowBytes) * rowsPerStrip;
    std::vector<std::vector<std::uint8_t>> strips(static_cast<std::size_t>(layout.planes),
                                                  std::vector<std::uint8_t>(stripBytes));
    std::vector<const std::uint8_t*> rows(strips.size());
    std::vector<std::uint8_t> together;
    for (std::uint32_t band = 0; band < bands; ++band) {
        const std::uint32_t top = band * rowsPerStrip;
        const std::uint32_t count = std::min(rowsPerStrip, layout.height - top);
        firstMissing = top;
        for (std::size_t p = 0; p < strips.size(); ++p) {
            const auto strip = static_cast<std::uint32_t>(p) * bands + band;
            if (TIFFReadEncodedStrip(tiff, strip, strips[p].data(), rowBytes * count) <
                rowBytes * static_cast<tmsize_t>(count)) {
                return kQivLoadFailed;
            }
        }
        for (std::uint32_t y = 0; y < count; ++y) {
            for (std::size_t p = 0; p < strips.size(); ++p) {
                rows[p] = strips[p].data() + static_cast<std::size_t>(y) * rowBytes;
            }
            const auto at = static_cast<std::int32_t>(top + y);
            std::uint8_t* out = sink.Row(at);
            if (out == nullptr) {
                return kQivLoadFailed;
            }
            ConvertRow(layout, Interleave(layout, rows, layout.width, together), 0, layout.width,
                       out);
            firstMissing = top + y + 1;
            sink.Decoded(at + 1);
        }
        if (!progress.Report(100 * (std::int64_t{top} + count) / layout.height)) {
            return kQivLoadFailed;
        }
    }
    return kQivLoaded;
}

int ReadStrips(TIFF* tiff, const Layout& layout, QivRowSink& sink, QivReadProgress& progress,
               std::uint32_t& firstMissing) {
    if (layout.planes > 0) {
        return ReadPlaneStrips(tiff, layout, sink, progress, firstMissing);
    }
    const tmsize_t size = TIFFScanlineSize(tiff);
    const std::size_t needed =
        (static_cast<std::size_t>(layout.width) * layout.samples * layout.bits + 7) / 8;
    if (size <= 0 || static_cast<std::size_t>(size) < needed) {
        return kQivLoadFailed;
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(size));
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        firstMissing = y;
        if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) {
            return kQivLoadFailed;
        }
        std::uint8_t* out = sink.Row(static_cast<std::int32_t>(y));
        if (out == nullptr) {
            return kQivLoadFailed;
        }
        ConvertRow(layout, row.data(), 0, layout.width, out);
        firstMissing = y + 1;
        sink.Decoded(static_cast<std::int32_t>(y + 1));
        if (!progress.Report(100 * (std::int64_t{y} + 1) / layout.height)) {
            return kQivLoadFailed;
        }
    }
    return kQivLoaded;
}

// A row of tiles at a time: its tiles are put together in a band of rows of
// its own, then the band's rows are handed over.
int ReadTiles(TIFF* tiff, const Layout& layout, QivRowSink& sink, QivReadProgress& progress,
              std::uint32_t& firstMissing) {
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t size = TIFFTileSize(tiff);
    // A tile of one plane holds one sample a pixel.
    const int stored = layout.planes > 0 ? 1 : layout.samples;
    const std::size_t rowBytes =
        (static_cast<std::size_t>(tileWidth) * stored * layout.bits + 7) / 8;
    if (tileWidth == 0 || tileHeight == 0 || size <= 0 || size > kMaxSingleAllocation ||
        static_cast<std::size_t>(size) < rowBytes * tileHeight) {
        return kQivLoadFailed;
    }
    std::vector<std::vector<std::uint8_t>> tiles(
        static_cast<std::size_t>(std::max(layout.planes, 1)),
        std::vector<std::uint8_t>(static_cast<std::size_t>(size)));
    std::vector<const std::uint8_t*> tileRows(tiles.size());
    std::vector<std::uint8_t> together;
    const std::size_t bandRowBytes = 3 * static_cast<std::size_t>(layout.width);
    std::vector<std::uint8_t> band(bandRowBytes * std::min(tileHeight, layout.height));
    for (std::uint32_t top = 0; top < layout.height; top += tileHeight) {
        firstMissing = top;
        const std::uint32_t rows = std::min(tileHeight, layout.height - top);
        for (std::uint32_t left = 0; left < layout.width; left += tileWidth) {
            for (std::size_t p = 0; p < tiles.size(); ++p) {
                if (TIFFReadTile(tiff, tiles[p].data(), left, top, 0,
                                 static_cast<std::uint16_t>(p)) < 0) {
                    return kQivLoadFailed;
                }
            }
            const std::uint32_t columns = std::min(tileWidth, layout.width - left);
            for (std::uint32_t y = 0; y < rows; ++y) {
                for (std::size_t p = 0; p < tiles.size(); ++p) {
                    tileRows[p] = tiles[p].data() + y * rowBytes;
                }
                ConvertRow(layout, Interleave(layout, tileRows, columns, together), 0, columns,
                           band.data() + y * bandRowBytes + 3 * static_cast<std::size_t>(left));
            }
        }
        for (std::uint32_t y = 0; y < rows; ++y) {
            const auto at = static_cast<std::int32_t>(top + y);
            std::uint8_t* out = sink.Row(at);
            if (out == nullptr) {
                return kQivLoadFailed;
            }
            std::copy_n(band.data() + y * bandRowBytes, bandRowBytes, out);
            firstMissing = top + y + 1;
            sink.Decoded(at + 1);
        }
        if (!progress.Report(100 * (std::int64_t{top} + rows) / layout.height)) {
            return kQivLoadFailed;
        }
    }
    return kQivLoaded;
}

}  // namespace

namespace {

std::uint64_t FileSize(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// A file whose first directory lies beyond its end was cut short before it.
bool DirectoryCutOff(int fd, std::uint64_t fileSize) {
    std::uint8_t header[8] = {};
    if (pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        return fileSize > 0;
    }
    const bool little = header[0] == 'I';
    if ((header[0] != 'I' && header[0] != 'M') || header[1] != header[0]) {
        return false;
    }
    std::uint32_t at = 0;
    for (int i = 0; i < 4; ++i) {
        at |= std::uint32_t{header[little ? 4 + i : 7 - i]} << (8 * i);
    }
    const int version = little ? header[2] : header[3];
    return version == 42 && at + 2 > fileSize;
}

// How many pictures the file holds, counting no reduced-size copy of one (a
// thumbnail a program wrote after it), with the first directory current
// again afterwards, or -1 when it cannot be made current again; at most a
// few thousand are looked at. What libtiff says of the others is no news of
// the first.
std::int64_t PagesOf(TIFF* tiff, Handle& handle) {
    if (TIFFLastDirectory(tiff) != 0) {
        return 1;  // the common case, with nothing read or moved
    }
    constexpr std::int64_t kMostLookedAt = 4096;
    const std::string message = handle.message;
    const std::string damage = handle.damage;
    std::int64_t pages = 0;
    std::int64_t looked = 0;
    do {
        std::uint32_t kind = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SUBFILETYPE, &kind);
        if ((kind & FILETYPE_REDUCEDIMAGE) == 0) {
            ++pages;
        }
    } while (++looked < kMostLookedAt && TIFFReadDirectory(tiff) == 1);
    const bool back = TIFFSetDirectory(tiff, 0) == 1;
    handle.message = message;
    handle.damage = damage;
    return back ? pages : -1;
}

QivReadStatus Read(int fd, Handle& handle, QivRowSink& sink, QivReadProgress& progress) {
    const std::uint64_t fileSize = FileSize(fd);
    const TiffPointer tiff = Open(handle, "rm");
    if (!tiff) {
        if (DirectoryCutOff(fd, fileSize)) {
            return {kQivLoadFailed, handle.message.empty() ? "no directory" : handle.message,
                    QivDamage::kEndsEarly};
        }
        return {kQivLoadFailed, {}};
    }
    if (!handle.damage.empty()) {
        return {kQivLoadFailed, handle.damage, QivDamage::kLayout};
    }
    const std::int64_t pages = PagesOf(tiff.get(), handle);
    if (pages < 0) {
        return {kQivLoadFailed, {}};
    }
    if (pages > 1) {
        // Writing the first alone would lose the others while saying all
        // went well.
        return {kQivLoadFailed, "has " + QivGroupedNumber(pages) +
                                    " pages; only single-page pictures are corrected"};
    }
    auto layout = std::make_unique<Layout>();
    QivReadStatus status;
    status.result = ReadLayout(tiff.get(), fd, *layout, status);
    if (status.result != kQivLoaded) {
        return status;
    }
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    const Extent extent = ExtentOf(tiff.get(), fileSize);
    const std::uint64_t pixelBytes =
        std::uint64_t{layout->height} *
        ((std::uint64_t{layout->width} * static_cast<std::uint64_t>(layout->samples) *
              static_cast<std::uint64_t>(layout->bits) +
          7) /
         8);
    const std::int64_t most = MostBytesPerByte(compression);
    // Strips that share their data (a row repeated thousands of times from
    // one place) claim more than the file has. Of a file cut short, the
    // strips there must hold their share.
    const long double share =
        extent.pieces == 0 ? 1.0L : static_cast<long double>(extent.piecesInside) / extent.pieces;
    if (extent.inside > fileSize ||
        (most > 0 && static_cast<long double>(extent.inside) * most <
                         static_cast<long double>(pixelBytes) * share)) {
        return {kQivLoadFailed, QivTooShortReason(static_cast<std::int64_t>(fileSize),
                                                  layout->width, layout->height)};
    }
    if (extent.beyondTheEnd &&
        (extent.piecesInside == 0 ||
         std::uint64_t{extent.piecesInside} * kLeastPiecesKeptShare < extent.pieces)) {
        return {kQivLoadFailed,
                TIFFIsTiled(tiff.get()) != 0 ? "most of its tiles lie past the end of the file"
                                             : "most of its strips lie past the end of the file",
                QivDamage::kEndsEarly};
    }
    const auto width = static_cast<std::int32_t>(layout->width);
    const auto height = static_cast<std::int32_t>(layout->height);
    if (!sink.Begin(width, height)) {
        return {kQivLoadFailed, {}};
    }
    // The rows above it are handed over.
    std::uint32_t firstMissing = 0;
    status.result = TIFFIsTiled(tiff.get()) != 0
                        ? ReadTiles(tiff.get(), *layout, sink, progress, firstMissing)
                        : ReadStrips(tiff.get(), *layout, sink, progress, firstMissing);
    if (!handle.damage.empty()) {
        return {kQivLoadFailed, handle.damage, QivDamage::kLayout};
    }
    if (status.result != kQivLoaded && extent.beyondTheEnd && !progress.Cancelled() &&
        !progress.Failed()) {
        // Cut short: what was read is kept, the rest is handed over black.
        for (auto y = static_cast<std::int32_t>(firstMissing); y < height; ++y) {
            std::uint8_t* out = sink.Row(y);
            if (out == nullptr) {
                return {kQivLoadFailed, {}};
            }
            std::fill_n(out, 3 * static_cast<std::size_t>(width), 0);
            sink.Decoded(y + 1);
        }
        return {kQivDataEndsEarly, handle.message, QivDamage::kEndsEarly};
    }
    if (status.result != kQivLoaded && !handle.message.empty()) {
        status.reason = handle.message;
        status.damage = QivDamage::kLayout;
    }
    return status;
}

}  // namespace

QivReadStatus QivReadTiffRows(int fd, QivRowSink& sink, QivReadProgress& progress) {
    Handle handle{fd, nullptr, nullptr, {}, {}};
    try {
        return Read(fd, handle, sink, progress);
    } catch (...) {
        return {kQivLoadFailed, {}};
    }
}

QivReadStatus QivReadTiff(int fd, QivBitmap& bitmap, QivReadProgress& progress) {
    QivBitmapRowSink sink(bitmap);
    QivReadStatus status = QivReadTiffRows(fd, sink, progress);
    if (status.result != kQivLoaded && status.result != kQivDataEndsEarly) {
        bitmap = QivBitmap();
    }
    return status;
}

bool QivReadTiffCompanions(int fd, QivPictureCompanions& companions) {
    companions.chroma = QivChroma::k444;
    Handle handle{fd, nullptr, nullptr, {}, {}};
    handle.at = 0;
    bool read = false;
    if (const TiffPointer tiff = Open(handle, "rm")) {
        std::uint16_t bits = 8;
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
        companions.roundedFrom16Bits = bits == 16;
        std::uint16_t extras = 0;
        std::uint16_t* kinds = nullptr;
        if (TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extras, &kinds) == 1) {
            for (std::uint16_t i = 0; i < extras && kinds != nullptr; ++i) {
                companions.alphaDropped = companions.alphaDropped ||
                                          kinds[i] == EXTRASAMPLE_ASSOCALPHA ||
                                          kinds[i] == EXTRASAMPLE_UNASSALPHA;
            }
        }
        std::uint32_t size = 0;
        void* profile = nullptr;
        if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &size, &profile) == 1 &&
            profile != nullptr) {
            const auto* bytes = static_cast<const std::uint8_t*>(profile);
            companions.iccProfile.assign(bytes, bytes + size);
        }
        float x = 0;
        float y = 0;
        std::uint16_t unit = RESUNIT_INCH;
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
        if (TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &x) == 1 &&
            TIFFGetField(tiff.get(), TIFFTAG_YRESOLUTION, &y) == 1 && x > 0 && y > 0 &&
            std::isfinite(x) && std::isfinite(y)) {
            companions.resolution =
                QivResolution{x, y,
                              unit == RESUNIT_CENTIMETER ? QivResolution::Unit::kCentimetre
                              : unit == RESUNIT_NONE     ? QivResolution::Unit::kNone
                                                         : QivResolution::Unit::kInch};
        }
        read = true;
    }
    return read;
}

void QivWriteTiff(const QivBitmap& bitmap, const QivPictureCompanions& companions,
                  QivSafeSave& save) {
    if (bitmap.Empty()) {
        throw QivSaveError("Cannot save an empty picture");
    }
    QivWriteTiffRows(bitmap.Width(), bitmap.Height(), QivRowsOf(bitmap), companions, save);
}

void QivWriteTiffRows(std::int32_t pictureWidth, std::int32_t height, const QivRowSource& rows,
                      const QivPictureCompanions& companions, QivSafeSave& save) {
    if (pictureWidth <= 0 || height <= 0) {
        throw QivSaveError("Cannot save an empty picture");
    }
    Handle handle{save.Descriptor(), &save, nullptr, {}, {}};
    const auto fail = [&handle, &save]() {
        if (handle.failure) {
            std::rethrow_exception(handle.failure);
        }
        throw QivSaveError("Cannot write TIFF \"" + save.FinalPath() + "\"" +
                           (handle.message.empty() ? std::string() : ": " + handle.message));
    };
    TiffPointer tiff = Open(handle, "w");
    if (!tiff) {
        fail();
    }
    const auto width = static_cast<std::uint32_t>(pictureWidth);
    // Strips of about a quarter megabyte: large enough for Deflate to work
    // well, small enough for readers that load a strip at a time.
    const std::uint32_t rowsPerStrip = std::max<std::uint32_t>(1, (256u << 10) / (3 * width));
    TIFF* t = tiff.get();
    bool set = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width) == 1 &&
               TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height)) == 1 &&
               TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) == 1 &&
               TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3) == 1 &&
               TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) == 1 &&
               TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
               TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
               TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) == 1 &&
               TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1 &&
               TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) == 1;
    const std::vector<std::uint8_t>& iccProfile = companions.iccProfile;
    if (set && !iccProfile.empty()) {
        set = TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(iccProfile.size()),
                           iccProfile.data()) == 1;
    }
    // A baseline TIFF states its resolution; without one of its own the
    // picture gets the 72 pixels per inch readers would assume.
    const QivResolution resolution =
        companions.resolution.value_or(QivResolution{72, 72, QivResolution::Unit::kInch});
    const std::uint16_t unit = resolution.unit == QivResolution::Unit::kCentimetre
                                   ? RESUNIT_CENTIMETER
                               : resolution.unit == QivResolution::Unit::kNone ? RESUNIT_NONE
                                                                               : RESUNIT_INCH;
    set = set && TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(resolution.x)) == 1 &&
          TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(resolution.y)) == 1 &&
          TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, unit) == 1;
    if (!set) {
        fail();
    }
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(width));
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = rows(y);
        for (std::size_t x = 0; x < row.size(); x += 3) {
            row[x] = in[x + 2];
            row[x + 1] = in[x + 1];
            row[x + 2] = in[x];
        }
        if (TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
            fail();
        }
    }
    if (TIFFWriteDirectory(t) != 1) {
        fail();
    }
    tiff.reset();
    if (handle.failure || !handle.message.empty()) {
        fail();
    }
}
