/*
 * Tests the BMP reader through LoadPicture using files written byte by byte by MakeBmp, then
 * checks the result code, the pixels and the state of the bitmap. Well-formed layouts must load
 * with a known pattern: blue is x, green is the row from the top, red is 7, and the row padding is
 * zeroed. Other bit depths must give kQivNot24Bit. Damaged or oversized headers must give
 * kQivLoadFailed and leave the bitmap empty. BmpFixture writes every byte vector to one temporary
 * file, so each case goes through the same file path. Tests with files from reference tools and
 * with random header damage show that outside files load and that any header bytes end in one of
 * the three codes.
 */
#include "picture/QivBmpFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "QivPictureFiles.h"
#include "picture/QivLoadPicture.h"

namespace {

using namespace qivtest;

// A width and height for the huge-file loop, kept as int32 so that sides past the loader's limits
// can be written into a header.
struct Size {
    std::int32_t w;
    std::int32_t h;
};

// Stores v little-endian, as BMP fields are stored, and keeps only its low 16 bits, so Put16(b,
// at, 0x12345) stores 0x45 then 0x23.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Two little-endian halves, low half first, so 0x11223344 becomes the bytes 44 33 22 11.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}

// A BMP written by hand, field by field, so that every field can be spoilt.
struct BmpFields {
    std::int32_t width = 5;
    std::int32_t height = 3;  // negative: top row first
    std::uint32_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t headerSize = 40;
    std::uint32_t gap = 0;  // bytes between the headers and the pixels
    // Fills everything after the headers: row padding, the gap and any pixels left unwritten keep
    // 0xEE, so a loader that copies them shows up in ExpectPattern.
    std::uint8_t padding = 0xEE;
};

// Bytes per row, rounded up to a multiple of 4. Width 5 at 24 bits gives (120 + 31) / 32 * 4 = 16.
// It is computed in 64 bits so that huge widths cannot overflow here.
std::uint64_t StrideOf(const BmpFields& s) {
    return (static_cast<std::uint64_t>(s.width) * s.bitCount + 31) / 32 * 4;
}

// Pixel (x, y) of the picture, y counted from the top: blue x, green y, red 7.
Bytes MakeBmp(const BmpFields& s) {
    // The row count is the size of height, negated in 64 bits so that a negative int32 cannot
    // overflow when it is negated.
    const std::uint64_t rows = s.height < 0 ? -static_cast<std::int64_t>(s.height) : s.height;
    // Pixels start after the 14-byte file header, the info header and the gap: 54 for the default
    // 40-byte header.
    const std::uint32_t offset = 14 + s.headerSize + s.gap;
    Bytes b(offset + StrideOf(s) * rows, s.padding);
    // Only the headers are zeroed; the gap and the pixel area keep the padding byte.
    std::fill(b.begin(), b.begin() + offset, 0);
    b[0] = 'B';
    b[1] = 'M';
    // The file size and the pixel offset sit at 2 and 10 of the file header. The info header
    // starts at 14 with its own size.
    Put32(b, 2, static_cast<std::uint32_t>(b.size()));
    Put32(b, 10, offset);
    Put32(b, 14, s.headerSize);
    // A 12-byte OS/2 core header holds a 16-bit width, height, plane count and bit count, and it
    // has no compression field.
    if (s.headerSize == 12) {
        Put16(b, 18, static_cast<std::uint32_t>(s.width));
        Put16(b, 20, static_cast<std::uint32_t>(s.height));
        Put16(b, 22, 1);
        Put16(b, 24, s.bitCount);
    } else {
        // Larger headers hold 32-bit fields, with a negative height stored as two's complement.
        // One plane is always written.
        Put32(b, 18, static_cast<std::uint32_t>(s.width));
        Put32(b, 22, static_cast<std::uint32_t>(s.height));
        Put16(b, 26, 1);
        Put16(b, 28, s.bitCount);
        Put32(b, 30, s.compression);
    }
    // Only 24-bit pixels are filled in. Other depths keep the padding byte throughout, which is
    // enough for the kQivNot24Bit cases.
    if (s.bitCount == 24) {
        for (std::uint64_t i = 0; i < rows; ++i) {
            // File row i is picture row i when the file is top-down. Otherwise the rows run
            // bottom-up, so the last file row is picture row 0.
            const std::uint64_t y = s.height < 0 ? i : rows - 1 - i;
            std::uint8_t* row = b.data() + offset + StrideOf(s) * i;
            for (std::int32_t x = 0; x < s.width; ++x) {
                // The bytes are stored blue, green, red.
                row[3 * x] = static_cast<std::uint8_t>(x);
                row[3 * x + 1] = static_cast<std::uint8_t>(y);
                row[3 * x + 2] = 7;
            }
        }
    }
    return b;
}

class BmpFixture : public ::testing::Test {
  protected:
    // Every load goes through a real file in the fixture's folder and overwrites the previous one.
    int Load(const Bytes& bytes, QivBitmap& bitmap) {
        const std::string path = dir_ / "picture.bmp";
        WriteBytes(path, bytes);
        return LoadPicture(bitmap, path);
    }
    TempFolder dir_;
};

// Checks the size and every pixel against MakeBmp's pattern. Green is the row counted from the
// top, so rows stored bottom-up must have been flipped. A failing ASSERT returns only from this
// helper.
void ExpectPattern(const QivBitmap& bitmap, std::int32_t w, std::int32_t h) {
    ASSERT_EQ(bitmap.Width(), w);
    ASSERT_EQ(bitmap.Height(), h);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            ASSERT_EQ(p[0], static_cast<std::uint8_t>(x));
            ASSERT_EQ(p[1], static_cast<std::uint8_t>(y));
            ASSERT_EQ(p[2], 7);
        }
        // Our row padding stays clear whatever the file held there.
        for (std::size_t i = 3 * static_cast<std::size_t>(w); i < bitmap.Stride(); ++i) {
            ASSERT_EQ(bitmap.ScanLine(y)[i], 0);
        }
    }
}

