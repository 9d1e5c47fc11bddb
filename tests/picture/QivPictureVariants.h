/*
 * Writes PNG and TIFF test files directly through libpng and libtiff from a Raster of samples of
 * any supported bit depth. PackRow turns one raster row into the bytes both formats store.
 * WritePng and WriteTiff feed those rows to the libraries, and WriteTiff cuts the raster into
 * zero-padded square tiles when a tile size is set. StoredPng builds an uncompressed RGB PNG byte
 * by byte with zlib's CRC and store-level deflate, and WriteTiffPages writes a TIFF of several
 * directories, one SubfileType each. The writers throw std::runtime_error when the file cannot be
 * opened, and WritePng and WriteTiff also throw when the library fails.
 */
#pragma once

// PNG and TIFF files of every kind the readers take, written by the tests
// straight through libpng and libtiff (not through the program's writers,
// which only write 8-bit RGB), and ICC profiles small enough to read.

#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "QivPictureFiles.h"

namespace qivtest {

// Samples of a picture, row-major, `channels` per pixel, each of `bits` bits.
struct Raster {
    int width = 0;
    int height = 0;
    int channels = 3;
    // PackRow handles 16, 8, and widths below 8 whose samples fill whole bytes.
    int bits = 8;
    // Must hold width * height * channels values; At does no bounds check.
    std::vector<std::uint32_t> samples;

