#include "apply/QivApplyStream.h"

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../color/QivTestProfiles.h"
#include "../picture/QivPictureVariants.h"
#include "QivApplyFixtures.h"
#include "color/QivIccTransform.h"
#include "mapping/QivRender.h"
#include "math/QivMatrix.h"
#include "picture/QivFileFormat.h"
#include "picture/QivOpenPicture.h"
#include "picture/QivSavePicture.h"

// Every picture is streamed, whatever its format and its output's; every
// byte must be what opening, rendering and saving the picture one step after
// the other writes.

namespace {

using qivtest::Apply;
using qivtest::Bytes;
using qivtest::Outcome;
namespace fs = std::filesystem;

// Colours that change from pixel to pixel and row to row, so that every
// strip brings colours the earlier ones did not have.
QivBitmap Noise(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    QivBitmap bitmap(width, height);
    std::uint32_t state = seed;
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (std::int32_t x = 0; x < 3 * width; ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = static_cast<std::uint8_t>(state >> 24);
        }
    }
    return bitmap;
}

class QivApplyStreamTest : public testing::Test {
  protected:
    void SetUp() override {
        qivtest::WriteDefinition(folder / "look.qvp", "Gamma=2.2 1 0.8", qivtest::SixLines());
    }

    std::string Picture(const std::string& name, const QivBitmap& bitmap) {
        const std::string path = folder / name;
        SavePictureJpeg(bitmap, path, 92);
        return path;
    }

    // The ordinary way, step after step: open (turning the picture upright),
    // render with the definition, save with the picture's own chroma and
    // what it carried.
    // output names the file written, by default after the picture.
    Bytes Ordinary(const std::string& picture, std::int32_t bits = 8, std::string output = {},
                   bool toSrgb = false) {
        QivOpenedPicture opened = QivOpenPicture(picture);
        EXPECT_TRUE(opened.result == kQivLoaded || opened.result == kQivDataEndsEarly);
        std::string problem;
        if (toSrgb && opened.companions.HasNonSrgbProfile()) {
            if (const auto profile =
                    QivIccProfile::FromBytes(opened.companions.iccProfile, problem)) {
                QivConvertToSrgb(opened.bitmap, *profile, QivIntent::RelativeColorimetric);
                opened.companions.iccProfile = QivIccProfile::Srgb()->Bytes();
            }
        }
        const auto points = qivtest::PointsOf(qivtest::SixLines());
        QivRender render;
        const QivMatrix pixels(opened.bitmap);
        const auto rendered =
            render.Render(pixels, QivFit::Make(*points, {2.2L, 1.0L, 0.8L}), bits);
        if (output.empty()) {
            output = fs::path(picture).filename().string();
        }
        const std::string path = folder / ("ordinary-" + output);
        QivSaveSettings settings;
        settings.format = QivFileFormatOf(path);
        settings.chroma = opened.companions.chroma;
        SavePicture(*rendered, path, settings, opened.companions);
        return qivtest::ReadBytes(path);
    }

    std::string Out(const std::string& name) const {
        return (folder.Path() / "out" / name).string();
    }

    qivtest::TempFolder folder;
};

struct Size {
    std::int32_t width;
    std::int32_t height;
};

// One pixel, odd sizes, and heights at the sixteen-row batches and the
// 256-row ring, one short, exact and one over; all in one run, so that
// pictures also share colours evaluated for earlier ones.
TEST_F(QivApplyStreamTest, OddSizesAndStripBoundariesGiveTheOrdinaryBytes) {
    const Size sizes[] = {{1, 1},   {17, 3},  {3, 15},  {3, 16},  {3, 17},
                          {5, 255}, {5, 256}, {5, 257}, {2, 513}, {41, 40}};
    for (const std::int32_t bits : {8, 5}) {
        std::vector<std::string> arguments = {
            "-d", folder / "look.qvp", "--bits", std::to_string(bits), "-f", "-o", folder / "out"};
        std::uint32_t seed = 1;
        for (const Size& size : sizes) {
            arguments.push_back(
                Picture(std::to_string(size.width) + "x" + std::to_string(size.height) + ".jpg",
                        Noise(size.width, size.height, seed++)));
        }
        const Outcome run = Apply(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const Size& size : sizes) {
            const std::string name =
                std::to_string(size.width) + "x" + std::to_string(size.height) + ".jpg";
            EXPECT_EQ(qivtest::ReadBytes(Out(name)), Ordinary(folder / name, bits))
                << name << " at " << bits << " bits";
        }
    }
}