// ---- files that open

struct Layout {
    const char* name;
    BmpFields fields;
};

class BmpLayouts : public BmpFixture, public ::testing::WithParamInterface<Layout> {};

TEST_P(BmpLayouts, OpenWithTheirRowsInPlace) {
    const BmpFields& s = GetParam().fields;
    QivBitmap bitmap;
    ASSERT_EQ(Load(MakeBmp(s), bitmap), kQivLoaded);
    // The sign of the height only sets the row order; the loaded height is always positive.
    ExpectPattern(bitmap, s.width, s.height < 0 ? -s.height : s.height);
}

// Keeps the defaults of 24 bits, no compression and 0xEE padding, and changes only the size, the
// header size and the gap.
BmpFields Fields(std::int32_t w, std::int32_t h, std::uint32_t headerSize = 40,
                 std::uint32_t gap = 0) {
    BmpFields s;
    s.width = w;
    s.height = h;
    s.headerSize = headerSize;
    s.gap = gap;
    return s;
}

// The widths test each amount of row padding: width 1 needs 1 byte, width 2 needs 2, width 3 needs
// 3 and width 4 needs none. Other cases vary the row order, the header size or the gap.
// SideOf65500 is the largest side expected to open.
INSTANTIATE_TEST_SUITE_P(
    Files, BmpLayouts,
    ::testing::Values(Layout{"BottomUp", Fields(5, 3)}, Layout{"TopDown", Fields(5, -3)},
                      Layout{"OneWide", Fields(1, 4)}, Layout{"TwoWide", Fields(2, 2)},
                      Layout{"ThreeWideTopDown", Fields(3, -5)}, Layout{"FourWide", Fields(4, 1)},
                      Layout{"OddWide", Fields(37, 9)}, Layout{"Os2CoreHeader", Fields(6, 4, 12)},
                      Layout{"V5HeaderAndGap", Fields(7, 3, 124, 20)},
                      Layout{"SideOf65500", Fields(65500, 1)}),
    [](const ::testing::TestParamInfo<Layout>& info) { return info.param.name; });

// The file ends one byte short of a full last row, so the loader must accept a last row that lacks
// only its padding.
TEST_F(BmpFixture, LastRowWithoutItsPaddingStillOpens) {
    Bytes bytes = MakeBmp(Fields(5, 3));
    bytes.pop_back();  // 15 pixel bytes, 1 of padding
    QivBitmap bitmap;
    ASSERT_EQ(Load(bytes, bitmap), kQivLoaded);
    ExpectPattern(bitmap, 5, 3);
}

