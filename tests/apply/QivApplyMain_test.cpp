/*
 * Runs the qivcolor-apply main in this process and checks its outputs, exit codes and error lines
 * against what the application itself would produce. Each test gets a fresh folder holding a JPEG,
 * a 24-bit BMP, an 8-bit palette BMP and a six-colour definition, so earlier runs leave nothing
 * behind. Expected rebuilds a result the way the application does: open the picture, render it
 * with the same colour list and gammas, save it with the same writer. Open counts are read from
 * QivPictureFile before and after a single Apply call, so the count covers that run alone.
 */
#include "apply/QivApplyMain.h"

#include <gtest/gtest.h>
#include <png.h>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "../color/QivTestProfiles.h"
#include "QivApplyFixtures.h"
#include "color/QivIccTransform.h"
#include "mapping/QivColorStream.h"
#include "mapping/QivRender.h"
#include "math/QivMatrix.h"
#include "picture/QivLoadPicture.h"
#include "picture/QivOpenPicture.h"
#include "picture/QivPictureMetadata.h"
#include "picture/QivSavePicture.h"

namespace {

using qivtest::Apply;
using qivtest::Outcome;

using qivtest::Bytes;
using qivtest::TempFolder;
namespace fs = std::filesystem;

// A 2 x 2 picture with four distinct colours, one of them the pair's source.
QivBitmap TwoByTwo() {
    QivBitmap bitmap(2, 2);
    // The bitmap holds its bytes blue, green, red, as the PNG sample loop below reads them with c
    // in {2, 1, 0}. So the first entry is the colour 180 130 110, which is the source of the
    // definition's pair.
    const std::uint8_t colours[4][3] = {{110, 130, 180}, {20, 200, 90}, {250, 10, 60}, {0, 0, 0}};
    for (int k = 0; k < 4; ++k) {
        // k / 2 picks the row and 3 * (k % 2) the byte offset within it. For example, k = 3 writes
        // black to row 1 at offset 3, the bottom-right pixel.
        std::memcpy(bitmap.ScanLine(k / 2) + 3 * (k % 2), colours[k], 3);
    }
    return bitmap;
}

// An 8-bit palette BMP, 2 x 2, which the loader refuses as not 24-bit.
Bytes PaletteBmp() {
    Bytes bytes;
    // BMP fields are little-endian, so the low byte is pushed first: 0x0436 becomes 0x36, 0x04.
    const auto u16 = [&bytes](std::uint32_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    // A 32-bit field is the low half, then the high half, each written through u16.
    const auto u32 = [&u16](std::uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    // File header (14) plus info header (40) plus 256 palette entries of 4 bytes each: 1078 bytes
    // before the first pixel.
    const std::uint32_t pixelOffset = 14 + 40 + 256 * 4;
    const std::uint32_t rowBytes = 4;  // 2 pixels padded to 4 bytes
    bytes.push_back('B');
    bytes.push_back('M');
    // 1078 + 8 = 1086 bytes, which is the header, the palette and two padded rows.
    u32(pixelOffset + 2 * rowBytes);  // file size
    u32(0);                           // reserved
    u32(pixelOffset);
    u32(40);  // info header size
    u32(2);   // width
    u32(2);   // height
    u16(1);   // planes
    u16(8);   // bits per pixel
    u32(0);   // no compression
    u32(2 * rowBytes);
    // The horizontal and vertical resolution fields; the loader's 24-bit check does not depend on
    // them.
    u32(2835);
    u32(2835);
    u32(256);  // colours used
    u32(0);
    for (std::uint32_t i = 0; i < 256; ++i) {
        // i * 0x010101 puts i into each of the three colour bytes of entry i, so the palette is a
        // ramp of greys.
        u32(i * 0x010101u);
    }
    // Eight bytes cover both rows, padding included. Each byte is a palette index from 0 to 210.
    for (std::uint32_t i = 0; i < 2 * rowBytes; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i * 30));
    }
    return bytes;
}

class QivApplyMainTest : public testing::Test {
  protected:
    // photo.jpg is written at quality 95, so a run that keeps quality 95 would fail the byte
    // comparisons made at quality 90. look.qvp has gammas 2.2, 1 and 0.8 and the six colour lines.
    void SetUp() override {
        SavePictureJpeg(TwoByTwo(), folder / "photo.jpg", 95);
        SavePictureBmp(TwoByTwo(), folder / "plain.bmp");
        qivtest::WriteBytes(folder / "palette.bmp", PaletteBmp());
        qivtest::WriteDefinition(folder / "look.qvp", "Gamma=2.2 1 0.8", qivtest::SixLines());
    }

