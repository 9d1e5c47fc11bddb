// What qivcolor-apply says and keeps of what a picture carries: EXIF too
// large for a JPEG is named as a warning, and a PNG's colour chunks go with
// a conversion to sRGB.

#include <gtest/gtest.h>

#include <cstring>
#include <exiv2/exiv2.hpp>
#include <string>

#include "../color/QivTestProfiles.h"
#include "../picture/QivHeifFixture.h"
#include "../picture/QivPictureVariants.h"
#include "QivApplyFixtures.h"
#include "picture/QivOpenPicture.h"
#include "picture/QivSavePicture.h"

namespace {

using qivtest::Bytes;

// The chunk types of a PNG, in order.
std::vector<std::string> ChunkTypes(const Bytes& bytes) {
    // Skips the 8-byte PNG signature, then walks chunk by chunk. Each chunk is a 4-byte big-endian
    // length, a 4-byte type, the data and a 4-byte CRC, so the next chunk starts 12 + length
    // further on. For example, an IHDR with length 13 at offset 8 puts the next chunk at 33. The
    // walk stops once fewer than 12 bytes remain.
    std::vector<std::string> types;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        // The length is read big-endian, most significant byte first.
        const std::size_t length = std::size_t{bytes[at]} << 24 | std::size_t{bytes[at + 1]} << 16 |
                                   std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
        types.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        at += 12 + length;
    }
    return types;
}

// SetUp writes look.qvp, a definition with a Gamma line and six colour lines, into the test's own
// temporary folder before each test, so every run below can pass it to -d.
class ApplyCarried : public testing::Test {
  protected:
    void SetUp() override {
        qivtest::WriteDefinition(folder / "look.qvp", "Gamma=2.2 1 0.8", qivtest::SixLines());
    }
    qivtest::TempFolder folder;
};

TEST_F(ApplyCarried, ExifTooLargeForAJpegIsAWarningNotAFailure) {
    qivtest::Raster raster;
    raster.width = 3;
    raster.height = 2;
    // 18 samples are 3 × 2 pixels × 3 channels, all set to 120.
    raster.samples.assign(18, 120);
    qivtest::WriteTiff(folder / "long.tif", raster, {});
    {
        // The inner scope releases the Exiv2 handle after writeMetadata, before the program opens
        // the TIFF.
        auto image = Exiv2::ImageFactory::open(folder / "long.tif");
        image->readMetadata();
        image->exifData()["Exif.Image.Make"] = "QivTest Camera";
        // As an EXIF ASCII value this holds 200,000 characters plus its terminating NUL, which is
        // the 200,001 bytes the warning names. That is far beyond what one 16-bit-length JPEG APP1
        // segment can hold.
        image->exifData()["Exif.Image.ImageDescription"] = std::string(200000, 'd');
        image->writeMetadata();
    }
    const qivtest::Outcome jpeg = qivtest::Apply(
        {"-d", folder / "look.qvp", folder / "long.tif", "--format", "jpeg", "-o", folder / "j"});
    EXPECT_EQ(jpeg.status, 0) << jpeg.err;
    EXPECT_NE(jpeg.err.find("EXIF values too large for a JPEG were left out: ImageDescription "
                            "(200,001 bytes)"),
              std::string::npos)
        << jpeg.err;
    // The JPEG still carries Make: only the oversized value is left out, not the whole EXIF block.
    auto image = Exiv2::ImageFactory::open((folder.Path() / "j" / "long.jpg").string());
    image->readMetadata();
    EXPECT_NE(image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Make")),
              image->exifData().end());

    // Without --format the TIFF stays a TIFF, which takes the long value, so no warning is printed
    // at all.
    const qivtest::Outcome tiff =
        qivtest::Apply({"-d", folder / "look.qvp", folder / "long.tif", "-o", folder / "t"});
    EXPECT_EQ(tiff.status, 0);
    EXPECT_EQ(tiff.err, "");
}

