#include "picture/QivTiffFile.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <iterator>
#include <random>
#include <string>

#include "QivPictureFiles.h"
#include "QivPictureVariants.h"
#include "picture/QivLoadPicture.h"
#include "picture/QivOpenPicture.h"
#include "picture/QivSavePicture.h"

namespace {

using namespace qivtest;

// A picture of many colours and sizes that leave partial tiles and strips.
constexpr int kWidth = 37;
constexpr int kHeight = 21;

std::uint8_t Channel(int x, int y, int c) {
    return static_cast<std::uint8_t>((x * 7 + y * 13 + c * 101) * (c + 3) % 256);
}

std::uint8_t Grey(int x, int y) {
    return static_cast<std::uint8_t>(17 * ((x + 3 * y) % 16));
}

Raster RgbRaster(int bits, bool alpha) {
    Raster raster{kWidth, kHeight, alpha ? 4 : 3, bits, {}};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                raster.samples.push_back(Channel(x, y, c) * (bits == 16 ? 257u : 1u));
            }
            if (alpha) {
                raster.samples.push_back(static_cast<std::uint32_t>(x));
            }
        }
    }
    return raster;
}

Raster GreyRaster(int bits, bool whiteIsZero) {
    Raster raster{kWidth, kHeight, 1, bits, {}};
    const std::uint32_t top = (1u << bits) - 1;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t level = Grey(x, y) * top / 255;
            raster.samples.push_back(whiteIsZero ? top - level : level);
        }
    }
    return raster;
}

// The palette picture uses 16 colours, from a 16-bit colour map.
Raster IndexRaster(int bits) {
    Raster raster{kWidth, kHeight, 1, bits, {}};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            raster.samples.push_back(static_cast<std::uint32_t>((x + 3 * y) % 16));
        }
    }
    return raster;
}

std::vector<std::uint16_t> Colormap(int bits) {
    const std::size_t n = std::size_t{1} << bits;
    std::vector<std::uint16_t> map(3 * n, 0);
    for (std::size_t i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            map[c * n + i] = static_cast<std::uint16_t>(257 * Channel(static_cast<int>(i), 0, c));
        }
    }
    return map;
}

enum class Kind { Rgb, Grey, Index };

QivBitmap Expected(Kind kind) {
    QivBitmap bitmap(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            for (int c = 0; c < 3; ++c) {
                p[2 - c] = kind == Kind::Rgb    ? Channel(x, y, c)
                           : kind == Kind::Grey ? Grey(x, y)
                                                : Channel((x + 3 * y) % 16, 0, c);
            }
        }
    }
    return bitmap;
}

struct Variant {
    const char* name;
    Raster raster;
    TiffOptions options;
    Kind kind;
    bool sixteen;
    bool alpha;
};

TiffOptions With(std::uint16_t photometric, std::uint16_t compression, std::uint32_t tile = 0) {
    TiffOptions options;
    options.photometric = photometric;
    options.compression = compression;
    options.tileSize = tile;
    return options;
}

