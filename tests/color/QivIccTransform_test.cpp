/*
 * Checks QivIccProfile, QivColorTransform, QivCachedTransform and QivConvertToSrgb against figures
 * from Little CMS's transicc for eight colours. The colours go through three conversions: Display
 * P3 to sRGB, sRGB to a wide-gamut monitor, and P3 to that monitor. A pixel passed to ApplyBgra is
 * one 32-bit word, with alpha in the top byte, then red, green and blue. The tests also check the
 * cache's identity, that no transform is made between sRGB and sRGB or from a profile to itself,
 * the messages FromBytes gives on refusal, and the in-place conversion of a 24-bit bitmap.
 */
#include "color/QivIccTransform.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>

#include "QivTestProfiles.h"
#include "base/QivBitmap.h"

namespace {

using Rgb = std::array<double, 3>;

struct Case {
    Rgb in;
    Rgb p3ToSrgb;    // transicc -ip3.icc -o*sRGB -t1 -b -s -n
    Rgb srgbToWide;  // transicc -i*sRGB -owide.icc -t1 -b -s -n
    Rgb p3ToWide;    // transicc -ip3.icc -owide.icc -t1 -b -s -n
};

// The profiles are qivtest::DisplayP3Profile and WideMonitorProfile saved as
// files; the figures are what Little CMS's own transicc gives for them.
const Case kCases[] = {
    {{255, 0, 0}, {255, 0, 0}, {218.9409, 0.6013, 0}, {238.6022, 0, 0}},
    {{0, 255, 0}, {0, 255, 0}, {144.0651, 255, 59.7831}, {102.9250, 255, 0}},
    {{0, 0, 255}, {0, 0.0430, 255}, {0.8025, 0, 250.1738}, {0.3381, 0.6606, 255}},
    {{128, 128, 128},
     {128, 128.0027, 128.0014},
     {126.9938, 126.9945, 126.9950},
     {126.9945, 126.9971, 126.9964}},
    {{200, 150, 100},
     {209.1893, 147.4051, 91.0097},
     {186.0498, 148.6078, 102.5006},
     {192.7719, 146.0441, 94.3939}},
    {{30, 60, 90},
     {17.3058, 60.9192, 92.6010},
     {45.1055, 62.3677, 89.4592},
     {40.3727, 63.2133, 91.8803}},
    {{255, 255, 255}, {254.9979, 255, 255}, {254.9990, 255, 255}, {254.9983, 255, 255}},
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
};

// FromBytes reports failure through the string, so every profile built here must load with no
// problem reported.
std::shared_ptr<const QivIccProfile> Profile(const std::vector<std::uint8_t>& bytes) {
    std::string problem;
    auto profile = QivIccProfile::FromBytes(bytes, problem);
    EXPECT_EQ(problem, "");
    return profile;
}

// Red goes in bits 16 to 23, green in bits 8 to 15 and blue in bits 0 to 7, under an opaque alpha;
// {200, 150, 100} becomes 0xFFC89664.
std::uint32_t Bgra(const Rgb& rgb) {
    return 0xFF000000u | (static_cast<std::uint32_t>(rgb[0]) << 16) |
           (static_cast<std::uint32_t>(rgb[1]) << 8) | static_cast<std::uint32_t>(rgb[2]);
}

// Each channel within one level of transicc's figure, and the fourth byte
// kept.
void ExpectNear(std::uint32_t pixel, const Rgb& expected, std::uint32_t alpha) {
    // Unpacks the same layout that Bgra packs.
    const Rgb got{static_cast<double>((pixel >> 16) & 0xFF),
                  static_cast<double>((pixel >> 8) & 0xFF), static_cast<double>(pixel & 0xFF)};
    for (int c = 0; c < 3; ++c) {
        EXPECT_LE(std::abs(got[c] - expected[c]), 1.0) << "channel " << c;
    }
    EXPECT_EQ(pixel >> 24, alpha);
}

TEST(QivColorTransform, DrawsAsTransiccDoes) {
    const auto p3 = Profile(qivtest::DisplayP3Profile());
    const auto wide = Profile(qivtest::WideMonitorProfile());
    const auto srgb = QivIccProfile::Srgb();
    const auto p3ToSrgb = QivColorTransform::Between(*p3, *srgb, QivIntent::RelativeColorimetric);
    const auto srgbToWide =
        QivColorTransform::Between(*srgb, *wide, QivIntent::RelativeColorimetric);
    // The P3-to-wide conversion comes from the cache, so the second identity check below can
    // compare pointers.
    const auto p3ToWide = QivCachedTransform(*p3, *wide, QivIntent::RelativeColorimetric);
    ASSERT_TRUE(p3ToSrgb && srgbToWide && p3ToWide);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.in[0] << " " << c.in[1] << " " << c.in[2]);
        // The third pixel has its alpha cleared to zero, to show that the transform passes the
        // fourth byte through instead of making the pixel opaque.
        std::array<std::uint32_t, 3> pixels{Bgra(c.in), Bgra(c.in), Bgra(c.in) & 0x00FFFFFFu};
        p3ToSrgb->ApplyBgra(&pixels[0], 1);
        srgbToWide->ApplyBgra(&pixels[1], 1);
        p3ToWide->ApplyBgra(&pixels[2], 1);
        ExpectNear(pixels[0], c.p3ToSrgb, 0xFF);
        ExpectNear(pixels[1], c.srgbToWide, 0xFF);
        ExpectNear(pixels[2], c.p3ToWide, 0);
    }
    // Made once per pair and intent.
    EXPECT_EQ(QivCachedTransform(*p3, *wide, QivIntent::RelativeColorimetric), p3ToWide);
    EXPECT_NE(QivCachedTransform(*p3, *wide, QivIntent::Perceptual), p3ToWide);
}

