#pragma once

// Profiles made with Little CMS for the tests: a wide-gamut picture's
// (Display P3), a wide-gamut monitor's (Adobe RGB-like) and grey ones, as
// files carry them.

#include <lcms2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qivtest {

inline std::vector<std::uint8_t> SavedProfile(cmsHPROFILE profile, const char* description) {
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// D65 white, the given primaries (x, y of red, green, blue) and one tone
// curve for the three channels.
inline std::vector<std::uint8_t> RgbProfile(const double (&primaries)[6], cmsToneCurve* curve,
                                            const char* description) {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE xyY{{primaries[0], primaries[1], 1.0},
                              {primaries[2], primaries[3], 1.0},
                              {primaries[4], primaries[5], 1.0}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &xyY, curves);
    cmsFreeToneCurve(curve);
    return SavedProfile(profile, description);
}

// Display P3: the P3 primaries with sRGB's tone curve.
inline std::vector<std::uint8_t> DisplayP3Profile(const char* description = "Display P3") {
    const double srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return RgbProfile({0.680, 0.320, 0.265, 0.690, 0.150, 0.060},
                      cmsBuildParametricToneCurve(nullptr, 4, srgbCurve), description);
}

// Adobe RGB (1998)'s primaries and gamma, under another name.
inline std::vector<std::uint8_t> WideMonitorProfile(const char* description = "Wide monitor") {
    return RgbProfile({0.64, 0.33, 0.21, 0.71, 0.15, 0.06}, cmsBuildGamma(nullptr, 563.0 / 256.0),
                      description);
}

// A grey profile of D50 white with the given tone curve, of ICC version 4
// or, asked for, 2: what black-and-white photographs carry.
inline std::vector<std::uint8_t> GreyProfile(cmsToneCurve* curve, const char* description,
                                             double version = 4.3) {
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    cmsSetProfileVersion(profile, version);
    return SavedProfile(profile, description);
}

}  // namespace qivtest
