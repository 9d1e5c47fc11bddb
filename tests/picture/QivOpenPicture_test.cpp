#include "picture/QivOpenPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <random>
#include <string>

#include "QivPictureFiles.h"
#include "QivPictureVariants.h"
#include "picture/QivPictureMetadata.h"
#include "picture/QivSavePicture.h"

namespace {

using namespace qivtest;

// What the tests put into a picture file with Exiv2, as a camera would.
struct Carried {
    int orientation = 1;
    bool thumbnail = false;
    Bytes iccProfile;
};

void AddMetadata(const std::string& path, const Carried& carried) {
    const TempFolder dir;
    SavePictureJpeg(TestPicture(16, 12, 3), dir / "thumb.jpg", 80);
    const Bytes thumb = ReadBytes(dir / "thumb.jpg");

    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = "QivTest Camera";
    exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(carried.orientation);
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:06 07:08:09";
    if (carried.thumbnail) {
        Exiv2::ExifThumb(exif).setJpegThumbnail(thumb.data(), static_cast<long>(thumb.size()));
    }
    image->xmpData()["Xmp.xmp.CreatorTool"] = "QivTest";
    image->xmpData()["Xmp.tiff.Orientation"] = std::to_string(carried.orientation);
    image->iptcData()["Iptc.Application2.Caption"] = "Harbour at dusk";
    if (!carried.iccProfile.empty()) {
        Exiv2::DataBuf profile(carried.iccProfile.data(),
                               static_cast<long>(carried.iccProfile.size()));
        image->setIccProfile(profile);
    }
    image->writeMetadata();
}

// ---- orientation

// A 3 x 2 picture of six colours, a to f:  a b c
//                                           d e f
constexpr std::uint8_t kSix[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                     {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};

QivBitmap SixColours() {
    QivBitmap bitmap(3, 2);
    for (int i = 0; i < 6; ++i) {
        std::uint8_t* p = bitmap.ScanLine(i / 3) + 3 * (i % 3);
        p[0] = kSix[i][2];
        p[1] = kSix[i][1];
        p[2] = kSix[i][0];
    }
    return bitmap;
}

// The picture as letters, row by row, separated by '/'.
std::string Layout(const QivBitmap& bitmap) {
    std::string text;
    for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
        if (y > 0) {
            text += '/';
        }
        for (std::int32_t x = 0; x < bitmap.Width(); ++x) {
            const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            char letter = '?';
            for (int i = 0; i < 6; ++i) {
                if (p[0] == kSix[i][2] && p[1] == kSix[i][1] && p[2] == kSix[i][0]) {
                    letter = static_cast<char>('a' + i);
                }
            }
            text += letter;
        }
    }
    return text;
}

struct OrientationCase {
    int orientation;
    const char* layout;
};

class Orientation : public ::testing::TestWithParam<OrientationCase> {};

// How each orientation stands the picture up: the first row of the file is
// the top (1 to 4), the left side (5, 8) or the right side (6, 7) of what
// the user sees.
TEST_P(Orientation, OpensUpright) {
    const OrientationCase c = GetParam();
    TempFolder dir;
    const std::string path = dir / "six.png";
    QivSaveSettings settings;
    settings.format = QivFileFormat::Png;
    SavePicture(SixColours(), path, settings);
    AddMetadata(path, {c.orientation, false, {}});

    const QivOpenedPicture opened = QivOpenPicture(path);
    ASSERT_EQ(opened.result, kQivLoaded);
    EXPECT_EQ(Layout(opened.bitmap), c.layout) << "orientation " << c.orientation;
    EXPECT_EQ(opened.companions.orientation, c.orientation);
}

INSTANTIATE_TEST_SUITE_P(
    OneToEight, Orientation,
    ::testing::Values(OrientationCase{1, "abc/def"}, OrientationCase{2, "cba/fed"},
                      OrientationCase{3, "fed/cba"}, OrientationCase{4, "def/abc"},
                      OrientationCase{5, "ad/be/cf"}, OrientationCase{6, "da/eb/fc"},
                      OrientationCase{7, "fc/eb/da"}, OrientationCase{8, "cf/be/ad"}));

// ---- metadata and profile kept on saving

class KeptOnSaving : public ::testing::TestWithParam<QivFileFormat> {
  protected:
    // A JPEG from a phone held upright: EXIF with a thumbnail and
    // orientation 6, XMP, IPTC and a Display P3 profile.
    QivOpenedPicture OpenPhoneJpeg() {
        const std::string source = dir_ / "phone.jpg";
        SavePictureJpeg(TestPicture(48, 32), source, 92);
        AddMetadata(source, {6, true, profile_});
        return QivOpenPicture(source);
    }
    std::string Output() const {
        switch (GetParam()) {
            case QivFileFormat::Png:
                return dir_ / "saved.png";
            case QivFileFormat::Tiff:
                return dir_ / "saved.tif";
            default:
                return dir_ / "saved.jpg";
        }
    }
    TempFolder dir_;
    const Bytes profile_ = IccProfile("Display P3 (test)");
};

TEST_P(KeptOnSaving, MetadataAndProfileTravelWithTheRender) {
    const QivOpenedPicture opened = OpenPhoneJpeg();
    ASSERT_EQ(opened.result, kQivLoaded);
    // Turned upright on opening.
    EXPECT_EQ(opened.bitmap.Width(), 32);
    EXPECT_EQ(opened.bitmap.Height(), 48);
    ASSERT_NE(opened.companions.metadata, nullptr);
    EXPECT_EQ(opened.companions.iccProfile, profile_);
    EXPECT_TRUE(opened.companions.HasNonSrgbProfile());

    QivSaveSettings settings;
    settings.format = GetParam();
    SavePicture(opened.bitmap, Output(), settings, opened.companions);

    auto image = Exiv2::ImageFactory::open(Output());
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    const auto make = exif.findKey(Exiv2::ExifKey("Exif.Image.Make"));
    ASSERT_NE(make, exif.end());
    EXPECT_EQ(make->toString(), "QivTest Camera");
    const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    ASSERT_NE(orientation, exif.end());
    EXPECT_EQ(orientation->toLong(), 1);
    EXPECT_NE(exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal")), exif.end());
    EXPECT_EQ(Exiv2::ExifThumbC(exif).copy().size_, 0);
    const auto creator = image->xmpData().findKey(Exiv2::XmpKey("Xmp.xmp.CreatorTool"));
    ASSERT_NE(creator, image->xmpData().end());
    EXPECT_EQ(creator->toString(), "QivTest");
    const auto xmpOrientation = image->xmpData().findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    ASSERT_NE(xmpOrientation, image->xmpData().end());
    EXPECT_EQ(xmpOrientation->toString(), "1");
    const auto caption = image->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.Caption"));
    ASSERT_NE(caption, image->iptcData().end());
    EXPECT_EQ(caption->toString(), "Harbour at dusk");

    // Opened again, it stands as it was saved and carries the same profile.
    const QivOpenedPicture again = QivOpenPicture(Output());
    ASSERT_EQ(again.result, kQivLoaded);
    EXPECT_EQ(again.bitmap.Width(), 32);
    EXPECT_EQ(again.bitmap.Height(), 48);
    EXPECT_EQ(again.companions.iccProfile, profile_);
}

// An orientation given in XMP alone is not followed on opening, so it is
// not rewritten either: the saved picture stands as the original did, and
// says so to what honours XMP.
TEST_P(KeptOnSaving, AnOrientationInXmpAloneStaysAsItWas) {
    const std::string source = dir_ / "xmp-only.jpg";
    SavePictureJpeg(TestPicture(48, 32), source, 92);
    {
        auto image = Exiv2::ImageFactory::open(source);
        image->readMetadata();
        image->xmpData()["Xmp.tiff.Orientation"] = "6";
        image->exifData()["Exif.Image.Make"] = "QivTest Camera";
        image->writeMetadata();
    }
    const QivOpenedPicture opened = QivOpenPicture(source);
    ASSERT_EQ(opened.result, kQivLoaded);
    EXPECT_EQ(opened.bitmap.Width(), 48);  // not turned
    QivSaveSettings settings;
    settings.format = GetParam();
    SavePicture(opened.bitmap, Output(), settings, opened.companions);
    auto image = Exiv2::ImageFactory::open(Output());
    image->readMetadata();
    const auto xmpOrientation = image->xmpData().findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    ASSERT_NE(xmpOrientation, image->xmpData().end());
    EXPECT_EQ(xmpOrientation->toString(), "6");
}

TEST_P(KeptOnSaving, StrippedMetadataLeavesNoneButKeepsTheProfile) {
    const QivOpenedPicture opened = OpenPhoneJpeg();
    ASSERT_EQ(opened.result, kQivLoaded);
    QivSaveSettings settings;
    settings.format = GetParam();
    settings.keepMetadata = false;
    SavePicture(opened.bitmap, Output(), settings, opened.companions);

    auto image = Exiv2::ImageFactory::open(Output());
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.Make")), exif.end());
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal")), exif.end());
    EXPECT_EQ(Exiv2::ExifThumbC(exif).copy().size_, 0);
    EXPECT_TRUE(image->xmpData().empty());
    EXPECT_TRUE(image->iptcData().empty());
    EXPECT_EQ(QivPictureMetadata::Read(Output()), nullptr);
    EXPECT_EQ(QivOpenPicture(Output()).companions.iccProfile, profile_);
}

// The PNG in bytes without its chunks of the given type.
Bytes WithoutPngChunk(const Bytes& bytes, const char* type) {
    Bytes out(bytes.begin(), bytes.begin() + 8);
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t length = std::size_t{bytes[at]} << 24 | std::size_t{bytes[at + 1]} << 16 |
                                   std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
        const std::size_t end = std::min(bytes.size(), at + 12 + length);
        if (std::memcmp(&bytes[at + 4], type, 4) != 0) {
            out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(end));
        }
        at = end;
    }
    return out;
}

