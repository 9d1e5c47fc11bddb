#include "picture/QivHeifFile.h"

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <memory>
#include <string>

#include "QivHeifFixture.h"
#include "QivPictureFiles.h"
#include "QivRowSinkFixture.h"
#include "picture/QivOpenPicture.h"
#include "picture/QivOrientation.h"
#include "picture/QivPictureMetadata.h"
#include "picture/QivSavePicture.h"

namespace {

using namespace qivtest;
using qivtest::CollectingSink;

// A smooth picture, different along each side so that a wrong turn shows:
// red grows to the right, green downwards.
QivBitmap Smooth(std::int32_t w, std::int32_t h) {
    QivBitmap bitmap(w, h);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            p[0] = 90;
            p[1] = static_cast<std::uint8_t>(40 + 180 * y / (h - 1));
            p[2] = static_cast<std::uint8_t>(30 + 200 * x / (w - 1));
        }
    }
    return bitmap;
}

int LargestDifference(const QivBitmap& a, const QivBitmap& b) {
    int largest = 0;
    for (std::int32_t y = 0; y < a.Height(); ++y) {
        for (std::int32_t x = 0; x < 3 * a.Width(); ++x) {
            largest = std::max(largest, std::abs(a.ScanLine(y)[x] - b.ScanLine(y)[x]));
        }
    }
    return largest;
}

Bytes CameraExif(int orientation) {
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "QivTest Phone";
    exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
    exif["Exif.Photo.DateTimeOriginal"] = "2025:01:02 03:04:05";
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return Bytes(blob.begin(), blob.end());
}

class HeifFile : public ::testing::Test {
  protected:
    void SetUp() override {
        compression_ = AnEncoder();
        if (compression_ == heif_compression_undefined) {
            GTEST_SKIP() << "libheif has no encoder and decoder here";
        }
    }
    heif_compression_format compression_ = heif_compression_undefined;
    TempFolder dir_;
};

// A phone's picture: turned by the file's own transformation, and saying the
// same in its EXIF. It opens turned once, close to what was encoded (a lossy
// codec at quality 95 on a smooth picture stays within 12 levels, chroma
// sampling included), and its profile and EXIF go on into a JPEG.
TEST_F(HeifFile, OpensTurnedOnceWithItsProfileAndExif) {
    const QivBitmap source = Smooth(64, 48);
    HeifContent content;
    content.iccProfile = IccProfile("Display P3 (test)");
    content.exif = CameraExif(6);
    content.orientation = heif_orientation_rotate_90_cw;
    const std::string path = dir_ / "phone.heic";
    WriteHeif(path, source, content, compression_);

    const QivOpenedPicture opened = QivOpenPicture(path);
    ASSERT_EQ(opened.result, kQivLoaded) << opened.reason;
    ASSERT_EQ(opened.bitmap.Width(), 48);
    ASSERT_EQ(opened.bitmap.Height(), 64);
    QivBitmap upright = Smooth(64, 48);
    QivApplyOrientation(upright, 6);
    EXPECT_LE(LargestDifference(opened.bitmap, upright), 12);
    EXPECT_EQ(opened.companions.orientation, 1);
    EXPECT_EQ(opened.companions.iccProfile, content.iccProfile);
    EXPECT_FALSE(opened.companions.roundedFrom16Bits);
    EXPECT_FALSE(opened.companions.alphaDropped);
    ASSERT_NE(opened.companions.metadata, nullptr);
    EXPECT_TRUE(opened.companions.metadata->HasExif());

    QivSaveSettings settings;
    settings.format = QivFileFormat::Jpeg;
    const std::string saved = dir_ / "saved.jpg";
    SavePicture(opened.bitmap, saved, settings, opened.companions);
    auto image = Exiv2::ImageFactory::open(saved);
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    const auto make = exif.findKey(Exiv2::ExifKey("Exif.Image.Make"));
    ASSERT_NE(make, exif.end());
    EXPECT_EQ(make->toString(), "QivTest Phone");
    const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    ASSERT_NE(orientation, exif.end());
    EXPECT_EQ(orientation->toLong(), 1);
    ASSERT_TRUE(image->iccProfileDefined());
    const Exiv2::DataBuf* profile = image->iccProfile();
    EXPECT_EQ(Bytes(profile->pData_, profile->pData_ + profile->size_), content.iccProfile);

    // Written, it stands as it was opened.
    const QivOpenedPicture again = QivOpenPicture(saved);
    ASSERT_EQ(again.result, kQivLoaded);
    EXPECT_EQ(again.bitmap.Width(), 48);
    EXPECT_EQ(again.bitmap.Height(), 64);
}

