#include "picture/QivPngFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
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

// Twelve colours that differ in every channel, laid out so that every row
// and column holds several of them.
constexpr std::uint8_t kColours[12][3] = {
    {0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},   {0, 0, 255}, {12, 34, 56},
    {200, 100, 1}, {90, 91, 92},    {17, 170, 85}, {250, 5, 128}, {64, 64, 0}, {3, 254, 77},
};
constexpr int kWidth = 7;
constexpr int kHeight = 5;

int ColourIndex(int x, int y) {
    return (x + 2 * y) % 12;
}

// The grey picture takes levels that 4-bit samples reach exactly.
std::uint32_t GreyLevel(int x, int y) {
    return 17u * static_cast<std::uint32_t>((x + 3 * y) % 16);
}

// The colour picture as RGB samples, with alpha when asked.
Raster ColourRaster(int bits, bool alpha) {
    Raster raster{kWidth, kHeight, alpha ? 4 : 3, bits, {}};
    const std::uint32_t scale = bits == 16 ? 257 : 1;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (const std::uint8_t c : kColours[ColourIndex(x, y)]) {
                raster.samples.push_back(c * scale);
            }
            if (alpha) {
                raster.samples.push_back(static_cast<std::uint32_t>(x * 40) * scale);
            }
        }
    }
    return raster;
}

Raster IndexRaster(int bits) {
    Raster raster{kWidth, kHeight, 1, bits, {}};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            raster.samples.push_back(static_cast<std::uint32_t>(ColourIndex(x, y)));
        }
    }
    return raster;
}

Raster GreyRaster(int bits, bool alpha) {
    Raster raster{kWidth, kHeight, alpha ? 2 : 1, bits, {}};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t level = GreyLevel(x, y);
            raster.samples.push_back(bits == 16  ? level * 257
                                     : bits == 8 ? level
                                                 : level / (255u / ((1u << bits) - 1)));
            if (alpha) {
                raster.samples.push_back(bits == 16 ? 1000u * static_cast<std::uint32_t>(y) : 7u);
            }
        }
    }
    return raster;
}

QivBitmap Expected(bool grey) {
    QivBitmap bitmap(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            if (grey) {
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(GreyLevel(x, y));
            } else {
                p[0] = kColours[ColourIndex(x, y)][2];
                p[1] = kColours[ColourIndex(x, y)][1];
                p[2] = kColours[ColourIndex(x, y)][0];
            }
        }
    }
    return bitmap;
}

std::vector<png_color> Palette() {
    std::vector<png_color> palette;
    for (const auto& c : kColours) {
        palette.push_back({c[0], c[1], c[2]});
    }
    return palette;
}

struct Variant {
    const char* name;
    Raster raster;
    PngOptions options;
    bool grey;
};

class PngVariants : public ::testing::TestWithParam<int> {
  public:
    static std::vector<Variant> All() {
        PngOptions rgb;
        PngOptions rgba;
        rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        PngOptions palette;
        palette.colorType = PNG_COLOR_TYPE_PALETTE;
        palette.palette = Palette();
        PngOptions paletteTransparent = palette;
        paletteTransparent.transparency = {0, 128, 255, 3};
        PngOptions grey;
        grey.colorType = PNG_COLOR_TYPE_GRAY;
        PngOptions greyAlpha;
        greyAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
        PngOptions interlacedRgb = rgb;
        interlacedRgb.interlaced = true;
        PngOptions interlacedPalette = palette;
        interlacedPalette.interlaced = true;
        return {
            {"rgb8", ColourRaster(8, false), rgb, false},
            {"rgb16", ColourRaster(16, false), rgb, false},
            {"rgba8", ColourRaster(8, true), rgba, false},
            {"rgba16", ColourRaster(16, true), rgba, false},
            {"palette8", IndexRaster(8), palette, false},
            {"palette4", IndexRaster(4), palette, false},
            {"palette4-transparent", IndexRaster(4), paletteTransparent, false},
            {"grey8", GreyRaster(8, false), grey, true},
            {"grey4", GreyRaster(4, false), grey, true},
            {"grey16", GreyRaster(16, false), grey, true},
            {"grey-alpha8", GreyRaster(8, true), greyAlpha, true},
            {"grey-alpha16", GreyRaster(16, true), greyAlpha, true},
            {"interlaced-rgb8", ColourRaster(8, false), interlacedRgb, false},
            {"interlaced-palette8", IndexRaster(8), interlacedPalette, false},
        };
    }