// Pictures that cannot be streamed or fail sit between streamed ones: the
// messages keep the pictures' order, and a picture whose output is refused
// after its colours were met still leaves them evaluated for the next one
// with the same colours.
TEST_F(QivApplyStreamTest, AMixedBatchKeepsItsOrderMessagesAndBytes) {
    const QivBitmap shared = Noise(24, 40, 7);
    const std::string first = Picture("first.jpg", Noise(64, 300, 3));
    const std::string refused = Picture("refused.jpg", shared);
    const std::string turned = Picture("turned.jpg", Noise(6, 4, 9));
    {
        auto image = Exiv2::ImageFactory::open(turned);
        image->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(6);
        image->writeMetadata();
    }
    const std::string plain = folder / "plain.bmp";
    SavePictureBmp(Noise(5, 3, 11), plain);
    const std::string cut = Picture("cut.jpg", Noise(32, 64, 13));
    {
        Bytes bytes = qivtest::ReadBytes(cut);
        bytes.resize(bytes.size() * 3 / 5);
        qivtest::WriteBytes(cut, bytes);
    }
    const std::string missing = folder / "missing.jpg";
    const std::string same = Picture("same.jpg", shared);
    fs::create_directory(folder / "out");
    qivtest::WriteBytes(Out("refused.jpg"), Bytes{1, 2, 3});

    const Outcome run = Apply({"-d", folder / "look.qvp", first, refused, turned, plain, cut,
                               missing, same, "-o", folder / "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, refused + ": " + Out("refused.jpg") +
                           " already exists (--force replaces it)\n" + cut +
                           ": the picture data ends early (Premature end of JPEG file)\n" +
                           missing + ": does not exist\n");
    EXPECT_EQ(qivtest::ReadBytes(Out("refused.jpg")), (Bytes{1, 2, 3}));
    EXPECT_FALSE(fs::exists(Out("cut.jpg")));
    for (const char* name : {"first.jpg", "turned.jpg", "plain.bmp", "same.jpg"}) {
        EXPECT_EQ(qivtest::ReadBytes(Out(name)), Ordinary(folder / name)) << name;
    }
    // Turned upright, as the ordinary way does.
    EXPECT_EQ(QivOpenPicture(Out("turned.jpg")).bitmap.Width(), 4);

    const Outcome kept =
        Apply({"-d", folder / "look.qvp", cut, "--keep-damaged", "-o", folder / "kept"});
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.err,
              cut +
                  ": the picture data ends early (Premature end of JPEG file); written all the "
                  "same (--keep-damaged)\n");
    EXPECT_EQ(qivtest::ReadBytes((folder.Path() / "kept" / "cut.jpg").string()), Ordinary(cut));
}

// A top-down BMP (a negative height), which this program never writes.
void WriteTopDownBmp(const std::string& path, const QivBitmap& bitmap) {
    const std::string bottomUp = path + ".tmp";
    SavePictureBmp(bitmap, bottomUp);
    Bytes bytes = qivtest::ReadBytes(bottomUp);
    fs::remove(bottomUp);
    const std::size_t stride = bitmap.Stride();
    const std::size_t header = 54;
    for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
        std::copy_n(bitmap.ScanLine(y), stride, bytes.begin() + header + y * stride);
    }
    const auto height = static_cast<std::uint32_t>(-bitmap.Height());
    for (int i = 0; i < 4; ++i) {
        bytes[22 + i] = static_cast<std::uint8_t>(height >> (8 * i));
    }
    qivtest::WriteBytes(path, bytes);
}

qivtest::Raster RasterOf(const QivBitmap& bitmap) {
    qivtest::Raster raster;
    raster.width = bitmap.Width();
    raster.height = bitmap.Height();
    for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (std::int32_t x = 0; x < bitmap.Width(); ++x) {
            for (int c = 2; c >= 0; --c) {
                raster.samples.push_back(row[3 * x + c]);
            }
        }
    }
    return raster;
}