TEST(QivColorTransform, NothingToDoBetweenTwoSrgbProfiles) {
    const auto srgb = QivIccProfile::Srgb();
    // An sRGB profile built by Little CMS and saved under the standard description must be
    // recognised as sRGB.
    const auto named = Profile(qivtest::SavedProfile(cmsCreate_sRGBProfile(), "sRGB IEC61966-2.1"));
    EXPECT_TRUE(named->IsSrgb());
    // Between sRGB profiles the result is null in either order, both built directly and from the
    // cache.
    EXPECT_EQ(QivColorTransform::Between(*srgb, *named, QivIntent::RelativeColorimetric), nullptr);
    EXPECT_EQ(QivCachedTransform(*named, *srgb, QivIntent::Perceptual), nullptr);
    const auto p3 = Profile(qivtest::DisplayP3Profile());
    EXPECT_FALSE(p3->IsSrgb());
    EXPECT_EQ(p3->Name(), "Display P3");
    // A profile converted to itself also needs no transform.
    EXPECT_EQ(QivColorTransform::Between(*p3, *p3, QivIntent::Perceptual), nullptr);
}

TEST(QivIccProfile, RefusesWhatIsNotAnRgbProfile) {
    std::vector<std::uint8_t> cut = qivtest::DisplayP3Profile();
    cut.resize(cut.size() / 3);
    // The profile keeps a copy of the curve.
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    const std::vector<std::uint8_t> grey =
        qivtest::SavedProfile(cmsCreateGrayProfile(cmsD50_xyY(), gamma), "Grey");
    cmsFreeToneCurve(gamma);
    // Empty input, 600 bytes of 'A' and a profile cut to a third all fail to parse; a well-formed
    // grey profile parses but is refused for its colour space.
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* problem;
    } cases[] = {
        {{}, "is not an ICC profile that can be read"},
        {std::vector<std::uint8_t>(600, 0x41), "is not an ICC profile that can be read"},
        {cut, "is not an ICC profile that can be read"},
        {grey, "describes colours other than RGB"},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_EQ(QivIccProfile::FromBytes(c.bytes, problem), nullptr);
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(QivConvertToSrgb, ConvertsTheNumbersAsTransiccDoes) {
    // One row, one pixel per case. The bitmap stores three bytes per pixel with blue first, so the
    // input's blue goes to byte 0 and red to byte 2.
    QivBitmap bitmap(static_cast<std::int32_t>(std::size(kCases)), 1);
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        std::uint8_t* pixel = bitmap.ScanLine(0) + 3 * i;
        pixel[0] = static_cast<std::uint8_t>(kCases[i].in[2]);
        pixel[1] = static_cast<std::uint8_t>(kCases[i].in[1]);
        pixel[2] = static_cast<std::uint8_t>(kCases[i].in[0]);
    }
    QivConvertToSrgb(bitmap, *Profile(qivtest::DisplayP3Profile()),
                     QivIntent::RelativeColorimetric);
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const std::uint8_t* pixel = bitmap.ScanLine(0) + 3 * i;
        for (int c = 0; c < 3; ++c) {
            // Through 16 bits: within half a level and the rounding's half.
            EXPECT_LE(std::abs(pixel[2 - c] - kCases[i].p3ToSrgb[c]), 1.0)
                << "colour " << i << " channel " << c;
        }
    }
}

}  // namespace
