/*
 * Tests QivRgbProfileOfGrey, which takes a grey ICC profile's bytes and returns the bytes of an
 * RGB matrix-shaper profile. The parameterised test builds grey profiles with Little CMS from
 * several tone curves, versions and connection spaces. It saves each one, stamps a header date
 * into the bytes, and converts it. It then checks that the header and tags are carried over, and
 * that equal R, G and B reproduce the grey's L* with a* and b* near zero. The remaining tests
 * check that an unnamed grey gets the name "Grey", and that input which is not a readable grey
 * profile comes back byte for byte.
 */
#include "color/QivGreyProfile.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "QivTestProfiles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Deleter that lets std::unique_ptr close a Little CMS profile handle when it goes out of scope.
struct Closer {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, Closer>;

// Yields an empty Profile when Little CMS cannot parse the bytes, which is what the ASSERT_TRUE
// checks below rely on.
Profile Open(const Bytes& bytes) {
    return Profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

// The first call, given a null buffer, only reports the tag's size; the second call fills a buffer
// of exactly that size.
Bytes RawTag(cmsHPROFILE profile, cmsTagSignature tag) {
    Bytes bytes(cmsReadRawTag(profile, tag, nullptr, 0));
    cmsReadRawTag(profile, tag, bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    return bytes;
}

std::string Description(cmsHPROFILE profile) {
    // The zeroed buffer keeps the result terminated if the lookup writes nothing; a longer
    // description is cut to 255 characters.
    char text[256] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    return text;
}

// L*a*b* (D50) of 16-bit pixels of the given format through the profile.
std::vector<cmsCIELab> Lab(cmsHPROFILE profile, cmsUInt32Number format,
                           const std::vector<cmsUInt16Number>& pixels, std::size_t count) {
    // The built-in Lab v4 profile is D50, and cmsFLAGS_NOOPTIMIZE keeps Little CMS from folding
    // the pipeline into a precalculated table, so each result comes from the profile's own curves.
    Profile lab(cmsCreateLab4Profile(nullptr));
    cmsHTRANSFORM transform = cmsCreateTransform(profile, format, lab.get(), TYPE_Lab_DBL,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    EXPECT_NE(transform, nullptr);
    // If the transform cannot be made, the failure is recorded and every L*, a* and b* stays zero,
    // so the later comparisons fail instead of crashing.
    std::vector<cmsCIELab> out(count);
    if (transform != nullptr) {
        cmsDoTransform(transform, pixels.data(), out.data(), static_cast<cmsUInt32Number>(count));
        cmsDeleteTransform(transform);
    }
    return out;
}

cmsToneCurve* Gamma22() {
    return cmsBuildGamma(nullptr, 2.2);
}

cmsToneCurve* SrgbLike() {
    // Parametric type 4 is Y = (aX + b)^g for X >= d and Y = cX below d; these are the sRGB
    // curve's constants.
    const double parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, parameters);
}

// A table that is no power: a printed grey's dot gain, made up.
cmsToneCurve* DotGainTable() {
    cmsUInt16Number table[33];
    for (int i = 0; i < 33; ++i) {
        const double x = i / 32.0;
        table[i] =
            static_cast<cmsUInt16Number>(std::lround(65535 * (0.7 * x * x + 0.3 * x * x * x)));
    }
    return cmsBuildTabulatedToneCurve16(nullptr, 33, table);
}

struct GreyCase {
    const char* name;
    cmsToneCurve* (*curve)();
    // Written with cmsSetProfileVersion; the test expects the RGB profile to keep its whole-number
    // part, 4 or 2.
    double version;
    // The grey connects through L*a*b*: its curve gives L*, not Y.
    bool labConnection;
    // Of L*: the curve taken over as it is gives the grey's own numbers;
    // one sampled from an L* curve is interpolated between its samples.
    double lightnessTolerance;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const GreyCase& c, std::ostream* out) {
    *out << c.name;
}

// The tolerance is loose only for the L*-connected grey; every Y-connected curve must match to
// 1e-4 of L*.
const GreyCase kGreys[] = {
    {"Gamma 2.2", Gamma22, 4.3, false, 1e-4}, {"Gamma 2.2 v2", Gamma22, 2.1, false, 1e-4},
    {"sGrey", SrgbLike, 4.3, false, 1e-4},    {"Dot gain", DotGainTable, 2.1, false, 1e-4},
    {"Lab grey", SrgbLike, 4.3, true, 0.02},
};

class QivGreyProfileTest : public testing::TestWithParam<GreyCase> {};

// The grey's numbers as a JPEG's, from black to white.
const cmsUInt16Number kLevels[] = {0, 1, 5, 16, 40, 64, 100, 128, 180, 230, 254, 255};

TEST_P(QivGreyProfileTest, EqualChannelsGiveTheGreysLightnessOnTheNeutralAxis) {
    const GreyCase& c = GetParam();
    cmsToneCurve* curve = c.curve();
    cmsHPROFILE made = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    cmsSetProfileVersion(made, c.version);
    if (c.labConnection) {
        // Makes the grey's curve produce L* through a Lab PCS instead of Y through XYZ.
        cmsSetPCS(made, cmsSigLabData);
    }
    cmsMLU* copyright = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(copyright, "en", "US", "No copyright, use freely");
    cmsWriteTag(made, cmsSigCopyrightTag, copyright);
    cmsMLUfree(copyright);
    Bytes greyBytes = qivtest::SavedProfile(made, c.name);
    // A creation date of long ago, which the RGB profile is to keep.
    const std::uint8_t created[12] = {0x07, 0xD1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6};
    // Bytes 24 to 35 of the ICC header hold the creation date and time; they are written into the
    // saved bytes directly, after Little CMS has saved them.
    std::memcpy(greyBytes.data() + 24, created, sizeof created);

    const Bytes rgbBytes = QivRgbProfileOfGrey(greyBytes);
    const Profile grey = Open(greyBytes);
    const Profile rgb = Open(rgbBytes);
    // Stops here if either profile failed to open, because everything below uses both handles.
    ASSERT_TRUE(grey && rgb);
    EXPECT_EQ(cmsGetColorSpace(rgb.get()), cmsSigRgbData);
    EXPECT_EQ(cmsGetPCS(rgb.get()), cmsSigXYZData);
    EXPECT_TRUE(cmsIsMatrixShaper(rgb.get()));
    EXPECT_EQ(Description(rgb.get()), std::string(c.name) + " (as RGB)");
    EXPECT_EQ(static_cast<int>(cmsGetProfileVersion(rgb.get())), static_cast<int>(c.version));
    EXPECT_EQ(Bytes(rgbBytes.begin() + 24, rgbBytes.begin() + 36), Bytes(created, created + 12));
    for (const cmsTagSignature kept : {cmsSigMediaWhitePointTag, cmsSigCopyrightTag}) {
        EXPECT_TRUE(cmsIsTag(rgb.get(), kept));
        EXPECT_EQ(RawTag(rgb.get(), kept), RawTag(grey.get(), kept));
    }

    std::vector<cmsUInt16Number> greys;
    std::vector<cmsUInt16Number> rgbs;
    for (const cmsUInt16Number level : kLevels) {
        greys.push_back(static_cast<cmsUInt16Number>(level * 257));
        // Interleaved RGB needs three equal channels per level, so rgbs ends up three times as
        // long as greys.
        rgbs.insert(rgbs.end(), 3, static_cast<cmsUInt16Number>(level * 257));
    }
    const std::size_t n = std::size(kLevels);
    const auto expected = Lab(grey.get(), TYPE_GRAY_16, greys, n);
    const auto got = Lab(rgb.get(), TYPE_RGB_16, rgbs, n);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(got[i].L, expected[i].L, c.lightnessTolerance) << "level " << kLevels[i];
        // One step of the file's D50 (1 / 65536) is about 0.0005 of a* or b*.
        EXPECT_NEAR(got[i].a, 0, 0.002) << "level " << kLevels[i];
        EXPECT_NEAR(got[i].b, 0, 0.002) << "level " << kLevels[i];
    }
    // The white level must reach L* = 100 whatever the curve.
    EXPECT_NEAR(got[n - 1].L, 100, 1e-3);

    // The same grey always gives the same bytes.
    EXPECT_EQ(QivRgbProfileOfGrey(greyBytes), rgbBytes);
}

// gtest allows only letters, digits and underscores in test names, so "Gamma 2.2 v2" is registered
// as Gamma_2_2_v2.
INSTANTIATE_TEST_SUITE_P(Curves, QivGreyProfileTest, testing::ValuesIn(kGreys),
                         [](const testing::TestParamInfo<GreyCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

// A grey without a description still says what it was made from.
TEST(QivGreyProfile, AnUnnamedGreyIsNamedGrey) {
    cmsToneCurve* curve = Gamma22();
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    // Passing null data makes Little CMS drop the tag, so the saved profile has no description at
    // all.
    cmsWriteTag(grey, cmsSigProfileDescriptionTag, nullptr);
    cmsUInt32Number size = 0;
    // The first save, with no buffer, only measures the size.
    cmsSaveProfileToMem(grey, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(grey, bytes.data(), &size);
    cmsCloseProfile(grey);
    const Profile rgb = Open(QivRgbProfileOfGrey(bytes));
    ASSERT_TRUE(rgb);
    EXPECT_EQ(cmsGetColorSpace(rgb.get()), cmsSigRgbData);
    EXPECT_EQ(Description(rgb.get()), "Grey (as RGB)");
}

TEST(QivGreyProfile, AnyOtherProfileComesBackAsItWas) {
    const Bytes grey = qivtest::GreyProfile(Gamma22(), "Grey");
    // 4096 bytes is the room offered; the save writes the length it actually used back into size,
    // and the vector is trimmed to it.
    Bytes lab(4096);
    {
        Profile profile(cmsCreateLab4Profile(nullptr));
        cmsUInt32Number size = static_cast<cmsUInt32Number>(lab.size());
        cmsSaveProfileToMem(profile.get(), lab.data(), &size);
        lab.resize(size);
    }
    // An RGB profile, a Lab profile, half of a grey profile, 300 bytes of 'x', and nothing at all.
    const Bytes cases[] = {
        qivtest::DisplayP3Profile(),
        lab,
        Bytes(grey.begin(), grey.begin() + grey.size() / 2),
        Bytes(300, 'x'),
        Bytes(),
    };
    for (const Bytes& bytes : cases) {
        EXPECT_EQ(QivRgbProfileOfGrey(bytes), bytes) << bytes.size() << " bytes";
    }
}

}  // namespace