// A HEIF picture, read but never written, goes out in the format asked for,
// upright and with its profile; without --format, as a JPEG.
TEST_F(ApplyCarried, AHeifPictureGoesOutInAFormatWritten) {
    // AnEncoder gives heif_compression_undefined when libheif can both encode and decode nothing
    // here; the test is then skipped instead of failing.
    const heif_compression_format compression = qivtest::AnEncoder();
    if (compression == heif_compression_undefined) {
        GTEST_SKIP() << "libheif has no encoder and decoder here";
    }
    qivtest::HeifContent content;
    content.iccProfile = qivtest::IccProfile("Display P3 (test)");
    // A 32 × 24 picture tagged as turned 90° clockwise must come out 24 wide and 32 high. That
    // shows the rotation was applied to the pixels.
    content.orientation = heif_orientation_rotate_90_cw;
    qivtest::WriteHeif(folder / "phone.heic", qivtest::TestPicture(32, 24), content, compression);

    const qivtest::Outcome jpeg = qivtest::Apply(
        {"-d", folder / "look.qvp", folder / "phone.heic", "--format", "jpeg", "-o", folder / "j"});
    EXPECT_EQ(jpeg.status, 0) << jpeg.err;
    const QivOpenedPicture out = QivOpenPicture((folder.Path() / "j" / "phone.jpg").string());
    ASSERT_EQ(out.result, kQivLoaded);
    EXPECT_EQ(out.bitmap.Width(), 24);
    EXPECT_EQ(out.bitmap.Height(), 32);
    EXPECT_EQ(out.companions.iccProfile, content.iccProfile);

    // With no --format the HEIF input gives a .jpg, not a .heic, and it is byte-identical to the
    // run that asked for JPEG.
    const qivtest::Outcome own =
        qivtest::Apply({"-d", folder / "look.qvp", folder / "phone.heic", "-o", folder / "h"});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "h" / "phone.heic"));
    EXPECT_EQ(qivtest::ReadBytes((folder.Path() / "h" / "phone.jpg").string()),
              qivtest::ReadBytes((folder.Path() / "j" / "phone.jpg").string()));
}

// The gAMA and cHRM chunks spoke of the numbers before they were converted.
TEST_F(ApplyCarried, ToSrgbDropsAPngsColourChunks) {
    // The P3 profile goes with a gAMA of 45455 (gamma × 100000, about 1/2.2). The cHRM holds
    // white, red, green and blue x,y pairs in hundred-thousandths, as PNG stores them.
    QivPictureCompanions p3;
    p3.iccProfile = qivtest::DisplayP3Profile();
    p3.pngColour.gamma = 45455;
    p3.pngColour.primaries =
        std::array<std::int32_t, 8>{31270, 32900, 68000, 32000, 26500, 69000, 15000, 6000};
    QivSaveSettings png;
    png.format = QivFileFormat::Png;
    SavePicture(qivtest::TestPicture(3, 2), folder / "p3.png", png, p3);
    const std::vector<std::string> before = ChunkTypes(qivtest::ReadBytes(folder / "p3.png"));
    // Checking that both chunks were written first means their absence afterwards comes from the
    // conversion, not from the save.
    ASSERT_NE(std::find(before.begin(), before.end(), "gAMA"), before.end());
    ASSERT_NE(std::find(before.begin(), before.end(), "cHRM"), before.end());

    const qivtest::Outcome run = qivtest::Apply(
        {"-d", folder / "look.qvp", folder / "p3.png", "--to-srgb", "-o", folder / "out"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> after =
        ChunkTypes(qivtest::ReadBytes((folder.Path() / "out" / "p3.png").string()));
    // An iCCP profile remains. The gAMA and cHRM chunks are dropped, and no sRGB chunk is added
    // either.
    EXPECT_NE(std::find(after.begin(), after.end(), "iCCP"), after.end());
    for (const char* type : {"gAMA", "cHRM", "sRGB"}) {
        EXPECT_EQ(std::find(after.begin(), after.end(), type), after.end()) << type;
    }
}

}  // namespace
