/*
 * Checks that a picture is opened through one file descriptor and that everything read from it
 * comes from that descriptor. Parameterised tests make a tagged 6 x 4 picture in each format and
 * count opens through QivPictureFile::OpenCount. They also replace the file's name while it is
 * being read, and check that reading companions leaves the descriptor's offset where it was. A
 * plain test checks that paths which are no regular file are refused before any open.
 * MetadataFromMemory compares QivPictureMetadata::Read with Exiv2 reading the same file by name,
 * including JPEGs and PNGs reshaped so their metadata lies far from the start, then writes that
 * metadata into a newly saved picture.
 */
#include "picture/QivPictureFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exiv2/exiv2.hpp>
#include <string>

#include "QivPictureFiles.h"
#include "picture/QivFileFormat.h"
#include "picture/QivOpenPicture.h"
#include "picture/QivPictureMetadata.h"
#include "picture/QivSavePicture.h"

namespace {

using namespace qivtest;

// Takes the first extension the format's info lists; MakePicture and the reshaped copies name
// their files with it.
const char* ExtensionOf(QivFileFormat format) {
    return QivFormatInfoOf(format)->extensions.front().c_str();
}

// A 6 x 4 picture of the format, with a Display P3 profile where the format
// carries one, and, as a camera writes them, EXIF (orientation 6), XMP and
// IPTC where it carries metadata.
std::string MakePicture(const TempFolder& dir, const std::string& name, QivFileFormat format,
                        bool tagged = true) {
    const std::string path = dir / (name + ExtensionOf(format));
    QivSaveSettings settings;
    settings.format = format;
    QivPictureCompanions companions;
    if (tagged) {
        // BMP is given the profile too, yet the tests expect no profile name from a BMP file.
        companions.iccProfile = IccProfile("Display P3");
    }
    SavePicture(TestPicture(6, 4), path, settings, companions);
    // Metadata is added by Exiv2 into the already saved file, not through SavePicture's
    // companions, so it is what another writer left there; formats without metadata get none.
    if (tagged && QivFormatInfoOf(format)->carriesMetadata) {
        auto image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        image->exifData()["Exif.Image.Make"] = "QivTest Camera";
        image->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(6);
        image->xmpData()["Xmp.xmp.CreatorTool"] = "QivTest";
        image->iptcData()["Iptc.Application2.Caption"] = "Harbour at dusk";
        image->writeMetadata();
    }
    return path;
}

class EachFormat : public ::testing::TestWithParam<QivFileFormat> {
  protected:
    // Decides which expectation holds: formats that carry metadata come back turned by orientation
    // 6 and with metadata attached.
    bool Carries() const { return QivFormatInfoOf(GetParam())->carriesMetadata; }
    // Each test gets its own folder, removed with the fixture.
    TempFolder dir_;
};

// The way the application opens a picture (pixels, companions, metadata)
// opens its file once.
TEST_P(EachFormat, OpeningAPictureOpensItsFileOnce) {
    const std::string path = MakePicture(dir_, "photo", GetParam());
    // Opens are counted as a difference, so opens made by earlier tests don't matter.
    const std::uint64_t before = QivPictureFile::OpenCount();
    const QivOpenedPicture opened = QivOpenPicture(path);
    EXPECT_EQ(QivPictureFile::OpenCount() - before, 1u);
    ASSERT_EQ(opened.result, kQivLoaded);
    // Everything was read all the same: turned upright, profile, metadata.
    EXPECT_EQ(opened.bitmap.Width(), Carries() ? 4 : 6);
    EXPECT_EQ(opened.companions.metadata != nullptr, Carries());
    EXPECT_EQ(opened.companions.ProfileName(),
              GetParam() == QivFileFormat::Bmp ? "" : "Display P3");
}

// Another picture put in the file's place while it is being read changes
// nothing: the companions and metadata are the opened file's.
TEST_P(EachFormat, ANameReplacedWhileReadingGivesTheOpenedFilesCompanions) {
    const std::string path = MakePicture(dir_, "photo", GetParam());
    // Same format, untagged: no profile, no metadata, so orientation 1.
    const std::string plain = MakePicture(dir_, "plain", GetParam(), false);
    QivProgressCallbacks progress;
    // Renaming replaces the directory entry for path while the opened descriptor still refers to
    // the tagged photo; companions read by opening the name again would come from the untagged
    // file instead.
    progress.open = [&](std::int32_t, const std::string&) {
        ASSERT_EQ(std::rename(plain.c_str(), path.c_str()), 0);
    };
    const QivOpenedPicture opened = QivOpenPicture(path, progress);
    ASSERT_EQ(opened.result, kQivLoaded);
    // Orientation 1 would mean the untagged file's values were read.
    EXPECT_EQ(opened.companions.orientation, Carries() ? 6 : 1);
    EXPECT_EQ(opened.companions.metadata != nullptr, Carries());
    EXPECT_EQ(opened.companions.ProfileName(),
              GetParam() == QivFileFormat::Bmp ? "" : "Display P3");
}

// The companions' reader shares the pixel reader's descriptor: it reads the
// header from the start wherever the descriptor stands, and leaves it there.
TEST_P(EachFormat, CompanionsAreReadWithoutMovingTheDescriptor) {
    const std::string path = MakePicture(dir_, "photo", GetParam());
    const QivPictureFile file = QivPictureFile::Open(path);
    ASSERT_TRUE(file.IsOpen());
    // Moves the shared descriptor to an offset that header reading would not leave behind.
    ASSERT_EQ(lseek(file.Descriptor(), 7, SEEK_SET), 7);
    const QivPictureCompanions companions = QivReadPictureCompanions(file, GetParam());
    // Still 7 afterwards: a pixel reader continuing from this descriptor depends on the companions
    // reader not moving it.
    EXPECT_EQ(lseek(file.Descriptor(), 0, SEEK_CUR), 7);
    EXPECT_EQ(companions.ProfileName(), GetParam() == QivFileFormat::Bmp ? "" : "Display P3");
    EXPECT_EQ(companions.orientation, Carries() ? 6 : 1);
}

// JPEG, PNG and TIFF carry metadata here; the expectations give BMP no profile name.
INSTANTIATE_TEST_SUITE_P(Formats, EachFormat,
                         ::testing::Values(QivFileFormat::Jpeg, QivFileFormat::Png,
                                           QivFileFormat::Tiff, QivFileFormat::Bmp));

// A missing name and a folder both give kQivNoSuchFile with no reason; a FIFO and a device give
// kQivLoadFailed. The open count must not move, since opening a FIFO for reading blocks until a
// writer appears.
TEST(QivPictureFile, RefusesWhatIsNoRegularFileWithoutOpeningIt) {
    const TempFolder dir;
    const std::string fifo = dir / "pipe.jpg";
    // Named like a JPEG, so the extension alone does not turn it away.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string name;
        int result;
        const char* reason;
    } const cases[] = {
        {dir / "missing.jpg", kQivNoSuchFile, ""},
        {dir.Path().string(), kQivNoSuchFile, ""},
        {fifo, kQivLoadFailed, "is not a regular file"},
        {"/dev/null", kQivLoadFailed, "is not a regular file"},
    };
    for (const Case& c : cases) {
        const std::uint64_t before = QivPictureFile::OpenCount();
        const QivPictureFile file = QivPictureFile::Open(c.name);
        EXPECT_FALSE(file.IsOpen()) << c.name;
        EXPECT_EQ(file.Refusal().result, c.result) << c.name;
        EXPECT_EQ(file.Refusal().reason, c.reason) << c.name;
        EXPECT_EQ(QivPictureFile::OpenCount(), before) << c.name;
    }
}