    // What the application gives: the picture as the loader reads it,
    // rendered with the same list and gammas (2.20, 1.00, 0.80 in the
    // window), saved by the same writer with what the file carried.
    Bytes Expected(const std::string& picture, bool jpeg, int quality,
                   QivChroma chroma = QivChroma::k420) {
        // The picture is opened through the same entry the tool uses, so orientation handling and
        // companions match what the run saw.
        QivOpenedPicture opened = QivOpenPicture(folder / picture);
        EXPECT_EQ(opened.result, kQivLoaded);
        QivBitmap& bitmap = opened.bitmap;
        const auto points = qivtest::PointsOf(qivtest::SixLines());
        QivRender render;
        const QivMatrix pixels(bitmap);
        // The gammas are passed as long doubles equal to the definition's gamma line; a difference
        // here would make every byte comparison fail.
        const auto result = render.Render(pixels, QivFit::Make(*points, {2.2L, 1.0L, 0.8L}), 8);
        // The "expected-" prefix keeps this file out of the out folder, where the tool writes its
        // outputs.
        const std::string path = folder / ("expected-" + picture);
        if (jpeg) {
            QivSaveSettings settings;
            settings.quality = quality;
            settings.chroma = chroma;
            // Companions carry what the opened file had, such as metadata, so the expected JPEG
            // has the same extra data as the tool's output.
            SavePicture(*result, path, settings, opened.companions);
        } else {
            SavePictureBmp(*result, path);
        }
        return qivtest::ReadBytes(path);
    }

    // Every output of a run given "-o folder/out" lands here under the input's file name.
    std::string Out(const std::string& name) const {
        return (folder.Path() / "out" / name).string();
    }