// One JPEG is decoded both to BMP and to PNM, so the PNM holds the pixels that each BMP variant,
// -bmp and -os2, must match.
TEST_F(BmpFixture, FileFromTheReferenceToolsOpens) {
    if (!HaveTool("cjpeg") || !HaveTool("djpeg")) {
        GTEST_SKIP() << "cjpeg and djpeg (libjpeg-turbo-progs) are needed";
    }
    for (const std::string format : {"-bmp", "-os2"}) {
        const std::string ppm = dir_ / "p.ppm", jpeg = dir_ / "p.jpg", bmp = dir_ / "p.bmp",
                          pnm = dir_ / "p.pnm";
        WritePpm(ppm, TestPicture(23, 11));
        ASSERT_TRUE(RunCommand("cjpeg -outfile " + Quoted(jpeg) + " " + Quoted(ppm)));
        ASSERT_TRUE(
            RunCommand("djpeg " + format + " -outfile " + Quoted(bmp) + " " + Quoted(jpeg)));
        ASSERT_TRUE(RunCommand("djpeg -pnm -outfile " + Quoted(pnm) + " " + Quoted(jpeg)));
        QivBitmap bitmap;
        ASSERT_EQ(LoadPicture(bitmap, bmp), kQivLoaded) << format;
        EXPECT_TRUE(SamePixels(bitmap, ReadPnm(pnm))) << format;

        // The same picture with a palette does not open.
        ASSERT_TRUE(RunCommand("djpeg " + format + " -colors 16 -outfile " + Quoted(bmp) + " " +
                               Quoted(jpeg)));
        // With -colors 16, djpeg writes a palette, so the file reads as not 24-bit.
        EXPECT_EQ(LoadPicture(bitmap, bmp), kQivNot24Bit) << format;
    }
}

// ---- files that are read but are not 24-bit

TEST_F(BmpFixture, OtherBitDepthsAreNot24Bit) {
    // Each gap makes room for a palette of 4-byte entries (2, 16 or 256 of them) or for three
    // 4-byte masks with compression 3.
    struct Depth {
        std::uint32_t bitCount;
        std::uint32_t compression;
        std::uint32_t gap;  // room for a palette or colour masks
    };
    for (const Depth d :
         {Depth{1, 0, 8}, Depth{4, 0, 64}, Depth{4, 2, 64}, Depth{8, 0, 1024}, Depth{8, 1, 1024},
          Depth{16, 0, 0}, Depth{16, 3, 12}, Depth{32, 0, 0}, Depth{32, 3, 12}}) {
        BmpFields s = Fields(9, 4, 40, d.gap);
        s.bitCount = d.bitCount;
        s.compression = d.compression;
        // The bitmap starts non-empty, which shows that a refused file clears it.
        QivBitmap bitmap(3, 3);
        EXPECT_EQ(Load(MakeBmp(s), bitmap), kQivNot24Bit) << d.bitCount << "/" << d.compression;
        EXPECT_TRUE(bitmap.Empty());
    }
}

// ---- files that must not open

struct Damage {
    const char* name;
    // spoil gets the whole valid 5x3 file and changes it in place.
    std::function<void(Bytes&)> spoil;
};

class BmpDamage : public BmpFixture, public ::testing::WithParamInterface<Damage> {};

TEST_P(BmpDamage, Fails) {
    Bytes bytes = MakeBmp(Fields(5, 3));
    GetParam().spoil(bytes);
    // The bitmap starts non-empty, so the test also shows that a failed load empties it.
    QivBitmap bitmap(2, 2);
    EXPECT_EQ(Load(bytes, bitmap), kQivLoadFailed);
    EXPECT_TRUE(bitmap.Empty());
}

// Builds a case that writes value at byte offset at. The lambda captures both by copy, so they
// outlive this call.
Damage Field32(const char* name, std::size_t at, std::uint32_t value) {
    return {name, [at, value](Bytes& b) { Put32(b, at, value); }};
}
Damage Field16(const char* name, std::size_t at, std::uint32_t value) {
    return {name, [at, value](Bytes& b) { Put16(b, at, value); }};
}