    std::uint32_t At(int x, int y, int c) const {
        // Row-major with interleaved channels: x 2, y 1, c 1 in a 4-wide RGB raster is (1 * 4 + 2)
        // * 3 + 1 = 19.
        return samples[(static_cast<std::size_t>(y) * width + x) * channels + c];
    }
};

// Packs one row the way both PNG and TIFF store it: sub-byte samples from
// the high bits down, 16-bit samples big-endian (PNG) or native (TIFF).
inline Bytes PackRow(const Raster& raster, int y, bool bigEndian16) {
    Bytes row;
    std::uint32_t bitsUsed = 0;
    std::uint32_t pending = 0;
    for (int x = 0; x < raster.width; ++x) {
        for (int c = 0; c < raster.channels; ++c) {
            const std::uint32_t v = raster.At(x, y, c);
            if (raster.bits == 16) {
                const std::uint8_t high = static_cast<std::uint8_t>(v >> 8);
                const std::uint8_t low = static_cast<std::uint8_t>(v);
                // TIFF asks for native order, which on a big-endian host is big-endian too.
                const bool big = bigEndian16 || __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
                row.push_back(big ? high : low);
                row.push_back(big ? low : high);
            } else if (raster.bits == 8) {
                row.push_back(static_cast<std::uint8_t>(v));
            } else {
                // Samples shift in from the right, so the first ends in the top bits; with bits 2,
                // samples 1, 2, 3, 0 make 0b01101100.
                pending = pending << raster.bits | v;
                bitsUsed += static_cast<std::uint32_t>(raster.bits);
                // A byte is emitted only when exactly 8 bits have gathered, so packing runs across
                // pixel and channel boundaries within a row.
                if (bitsUsed == 8) {
                    row.push_back(static_cast<std::uint8_t>(pending));
                    pending = 0;
                    bitsUsed = 0;
                }
            }
        }
    }
    if (bitsUsed > 0) {
        // A partial last byte is shifted up and zero-filled: three 2-bit samples give 6 bits,
        // shifted left by 2.
        row.push_back(static_cast<std::uint8_t>(pending << (8 - bitsUsed)));
    }
    return row;
}

struct PngOptions {
    // Goes into IHDR together with raster.bits, so the pair must be one libpng accepts.
    int colorType = PNG_COLOR_TYPE_RGB;
    bool interlaced = false;
    std::vector<png_color> palette;
    // Alpha values for palette entries, in palette order.
    std::vector<png_byte> transparency;  // tRNS of a palette
    Bytes iccProfile;
};

inline void WritePng(const std::string& path, const Raster& raster, const PngOptions& options) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here; the structs and file are released before the
    // throw.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        throw std::runtime_error("libpng failed on " + path);
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(raster.width),
                 static_cast<png_uint_32>(raster.height), raster.bits, options.colorType,
                 options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!options.palette.empty()) {
        png_set_PLTE(png, info, options.palette.data(), static_cast<int>(options.palette.size()));
    }
    if (!options.transparency.empty()) {
        png_set_tRNS(png, info, options.transparency.data(),
                     static_cast<int>(options.transparency.size()), nullptr);
    }
    if (!options.iccProfile.empty()) {
        // Stored under the profile name "test".
        png_set_iCCP(png, info, "test", 0, options.iccProfile.data(),
                     static_cast<png_uint_32>(options.iccProfile.size()));
    }
    png_write_info(png, info);
    // All rows are packed before their pointers are taken; rows keeps the buffers alive until
    // png_write_image has read them.
    std::vector<Bytes> rows;
    std::vector<png_bytep> pointers;
    for (int y = 0; y < raster.height; ++y) {
        // PNG keeps 16-bit samples big-endian.
        rows.push_back(PackRow(raster, y, true));
    }
    for (Bytes& row : rows) {
        pointers.push_back(row.data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// An 8-bit RGB PNG made by hand with its rows stored, not compressed: a
// byte changed in its picture data changes one sample and nothing else.
inline Bytes StoredPng(int width, int height, const Bytes& rgb) {
    // The fixed PNG signature.
    Bytes bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&bytes](const char* type, const Bytes& data) {
        // The CRC covers type and data but not the length, hence the start + 4 offset over
        // data.size() + 4 bytes.
        const std::size_t start = bytes.size();
        for (int i = 3; i >= 0; --i) {
            bytes.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
        }
        bytes.insert(bytes.end(), type, type + 4);
        bytes.insert(bytes.end(), data.begin(), data.end());
        const auto sum = static_cast<std::uint32_t>(::crc32(
            ::crc32(0, nullptr, 0), bytes.data() + start + 4, static_cast<uInt>(data.size() + 4)));
        for (int i = 3; i >= 0; --i) {
            bytes.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
        }
    };
    Bytes header;
    // Width and height, four bytes each, big-endian.
    for (const int value : {width, height}) {
        for (int i = 3; i >= 0; --i) {
            header.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, not interlaced
    chunk("IHDR", header);
    Bytes rows;
    // rgb must hold rowBytes * height bytes; width 2 gives 6 bytes a row, 7 with the filter byte.
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        // Filter 0 leaves each row's bytes as the samples themselves.
        rows.push_back(0);  // no filter
        rows.insert(rows.end(), rgb.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                    rgb.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes));
    }
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    Bytes packed(packedSize);
    // Level 0 stores without compressing, so the sample bytes sit unchanged in the zlib stream;
    // compressBound sized the buffer, and resize trims it to what was written.
    compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()), 0);
    packed.resize(packedSize);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return bytes;
}

struct TiffOptions {
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint32_t tileSize = 0;  // 0: strips of rowsPerStrip rows
    std::uint32_t rowsPerStrip = 2;
    bool alpha = false;                   // the last channel is unassociated alpha
    // WriteTiff splits it into three equal thirds; 12 values give 4 entries per channel.
    std::vector<std::uint16_t> colormap;  // red, green, blue entries one after the other
    Bytes iccProfile;
    float xResolution = 0;  // 0: no resolution tags
    float yResolution = 0;
    std::uint16_t resolutionUnit = RESUNIT_INCH;
};

