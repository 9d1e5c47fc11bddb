#include "picture/QivRawFile.h"

#include <tiffio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "QivPictureFiles.h"
#include "QivRowSinkFixture.h"
#include "picture/QivOpenPicture.h"
#include "picture/QivPictureMetadata.h"
#include "picture/QivSavePicture.h"

namespace {

using namespace qivtest;
using qivtest::CollectingSink;

// Four patches of linear light, as a camera whose own colours are linear
// sRGB saw them: grey (18 %), red, green, blue; top left, top right, bottom
// left, bottom right.
constexpr double kPatches[4][3] = {
    {0.18, 0.18, 0.18}, {0.50, 0.05, 0.05}, {0.05, 0.40, 0.05}, {0.05, 0.05, 0.60}};

// Where the pixel at x, y of a w x h picture falls: its patch.
int PatchAt(int x, int y, int w, int h) {
    return (y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1);
}

// A linear DNG (its pixels already demosaiced, in the camera's colours) of
// w x h, 16 bits, whose camera colours are linear sRGB: its colour matrix
// takes XYZ to linear sRGB, and its neutral is (1, 1, 1).
void WriteLinearDng(const std::string& path, int w, int h, int orientation) {
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "w"), TIFFClose);
    ASSERT_NE(tiff, nullptr);
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, 34892);  // LinearRaw
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(t, TIFFTAG_MAKE, "QivTest");
    TIFFSetField(t, TIFFTAG_MODEL, "Linear One");
    const std::uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(t, TIFFTAG_DNGVERSION, version);
    const std::uint8_t backward[4] = {1, 1, 0, 0};
    TIFFSetField(t, TIFFTAG_DNGBACKWARDVERSION, backward);
    TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "QivTest Linear One");
    const float xyzToSrgb[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                                0.0415f, 0.0557f,  -0.2040f, 1.0570f};
    TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, xyzToSrgb);
    TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, 21);  // D65
    const float neutral[3] = {1.0f, 1.0f, 1.0f};
    TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    const std::uint32_t white[3] = {65535, 65535, 65535};
    TIFFSetField(t, TIFFTAG_WHITELEVEL, 3, white);
    std::vector<std::uint16_t> row(static_cast<std::size_t>(3 * w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                row[static_cast<std::size_t>(3 * x + c)] = static_cast<std::uint16_t>(
                    std::lround(kPatches[PatchAt(x, y, w, h)][c] * 65535));
            }
        }
        ASSERT_EQ(TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0), 1);
    }
}

// LibRaw's default output curve: BT.709's, a power of 0.45 with a linear
// toe of slope 4.5.
int Curve(double linear) {
    const double v = linear < 0.018 ? 4.5 * linear : 1.099 * std::pow(linear, 0.45) - 0.099;
    return static_cast<int>(std::lround(255 * v));
}

TEST(RawFile, ALinearDngDevelopsToItsColoursTurnedOnce) {
    const TempFolder dir;
    const std::string path = dir / "linear.dng";
    WriteLinearDng(path, 64, 48, 6);

    const QivOpenedPicture opened = QivOpenPicture(path);
    ASSERT_EQ(opened.result, kQivLoaded) << opened.reason;
    ASSERT_EQ(opened.bitmap.Width(), 48);
    ASSERT_EQ(opened.bitmap.Height(), 64);
    EXPECT_EQ(opened.companions.orientation, 1);
    EXPECT_TRUE(opened.companions.roundedFrom16Bits);
    // Turned a quarter clockwise: the file's top left (grey) is now the top
    // right, its top right (red) the bottom right; the centre of each patch
    // is far from the demosaicing at its borders.
    struct Probe {
        int x, y, patch;
    };
    for (const Probe probe :
         {Probe{36, 16, 0}, Probe{36, 48, 1}, Probe{12, 16, 2}, Probe{12, 48, 3}}) {
        const std::uint8_t* bgr = opened.bitmap.ScanLine(probe.y) + 3 * probe.x;
        for (int c = 0; c < 3; ++c) {
            // The camera's matrix, rounded to the file's rationals and
            // inverted by LibRaw, and 16 bits rounded to 8 keep within 3.
            EXPECT_NEAR(bgr[2 - c], Curve(kPatches[probe.patch][c]), 3)
                << "patch " << probe.patch << " channel " << c;
        }
    }
    ASSERT_NE(opened.companions.metadata, nullptr);
    EXPECT_TRUE(opened.companions.metadata->HasExif());
}

// A file LibRaw cannot develop gives its words, and nothing else happens.
TEST(RawFile, DamagedFilesGiveLibRawsWords) {
    const TempFolder dir;
    WriteLinearDng(dir / "whole.dng", 64, 48, 1);
    const Bytes whole = ReadBytes(dir / "whole.dng");
    struct Case {
        const char* name;
        Bytes bytes;
        const char* words;
    };
    const Case cases[] = {
        {"noise.nef", Bytes{'I', 'I', '*', 0, 8, 0, 0, 0, 0x55, 0x13, 0x77, 0x01},
         "is damaged: Input/output error"},
        {"cut.dng", Bytes(whole.begin(), whole.begin() + 200),
         "is not a raw file Qiv Color can read (Unsupported file format or not RAW file)"},
    };
    for (const Case& c : cases) {
        WriteBytes(dir / c.name, c.bytes);
        QivLoadDetails details;
        QivBitmap bitmap;
        std::string reason;
        EXPECT_EQ(LoadPicture(bitmap, dir / c.name, {}, reason), kQivLoadFailed) << c.name;
        EXPECT_EQ(reason, c.words) << c.name;
        EXPECT_TRUE(bitmap.Empty()) << c.name;
    }
}

TEST(RawFile, RowsComeAsTheWholePicture) {
    const TempFolder dir;
    WriteLinearDng(dir / "rows.dng", 24, 30, 1);
    qivtest::ExpectRowsAsTheWhole(dir / "rows.dng");
}

}  // namespace