class TiffVariants : public ::testing::TestWithParam<int> {
  public:
    static std::vector<Variant> All() {
        TiffOptions alpha = With(PHOTOMETRIC_RGB, COMPRESSION_LZW);
        alpha.alpha = true;
        TiffOptions palette8 = With(PHOTOMETRIC_PALETTE, COMPRESSION_NONE);
        palette8.colormap = Colormap(8);
        TiffOptions palette4 = With(PHOTOMETRIC_PALETTE, COMPRESSION_ADOBE_DEFLATE, 16);
        palette4.colormap = Colormap(4);
        TiffOptions wholeStrip = With(PHOTOMETRIC_RGB, COMPRESSION_NONE);
        wholeStrip.rowsPerStrip = kHeight;
        return {
            {"rgb8-strips-none", RgbRaster(8, false), With(PHOTOMETRIC_RGB, COMPRESSION_NONE),
             Kind::Rgb, false, false},
            {"rgb8-one-strip", RgbRaster(8, false), wholeStrip, Kind::Rgb, false, false},
            {"rgb8-strips-lzw", RgbRaster(8, false), With(PHOTOMETRIC_RGB, COMPRESSION_LZW),
             Kind::Rgb, false, false},
            {"rgb8-strips-deflate", RgbRaster(8, false),
             With(PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE), Kind::Rgb, false, false},
            {"rgb8-tiles-none", RgbRaster(8, false), With(PHOTOMETRIC_RGB, COMPRESSION_NONE, 16),
             Kind::Rgb, false, false},
            {"rgb8-tiles-lzw", RgbRaster(8, false), With(PHOTOMETRIC_RGB, COMPRESSION_LZW, 16),
             Kind::Rgb, false, false},
            {"rgb16-tiles-deflate", RgbRaster(16, false),
             With(PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 16), Kind::Rgb, true, false},
            {"rgba8-lzw", RgbRaster(8, true), alpha, Kind::Rgb, false, true},
            {"grey8", GreyRaster(8, false), With(PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE),
             Kind::Grey, false, false},
            {"grey4-white-is-zero", GreyRaster(4, true),
             With(PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW), Kind::Grey, false, false},
            {"grey16-tiles", GreyRaster(16, false),
             With(PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, 32), Kind::Grey, true, false},
            {"palette8", IndexRaster(8), palette8, Kind::Index, false, false},
            {"palette4-tiles", IndexRaster(4), palette4, Kind::Index, false, false},
        };
    }

  protected:
    TempFolder dir_;
};

// Every kind of TIFF opens as the BMP of the same pixels does, so that a
// render of either is the same to the byte.
TEST_P(TiffVariants, OpensAsTheBmpOfTheSamePixels) {
    const Variant variant = All()[static_cast<std::size_t>(GetParam())];
    const std::string tiff = dir_ / (std::string(variant.name) + ".tif");
    const std::string bmp = dir_ / "same.bmp";
    WriteTiff(tiff, variant.raster, variant.options);
    SavePictureBmp(Expected(variant.kind), bmp);

    QivBitmap fromTiff;
    QivBitmap fromBmp;
    ASSERT_EQ(LoadPicture(fromTiff, tiff), kQivLoaded) << variant.name;
    ASSERT_EQ(LoadPicture(fromBmp, bmp), kQivLoaded);
    EXPECT_TRUE(SamePixels(fromTiff, fromBmp)) << variant.name;

    const QivOpenedPicture opened = QivOpenPicture(tiff);
    EXPECT_EQ(opened.companions.roundedFrom16Bits, variant.sixteen) << variant.name;
    EXPECT_EQ(opened.companions.alphaDropped, variant.alpha) << variant.name;
}