// ---- metadata read from memory, as Exiv2 reads it from the file

// Inserts segments of filler after a JPEG's start-of-image marker, so that
// its metadata lies beyond the first reads.
Bytes WithLeadingSegments(const Bytes& jpeg, int segments) {
    Bytes filler;
    for (int i = 0; i < segments; ++i) {
        // The two-byte big-endian length counts itself, so 60000 gives 59998 filler bytes and
        // 60002 bytes with the marker; four segments push the original segments about 240 kB
        // further in.
        const std::size_t length = 60000;
        for (const std::size_t byte :
             {std::size_t{0xFF}, std::size_t{0xEF}, length >> 8, length & 0xFF}) {
            filler.push_back(static_cast<std::uint8_t>(byte));
        }
        // The filler's byte value is the segment's index, 0, 1, 2 and so on.
        filler.resize(filler.size() + length - 2, static_cast<std::uint8_t>(i));
    }
    Bytes result = jpeg;
    // Offset 2 is just past the start-of-image marker, so every original segment, metadata
    // included, moves back.
    result.insert(result.begin() + 2, filler.begin(), filler.end());
    return result;
}

// Moves every chunk but the header and the pixels after the last IDAT: a
// PNG may keep its metadata at its end.
Bytes WithChunksAfterThePixels(const Bytes& png) {
    // The 8-byte signature starts head, and IHDR is appended to it.
    Bytes head(png.begin(), png.begin() + 8);
    Bytes pixels;
    Bytes others;
    Bytes end;
    // A chunk is 4 length bytes, 4 type bytes, its data and a 4-byte CRC, hence 12 + length; the
    // loop stops once fewer than 12 bytes remain.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                                   std::size_t{png[at + 2]} << 8 | png[at + 3];
        const std::string type(png.begin() + at + 4, png.begin() + at + 8);
        // IDATs keep their order among themselves, as do the other chunks.
        Bytes& to = type == "IHDR" ? head : type == "IDAT" ? pixels : type == "IEND" ? end : others;
        to.insert(to.end(), png.begin() + at, png.begin() + at + 12 + length);
        at += 12 + length;
    }
    // Reassembles as signature and IHDR, all IDATs, every other chunk, then IEND.
    head.insert(head.end(), pixels.begin(), pixels.end());
    head.insert(head.end(), others.begin(), others.end());
    head.insert(head.end(), end.begin(), end.end());
    return head;
}