// Known by its content under any name; without profile or metadata it has
// neither.
TEST_F(HeifFile, KnownByItsContentAndPlainWithoutCompanions) {
    const QivBitmap source = Smooth(40, 30);
    const std::string path = dir_ / "plain.jpg";
    WriteHeif(path, source, {}, compression_);
    EXPECT_EQ(QivFormatOfFile(path), QivFileFormat::Heif);
    const QivOpenedPicture opened = QivOpenPicture(path);
    ASSERT_EQ(opened.result, kQivLoaded) << opened.reason;
    EXPECT_EQ(opened.note, "is a HEIF picture named .jpg (opened as HEIF)");
    EXPECT_LE(LargestDifference(opened.bitmap, source), 12);
    EXPECT_TRUE(opened.companions.iccProfile.empty());
    EXPECT_EQ(opened.companions.metadata, nullptr);
}

// A file cut short, or whose boxes are wrong, gives libheif's words and no
// picture.
TEST_F(HeifFile, DamagedFilesGiveLibheifsWords) {
    const std::string whole = dir_ / "whole.heic";
    WriteHeif(whole, Smooth(64, 48), {}, compression_);
    const Bytes bytes = ReadBytes(whole);
    for (const std::size_t keep : {std::size_t{40}, bytes.size() / 2}) {
        const std::string cut = dir_ / "cut.heic";
        WriteBytes(cut, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
        QivLoadDetails details;
        QivBitmap bitmap;
        const QivLoadResult result = LoadPicture(bitmap, cut, {}, details);
        EXPECT_EQ(result, kQivLoadFailed) << keep;
        EXPECT_EQ(details.format, QivFileFormat::Heif);
        EXPECT_EQ(details.damage, QivDamage::kLayout) << keep;
        EXPECT_FALSE(details.reason.empty()) << keep;
        EXPECT_TRUE(bitmap.Empty());
    }
}

// A picture larger than is read is refused on the size its file states,
// before anything is decoded.
TEST_F(HeifFile, TooLargeIsRefusedBeforeDecoding) {
    const std::string path = dir_ / "huge.heic";
    WriteHeif(path, Smooth(64, 48), {}, compression_);
    Bytes bytes = ReadBytes(path);
    // The image's spatial extent box: size, "ispe", version and flags, then
    // width and height, big-endian.
    const std::string ispe = "ispe";
    const auto put = [](Bytes::iterator where, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            where[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        }
    };
    int found = 0;
    for (auto at = bytes.begin();
         (at = std::search(at, bytes.end(), ispe.begin(), ispe.end())) != bytes.end(); ++at) {
        ASSERT_LE(at + 16, bytes.end());
        put(at + 8, 30000);
        put(at + 12, 20000);
        ++found;
    }
    ASSERT_GT(found, 0);
    WriteBytes(path, bytes);
    std::string reason;
    QivBitmap bitmap;
    EXPECT_EQ(LoadPicture(bitmap, path, {}, reason), kQivLoadFailed);
    EXPECT_EQ(reason, QivSizeRefusal(30000, 20000));
    EXPECT_NE(reason, "");
}

// Read, never written: a name ending in .heic is refused as any other name
// of a format not written.
TEST_F(HeifFile, IsNeverWritten) {
    QivSaveSettings settings;
    settings.format = QivFileFormat::Heif;
    EXPECT_THROW(SavePicture(Smooth(8, 6), dir_ / "out.heic", settings, {}), QivSaveError);
    EXPECT_EQ(dir_.FileCount(), 0);
}

TEST_F(HeifFile, RowsComeAsTheWholePicture) {
    const std::string path = dir_ / "rows.heif";
    WriteHeif(path, Smooth(24, 30), {}, compression_);
    qivtest::ExpectRowsAsTheWhole(path);
}

// A picture of 10 bits is read at its depth and rounded to 8, and says so.
TEST_F(HeifFile, TenBitsAreRoundedToEight) {
    const QivBitmap source = Smooth(64, 48);
    const std::string path = dir_ / "deep.heic";
    WriteHeif(path, source, {}, compression_, 10);
    const QivOpenedPicture opened = QivOpenPicture(path);
    ASSERT_EQ(opened.result, kQivLoaded) << opened.reason;
    EXPECT_TRUE(opened.companions.roundedFrom16Bits);
    EXPECT_LE(LargestDifference(opened.bitmap, source), 12);
}

}  // namespace
