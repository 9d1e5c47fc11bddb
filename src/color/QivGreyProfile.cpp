#include "color/QivGreyProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfilePointer = std::unique_ptr<void, ProfileCloser>;

using Bytes = std::vector<std::uint8_t>;

// Where the header keeps the date and time the profile was made.
constexpr std::size_t kCreatedAt = 24;
constexpr std::size_t kCreatedSize = 12;

bool IsGrey(cmsHPROFILE profile) {
    const cmsProfileClassSignature kind = cmsGetDeviceClass(profile);
    return cmsGetColorSpace(profile) == cmsSigGrayData && kind != cmsSigLinkClass &&
           kind != cmsSigAbstractClass && kind != cmsSigNamedColorClass;
}

// The tag as the file has it, not as Little CMS would write it again: a
// curve, a white point or a copyright stays to the last byte what it was.
// Read before the tag is read any other way, since Little CMS then gives its
// own encoding.
bool CopyRawTag(cmsHPROFILE from, cmsTagSignature fromTag, cmsHPROFILE to, cmsTagSignature toTag) {
    if (!cmsIsTag(from, fromTag)) {
        return false;
    }
    const cmsUInt32Number size = cmsReadRawTag(from, fromTag, nullptr, 0);
    if (size == 0) {
        return false;
    }
    Bytes tag(size);
    return cmsReadRawTag(from, fromTag, tag.data(), size) == size &&
           cmsWriteRawTag(to, toTag, tag.data(), size);
}

// The grey's achromatic Y at each level, for a grey whose curve is not the
// Y itself (an L* curve under a Lab connection space) or that has a table
// instead of a curve: sampled at 4096 levels, as Little CMS samples curves
// of its own, and interpolated between them (within 0.02 of L*).
cmsToneCurve* SampledCurve(cmsHPROFILE grey) {
    ProfilePointer xyz(cmsCreateXYZProfile());
    cmsHTRANSFORM transform =
        cmsCreateTransform(grey, TYPE_GRAY_16, xyz.get(), TYPE_XYZ_DBL,
                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    if (transform == nullptr) {
        return nullptr;
    }
    constexpr cmsUInt32Number kEntries = 4096;
    std::vector<cmsUInt16Number> levels(kEntries);
    for (cmsUInt32Number i = 0; i < kEntries; ++i) {
        levels[i] = static_cast<cmsUInt16Number>((i * 65535 + (kEntries - 1) / 2) / (kEntries - 1));
    }
    std::vector<cmsCIEXYZ> pcs(kEntries);
    cmsDoTransform(transform, levels.data(), pcs.data(), kEntries);
    cmsDeleteTransform(transform);
    for (cmsUInt32Number i = 0; i < kEntries; ++i) {
        levels[i] =
            static_cast<cmsUInt16Number>(std::lround(std::clamp(pcs[i].Y, 0.0, 1.0) * 65535));
    }
    return cmsBuildTabulatedToneCurve16(nullptr, kEntries, levels.data());
}

// The three TRC tags, one curve shared by them.
bool WriteCurves(cmsHPROFILE grey, cmsHPROFILE rgb) {
    // Under an XYZ connection space the grey's curve gives Y, which is what
    // an RGB curve gives too: it is taken over as it is.
    bool written = cmsGetPCS(grey) == cmsSigXYZData &&
                   CopyRawTag(grey, cmsSigGrayTRCTag, rgb, cmsSigRedTRCTag);
    if (!written) {
        cmsToneCurve* curve = SampledCurve(grey);
        if (curve == nullptr) {
            return false;
        }
        written = cmsWriteTag(rgb, cmsSigRedTRCTag, curve);
        cmsFreeToneCurve(curve);
    }
    return written && cmsLinkTag(rgb, cmsSigGreenTRCTag, cmsSigRedTRCTag) &&
           cmsLinkTag(rgb, cmsSigBlueTRCTag, cmsSigRedTRCTag);
}

// A number as an ICC file stores it (s15Fixed16).
double Stored(double value) {
    return std::floor(value * 65536 + 0.5) / 65536;
}

// sRGB's red and green as Little CMS's own sRGB profile has them, adapted to
// D50, and the blue that makes the three add up to the stored D50 exactly:
// R = G = B then lands on the neutral axis to the last bit of the file.
bool WriteColorants(cmsHPROFILE rgb) {
    ProfilePointer srgb(cmsCreate_sRGBProfile());
    const auto* red = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), cmsSigRedColorantTag));
    const auto* green =
        static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), cmsSigGreenColorantTag));
    if (red == nullptr || green == nullptr) {
        return false;
    }
    const cmsCIEXYZ r{Stored(red->X), Stored(red->Y), Stored(red->Z)};
    const cmsCIEXYZ g{Stored(green->X), Stored(green->Y), Stored(green->Z)};
    const cmsCIEXYZ* d50 = cmsD50_XYZ();
    const cmsCIEXYZ b{Stored(d50->X) - r.X - g.X, Stored(d50->Y) - r.Y - g.Y,
                      Stored(d50->Z) - r.Z - g.Z};
    return cmsWriteTag(rgb, cmsSigRedColorantTag, &r) &&
           cmsWriteTag(rgb, cmsSigGreenColorantTag, &g) &&
           cmsWriteTag(rgb, cmsSigBlueColorantTag, &b);
}