// Every format read to every format written, in one run per output format:
// the kinds whose rows come otherwise than one by one from the top (an
// interlaced PNG, a tiled TIFF, a bottom-up BMP), pictures cut short and
// kept, and a picture whose name gives another format, with its note.
TEST_F(QivApplyStreamTest, EveryFormatToEveryFormatGivesTheOrdinaryBytesAndWords) {
    // Taller than the ring, with a width whose rows are padded.
    const QivBitmap noise = Noise(37, 300, 21);
    Picture("photo.jpg", noise);
    SavePicture(noise, folder / "plain.png", QivSaveSettings{QivFileFormat::Png}, {});
    qivtest::PngOptions interlaced;
    interlaced.interlaced = true;
    qivtest::WritePng(folder / "interlaced.png", RasterOf(noise), interlaced);
    SavePicture(noise, folder / "strips.tif", QivSaveSettings{QivFileFormat::Tiff}, {});
    qivtest::TiffOptions tiled;
    tiled.tileSize = 16;
    tiled.compression = COMPRESSION_ADOBE_DEFLATE;
    qivtest::WriteTiff(folder / "tiled.tif", RasterOf(noise), tiled);
    SavePictureBmp(noise, folder / "bottomup.bmp");
    WriteTopDownBmp(folder / "topdown.bmp", noise);
    fs::copy_file(folder.Path() / "plain.png", folder.Path() / "misnamed.jpg");
    for (const char* name : {"cutpng.png", "cutjpg.jpg"}) {
        const std::string path = folder / name;
        SavePicture(noise, path, QivSaveSettings{QivFileFormatOf(path)}, {});
        Bytes bytes = qivtest::ReadBytes(path);
        bytes.resize(bytes.size() * 3 / 5);
        qivtest::WriteBytes(path, bytes);
    }
    const std::vector<std::string> names{
        "photo.jpg",    "plain.png",   "interlaced.png", "strips.tif", "tiled.tif",
        "bottomup.bmp", "topdown.bmp", "misnamed.jpg",   "cutpng.png", "cutjpg.jpg"};

    std::string expectedErr;
    for (const std::string& name : names) {
        const QivOpenedPicture opened = QivOpenPicture(folder / name);
        ASSERT_TRUE(opened.result == kQivLoaded || opened.result == kQivDataEndsEarly) << name;
        std::string warning;
        if (opened.result == kQivDataEndsEarly) {
            warning = QivReadingWords(opened.result, folder / name, opened.reason, opened.damage) +
                      "; written all the same (--keep-damaged)";
        }
        if (!opened.note.empty()) {
            warning = opened.note + (warning.empty() ? "" : "; " + warning);
        }
        if (!warning.empty()) {
            expectedErr += folder / name + ": " + warning + "\n";
        }
    }
    EXPECT_NE(expectedErr.find("misnamed.jpg: is a PNG picture named .jpg (opened as PNG)\n"),
              std::string::npos);

    struct Output {
        const char* format;
        const char* extension;
    };
    for (const Output output : {Output{"jpeg", ".jpg"}, Output{"png", ".png"},
                                Output{"tiff", ".tif"}, Output{"bmp", ".bmp"}}) {
        const std::string outFolder = folder / (std::string("out-") + output.format);
        std::vector<std::string> arguments{"-d",          folder / "look.qvp", "--format",
                                           output.format, "--keep-damaged",    "-o",
                                           outFolder};
        for (const std::string& name : names) {
            arguments.push_back(folder / name);
        }
        const Outcome run = Apply(arguments);
        EXPECT_EQ(run.status, 0) << output.format;
        EXPECT_EQ(run.err, expectedErr) << output.format;
        for (const std::string& name : names) {
            const std::string written = fs::path(name).stem().string() + output.extension;
            EXPECT_EQ(qivtest::ReadBytes((fs::path(outFolder) / written).string()),
                      Ordinary(folder / name, 8, written))
                << name << " to " << output.format;
        }
    }
}

// --to-srgb converts each row as it is read: the bytes of converting the
// whole picture first, in every format, and a profile that cannot be used
// leaves the numbers as they are, with the same words.
TEST_F(QivApplyStreamTest, ToSrgbConvertsTheRowsAsTheyComeWithTheOrdinaryBytes) {
    const QivBitmap noise = Noise(37, 300, 5);
    QivPictureCompanions p3;
    p3.iccProfile = qivtest::DisplayP3Profile();
    QivPictureCompanions broken;
    broken.iccProfile = Bytes(200, 'x');
    SavePicture(noise, folder / "p3.jpg", QivSaveSettings{QivFileFormat::Jpeg}, p3);
    SavePicture(noise, folder / "p3.png", QivSaveSettings{QivFileFormat::Png}, p3);
    SavePicture(noise, folder / "p3.tif", QivSaveSettings{QivFileFormat::Tiff}, p3);
    SavePicture(noise, folder / "plain.jpg", QivSaveSettings{QivFileFormat::Jpeg}, {});
    SavePicture(noise, folder / "broken.jpg", QivSaveSettings{QivFileFormat::Jpeg}, broken);
    const std::vector<std::string> names{"p3.jpg", "p3.png", "p3.tif", "plain.jpg", "broken.jpg"};
    std::vector<std::string> arguments{"-d", folder / "look.qvp", "--to-srgb", "-o",
                                       folder / "out"};
    for (const std::string& name : names) {
        arguments.push_back(folder / name);
    }
    const Outcome run = Apply(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string problem;
    EXPECT_EQ(QivIccProfile::FromBytes(broken.iccProfile, problem), nullptr);
    EXPECT_EQ(run.err, folder / "broken.jpg" + ": its colour profile " + problem +
                           "; its numbers are kept\n");
    for (const std::string& name : names) {
        EXPECT_EQ(qivtest::ReadBytes(Out(name)), Ordinary(folder / name, 8, name, true)) << name;
    }
    // Converted, the outputs differ from the numbers kept as they are.
    EXPECT_NE(qivtest::ReadBytes(Out("p3.png")), Ordinary(folder / "p3.png", 8, "kept.png"));
}

}  // namespace