// The metadata goes into a JPEG or PNG among its header's segments or
// chunks, the picture data moved along: the bytes are those Exiv2 gives
// writing the same metadata into the whole file, but for a PNG's EXIF,
// which goes in an eXIf chunk of its own rather than Exiv2's text. Writing it holds no copy
// of the file: a picture of noise, whose file is as big as its pixels, grows
// the process by a fraction of its file's size on saving.
TEST_P(KeptOnSaving, MetadataIsWrittenAsIntoTheWholeFileWithoutHoldingIt) {
    const QivOpenedPicture opened = OpenPhoneJpeg();
    ASSERT_EQ(opened.result, kQivLoaded);
    QivSaveSettings settings;
    settings.format = GetParam();
    settings.quality = 100;
    SavePicture(opened.bitmap, Output(), settings, opened.companions);
    const std::string bare = dir_ / ("bare" + Output().substr(Output().rfind('.')));
    settings.keepMetadata = false;
    SavePicture(opened.bitmap, bare, settings, opened.companions);

    auto kept = Exiv2::ImageFactory::open(Output());
    kept->readMetadata();
    const Bytes bareBytes = ReadBytes(bare);
    auto whole = Exiv2::ImageFactory::open(bareBytes.data(), static_cast<long>(bareBytes.size()));
    whole->readMetadata();
    const bool png = GetParam() == QivFileFormat::Png;
    EXPECT_FALSE(kept->exifData().empty());
    whole->setExifData(png ? Exiv2::ExifData() : kept->exifData());
    whole->setXmpData(kept->xmpData());
    whole->setIptcData(kept->iptcData());
    whole->writeMetadata();
    Exiv2::BasicIo& io = whole->io();
    ASSERT_EQ(io.open(), 0);
    const Exiv2::DataBuf written = io.read(io.size());
    io.close();
    Bytes output = ReadBytes(Output());
    if (GetParam() == QivFileFormat::Tiff) {
        // Exiv2 lays out only a stand-in of the TIFF, whose strips follow
        // what it makes: the same metadata and the same pixels as Exiv2
        // writing the whole file, laid out otherwise.
        auto made = Exiv2::ImageFactory::open(written.pData_, written.size_);
        made->readMetadata();
        const auto texts = [](const auto& data) {
            std::vector<std::string> all;
            for (const auto& datum : data) {
                const bool strips = datum.key() == "Exif.Image.StripOffsets";
                all.push_back(datum.key() + "=" + (strips ? std::string() : datum.toString()));
            }
            return all;
        };
        EXPECT_EQ(texts(kept->exifData()), texts(made->exifData()));
        EXPECT_EQ(texts(kept->xmpData()), texts(made->xmpData()));
        EXPECT_EQ(texts(kept->iptcData()), texts(made->iptcData()));
        const QivOpenedPicture back = QivOpenPicture(Output());
        ASSERT_EQ(back.result, kQivLoaded);
        EXPECT_TRUE(SamePixels(back.bitmap, opened.bitmap));
    } else {
        if (png) {
            const std::size_t had = output.size();
            output = WithoutPngChunk(output, "eXIf");
            EXPECT_LT(output.size(), had) << "no eXIf chunk";
        }
        EXPECT_EQ(Bytes(written.pData_, written.pData_ + written.size_), output);
    }

    QivBitmap noise(4000, 3000);
    std::mt19937 random(3);
    for (std::int32_t y = 0; y < noise.Height(); ++y) {
        std::generate_n(noise.ScanLine(y), 3 * noise.Width(),
                        [&random] { return static_cast<std::uint8_t>(random()); });
    }
    settings.keepMetadata = true;
    struct Growth {
        std::int64_t bytes = -1;
    };
    const Growth growth = RunInAChild<Growth>([&] {
        const std::int64_t before = StatusBytes("VmHWM");
        SavePicture(noise, Output(), settings, opened.companions);
        const std::int64_t after = StatusBytes("VmHWM");
        return before < 0 || after < 0 ? Growth{} : Growth{after - before};
    });
    const auto size = static_cast<std::int64_t>(ReadBytes(Output()).size());
    ASSERT_GT(size, 16 << 20);
    if (growth.bytes >= 0) {
        EXPECT_LT(growth.bytes, size / 2) << "of " << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, KeptOnSaving,
                         ::testing::Values(QivFileFormat::Jpeg, QivFileFormat::Png,
                                           QivFileFormat::Tiff),
                         [](const ::testing::TestParamInfo<QivFileFormat>& info) {
                             return info.param == QivFileFormat::Jpeg  ? std::string("Jpeg")
                                    : info.param == QivFileFormat::Png ? std::string("Png")
                                                                       : std::string("Tiff");
                         });

// A file whose metadata Exiv2 cannot make sense of still opens.
TEST(OpenPicture, BrokenMetadataDoesNotStopThePicture) {
    TempFolder dir;
    const std::string path = dir / "odd.jpg";
    SavePictureJpeg(TestPicture(20, 10), path, 90);
    Bytes bytes = ReadBytes(path);
    // An APP1 segment that says Exif but holds nonsense, right after SOI.
    const Bytes app1 = {0xFF, 0xE1, 0x00, 0x10, 'E', 'x',  'i',  'f',  0,
                        0,    'I',  'I',  42,   0,   0xFF, 0xFF, 0xFF, 0xFF};
    bytes.insert(bytes.begin() + 2, app1.begin(), app1.end());
    WriteBytes(path, bytes);
    const QivOpenedPicture opened = QivOpenPicture(path);
    ASSERT_EQ(opened.result, kQivLoaded);
    EXPECT_EQ(opened.bitmap.Width(), 20);
    EXPECT_EQ(opened.companions.sourceFile, path);
}

// ---- chroma sampling

// The sampling factors of the first and second component, from the frame
// header of a JPEG file: 0x22 0x11 is 4:2:0, 0x21 0x11 is 4:2:2.
std::pair<int, int> SamplingBytes(const Bytes& jpeg) {
    for (std::size_t i = 2; i + 1 < jpeg.size();) {
        if (jpeg[i] != 0xFF) {
            return {-1, -1};
        }
        const int marker = jpeg[i + 1];
        const std::size_t length = jpeg[i + 2] << 8 | jpeg[i + 3];
        if (marker >= 0xC0 && marker <= 0xC2) {
            // length, precision, height, width, count, then id, factors and
            // table of each component
            return {jpeg[i + 11], jpeg[i + 14]};
        }
        i += 2 + length;
    }
    return {-1, -1};
}

struct ChromaCase {
    QivChroma chroma;
    int lumaFactors;
};

class Chroma : public ::testing::TestWithParam<ChromaCase> {};

// A JPEG saved from a JPEG source keeps the source's sampling when nothing
// else is chosen, and takes the chosen one otherwise.
TEST_P(Chroma, SavedJpegFollowsTheSourceAndTheChoice) {
    const ChromaCase c = GetParam();
    TempFolder dir;
    const QivBitmap picture = TestPicture(40, 24);
    QivSaveSettings settings;
    settings.chroma = c.chroma;
    SavePicture(picture, dir / "source.jpg", settings);
    EXPECT_EQ(SamplingBytes(ReadBytes(dir / "source.jpg")), std::make_pair(c.lumaFactors, 0x11));

    const QivOpenedPicture opened = QivOpenPicture(dir / "source.jpg");
    ASSERT_EQ(opened.result, kQivLoaded);
    EXPECT_EQ(opened.companions.chroma, c.chroma);
    settings.chroma = opened.companions.chroma;
    SavePicture(opened.bitmap, dir / "again.jpg", settings, opened.companions);
    EXPECT_EQ(SamplingBytes(ReadBytes(dir / "again.jpg")), std::make_pair(c.lumaFactors, 0x11));
}

INSTANTIATE_TEST_SUITE_P(ThreeSamplings, Chroma,
                         ::testing::Values(ChromaCase{QivChroma::k444, 0x11},
                                           ChromaCase{QivChroma::k422, 0x21},
                                           ChromaCase{QivChroma::k420, 0x22}));

TEST(ChromaOfSources, JpegsFromOtherEncodersAndOtherFormats) {
    TempFolder dir;
    const QivBitmap picture = TestPicture(24, 16);
    SavePictureBmp(picture, dir / "p.bmp");
    QivSaveSettings png;
    png.format = QivFileFormat::Png;
    SavePicture(picture, dir / "p.png", png);
    EXPECT_EQ(QivOpenPicture(dir / "p.bmp").companions.chroma, QivChroma::k444);
    EXPECT_EQ(QivOpenPicture(dir / "p.png").companions.chroma, QivChroma::k444);
    if (!HaveTool("cjpeg")) {
        GTEST_SKIP() << "cjpeg is not installed";
    }
    WritePpm(dir / "p.ppm", picture);
    const std::pair<const char*, QivChroma> cases[] = {{"1x1", QivChroma::k444},
                                                       {"2x1", QivChroma::k422},
                                                       {"2x2", QivChroma::k420},
                                                       {"1x2", QivChroma::k444},
                                                       {"4x1", QivChroma::k422}};
    for (const auto& [sample, chroma] : cases) {
        const std::string out = dir / (std::string("c") + sample + ".jpg");
        ASSERT_TRUE(RunCommand("cjpeg -sample " + std::string(sample) + " -outfile " + Quoted(out) +
                               " " + Quoted(dir / "p.ppm")));
        EXPECT_EQ(QivOpenPicture(out).companions.chroma, chroma) << sample;
    }
}

}  // namespace