struct MetadataCase {
    const char* name;
    QivFileFormat format;
    // Null keeps the file as MakePicture wrote it; otherwise the file's bytes go through this
    // function into a second file.
    Bytes (*reshape)(const Bytes&);
};

class MetadataFromMemory : public ::testing::TestWithParam<MetadataCase> {};

TEST_P(MetadataFromMemory, IsWhatExiv2ReadsFromTheFile) {
    const MetadataCase& c = GetParam();
    const TempFolder dir;
    std::string path = MakePicture(dir, "photo", c.format);
    if (c.reshape != nullptr) {
        const std::string reshaped = dir / (std::string("reshaped") + ExtensionOf(c.format));
        WriteBytes(reshaped, c.reshape(ReadBytes(path)));
        path = reshaped;
    }
    auto byName = Exiv2::ImageFactory::open(path);
    byName->readMetadata();
    // Exiv2 must find EXIF itself, or the equalities below could hold with nothing read at all.
    ASSERT_FALSE(byName->exifData().empty());

    const QivPictureFile file = QivPictureFile::Open(path);
    // Reads through the descriptor QivPictureFile opened, not by name as Exiv2 does above.
    const auto metadata = QivPictureMetadata::Read(file, c.format);
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(metadata->Orientation(), byName->exifData()["Exif.Image.Orientation"].toLong());
    EXPECT_EQ(metadata->HasExif(), !byName->exifData().empty());
    EXPECT_EQ(metadata->HasXmp(), !byName->xmpData().empty());
    EXPECT_EQ(metadata->HasIptc(), !byName->iptcData().empty());

    // What was read is the file's own: written into another picture, it
    // says what the camera said.
    const std::string saved = dir / "saved.jpg";
    QivPictureCompanions companions;
    // Only metadata is carried over; no profile is set.
    companions.metadata = metadata;
    // A 4 x 6 picture saved with default settings.
    SavePicture(TestPicture(4, 6), saved, QivSaveSettings(), companions);
    auto written = Exiv2::ImageFactory::open(saved);
    written->readMetadata();
    EXPECT_EQ(written->exifData()["Exif.Image.Make"].toString(), "QivTest Camera");
    EXPECT_EQ(written->xmpData()["Xmp.xmp.CreatorTool"].toString(), "QivTest");
    EXPECT_EQ(written->iptcData()["Iptc.Application2.Caption"].toString(), "Harbour at dusk");
}

// Ignores its argument and makes its own 400 x 300 picture, since the 6 x 4 one is too small to
// span many IDATs; its folder is removed on return, after the bytes are read.
Bytes ManyPixelChunks(const Bytes&) {
    // A noisy picture large enough that libpng writes it in many IDATs.
    const TempFolder dir;
    const std::string path = dir / "large.png";
    QivSaveSettings settings;
    settings.format = QivFileFormat::Png;
    SavePicture(TestPicture(400, 300), path, settings);
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    image->exifData()["Exif.Image.Make"] = "QivTest Camera";
    // Orientation 3 here, not 6: the test compares with what Exiv2 reads, not with a fixed value.
    image->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(3);
    image->xmpData()["Xmp.xmp.CreatorTool"] = "QivTest";
    image->iptcData()["Iptc.Application2.Caption"] = "Harbour at dusk";
    image->writeMetadata();
    return WithChunksAfterThePixels(ReadBytes(path));
}

// Each case's name becomes its test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Files, MetadataFromMemory,
    ::testing::Values(MetadataCase{"Jpeg", QivFileFormat::Jpeg, nullptr},
                      MetadataCase{"JpegAfterLargeSegments", QivFileFormat::Jpeg,
                                   [](const Bytes& jpeg) { return WithLeadingSegments(jpeg, 4); }},
                      MetadataCase{"Png", QivFileFormat::Png, nullptr},
                      MetadataCase{"PngWithChunksAfterManyPixelChunks", QivFileFormat::Png,
                                   ManyPixelChunks},
                      MetadataCase{"Tiff", QivFileFormat::Tiff, nullptr}),
    [](const ::testing::TestParamInfo<MetadataCase>& info) { return info.param.name; });

}  // namespace
