// Grey pictures carrying a grey ICC profile are read as RGB; whatever writes
// them (the application's save, qivcolor-apply streaming a picture or taking
// it whole) must give them an RGB profile that colour-managed programs take.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>

#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../color/QivTestProfiles.h"
#include "../picture/QivPictureVariants.h"
#include "QivApplyFixtures.h"
#include "picture/QivFileFormat.h"
#include "picture/QivOpenPicture.h"
#include "picture/QivPictureCompanions.h"
#include "picture/QivSavePicture.h"

namespace {

using qivtest::Bytes;
namespace fs = std::filesystem;

// Writes grey JPEG, PNG and TIFF pictures that carry a grey ICC profile and checks what each way
// of writing them puts into the output: the application's save, a streamed qivcolor-apply run, and
// a run that takes the picture whole. The fixture's constructor fills a temporary folder with the
// look definition and every input before each test. Written turns one picture, way and format into
// one output file in a folder of its own. ProfileInFile and ExpectRgbProfileNamed then judge that
// file's profile using only the format's own companion reader and Little CMS.
constexpr int kWidth = 6;
constexpr int kHeight = 4;

// Grey levels run from 20 at (0,0) to 20 + 200 + 15 = 235 at (5,3), so they never leave a byte,
// and no two pixels share a value; for example (1,2) gives 70.
std::uint8_t GreyAt(int x, int y) {
    return static_cast<std::uint8_t>(20 + 40 * x + 5 * y);
}

// A grey JPEG (one component) with the profile, as a black-and-white
// photograph comes from a camera or an editor.
void WriteGreyJpeg(const std::string& path, const Bytes& profile) {
    // ASSERT_NE returns only from this function, so a failed open writes nothing and the test goes
    // on to fail when it reads the missing file.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    // libjpeg takes the ICC markers only after jpeg_start_compress and before the first scanline,
    // which fixes the order of these calls.
    jpeg_write_icc_profile(&info, profile.data(), static_cast<unsigned int>(profile.size()));
    std::uint8_t row[kWidth];
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            row[x] = GreyAt(x, y);
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

qivtest::Raster GreyRaster() {
    qivtest::Raster raster;
    raster.width = kWidth;
    raster.height = kHeight;
    // One channel, with samples row by row, holds the same values as the grey JPEG, so the PNG and
    // TIFF inputs match it pixel for pixel.
    raster.channels = 1;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            raster.samples.push_back(GreyAt(x, y));
        }
    }
    return raster;
}

// The profile a file holds, read by the format's own reader alone, without
// what opening a picture makes of it.
Bytes ProfileInFile(const std::string& path) {
    // The format is found from the file name's extension and is null for an extension that is not
    // known.
    const QivFormatInfo* format = QivFormatOfName(path);
    EXPECT_NE(format, nullptr) << path;
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    QivPictureCompanions companions;
    // If either the format or the descriptor is missing, the profile comes back empty, and
    // ExpectRgbProfileNamed's first assertion reports it.
    if (format != nullptr && fd >= 0) {
        EXPECT_TRUE(format->readCompanions(fd, companions)) << path;
    }
    if (fd >= 0) {
        close(fd);
    }
    return companions.iccProfile;
}