    TempFolder folder;
};

TEST_F(QivApplyMainTest, OutputsAreByteIdenticalToTheApplicationsRender) {
    // Two pictures in one run; the tool must handle both a JPEG and a BMP with a single
    // definition.
    const Outcome run = Apply({"-d", folder / "look.qvp", folder / "photo.jpg",
                               folder / "plain.bmp", "-o", folder / "out"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The tool's JPEG output is pinned to quality 90 and 4:2:0 chroma when neither is given.
    EXPECT_EQ(qivtest::ReadBytes(Out("photo.jpg")), Expected("photo.jpg", true, 90));
    EXPECT_EQ(qivtest::ReadBytes(Out("plain.bmp")), Expected("plain.bmp", false, 0));
    // The pair really changed something: the render is not the picture.
    EXPECT_NE(qivtest::ReadBytes(Out("plain.bmp")), qivtest::ReadBytes(folder / "plain.bmp"));
}

TEST_F(QivApplyMainTest, FormatAndQualityChooseTheWriter) {
    // With --format jpeg the output's extension changes, so plain.bmp comes out as plain.jpg.
    const Outcome run = Apply({"-d", folder / "look.qvp", folder / "plain.bmp", "--format", "jpeg",
                               "--quality", "40", "-o", folder / "out"});
    EXPECT_EQ(run.status, 0) << run.err;
    // A BMP has all its colour, which a JPEG of it keeps unless asked not to.
    EXPECT_EQ(qivtest::ReadBytes(Out("plain.jpg")),
              Expected("plain.bmp", true, 40, QivChroma::k444));
}

TEST_F(QivApplyMainTest, ChromaIsThePicturesOwnUnlessGiven) {
    QivSaveSettings settings;
    settings.chroma = QivChroma::k422;
    // A 4:2:2 JPEG, which the tool must reproduce when --chroma is not given.
    SavePicture(TwoByTwo(), folder / "wide.jpg", settings);
    // The two runs write to different folders, so the second does not stop at an existing output.
    Outcome run = Apply({"-d", folder / "look.qvp", folder / "wide.jpg", "-o", folder / "own"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(QivOpenPicture(folder / "own/wide.jpg").companions.chroma, QivChroma::k422);
    run = Apply({"-d", folder / "look.qvp", folder / "wide.jpg", "--chroma", "420", "-o",
                 folder / "given"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(QivOpenPicture(folder / "given/wide.jpg").companions.chroma, QivChroma::k420);
}

// A photo held upright comes out upright, with its metadata unless it is
// stripped.
TEST_F(QivApplyMainTest, PhotosComeOutUprightWithTheirMetadataUnlessStripped) {
    // A 4 x 2 picture of one grey value. Orientation 8 means the viewer turns it, so an upright
    // output is 2 x 4.
    QivBitmap wide(4, 2);
    std::memset(wide.Bits(), 90, wide.ByteSize());
    SavePictureJpeg(wide, folder / "upright.jpg", 95);
    {
        auto image = Exiv2::ImageFactory::open(folder / "upright.jpg");
        image->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(8);
        image->exifData()["Exif.Image.Model"] = "QivTest";
        image->writeMetadata();
    }
    Outcome run = Apply({"-d", folder / "look.qvp", folder / "upright.jpg", "-o", folder / "kept"});
    EXPECT_EQ(run.status, 0) << run.err;
    const QivOpenedPicture kept = QivOpenPicture(folder / "kept/upright.jpg");
    ASSERT_EQ(kept.result, kQivLoaded);
    EXPECT_EQ(kept.bitmap.Width(), 2);
    EXPECT_EQ(kept.bitmap.Height(), 4);
    ASSERT_NE(kept.companions.metadata, nullptr);
    EXPECT_TRUE(kept.companions.metadata->HasExif());
    // The pixels are already turned, so the orientation tag must be 1; otherwise a reader would
    // turn the picture a second time.
    EXPECT_EQ(kept.companions.orientation, 1);

    run = Apply({"-d", folder / "look.qvp", folder / "upright.jpg", "--strip-metadata", "-o",
                 folder / "stripped"});
    EXPECT_EQ(run.status, 0) << run.err;
    const QivOpenedPicture stripped = QivOpenPicture(folder / "stripped/upright.jpg");
    ASSERT_EQ(stripped.result, kQivLoaded);
    EXPECT_EQ(stripped.bitmap.Width(), 2);
    // The width still being 2 shows the picture is turned even when the metadata that asked for it
    // is stripped.
    EXPECT_EQ(stripped.companions.metadata, nullptr);
}

// PNG and TIFF in and out: a 16-bit PNG with alpha is rendered as its 8-bit
// rounding would be, and the tool says what reading gave up.
TEST_F(QivApplyMainTest, PngAndTiffPicturesAndWhatReadingGaveUp) {
    QivSaveSettings png;
    png.format = QivFileFormat::Png;
    SavePicture(TwoByTwo(), folder / "plain.png", png);
    QivSaveSettings tiff;
    tiff.format = QivFileFormat::Tiff;
    SavePicture(TwoByTwo(), folder / "plain.tif", tiff);
    // PNG and TIFF carry the same pixels as plain.bmp, so one expected BMP serves every input.
    const Bytes expected = Expected("plain.bmp", false, 0);
    for (const char* picture : {"plain.png", "plain.tif"}) {
        // --force is needed because each pass writes the same out/plain.bmp.
        const Outcome run = Apply({"-d", folder / "look.qvp", folder / picture, "--format", "bmp",
                                   "-o", folder / "out", "--force"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(qivtest::ReadBytes(Out("plain.bmp")), expected) << picture;
    }

    // The TIFF output gets the .tif extension, as the path read back shows.
    const Outcome tiffOut = Apply({"-d", folder / "look.qvp", folder / "plain.png", "--format",
                                   "tiff", "-o", folder / "tiffs"});
    EXPECT_EQ(tiffOut.status, 0) << tiffOut.err;
    const QivOpenedPicture back = QivOpenPicture(folder / "tiffs/plain.tif");
    ASSERT_EQ(back.result, kQivLoaded);
    QivBitmap fromBmp;
    ASSERT_EQ(LoadPicture(fromBmp, Out("plain.bmp")), kQivLoaded);
    // Compared as loaded pixels, not file bytes, since TIFF and BMP files differ even for equal
    // pixels.
    EXPECT_EQ(Bytes(back.bitmap.Bits(), back.bitmap.Bits() + back.bitmap.ByteSize()),
              Bytes(fromBmp.Bits(), fromBmp.Bits() + fromBmp.ByteSize()));

    // 16 bits with alpha, every sample the 8-bit one times 257.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 2;
    image.format = PNG_FORMAT_LINEAR_RGB_ALPHA;
    std::vector<std::uint16_t> samples;
    const QivBitmap source = TwoByTwo();
    for (int k = 0; k < 4; ++k) {
        const std::uint8_t* p = source.ScanLine(k / 2) + 3 * (k % 2);
        for (const int c : {2, 1, 0}) {
            // Multiplying by 257 maps 0..255 onto 0..65535 exactly. For example, 180 * 257 =
            // 46260, and rounding that to 8 bits gives 180 back, so the render must equal the
            // 8-bit one.
            samples.push_back(static_cast<std::uint16_t>(p[c] * 257));
        }
        // Full alpha, so dropping it changes no colour.
        samples.push_back(65535);
    }
    // libpng's simplified writer takes linear samples and writes them as
    // they are, with a gAMA of 1 that the reader does not apply.
    ASSERT_NE(png_image_write_to_file(&image, (folder / "deep.png").c_str(), 0, samples.data(), 0,
                                      nullptr),
              0);
    const Outcome deep = Apply(
        {"-d", folder / "look.qvp", folder / "deep.png", "--format", "bmp", "-o", folder / "deep"});
    EXPECT_EQ(deep.status, 0) << deep.err;
    EXPECT_EQ(deep.err,
              folder / "deep.png" + ": 16-bit samples rounded to 8 bits, alpha dropped\n");
    EXPECT_EQ(qivtest::ReadBytes(folder / "deep/deep.bmp"), expected);
}

// Each picture is opened once, whichever way it takes: streamed (a JPEG to a
// JPEG), turned away by the stream (a JPEG to be turned upright, a PNG named
// .jpg) or the ordinary way (PNG, TIFF, BMP).
TEST_F(QivApplyMainTest, EachPictureIsOpenedOnce) {
    // Orientation 6 forces the ordinary way even though it is a JPEG to a JPEG, because the pixels
    // must be turned.
    SavePictureJpeg(TwoByTwo(), folder / "turned.jpg", 95);
    {
        auto image = Exiv2::ImageFactory::open(folder / "turned.jpg");
        image->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(6);
        image->writeMetadata();
    }
    QivSaveSettings png;
    png.format = QivFileFormat::Png;
    SavePicture(TwoByTwo(), folder / "plain.png", png);
    // SavePicture follows settings.format, not the name, so this writes a PNG under a .jpg name.
    SavePicture(TwoByTwo(), folder / "misnamed.jpg", png);
    QivSaveSettings tiff;
    tiff.format = QivFileFormat::Tiff;
    SavePicture(TwoByTwo(), folder / "plain.tif", tiff);
    const std::vector<std::string> pictures = {"photo.jpg", "turned.jpg", "misnamed.jpg",
                                               "plain.png", "plain.tif",  "plain.bmp"};
    std::vector<std::string> arguments = {"-d", folder / "look.qvp", "-o", folder / "out"};
    for (const std::string& picture : pictures) {
        arguments.push_back(folder / picture);
    }

    // No other picture is opened between these two reads, so the difference is exactly the run's
    // opens: six pictures, six opens.
    const std::uint64_t before = QivPictureFile::OpenCount();
    const Outcome run = Apply(arguments);
    EXPECT_EQ(QivPictureFile::OpenCount() - before, pictures.size());
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string& picture : pictures) {
        EXPECT_EQ(QivOpenPicture(Out(picture)).result, kQivLoaded) << picture;
    }
    // A misnamed picture is still rendered, with a line on err that says how it was opened.
    EXPECT_NE(run.err.find("misnamed.jpg: is a PNG picture named .jpg (opened as PNG)"),
              std::string::npos)
        << run.err;
}

// After a render fails, the stream is given up and the pictures after it
// take the ordinary way; the next one, which the stream's decoder opened
// while the failing one was being written, is read from that open file.
TEST_F(QivApplyMainTest, PicturesAfterAFailedRenderAreOpenedOnce) {
    for (const char* name : {"second.jpg", "third.jpg"}) {
        std::filesystem::copy_file(folder / "photo.jpg", folder / name);
    }
    const std::vector<std::string> pictures = {"photo.jpg", "second.jpg", "third.jpg"};
    std::vector<std::string> arguments = {"-d", folder / "look.qvp", "-o", folder / "out"};
    for (const std::string& picture : pictures) {
        arguments.push_back(folder / picture);
    }
    // The constructor makes the next colour evaluation fail. The destructor resets the count even
    // when an ASSERT ends the test early, so later tests render normally.
    struct FailOnce {
        FailOnce() { QivColorStream::FailEvaluationsForTests(1); }
        ~FailOnce() { QivColorStream::FailEvaluationsForTests(0); }
    } failOnce;

    const std::uint64_t before = QivPictureFile::OpenCount();
    const Outcome run = Apply(arguments);
    // Counted before Expected runs, since Expected opens the picture itself.
    EXPECT_EQ(QivPictureFile::OpenCount() - before, pictures.size());
    // One failed picture gives exit status 1, while the others are still written.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("photo.jpg: rendering failed: a colour could not be evaluated"),
              std::string::npos)
        << run.err;
    // No partial output of the failed render is left behind.
    EXPECT_FALSE(std::filesystem::exists(Out("photo.jpg")));
    const Bytes expected = Expected("photo.jpg", true, 90);
    // The copies have photo.jpg's bytes, so one expected file serves both.
    EXPECT_EQ(qivtest::ReadBytes(Out("second.jpg")), expected);
    EXPECT_EQ(qivtest::ReadBytes(Out("third.jpg")), expected);
}

TEST_F(QivApplyMainTest, ExistingOutputIsKeptUnlessForced) {
    const Bytes old{'o', 'l', 'd'};
    fs::create_directory(folder.Path() / "out");
    qivtest::WriteBytes(Out("plain.bmp"), old);
    const std::vector<std::string> arguments{"-d", folder / "look.qvp", folder / "plain.bmp", "-o",
                                             folder / "out"};

    const Outcome kept = Apply(arguments);
    // An existing output without --force is a per-picture failure, so the status is 1, not 2.
    EXPECT_EQ(kept.status, 1);
    EXPECT_NE(kept.err.find("plain.bmp: " + Out("plain.bmp") + " already exists"),
              std::string::npos)
        << kept.err;
    // The old bytes are untouched, not truncated or partly written.
    EXPECT_EQ(qivtest::ReadBytes(Out("plain.bmp")), old);

    std::vector<std::string> forced = arguments;
    forced.push_back("--force");
    EXPECT_EQ(Apply(forced).status, 0);
    EXPECT_EQ(qivtest::ReadBytes(Out("plain.bmp")), Expected("plain.bmp", false, 0));
}

TEST_F(QivApplyMainTest, SkipExistingLeavesEarlierOutputsUnreadAndCountsThemDone) {
    const Bytes old{'o', 'l', 'd'};
    fs::create_directory(folder.Path() / "out");
    qivtest::WriteBytes(Out("plain.bmp"), old);
    // A picture that fails when read: skipped, it is never opened.
    qivtest::WriteBytes(Out("palette.bmp"), old);
    const std::uint64_t before = QivPictureFile::OpenCount();
    const Outcome run =
        Apply({"-d", folder / "look.qvp", folder / "plain.bmp", folder / "palette.bmp",
               folder / "photo.jpg", "-o", folder / "out", "--skip-existing"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Only photo.jpg has no output yet, so it is the single open.
    EXPECT_EQ(QivPictureFile::OpenCount() - before, 1u);
    EXPECT_EQ(qivtest::ReadBytes(Out("plain.bmp")), old);
    EXPECT_EQ(qivtest::ReadBytes(Out("palette.bmp")), old);
    EXPECT_EQ(qivtest::ReadBytes(Out("photo.jpg")), Expected("photo.jpg", true, 90));
}

TEST_F(QivApplyMainTest, SkipExistingKeepsNoInputAndNoOutputOfTheSameRun) {
    // The output named like the input is the input itself: refused, not
    // taken for a finished output.
    const Outcome self = Apply({"-d", folder / "look.qvp", folder / "plain.bmp", "-o",
                                folder.Path().string(), "--skip-existing"});
    EXPECT_EQ(self.status, 1);
    EXPECT_NE(self.err.find("is one of the inputs"), std::string::npos) << self.err;

    // Two pictures of one name: the second's output is the first's, written
    // by this run, and must not pass for done.
    fs::create_directory(folder.Path() / "other");
    SavePictureBmp(TwoByTwo(), folder / "other/plain.bmp");
    const Outcome twice =
        Apply({"-d", folder / "look.qvp", folder / "plain.bmp", folder / "other/plain.bmp", "-o",
               folder / "out", "--skip-existing"});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("already written by this run"), std::string::npos) << twice.err;
    // The first picture's output, written in this run, stays as rendered.
    EXPECT_EQ(qivtest::ReadBytes(Out("plain.bmp")), Expected("plain.bmp", false, 0));
}

TEST_F(QivApplyMainTest, AnInputIsNeverOverwrittenEvenWithForce) {
    const Bytes before = qivtest::ReadBytes(folder / "plain.bmp");
    const Outcome run = Apply(
        {"-d", folder / "look.qvp", folder / "plain.bmp", "-o", folder.Path().string(), "-f"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is one of the inputs"), std::string::npos) << run.err;
    EXPECT_EQ(qivtest::ReadBytes(folder / "plain.bmp"), before);
}

TEST_F(QivApplyMainTest, FailedPicturesGetALineAndTheOthersAreWritten) {
    const std::string missing = folder / "missing.jpg";
    const std::string palette = folder / "palette.bmp";
    // The order matters: err lines follow the inputs' order, missing before palette.
    const Outcome run = Apply({"-d", folder / "look.qvp", missing, folder / "photo.jpg", palette,
                               folder / "plain.bmp", "-o", folder / "out"});
    EXPECT_EQ(run.status, 1);
    // Exactly two lines; the pictures that succeed add nothing to err.
    EXPECT_EQ(run.err, missing + ": does not exist\n" + palette + ": is not a 24-bit picture\n");
    EXPECT_EQ(qivtest::ReadBytes(Out("photo.jpg")), Expected("photo.jpg", true, 90));
    EXPECT_EQ(qivtest::ReadBytes(Out("plain.bmp")), Expected("plain.bmp", false, 0));
    EXPECT_FALSE(fs::exists(Out("palette.bmp")));
    EXPECT_FALSE(fs::exists(Out("missing.jpg")));
}

// A definition that cannot be used: its first line, its colour lines, and the message that must
// end err.
struct UnusableCase {
    const char* gammaLine;
    std::vector<qivtest::ColorLine> lines;
    const char* message;
};

class QivApplyUnusable : public testing::TestWithParam<UnusableCase> {};

TEST_P(QivApplyUnusable, ExitsTwoWithItsMessageAndWritesNothing) {
    TempFolder folder;
    SavePictureBmp(TwoByTwo(), folder / "plain.bmp");
    qivtest::WriteDefinition(folder / "bad.qvp", GetParam().gammaLine, GetParam().lines);
    const Outcome run =
        Apply({"-d", folder / "bad.qvp", folder / "plain.bmp", "-o", folder / "out", "--report"});
    // Exit status 2 marks an unusable definition, unlike the status 1 of a failed picture.
    EXPECT_EQ(run.status, 2);
    const std::string last = folder / "bad.qvp" + std::string(": ") + GetParam().message;
    ASSERT_GE(run.err.size(), last.size());
    // Only the end of err is checked, so lines that --report prints before the message are not
    // constrained.
    EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last) << run.err;
    EXPECT_EQ(run.out, "");
    // The run stops before any output, not even creating the out folder.
    EXPECT_FALSE(fs::exists(folder.Path() / "out"));
}

std::vector<qivtest::ColorLine> FourLines() {
    // Dropping the last built-in leaves four colours, one under the minimum of five.
    auto lines = qivtest::BuiltInLines();
    lines.pop_back();
    return lines;
}

std::vector<qivtest::ColorLine> EqualSources() {
    auto lines = qivtest::BuiltInLines();
    // Black is already the first built-in; a sixth line with source 0 0 0 makes two equal sources.
    lines.push_back({{0, 0, 0}, {30, 30, 30}});
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QivApplyUnusable,
    testing::Values(UnusableCase{"Gamma=1 1 1", FourLines(), "fewer than five colour lines\n"},
                    // The gamma line is never a colour line, so a file that
                    // lacks it loses its first colour.
                    UnusableCase{"0 0 0 -> 0 0 0", FourLines(), "fewer than five colour lines\n"},
                    UnusableCase{"Gamma=1 1 1", EqualSources(),
                                 "the colours cannot be fitted: two sources are equal (lines 2 "
                                 "and 7, 0 0 0)\n"}));

TEST(QivApplyMain, MissingDefinitionIsUnusable) {
    TempFolder folder;
    // No pictures are given; the missing definition alone gives status 2.
    const Outcome run = Apply({"-d", folder / "none.qvp", "--report"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, folder / "none.qvp" + std::string(": file does not exist\n"));
}

TEST(QivApplyMain, UsageErrorsExitTwo) {
    // A non-numeric --quality is a usage error, exit status 2, and the message points to --help.
    const Outcome run = Apply({"-d", "x.qvp", "--quality", "x"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("qivcolor-apply: option '--quality' needs a whole number"),
              std::string::npos);
    EXPECT_NE(run.err.find("--help"), std::string::npos);
}

TEST_F(QivApplyMainTest, MapPrintsTheRendersColour) {
    // The pair's source becomes its destination; black stays black.
    const Outcome run =
        Apply({"-d", folder / "look.qvp", "--map", "180", "130", "110", "--map", "0", "0", "0"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The pair's source maps exactly to its destination.
    EXPECT_EQ(run.out, "200 135 100\n0 0 0\n");
}

TEST_F(QivApplyMainTest, RefusedGammaIsReportedAndRendersAsOne) {
    // Only the red gamma differs from look.qvp; the colour lines are the same six.
    qivtest::WriteDefinition(folder / "steep.qvp", "Gamma=25 1 1", qivtest::SixLines());
    const Outcome run = Apply({"-d", folder / "steep.qvp", "--map", "180", "130", "110"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("the red gamma 10.00 is refused"), std::string::npos) << run.err;
    // The refusal is a warning, not a failure: status 0 and the pair still maps exactly.
    EXPECT_EQ(run.out, "200 135 100\n");
}

TEST_F(QivApplyMainTest, MissingGammaLineIsReportedAndCostsTheFirstColour) {
    // The black line standing first is taken for the gamma line and lost; the
    // six colours after it still fit, and the pair still maps to its
    // destination.
    auto lines = qivtest::SixLines();
    // A seventh colour keeps six colour lines after the lost first line.
    lines.push_back({{40, 60, 200}, {40, 60, 200}});
    // lines.begin() + 1 drops the black built-in, and the black line takes the gamma line's place
    // at the top.
    qivtest::WriteDefinition(folder / "headless.qvp", "0 0 0 -> 0 0 0",
                             {lines.begin() + 1, lines.end()});
    const Outcome run = Apply({"-d", folder / "headless.qvp", "--map", "180", "130", "110"});
    EXPECT_EQ(run.status, 0);
    // The missing gamma line is only reported; the run still succeeds.
    EXPECT_NE(run.err.find("the first line is not a gamma line"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "200 135 100\n");
}

// A Hald picture is written in the format its name says, each with the
// same pixels: what programs that read Hald pictures from PNG or TIFF take.
TEST_F(QivApplyMainTest, HaldPicturesAreWrittenAsTheirNamesSayWithTheSamePixels) {
    // Each output is checked for the format its extension gives, in any letter case, as .TIF
    // shows.
    struct Case {
        const char* name;
        QivFileFormat format;
    };
    QivBitmap reference;
    for (const Case c :
         {Case{"hald.bmp", QivFileFormat::Bmp}, Case{"hald.png", QivFileFormat::Png},
          Case{"hald.TIF", QivFileFormat::Tiff}, Case{"hald.tiff", QivFileFormat::Tiff}}) {
        const std::string hald = folder / c.name;
        const Outcome run =
            Apply({"-d", folder / "look.qvp", "--export-hald", hald, "--hald-level", "3", "-q"});
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(QivFormatOfFile(hald), c.format) << c.name;
        QivBitmap picture;
        ASSERT_EQ(LoadPicture(picture, hald), kQivLoaded) << c.name;
        ASSERT_EQ(picture.Width(), 27) << c.name;
        ASSERT_EQ(picture.Height(), 27) << c.name;
        // The first format's pixels become the reference, and each later one must match it row by
        // row.
        if (reference.Empty()) {
            reference = picture.Clone();
            continue;
        }
        for (std::int32_t y = 0; y < picture.Height(); ++y) {
            // 3 * 27 bytes per row, at three bytes a pixel.
            ASSERT_TRUE(std::equal(picture.ScanLine(y), picture.ScanLine(y) + 3 * 27,
                                   reference.ScanLine(y)))
                << c.name << ", row " << y;
        }
    }
}

TEST_F(QivApplyMainTest, ExportsAreKeptUnlessForcedLikePictures) {
    const std::string cube = folder / "look.cube";
    const std::string hald = folder / "hald.bmp";
    const std::vector<std::string> arguments{"-d",
                                             folder / "look.qvp",
                                             "--export-cube",
                                             cube,
                                             "--cube-size",
                                             "3",
                                             "--export-hald",
                                             hald,
                                             "--hald-level",
                                             "2"};
    // A cube of size 3 has 3^3 = 27 entries, each one line, plus four other lines.
    ASSERT_EQ(Apply(arguments).status, 0);
    const Bytes first = qivtest::ReadBytes(cube);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 4 + 27);
    QivBitmap picture;
    ASSERT_EQ(LoadPicture(picture, hald), kQivLoaded);
    EXPECT_EQ(picture.Width(), 8);

    // Only the cube is replaced; the refusal message checked names the cube path twice, as input
    // and as existing file.
    qivtest::WriteBytes(cube, {'x'});
    const Outcome again = Apply(arguments);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find(cube + ": " + cube + " already exists"), std::string::npos);
    // The refused export leaves the file as it was.
    EXPECT_EQ(qivtest::ReadBytes(cube), Bytes{'x'});
}

}  // namespace

namespace {

// --to-srgb renders the numbers Little CMS converts to sRGB, and a PNG output
// then carries sRGB; without it the picture's own numbers are rendered.
TEST_F(QivApplyMainTest, ToSrgbConvertsAPictureWithAnotherProfileFirst) {
    QivPictureCompanions p3;
    // The PNG carries a Display P3 profile, so its numbers differ from sRGB's.
    p3.iccProfile = qivtest::DisplayP3Profile();
    QivSaveSettings png;
    png.format = QivFileFormat::Png;
    SavePicture(TwoByTwo(), folder / "p3.png", png, p3);

    const Outcome converted = Apply({"-d", folder / "look.qvp", folder / "p3.png", "--to-srgb",
                                     "--format", "bmp", "-o", folder / "out"});
    // A clean err shows the conversion itself gives no warning.
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.err, "");
    QivBitmap bitmap = TwoByTwo();
    std::string problem;
    // problem receives the parse message. The result is dereferenced directly, so the profile is
    // expected to parse.
    QivConvertToSrgb(bitmap, *QivIccProfile::FromBytes(p3.iccProfile, problem),
                     QivIntent::RelativeColorimetric);
    const auto points = qivtest::PointsOf(qivtest::SixLines());
    const auto expected =
        QivRender().Render(QivMatrix(bitmap), QivFit::Make(*points, {2.2L, 1.0L, 0.8L}), 8);
    SavePictureBmp(*expected, folder / "expected.bmp");
    EXPECT_EQ(qivtest::ReadBytes(Out("p3.bmp")), qivtest::ReadBytes(folder / "expected.bmp"));

    const Outcome kept = Apply(
        {"-d", folder / "look.qvp", folder / "p3.png", "--format", "bmp", "-o", folder / "kept"});
    EXPECT_EQ(kept.status, 0) << kept.err;
    // Without --to-srgb the picture's own numbers are rendered, so the result differs.
    EXPECT_NE(qivtest::ReadBytes((folder.Path() / "kept" / "p3.bmp").string()),
              qivtest::ReadBytes(Out("p3.bmp")));

    const Outcome carried =
        Apply({"-d", folder / "look.qvp", folder / "p3.png", "--to-srgb", "-o", folder / "png"});
    EXPECT_EQ(carried.status, 0) << carried.err;
    const QivOpenedPicture opened = QivOpenPicture((folder.Path() / "png" / "p3.png").string());
    EXPECT_FALSE(opened.companions.iccProfile.empty());
    // The PNG output must carry a profile, and that profile must be sRGB, not the P3 profile the
    // input had.
    EXPECT_FALSE(opened.companions.HasNonSrgbProfile()) << opened.companions.ProfileName();
}

}  // namespace