// The default file is 54 header bytes plus 3 rows of 16, 102 in all. An offset of 70 leaves 32
// bytes, only 2 rows. CutInThePixels removes 6 bytes, reaching into the last row's pixel bytes,
// unlike the single padding byte in LastRowWithoutItsPaddingStillOpens. A width of 0x40000000 at
// 24 bits needs a stride of 3 x 2^30 bytes.
INSTANTIATE_TEST_SUITE_P(
    Headers, BmpDamage,
    ::testing::Values(
        Damage{"Empty", [](Bytes& b) { b.clear(); }}, Damage{"NotBM", [](Bytes& b) { b[1] = 'A'; }},
        Damage{"CutInTheHeader", [](Bytes& b) { b.erase(b.begin() + 30, b.end()); }},
        Damage{"CutInThePixels", [](Bytes& b) { b.erase(b.end() - 6, b.end()); }},
        Field32("OffsetBeyondTheFile", 10, 1000), Field32("OffsetInsideTheHeader", 10, 20),
        Field32("OffsetLeavingTooFewRows", 10, 54 + 16), Field32("HeaderSizeZero", 14, 0),
        Field32("HeaderSize13", 14, 13), Field32("HeaderSizeUnknown", 14, 20),
        Field32("HeaderSizeBeyondTheFile", 14, 1000),
        Damage{"HeaderSizeCoveringThePixels",
               [](Bytes& b) {
                   // The file grows to 2000 bytes, so a 1000-byte header fits in the file yet runs
                   // past the pixel offset at 54.
                   b.resize(2000, 0x55);
                   Put32(b, 14, 1000);
               }},
        Field32("ZeroWidth", 18, 0), Field32("NegativeWidth", 18, 0xFFFFFFFB),
        Field32("ZeroHeight", 22, 0), Field32("SmallestHeight", 22, 0x80000000),
        Field32("WidthOverflowingTheStride", 18, 0x40000000),
        Field32("WidthBeyond65500", 18, 65501), Field16("NoPlanes", 26, 0),
        Field16("TwoPlanes", 26, 2), Field16("BitCountUnknown", 28, 7),
        Field16("BitCountZero", 28, 0), Field16("BitCount30000", 28, 30000),
        Field32("RunLengthFor24Bit", 30, 1), Field32("MasksFor24Bit", 30, 3),
        Damage{"TopDownRunLength",
               [](Bytes& b) {
                   // An 8-bit run-length file with a negative height.
                   Put16(b, 28, 8);
                   Put32(b, 30, 1);
                   Put32(b, 22, static_cast<std::uint32_t>(-3));
               }},
        Damage{"PaletteCutShort",
               [](Bytes& b) {
                   // An offset of 98 leaves 44 bytes after the headers, room for only 11 palette
                   // entries of an 8-bit file.
                   Put16(b, 28, 8);
                   Put32(b, 10, static_cast<std::uint32_t>(b.size()) - 4);
               }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return info.param.name; });

TEST_F(BmpFixture, HugePicturesAreRefusedBeforeReading) {
    // Valid headers over files of the right length (sparse, so cheap): one
    // side beyond 65,500, then 20,000 x 20,000 beyond 2^28 pixels. Without
    // the limits the second would be read and use 1.2 GB.
    for (const Size size : {Size{65501, 2}, Size{20000, 20000}}) {
        // Only one row is built, so MakeBmp stays small; the real height is patched in afterwards.
        BmpFields s = Fields(size.w, 1);
        Bytes header = MakeBmp(s);
        Put32(header, 22, static_cast<std::uint32_t>(size.h));
        const std::string path = dir_ / "huge.bmp";
        WriteBytes(path, header);
        // resize_file pads with zeros up to exactly the headers plus all rows, so the file length
        // alone cannot refuse the picture.
        std::filesystem::resize_file(path, 54 + StrideOf(s) * static_cast<std::uint64_t>(size.h));
        QivBitmap bitmap;
        EXPECT_EQ(LoadPicture(bitmap, path), kQivLoadFailed) << size.w << "x" << size.h;
    }
}

TEST_F(BmpFixture, RandomHeaderDamageGivesAResultCode) {
    const Bytes good = MakeBmp(Fields(13, 7));
    // A fixed seed makes each run try the same 400 damaged files.
    std::mt19937 random(5);
    // Positions 0 to 53 cover the 14-byte file header and the 40-byte info header, never the
    // pixels.
    std::uniform_int_distribution<std::size_t> position(0, 53);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 400; ++round) {
        Bytes bytes = good;
        for (int n = 0; n < 3; ++n) {
            bytes[position(random)] = static_cast<std::uint8_t>(byte(random));
        }
        QivBitmap bitmap;
        const int result = Load(bytes, bitmap);
        ASSERT_TRUE(result == kQivLoaded || result == kQivLoadFailed || result == kQivNot24Bit);
        // Any result other than kQivLoaded must leave the bitmap empty, and a load must fill it.
        ASSERT_EQ(bitmap.Empty(), result != kQivLoaded);
        if (result == kQivLoaded) {
            // Whatever the header says, the pixels came from the file.
            ASSERT_LE(static_cast<std::uint64_t>(bitmap.Width()) * 3 * bitmap.Height(),
                      bytes.size());
        }
    }
}

}  // namespace