// Little CMS takes the profile for RGB pixels, as jpgicc and tificc would.
void ExpectRgbProfileNamed(const Bytes& profile, const std::string& name,
                           const std::string& where) {
    ASSERT_FALSE(profile.empty()) << where;
    // An 8-bit RGB to sRGB transform is built only to prove that Little CMS accepts the profile
    // for RGB pixels; it is deleted unused.
    cmsHPROFILE rgb =
        cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    ASSERT_NE(rgb, nullptr) << where;
    EXPECT_EQ(cmsGetColorSpace(rgb), cmsSigRgbData) << where;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(rgb, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    EXPECT_NE(transform, nullptr) << where;
    if (transform != nullptr) {
        cmsDeleteTransform(transform);
    }
    cmsCloseProfile(srgb);
    cmsCloseProfile(rgb);
    EXPECT_EQ(QivIccProfileName(profile), name) << where;
}

// The values index the ways array below and give the number in each output folder's name, so their
// order matters.
enum class Way { Save, Streamed, Whole };

struct Input {
    const char* name;
    Way way;
};

class QivGreyPicturesTest : public testing::Test {
  protected:
    // grey_ is declared before folder, so the profile exists before the body writes the inputs
    // that carry it.
    QivGreyPicturesTest() : grey_(qivtest::GreyProfile(cmsBuildGamma(nullptr, 2.2), "Grey 2.2")) {
        qivtest::WriteDefinition(folder / "look.qvp", "Gamma=2.2 1 0.8", qivtest::SixLines());
        WriteGreyJpeg(folder / "grey.jpg", grey_);
        qivtest::PngOptions png;
        png.colorType = PNG_COLOR_TYPE_GRAY;
        png.iccProfile = grey_;
        qivtest::WritePng(folder / "grey.png", GreyRaster(), png);
        qivtest::TiffOptions tiff;
        tiff.photometric = PHOTOMETRIC_MINISBLACK;
        tiff.iccProfile = grey_;
        qivtest::WriteTiff(folder / "grey.tif", GreyRaster(), tiff);
        // Turned upright on opening, which qivcolor-apply does with the
        // whole picture instead of streaming it.
        WriteGreyJpeg(folder / "turned.jpg", grey_);
        auto image = Exiv2::ImageFactory::open(folder / "turned.jpg");
        image->readMetadata();  // else the profile is not written back
        image->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(6);
        image->writeMetadata();
    }

    // The picture written as format by way; the written file's name.
    std::string Written(const std::string& picture, Way way, const QivFormatInfo& format) {
        const std::string stem = fs::path(picture).stem().string();
        // Each picture, format and way gets its own folder, for example "grey.jpg-<format name>-1"
        // for the streamed way, so outputs never overwrite one another.
        const fs::path out = folder.Path() / (picture + "-" + format.name + "-" +
                                              std::to_string(static_cast<int>(way)));
        fs::create_directories(out);
        // The expected name is the picture's stem plus the format's first extension; for the apply
        // runs this is the name the tool is expected to write.
        const std::string written = (out / (stem + format.extensions.front())).string();
        // The save way opens and saves without rendering the look; Streamed and Whole both run the
        // tool, and the picture decides which of the two happens.
        if (way == Way::Save) {
            const QivOpenedPicture opened = QivOpenPicture(folder / picture);
            EXPECT_EQ(opened.result, kQivLoaded);
            QivSaveSettings settings;
            settings.format = format.format;
            SavePicture(opened.bitmap, written, settings, opened.companions);
        } else {
            const qivtest::Outcome run =
                qivtest::Apply({"-d", folder / "look.qvp", folder / picture, "--format",
                                format.extensions.front().substr(1), "-o", out.string()});
            EXPECT_EQ(run.status, 0) << run.err;
            // An empty error stream means the grey profile drew no note or warning.
            EXPECT_EQ(run.err, "");
        }
        return written;
    }

    Bytes grey_;
    qivtest::TempFolder folder;
};

TEST_F(QivGreyPicturesTest, EveryWayWritesTheGreyProfileAsAnRgbOne) {
    const Input inputs[] = {
        {"grey.jpg", Way::Save},     {"grey.png", Way::Save},     {"grey.tif", Way::Save},
        {"grey.jpg", Way::Streamed}, {"grey.png", Way::Streamed}, {"grey.tif", Way::Streamed},
        {"turned.jpg", Way::Save},   {"turned.jpg", Way::Whole},
    };
    const char* ways[] = {"save", "streamed", "whole"};
    for (const Input& input : inputs) {
        for (const QivFileFormat kind :
             {QivFileFormat::Jpeg, QivFileFormat::Png, QivFileFormat::Tiff}) {
            const QivFormatInfo& format = *QivFormatInfoOf(kind);
            const std::string where = std::string(input.name) + " " +
                                      ways[static_cast<int>(input.way)] + " as " + format.name;
            const std::string written = Written(input.name, input.way, format);
            // Whatever the input format, the way and the output format, the written profile must
            // be RGB and carry the grey profile's name marked as RGB.
            ExpectRgbProfileNamed(ProfileInFile(written), "Grey 2.2 (as RGB)", where);
        }
    }
}

// Little CMS's own tools, which refuse an RGB file carrying a grey profile,
// convert what is written.
TEST_F(QivGreyPicturesTest, LittleCmsToolsConvertTheOutputs) {
    const struct {
        const char* tool;
        QivFileFormat format;
    } cases[] = {{"jpgicc", QivFileFormat::Jpeg}, {"tificc", QivFileFormat::Tiff}};
    for (const auto& c : cases) {
        // GTEST_SKIP leaves the whole test, so if the first tool is missing the second case is
        // skipped as well.
        if (!qivtest::HaveTool(c.tool)) {
            GTEST_SKIP() << c.tool << " is not installed (scripts/setup.sh installs it)";
        }
        const QivFormatInfo& format = *QivFormatInfoOf(c.format);
        const std::string written = Written("grey.jpg", Way::Streamed, format);
        const std::string converted = (folder / "converted") + format.extensions.front();
        EXPECT_TRUE(qivtest::RunCommand(std::string(c.tool) + " " + qivtest::Quoted(written) + " " +
                                        qivtest::Quoted(converted)))
            << c.tool << " refused " << written;
        EXPECT_TRUE(fs::exists(converted)) << c.tool;
    }
}

// An RGB profile goes through every way to the last byte.
TEST_F(QivGreyPicturesTest, AnRgbProfileIsCarriedAsItWas) {
    const Bytes p3 = qivtest::DisplayP3Profile();
    qivtest::Raster raster = GreyRaster();
    // Three channels with values i * 7 % 256 make an RGB picture of the same size, so the P3
    // profile goes with RGB pixels.
    raster.channels = 3;
    raster.samples.clear();
    for (int i = 0; i < kWidth * kHeight * 3; ++i) {
        raster.samples.push_back(static_cast<std::uint32_t>(i * 7 % 256));
    }
    qivtest::PngOptions png;
    png.iccProfile = p3;
    qivtest::WritePng(folder / "p3.png", raster, png);
    for (const Way way : {Way::Save, Way::Streamed}) {
        for (const QivFileFormat kind :
             {QivFileFormat::Jpeg, QivFileFormat::Png, QivFileFormat::Tiff}) {
            const QivFormatInfo& format = *QivFormatInfoOf(kind);
            // The profile must come back unchanged, byte for byte, through both ways and all three
            // output formats.
            EXPECT_EQ(ProfileInFile(Written("p3.png", way, format)), p3)
                << format.name << " way " << static_cast<int>(way);
        }
    }
}

// --to-srgb converts a grey picture's numbers as any other's, and says
// nothing of a profile it could not use.
TEST_F(QivGreyPicturesTest, ToSrgbConvertsAGreyPicture) {
    const qivtest::Outcome run = qivtest::Apply(
        {"-d", folder / "look.qvp", folder / "grey.jpg", "--to-srgb", "-o", folder / "srgb"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The output folder differs from the inputs' folder, so the converted grey.jpg keeps its own
    // name.
    const Bytes profile = ProfileInFile((folder.Path() / "srgb" / "grey.jpg").string());
    EXPECT_NE(QivIccProfileName(profile).find("sRGB"), std::string::npos)
        << QivIccProfileName(profile);
}

}  // namespace
