#include "picture/QivTiffFile.h"

#include <gtest/gtest.h>

#include <cmath>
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