inline void WriteTiff(const std::string& path, const Raster& raster, const TiffOptions& options) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(raster.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(raster.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(raster.bits));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(raster.channels));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, options.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, options.compression);
    // One extra sample is declared as unassociated alpha; raster.channels must already count it.
    if (options.alpha) {
        const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (!options.colormap.empty()) {
        const std::size_t n = options.colormap.size() / 3;
        // libtiff takes the map as three separate arrays, here pointers to the thirds of colormap.
        TIFFSetField(tiff, TIFFTAG_COLORMAP, options.colormap.data(), options.colormap.data() + n,
                     options.colormap.data() + 2 * n);
    }
    if (!options.iccProfile.empty()) {
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE,
                     static_cast<std::uint32_t>(options.iccProfile.size()),
                     options.iccProfile.data());
    }
    if (options.xResolution > 0) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, options.xResolution);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, options.yResolution);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, options.resolutionUnit);
    }
    // ok stops the loops at the first failed write; TIFFClose still runs before the error is
    // thrown.
    bool ok = true;
    if (options.tileSize == 0) {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, options.rowsPerStrip);
        for (int y = 0; y < raster.height && ok; ++y) {
            Bytes row = PackRow(raster, y, false);
            // TIFF rows use native 16-bit order.
            ok = TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0) >= 0;
        }
    } else {
        const std::uint32_t t = options.tileSize;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, t);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, t);
        // Copied only to inherit channels and bits; its size and samples are replaced for each
        // tile.
        Raster tileRaster = raster;
        for (std::uint32_t top = 0; top < static_cast<std::uint32_t>(raster.height) && ok;
             top += t) {
            for (std::uint32_t left = 0; left < static_cast<std::uint32_t>(raster.width) && ok;
                 left += t) {
                // A tile is a small picture of its own, padded with zeros.
                tileRaster.width = static_cast<int>(t);
                tileRaster.height = static_cast<int>(t);
                // Zeros fill the part of edge tiles beyond the raster; a 5 x 3 raster with t 4
                // gives two tiles, the second holding only column 4, rows 0 to 2.
                tileRaster.samples.assign(static_cast<std::size_t>(t) * t * raster.channels, 0);
                for (std::uint32_t y = 0; y < t && top + y < std::uint32_t(raster.height); ++y) {
                    for (std::uint32_t x = 0; x < t && left + x < std::uint32_t(raster.width);
                         ++x) {
                        for (int c = 0; c < raster.channels; ++c) {
                            tileRaster.samples[(y * t + x) * raster.channels + c] =
                                raster.At(static_cast<int>(left + x), static_cast<int>(top + y), c);
                        }
                    }
                }
                Bytes tile;
                for (int y = 0; y < tileRaster.height; ++y) {
                    const Bytes row = PackRow(tileRaster, y, false);
                    tile.insert(tile.end(), row.begin(), row.end());
                }
                // A tile is addressed by its top-left pixel, in plane 0.
                ok = TIFFWriteTile(tiff, tile.data(), left, top, 0, 0) >= 0;
            }
        }
    }
    TIFFClose(tiff);
    if (!ok) {
        throw std::runtime_error("libtiff failed on " + path);
    }
}

// An RGB TIFF of one directory for each SubfileType in kinds: directory p
// is (3 + p) x 2 pixels, row y of it all 40 * p + y.
inline void WriteTiffPages(const std::string& path, const std::vector<std::uint32_t>& kinds) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    for (std::size_t page = 0; page < kinds.size(); ++page) {
        // Page p is 3 + p wide, so the directories can be told apart by size.
        const std::uint32_t width = 3 + static_cast<std::uint32_t>(page);
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, kinds[page]);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2u);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2u);
        for (std::uint32_t y = 0; y < 2; ++y) {
            // Every sample of row y on page p is 40 * p + y, so 81 on page 2, row 1.
            std::vector<std::uint8_t> row(3 * width, static_cast<std::uint8_t>(40 * page + y));
            TIFFWriteScanline(tiff, row.data(), y, 0);
        }
        // Ends this directory so the next page starts a new one.
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
}

}  // namespace qivtest