bool WriteDescription(cmsHPROFILE grey, cmsHPROFILE rgb) {
    std::wstring name;
    const cmsUInt32Number size =
        cmsGetProfileInfo(grey, cmsInfoDescription, "en", "US", nullptr, 0);
    if (size > 0) {
        std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
        cmsGetProfileInfo(grey, cmsInfoDescription, "en", "US", text.data(),
                          static_cast<cmsUInt32Number>(text.size() * sizeof(wchar_t)));
        name = text.data();
    }
    name = (name.empty() ? L"Grey" : name) + L" (as RGB)";
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    const bool written = text != nullptr && cmsMLUsetWide(text, "en", "US", name.c_str()) &&
                         cmsWriteTag(rgb, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    return written;
}

Bytes Saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) {
        return {};
    }
    Bytes bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) {
        return {};
    }
    bytes.resize(size);
    return bytes;
}

// Whether Little CMS takes the profile as the source of an RGB transform.
bool ConvertsRgb(const Bytes& bytes) {
    ProfilePointer rgb(
        cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!rgb) {
        return false;
    }
    ProfilePointer xyz(cmsCreateXYZProfile());
    cmsHTRANSFORM transform = cmsCreateTransform(rgb.get(), TYPE_RGB_8, xyz.get(), TYPE_XYZ_DBL,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (transform == nullptr) {
        return false;
    }
    cmsDeleteTransform(transform);
    return true;
}

Bytes RgbOfGrey(cmsHPROFILE grey, const Bytes& greyBytes) {
    ProfilePointer rgb(cmsCreateProfilePlaceholder(nullptr));
    if (!rgb) {
        return {};
    }
    cmsSetEncodedICCversion(rgb.get(), cmsGetEncodedICCversion(grey));
    cmsSetDeviceClass(rgb.get(), cmsSigDisplayClass);
    cmsSetColorSpace(rgb.get(), cmsSigRgbData);
    cmsSetPCS(rgb.get(), cmsSigXYZData);
    cmsSetHeaderRenderingIntent(rgb.get(), cmsGetHeaderRenderingIntent(grey));
    // The white, and what adapts it, stay the grey's: absolute colorimetry
    // through the RGB profile is what it was through the grey one.
    for (const cmsTagSignature kept : {cmsSigMediaWhitePointTag, cmsSigMediaBlackPointTag,
                                       cmsSigChromaticAdaptationTag, cmsSigCopyrightTag}) {
        CopyRawTag(grey, kept, rgb.get(), kept);
    }
    if (!WriteCurves(grey, rgb.get()) || !WriteColorants(rgb.get()) ||
        !WriteDescription(grey, rgb.get())) {
        return {};
    }
    Bytes bytes = Saved(rgb.get());
    if (bytes.size() < kCreatedAt + kCreatedSize) {
        return {};
    }
    std::memcpy(bytes.data() + kCreatedAt, greyBytes.data() + kCreatedAt, kCreatedSize);
    return ConvertsRgb(bytes) ? bytes : Bytes();
}

}  // namespace

std::vector<std::uint8_t> QivRgbProfileOfGrey(const std::vector<std::uint8_t>& profile) {
    if (profile.size() < kCreatedAt + kCreatedSize) {
        return profile;
    }
    ProfilePointer grey(
        cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
    if (!grey || !IsGrey(grey.get())) {
        return profile;
    }
    Bytes rgb = RgbOfGrey(grey.get(), profile);
    return rgb.empty() ? profile : rgb;
}