INSTANTIATE_TEST_SUITE_P(AllKinds, TiffVariants,
                         ::testing::Range(0, static_cast<int>(TiffVariants::All().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = TiffVariants::All()[info.param].name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// 16-bit samples become the nearest 8-bit value, not the upper byte.
TEST(TiffFile, SixteenBitsRoundToTheNearestEightBitValue) {
    TempFolder dir;
    std::mt19937 random(29);
    std::uniform_int_distribution<std::uint32_t> sample(0, 65535);
    Raster raster{19, 11, 3, 16, {}};
    QivBitmap twin(raster.width, raster.height);
    for (int y = 0; y < raster.height; ++y) {
        for (int x = 0; x < raster.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                raster.samples.push_back(sample(random));
                twin.ScanLine(y)[3 * x + 2 - c] =
                    static_cast<std::uint8_t>(std::lround(raster.samples.back() / 257.0));
            }
        }
    }
    WriteTiff(dir / "deep.tif", raster, With(PHOTOMETRIC_RGB, COMPRESSION_LZW));
    SavePictureBmp(twin, dir / "twin.bmp");
    QivBitmap deep;
    QivBitmap rounded;
    ASSERT_EQ(LoadPicture(deep, dir / "deep.tif"), kQivLoaded);
    ASSERT_EQ(LoadPicture(rounded, dir / "twin.bmp"), kQivLoaded);
    EXPECT_TRUE(SamePixels(deep, rounded));
}

TEST(TiffFile, RefusesWhatItCannotRead) {
    TempFolder dir;
    // CMYK is read, but is not a colour this program works in.
    Raster cmyk{4, 3, 4, 8, std::vector<std::uint32_t>(48, 9)};
    WriteTiff(dir / "cmyk.tif", cmyk, With(PHOTOMETRIC_SEPARATED, COMPRESSION_NONE));
    QivBitmap bitmap;
    EXPECT_EQ(LoadPicture(bitmap, dir / "cmyk.tif"), kQivNot24Bit);

    // Larger than any picture may be: refused from its header, before the
    // millions of pixels it claims are allocated.
    Raster wide{1, 1, 3, 8, {1, 2, 3}};
    WriteTiff(dir / "wide.tif", wide, With(PHOTOMETRIC_RGB, COMPRESSION_NONE));
    Bytes bytes = ReadBytes(dir / "wide.tif");
    // The first directory: find the width entry (tag 256, a LONG or SHORT).
    const std::uint32_t first = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24;
    const std::size_t count = bytes[first] | bytes[first + 1] << 8;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = first + 2 + 12 * i;
        if ((bytes[entry] | bytes[entry + 1] << 8) == 256) {
            bytes[entry + 2] = 4;  // LONG
            bytes[entry + 3] = 0;
            const std::uint32_t width = 70000;
            for (int b = 0; b < 4; ++b) {
                bytes[entry + 8 + b] = static_cast<std::uint8_t>(width >> (8 * b));
            }
        }
    }
    WriteBytes(dir / "wide.tif", bytes);
    EXPECT_EQ(LoadPicture(bitmap, dir / "wide.tif"), kQivLoadFailed);

    WriteTiff(dir / "whole.tif", RgbRaster(8, false), With(PHOTOMETRIC_RGB, COMPRESSION_LZW));
    const Bytes whole = ReadBytes(dir / "whole.tif");
    WriteBytes(dir / "cut.tif", Bytes(whole.begin(), whole.begin() + 40));
    EXPECT_EQ(LoadPicture(bitmap, dir / "cut.tif"), kQivLoadFailed);
    WriteBytes(dir / "not-tiff.tif", Bytes(64, 'x'));
    EXPECT_EQ(LoadPicture(bitmap, dir / "not-tiff.tif"), kQivLoadFailed);
    EXPECT_TRUE(bitmap.Empty());
}

// A TIFF of several pictures is refused, saying how many: correcting the
// first alone would lose the others. A reduced copy after the picture (a
// thumbnail) is no page of its own.
TEST(TiffFile, SeveralPagesAreRefusedAndAThumbnailIsNoPage) {
    TempFolder dir;
    struct Case {
        const char* name;
        std::vector<std::uint32_t> kinds;  // each directory's SubfileType
        std::string reason;                // empty: read
    };
    const Case cases[] = {
        {"three.tif",
         {0, FILETYPE_PAGE, FILETYPE_PAGE},
         "has 3 pages; only single-page pictures are corrected"},
        {"thumbnail.tif", {0, FILETYPE_REDUCEDIMAGE}, ""},
        {"two-with-thumbnail.tif",
         {0, FILETYPE_REDUCEDIMAGE, 0},
         "has 2 pages; only single-page pictures are corrected"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        WriteTiffPages(path, c.kinds);
        const QivOpenedPicture opened = QivOpenPicture(path);
        if (c.reason.empty()) {
            ASSERT_EQ(opened.result, kQivLoaded) << c.name << ": " << opened.reason;
            EXPECT_EQ(opened.bitmap.Width(), 3) << c.name;  // the first picture's
            EXPECT_EQ(opened.bitmap.ScanLine(1)[0], 1) << c.name;
        } else {
            EXPECT_EQ(opened.result, kQivLoadFailed) << c.name;
            EXPECT_EQ(opened.reason, c.reason) << c.name;
            EXPECT_TRUE(opened.bitmap.Empty()) << c.name;
        }
    }
}

// The first directory's entry for tag, in a little-endian classic TIFF:
// where its 12 bytes begin, or 0.
std::size_t EntryOf(const Bytes& bytes, std::uint16_t tag) {
    const std::uint32_t first = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24;
    const std::size_t count = bytes[first] | bytes[first + 1] << 8;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = first + 2 + 12 * i;
        if ((bytes[entry] | bytes[entry + 1] << 8) == tag) {
            return entry;
        }
    }
    return 0;
}

void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int b = 0; b < 4; ++b) {
        bytes[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
}

// Files whose pixels libtiff would take from the wrong places, made from
// good ones: refused with libtiff's words or ours, never shown as garbage.
TEST(TiffFile, DamageThatMeansWrongPixelsIsRefusedWithItsReason) {
    TempFolder dir;
    struct Case {
        const char* name;
        Raster raster;
        TiffOptions options;
        std::uint16_t tag;  // the entry whose count is cut to 2, or 0
        std::string reason;
    };
    TiffOptions strips = With(PHOTOMETRIC_RGB, COMPRESSION_NONE);
    strips.rowsPerStrip = 4;  // 6 strips
    TiffOptions noMap = With(PHOTOMETRIC_PALETTE, COMPRESSION_NONE);
    const std::vector<Case> cases{
        {"2 strip offsets for 6 strips", RgbRaster(8, false), strips, TIFFTAG_STRIPOFFSETS,
         "is damaged: Incorrect count for \"StripOffsets\"; tag ignored"},
        {"2 tile offsets for 6 tiles", RgbRaster(8, false),
         With(PHOTOMETRIC_RGB, COMPRESSION_LZW, 16), TIFFTAG_TILEOFFSETS,
         "is damaged: Incorrect count for \"TileOffsets\"; tag ignored"},
        {"a palette without its colour map", IndexRaster(8), noMap, 0,
         "is damaged: a palette picture without its \"Colormap\" tag"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "damaged.tif";
        WriteTiff(path, c.raster, c.options);
        if (c.tag != 0) {
            Bytes bytes = ReadBytes(path);
            const std::size_t entry = EntryOf(bytes, c.tag);
            ASSERT_NE(entry, 0u) << c.name;
            PutU32(bytes, entry + 4, 2);
            WriteBytes(path, bytes);
        }
        QivBitmap bitmap;
        std::string reason;
        EXPECT_EQ(LoadPicture(bitmap, path, {}, reason), kQivLoadFailed) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
        EXPECT_TRUE(bitmap.Empty()) << c.name;
    }
}

// A TIFF made by hand: width x height grey pixels in one-row strips that all
// point at one Deflate row of zeros, the way a few kilobytes claim hundreds
// of megabytes.
Bytes SharedStripTiff(std::uint32_t width, std::uint32_t height) {
    const std::vector<std::uint8_t> row(width, 0);
    uLongf packedSize = compressBound(width);
    Bytes packed(packedSize);
    compress(packed.data(), &packedSize, row.data(), width);
    packed.resize(packedSize);
    // The header, its directory's place filled in below, then the row.
    Bytes bytes(8 + packed.size(), 0);
    bytes[0] = bytes[1] = 'I';
    bytes[2] = 42;
    const std::uint32_t data = 8;
    std::copy(packed.begin(), packed.end(), bytes.begin() + data);
    const auto offsets = static_cast<std::uint32_t>(bytes.size());
    for (std::uint32_t y = 0; y < height; ++y) {
        bytes.resize(bytes.size() + 4);
        PutU32(bytes, bytes.size() - 4, data);
    }
    const auto counts = static_cast<std::uint32_t>(bytes.size());
    for (std::uint32_t y = 0; y < height; ++y) {
        bytes.resize(bytes.size() + 4);
        PutU32(bytes, bytes.size() - 4, static_cast<std::uint32_t>(packedSize));
    }
    const auto directory = static_cast<std::uint32_t>(bytes.size());
    PutU32(bytes, 4, directory);
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const Entry entries[] = {
        {256, 4, 1, width},
        {257, 4, 1, height},
        {258, 3, 1, 8},
        {259, 3, 1, COMPRESSION_ADOBE_DEFLATE},
        {262, 3, 1, 1},
        {273, 4, height, height == 1 ? data : offsets},
        {277, 3, 1, 1},
        {278, 4, 1, 1},
        {279, 4, height, height == 1 ? static_cast<std::uint32_t>(packedSize) : counts}};
    bytes.push_back(std::size(entries));
    bytes.push_back(0);
    for (const Entry& e : entries) {
        bytes.insert(bytes.end(),
                     {static_cast<std::uint8_t>(e.tag), static_cast<std::uint8_t>(e.tag >> 8),
                      static_cast<std::uint8_t>(e.type), 0});
        bytes.resize(bytes.size() + 8);
        PutU32(bytes, bytes.size() - 8, e.count);
        PutU32(bytes, bytes.size() - 4, e.value);
    }
    bytes.resize(bytes.size() + 4, 0);
    return bytes;
}

TEST(TiffFile, StripsSharingTheirDataAreRefusedBeforeThePictureIsMade) {
    TempFolder dir;
    // The same file honestly made, with a strip of its own for each row,
    // opens: the check counts what the strips claim, not how much they give.
    const std::string path = dir / "shared.tif";
    WriteBytes(path, SharedStripTiff(64, 1));
    QivBitmap bitmap;
    ASSERT_EQ(LoadPicture(bitmap, path), kQivLoaded);
    EXPECT_EQ(bitmap.ScanLine(0)[0], 0);

    WriteBytes(path, SharedStripTiff(16384, 16384));
    ASSERT_LT(ReadBytes(path).size(), 200u << 10);
    std::string reason;
    EXPECT_EQ(LoadPicture(bitmap, path, {}, reason), kQivLoadFailed);
    EXPECT_EQ(reason.rfind("is damaged: ", 0), 0u) << reason;
    EXPECT_NE(reason.find("cannot hold a picture of 16,384 x 16,384 pixels"), std::string::npos)
        << reason;
    const Measured measured = LoadInAChild(path);
    EXPECT_EQ(measured.result, kQivLoadFailed);
    if (measured.growth >= 0) {
        EXPECT_LT(measured.growth, 16 << 20);
    }
}

// A TIFF cut within its strips keeps the rows it has, the rest black, and
// says its data ends early; one cut before its directory has nothing to keep.
TEST(TiffFile, FileCutShortKeepsItsRowsAndSaysSo) {
    TempFolder dir;
    TiffOptions options = With(PHOTOMETRIC_RGB, COMPRESSION_NONE);
    options.rowsPerStrip = 1;
    const std::string path = dir / "cut.tif";
    WriteTiff(path, RgbRaster(8, false), options);
    Bytes bytes = ReadBytes(path);
    // libtiff writes its directory last, where a cut takes it away; a file
    // with its directory first, cut within its strips, is made here by
    // moving the last strips past the end.
    const std::size_t offsets = EntryOf(bytes, TIFFTAG_STRIPOFFSETS);
    ASSERT_NE(offsets, 0u);
    const std::uint32_t table = bytes[offsets + 8] | bytes[offsets + 9] << 8 |
                                bytes[offsets + 10] << 16 | bytes[offsets + 11] << 24;
    const auto stripAt = [&](int strip) {
        const std::size_t at = table + 4 * static_cast<std::size_t>(strip);
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                          bytes[at + 3] << 24);
    };
    // The last 11 strips are said to lie past the end of the file.
    Bytes cut = bytes;
    const std::uint32_t end = static_cast<std::uint32_t>(bytes.size()) + 1000;
    for (int strip = 10; strip < kHeight; ++strip) {
        PutU32(cut, table + 4 * static_cast<std::size_t>(strip), end + stripAt(strip));
    }
    WriteBytes(path, cut);
    QivBitmap bitmap;
    std::string reason;
    ASSERT_EQ(LoadPicture(bitmap, path, {}, reason), kQivDataEndsEarly);
    const QivBitmap expected = Expected(Kind::Rgb);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < 3 * kWidth; ++x) {
            ASSERT_EQ(bitmap.ScanLine(y)[x], y < 10 ? expected.ScanLine(y)[x] : 0)
                << "row " << y << ", byte " << x;
        }
    }

    WriteBytes(path, Bytes(bytes.begin(), bytes.begin() + 40));
    EXPECT_EQ(LoadPicture(bitmap, path, {}, reason), kQivLoadFailed);
    EXPECT_EQ(reason.rfind("the picture data ends early (", 0), 0u) << reason;

    // With fewer than one strip in 64 there, nothing is kept: the black
    // picture it would make is all claim.
    Bytes gone = bytes;
    for (int strip = 0; strip < kHeight; ++strip) {
        PutU32(gone, table + 4 * static_cast<std::size_t>(strip), end + stripAt(strip));
    }
    WriteBytes(path, gone);
    EXPECT_EQ(LoadPicture(bitmap, path, {}, reason), kQivLoadFailed);
    EXPECT_EQ(reason,
              "the picture data ends early (most of its strips lie past the end of the file)");
    EXPECT_TRUE(bitmap.Empty());
}