  protected:
    TempFolder dir_;
};

// Every kind of PNG opens as the BMP of the same pixels does, so that a
// render of either is the same to the byte.
TEST_P(PngVariants, OpensAsTheBmpOfTheSamePixels) {
    const Variant variant = All()[static_cast<std::size_t>(GetParam())];
    const std::string png = dir_ / (std::string(variant.name) + ".png");
    const std::string bmp = dir_ / "same.bmp";
    WritePng(png, variant.raster, variant.options);
    SavePictureBmp(Expected(variant.grey), bmp);

    QivBitmap fromPng;
    QivBitmap fromBmp;
    ASSERT_EQ(LoadPicture(fromPng, png), kQivLoaded) << variant.name;
    ASSERT_EQ(LoadPicture(fromBmp, bmp), kQivLoaded);
    EXPECT_TRUE(SamePixels(fromPng, fromBmp)) << variant.name;

    const QivOpenedPicture opened = QivOpenPicture(png);
    const bool sixteen = variant.raster.bits == 16;
    const bool alpha =
        variant.options.colorType & PNG_COLOR_MASK_ALPHA || !variant.options.transparency.empty();
    EXPECT_EQ(opened.companions.roundedFrom16Bits, sixteen) << variant.name;
    EXPECT_EQ(opened.companions.alphaDropped, alpha) << variant.name;
    EXPECT_EQ(opened.companions.chroma, QivChroma::k444);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, PngVariants,
                         ::testing::Range(0, static_cast<int>(PngVariants::All().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = PngVariants::All()[info.param].name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// 16-bit samples become the nearest 8-bit value, not the upper byte.
TEST(PngFile, SixteenBitsRoundToTheNearestEightBitValue) {
    TempFolder dir;
    std::mt19937 random(17);
    std::uniform_int_distribution<std::uint32_t> sample(0, 65535);
    Raster raster{31, 9, 3, 16, {}};
    QivBitmap twin(raster.width, raster.height);
    for (int y = 0; y < raster.height; ++y) {
        for (int x = 0; x < raster.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Values near the halfway points are where truncation and
                // rounding part.
                const std::uint32_t v = (x + y) % 3 == 0
                                            ? 257u * (sample(random) % 255) + 128 + (x % 2)
                                            : sample(random);
                raster.samples.push_back(v);
                twin.ScanLine(y)[3 * x + 2 - c] =
                    static_cast<std::uint8_t>(std::lround(raster.samples.back() / 257.0));
            }
        }
    }
    WritePng(dir / "deep.png", raster, PngOptions());
    SavePictureBmp(twin, dir / "twin.bmp");
    QivBitmap deep;
    QivBitmap rounded;
    ASSERT_EQ(LoadPicture(deep, dir / "deep.png"), kQivLoaded);
    ASSERT_EQ(LoadPicture(rounded, dir / "twin.bmp"), kQivLoaded);
    EXPECT_TRUE(SamePixels(deep, rounded));
}

TEST(PngFile, RefusesWhatItCannotRead) {
    TempFolder dir;
    WritePng(dir / "whole.png", ColourRaster(8, false), PngOptions());
    const Bytes whole = ReadBytes(dir / "whole.png");

    // A header that claims a picture wider than any may be; its check sum
    // is made right, so that only the size refuses it.
    Bytes wide = whole;
    wide[16] = 0x00;
    wide[17] = 0x01;
    wide[18] = 0x00;
    wide[19] = 0x00;  // 65,536 pixels
    const std::uint32_t crc =
        static_cast<std::uint32_t>(::crc32(::crc32(0, nullptr, 0), wide.data() + 12, 17));
    for (int i = 0; i < 4; ++i) {
        wide[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    WriteBytes(dir / "wide.png", wide);
    WriteBytes(dir / "not-png.png", Bytes(64, 'x'));
    for (const char* name : {"wide.png", "not-png.png"}) {
        QivBitmap bitmap;
        EXPECT_EQ(LoadPicture(bitmap, dir / name), kQivLoadFailed) << name;
        EXPECT_TRUE(bitmap.Empty()) << name;
    }
}

// A chunk's check sum made right again after the chunk was changed.
void FixCrc(Bytes& bytes, std::size_t chunk) {
    const std::size_t length =
        bytes[chunk] << 24 | bytes[chunk + 1] << 16 | bytes[chunk + 2] << 8 | bytes[chunk + 3];
    const auto crc = static_cast<std::uint32_t>(
        ::crc32(::crc32(0, nullptr, 0), bytes.data() + chunk + 4, static_cast<uInt>(length + 4)));
    for (int i = 0; i < 4; ++i) {
        bytes[chunk + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
}

std::size_t ChunkAt(const Bytes& bytes, const char* type) {
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        if (std::equal(type, type + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4)) {
            return at;
        }
        at += 12 + (bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]);
    }
    return 0;
}

// A chunk put into a PNG at the given place, with its check sum right or
// wrong.
void InsertChunk(Bytes& bytes, std::size_t at, const char* type, const Bytes& data,
                 bool rightSum = true) {
    Bytes chunk;
    for (int i = 3; i >= 0; --i) {
        chunk.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
    }
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    chunk.resize(chunk.size() + 4);
    FixCrc(chunk, 0);
    if (!rightSum) {
        chunk.back() ^= 0x01;
    }
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
}

// Refusals say why, in libpng's words or ours.
TEST(PngFile, RefusalsSayWhy) {
    TempFolder dir;
    WritePng(dir / "whole.png", ColourRaster(8, false), PngOptions());
    const Bytes whole = ReadBytes(dir / "whole.png");
    struct Case {
        const char* name;
        Bytes bytes;
        std::string reason;
    };
    std::vector<Case> cases;
    const auto sized = [&whole](std::uint32_t width, std::uint32_t height) {
        Bytes bytes = whole;
        for (int i = 0; i < 4; ++i) {
            bytes[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
            bytes[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
        }
        FixCrc(bytes, 8);
        return bytes;
    };
    cases.push_back(
        {"65,501 x 1", sized(65501, 1), "is 65,501 pixels wide; at most 65,500 are read"});
    cases.push_back(
        {"1 x 70,000", sized(1, 70000), "is 70,000 pixels high; at most 65,500 are read"});
    cases.push_back({"20,000 x 20,000", sized(20000, 20000),
                     "has 400,000,000 pixels; at most 268,435,456 are read"});
    // Deflate cannot give 805 MB from a few hundred bytes.
    cases.push_back({"16,384 x 16,384 in a tiny file", sized(16384, 16384),
                     "is damaged: " + std::to_string(whole.size()) +
                         " bytes cannot hold a picture of 16,384 x 16,384 pixels"});
    // An interlaced picture is read whole before its rows are handed over:
    // a file made big by a chunk beside the pixels must not buy it the
    // memory of a picture its few bytes of picture data cannot hold.
    WritePng(dir / "interlaced.png", ColourRaster(8, false), [] {
        PngOptions options;
        options.interlaced = true;
        return options;
    }());
    Bytes padded = ReadBytes(dir / "interlaced.png");
    for (int i = 0; i < 4; ++i) {
        padded[16 + i] = static_cast<std::uint8_t>(16384 >> (24 - 8 * i));
        padded[20 + i] = static_cast<std::uint8_t>(16384 >> (24 - 8 * i));
    }
    FixCrc(padded, 8);
    InsertChunk(padded, 33, "prVt", Bytes(1 << 20, 0));
    const std::size_t paddedIdat = ChunkAt(padded, "IDAT");
    ASSERT_NE(paddedIdat, 0u);
    const std::size_t paddedData = padded[paddedIdat] << 24 | padded[paddedIdat + 1] << 16 |
                                   padded[paddedIdat + 2] << 8 | padded[paddedIdat + 3];
    cases.push_back({"16,384 x 16,384 interlaced in 1 MB of something else", padded,
                     "is damaged: " + std::to_string(paddedData) +
                         " bytes cannot hold a picture of 16,384 x 16,384 pixels"});
    for (const Case& c : cases) {
        const std::string path = dir / "bad.png";
        WriteBytes(path, c.bytes);
        QivBitmap bitmap;
        std::string reason;
        EXPECT_EQ(LoadPicture(bitmap, path, {}, reason), kQivLoadFailed) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
        EXPECT_TRUE(bitmap.Empty()) << c.name;
        // Refused from the header, having allocated next to nothing.
        const Measured measured = LoadInAChild(path);
        EXPECT_EQ(measured.result, kQivLoadFailed) << c.name;
        if (measured.growth >= 0) {
            EXPECT_LT(measured.growth, 16 << 20) << c.name;
        }
    }
}

// A critical chunk whose check sum is wrong, or picture data zlib finds
// wrong, makes the picture damaged, said in libpng's words, never loaded:
// its pixels are kept where they can still be made (a wrong sum over right
// data gives them all). A wrong sum on an ancillary chunk costs that chunk
// only, and the pixels are the file's.
TEST(PngFile, WrongCheckSumsSayTheChunkAndKeepWhatCanBeMade) {
    TempFolder dir;
    WritePng(dir / "whole.png", ColourRaster(8, false), PngOptions());
    const Bytes whole = ReadBytes(dir / "whole.png");
    QivBitmap expected;
    ASSERT_EQ(LoadPicture(expected, dir / "whole.png"), kQivLoaded);
    const std::size_t idat = ChunkAt(whole, "IDAT");
    ASSERT_NE(idat, 0u);
    const std::size_t idatLength =
        whole[idat] << 24 | whole[idat + 1] << 16 | whole[idat + 2] << 8 | whole[idat + 3];
    struct Case {
        const char* name;
        Bytes bytes;
        int result;
        QivDamage damage;
        std::string reason;  // what LoadPicture says
        bool samePixels;
    };
    std::vector<Case> cases;
    Bytes sum = whole;
    sum[idat + 8 + idatLength] ^= 0x40;
    cases.push_back({"a wrong check sum of IDAT", sum, kQivDataEndsEarly, QivDamage::kCheckSum,
                     "CRC error in chunk IDAT", true});
    Bytes flipped = whole;
    flipped[idat + 8 + idatLength / 2] ^= 0x10;
    // zlib's check of the data finds the flip before libpng's sum does.
    cases.push_back({"an IDAT byte flipped", flipped, kQivDataEndsEarly, QivDamage::kOutOfOrder,
                     "the picture data is damaged (Incorrect data check in chunk IDAT)", false});
    // Stored rows: a changed sample decodes as well, wrong; zlib's sum over
    // the data finds it as the last row is read, before the chunk's does.
    Bytes stored = StoredPng(3, 2, Bytes(18, 0x80));
    stored[stored.size() - 12 - 4 - 4 - 1] ^= 0x10;  // before IEND, IDAT's sum, zlib's
    cases.push_back({"a stored sample changed", stored, kQivDataEndsEarly, QivDamage::kOutOfOrder,
                     "the picture data is damaged (Incorrect data check in chunk IDAT)", false});
    Bytes header = whole;
    header[29] ^= 0x01;
    cases.push_back({"a wrong check sum of IHDR", header, kQivDataEndsEarly, QivDamage::kCheckSum,
                     "CRC error in chunk IHDR", true});
    Bytes ancillary = whole;
    InsertChunk(ancillary, idat, "gAMA", Bytes{0x00, 0x00, 0xB1, 0x8F}, false);
    cases.push_back(
        {"a wrong check sum of gAMA", ancillary, kQivLoaded, QivDamage::kNone, "", true});
    for (const Case& c : cases) {
        const std::string path = dir / "damaged.png";
        WriteBytes(path, c.bytes);
        QivBitmap bitmap;
        QivLoadDetails details;
        EXPECT_EQ(LoadPicture(bitmap, path, {}, details), c.result) << c.name;
        EXPECT_EQ(details.damage, c.damage) << c.name;
        EXPECT_EQ(QivDamageWords(details.damage, details.reason), c.reason) << c.name;
        if (c.samePixels) {
            EXPECT_TRUE(SamePixels(bitmap, expected)) << c.name;
        }
    }
}

// A PNG cut within its picture data keeps the rows it has, the rest black,
// and says its data ends early; cut within its header it has nothing to keep.
TEST(PngFile, FileCutShortKeepsItsRowsAndSaysSo) {
    TempFolder dir;
    const int width = 64;
    const int height = 48;
    Raster raster{width, height, 3, 8, {}};
    std::mt19937 random(5);
    for (int i = 0; i < width * height * 3; ++i) {
        raster.samples.push_back(random() % 256);  // noise, so that every row costs bytes
    }
    WritePng(dir / "whole.png", raster, PngOptions());
    const Bytes whole = ReadBytes(dir / "whole.png");
    QivBitmap expected;
    ASSERT_EQ(LoadPicture(expected, dir / "whole.png"), kQivLoaded);

    const std::string path = dir / "cut.png";
    WriteBytes(path,
               Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
    QivBitmap bitmap;
    std::string reason;
    ASSERT_EQ(LoadPicture(bitmap, path, {}, reason), kQivDataEndsEarly);
    EXPECT_EQ(reason, "the picture data ends early (Premature end of PNG file)");
    int kept = 0;
    for (int y = 0; y < height; ++y) {
        const bool same =
            std::equal(bitmap.ScanLine(y), bitmap.ScanLine(y) + 3 * width, expected.ScanLine(y));
        const bool black = std::all_of(bitmap.ScanLine(y), bitmap.ScanLine(y) + 3 * width,
                                       [](std::uint8_t v) { return v == 0; });
        ASSERT_TRUE(y < kept + 1 ? same || black : black) << "row " << y;
        kept += same && y == kept ? 1 : 0;
    }
    EXPECT_GT(kept, height / 4);
    EXPECT_LT(kept, height * 3 / 4);

    WriteBytes(path, Bytes(whole.begin(), whole.begin() + 20));
    EXPECT_EQ(LoadPicture(bitmap, path, {}, reason), kQivLoadFailed);
    EXPECT_EQ(reason, "the picture data ends early (Premature end of PNG file)");
    EXPECT_TRUE(bitmap.Empty());
}

TEST(PngFile, SavedPngReadsBackExactlyWithItsProfile) {
    TempFolder dir;
    const QivBitmap picture = TestPicture(45, 23);
    QivPictureCompanions companions;
    companions.iccProfile = IccProfile("Display P3 (test)");
    QivSaveSettings settings;
    settings.format = QivFileFormat::Png;
    SavePicture(picture, dir / "saved.png", settings, companions);

    const QivOpenedPicture opened = QivOpenPicture(dir / "saved.png");
    ASSERT_EQ(opened.result, kQivLoaded);
    EXPECT_TRUE(SamePixels(opened.bitmap, picture));
    EXPECT_EQ(opened.companions.iccProfile, companions.iccProfile);
    EXPECT_EQ(opened.companions.ProfileName(), "Display P3 (test)");
    EXPECT_FALSE(opened.companions.roundedFrom16Bits);
    EXPECT_FALSE(opened.companions.alphaDropped);
}

}  // namespace