// Colour planes stored one after the other (tiffcp -p separate, which takes
// 8-bit samples only) open as the same picture stored pixel by pixel, in
// strips or tiles.
TEST(TiffFile, PlanesStoredApartOpenAsTheSamePicture) {
    if (!HaveTool("tiffcp")) {
        GTEST_SKIP() << "tiffcp (libtiff-tools) is needed";
    }
    TempFolder dir;
    struct Source {
        const char* name;
        Raster raster;
        TiffOptions options;
    };
    TiffOptions alpha = With(PHOTOMETRIC_RGB, COMPRESSION_NONE);
    alpha.alpha = true;
    const Source sources[] = {
        {"rgb8", RgbRaster(8, false), With(PHOTOMETRIC_RGB, COMPRESSION_NONE)},
        {"rgba8", RgbRaster(8, true), alpha},
        {"grey8", GreyRaster(8, false), With(PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE)},
    };
    for (const Source& source : sources) {
        const std::string together = dir / (std::string(source.name) + ".tif");
        WriteTiff(together, source.raster, source.options);
        QivBitmap expected;
        ASSERT_EQ(LoadPicture(expected, together), kQivLoaded) << source.name;
        for (const char* options :
             {"-p separate -c lzw", "-p separate -c zip -r 4", "-p separate -t -w 16 -l 16"}) {
            const std::string apart = dir / "apart.tif";
            ASSERT_TRUE(RunCommand(std::string("tiffcp ") + options + " " + Quoted(together) + " " +
                                   Quoted(apart)))
                << source.name << ", " << options;
            QivBitmap bitmap;
            std::string reason;
            EXPECT_EQ(LoadPicture(bitmap, apart, {}, reason), kQivLoaded)
                << source.name << ", " << options << ": " << reason;
            EXPECT_TRUE(SamePixels(bitmap, expected)) << source.name << ", " << options;
        }
    }
}

TEST(TiffFile, SavedTiffReadsBackExactlyWithItsProfile) {
    TempFolder dir;
    const QivBitmap picture = TestPicture(300, 40);
    QivPictureCompanions companions;
    companions.iccProfile = IccProfile("Adobe RGB (test)");
    QivSaveSettings settings;
    settings.format = QivFileFormat::Tiff;
    SavePicture(picture, dir / "saved.tif", settings, companions);

    const QivOpenedPicture opened = QivOpenPicture(dir / "saved.tif");
    ASSERT_EQ(opened.result, kQivLoaded);
    EXPECT_TRUE(SamePixels(opened.bitmap, picture));
    EXPECT_EQ(opened.companions.iccProfile, companions.iccProfile);

    // Deflate with the predictor, as other programs expect to find it.
    TIFF* tiff = TIFFOpen((dir / "saved.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint16_t compression = 0;
    std::uint16_t bits = 0;
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFClose(tiff);
    EXPECT_EQ(compression, COMPRESSION_ADOBE_DEFLATE);
    EXPECT_EQ(bits, 8);
}

}  // namespace
