/*
 * Converts colour triples between RGB and several colour spaces through member-function pointers,
 * using constants and matrices built once in the constructor. The constructor derives the
 * RGB-to-XYZ matrix from the BT.709 primaries and the white (0.95, 1, 1.09), then its inverse and
 * white-scaled rows, a hue table and the UCS tables. It checks floating-point flags with a
 * QivFloatScope. FromRGB and ToRGB pick a conversion by space, and the named methods call one
 * directly. Both paths go through Checked, which rejects non-finite input and passes any
 * divide-by-zero, invalid or overflow flag to QivFloatScope::Check.
 */
#include "color/QivColor.h"

#include <cfenv>
#include <cmath>

#include "math/QivError.h"
#include "math/QivMatrix.h"
#include "math/QivSolvers.h"

namespace {

// Chromaticities (x, y) of the ITU-R BT.709 primaries red, green, blue.
constexpr long double kPrimaries[3][2] = {{0.64L, 0.33L}, {0.30L, 0.60L}, {0.15L, 0.06L}};

// Column k holds primary k's chromaticity (x, y, 1 - x - y), which is its XYZ up to an unknown
// scale.
QivMatrix PrimariesMatrix() {
    QivMatrix m(3, 3);
    for (std::int32_t k = 0; k < 3; ++k) {
        const long double x = kPrimaries[k][0];
        const long double y = kPrimaries[k][1];
        m.At(0, k) = x;
        m.At(1, k) = y;
        m.At(2, k) = 1.0L - x - y;
    }
    return m;
}

QivMatrix ToQivMatrix(const QivColor::Matrix3& a) {
    QivMatrix m(3, 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        for (std::int32_t k = 0; k < 3; ++k) {
            m.At(i, k) = a[i][k];
        }
    }
    return m;
}

QivColor::Matrix3 ToMatrix3(const QivMatrix& m) {
    QivColor::Matrix3 a{};
    for (std::int32_t i = 0; i < 3; ++i) {
        for (std::int32_t k = 0; k < 3; ++k) {
            a[i][k] = m.At(i, k);
        }
    }
    return a;
}

// Only these flags count as failures; inexact and underflow results pass.
constexpr int kFatalFlags = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

}  // namespace

QivColor::QivColor() {
    // The scope spans all of the construction, up to scope.Check() at the end.
    QivFloatScope scope;
    inv255_ = 1.0L / 255.0L;
    inv3_ = 1.0L / 3.0L;
    twoThirds_ = 2.0L / 3.0L;
    inv116_ = 1.0L / 116.0L;
    inv200_ = 1.0L / 200.0L;
    inv500_ = 1.0L / 500.0L;

    // epsilon is delta cubed ((6/29)^3 = 216/24389). kappa is 1 / (3 delta²) and threeDeltaSquared
    // is 3 delta², the slopes of the linear segment of the L*a*b* curve and of its inverse.
    epsilon_ = 216.0L / 24389.0L;
    kappa_ = 841.0L / 108.0L;
    offset16_ = 16.0L / 116.0L;
    delta_ = 6.0L / 29.0L;
    threeDeltaSquared_ = 108.0L / 841.0L;

    inv6_ = 1.0L / 6.0L;
    inv60_ = 1.0L / 60.0L;
    invSqrt3_ = 1.0L / std::sqrt(3.0L);
    halfSqrt3_ = std::sqrt(3.0L) / 2.0L;

    ucsLightnessSlope_ = (21.75L * std::log(16.0L) + 0.3838L * 16.0L - 38.54L) / 16.0L;

    expandExponent_ = 1.0L / 0.45L;
    compressExponent_ = QivPower045::kExponent;  // what Compress raises to

    // The reference white, which also gives the XYZ ranges that GetChannelRanges reports.
    xw_ = 0.95L;
    yw_ = 1.0L;
    zw_ = 1.09L;
    invXw_ = 1.0L / xw_;
    invYw_ = 1.0L / yw_;
    invZw_ = 1.0L / zw_;

    // Scale each primary so that the three together make the reference white.
    QivMatrix primaries = PrimariesMatrix();
    const QivMatrix primariesInverse = Inverse(primaries);
    QivVector white(3);
    white.At(0) = xw_;
    white.At(1) = yw_;
    white.At(2) = zw_;
    // scale solves P s = white, so in t_ = P diag(s) the columns sum to the white and RGB (1,1,1)
    // maps to (xw_, yw_, zw_).
    const QivVector scale = primariesInverse.Multiply(white);
    const QivMatrix m = PrimariesMatrix();
    for (std::int32_t i = 0; i < 3; ++i) {
        for (std::int32_t k = 0; k < 3; ++k) {
            t_[i][k] = m.At(i, k) * scale.At(k);
        }
    }
    QivMatrix t = ToQivMatrix(t_);
    // tInverse_ takes XYZ back to linear RGB.
    tInverse_ = ToMatrix3(Inverse(t));
    const long double whites[3] = {xw_, yw_, zw_};
    const long double inverseWhites[3] = {invXw_, invYw_, invZw_};
    // ratioRows_ divides row i of t_ by white i, so RGB (1,1,1) gives ratios (1,1,1). linearRows_
    // multiplies column k of tInverse_ by white k, so ratios (1,1,1) give RGB (1,1,1).
    for (std::int32_t i = 0; i < 3; ++i) {
        for (std::int32_t k = 0; k < 3; ++k) {
            ratioRows_[i][k] = t_[i][k] * inverseWhites[i];
            linearRows_[i][k] = tInverse_[i][k] * whites[k];
        }
    }

    hueCorrection_ = {{
        {133.87L, -134.472511620444L, -0.924L, 1.727L, 340.0L},
        {11.78L, -12.7053260277284L, -0.218L, 2.12L, 333.0L},
        {13.87L, 10.92202578464L, 0.14L, 1.0L, -83.0L},
        {0.14L, 5.22800122202031L, 0.17L, 1.61L, 233.0L},
    }};

    // Built after every constant, and inside the scope, so the single Check also covers the
    // tables.
    BuildUCSTables();
    scope.Check();
}

void QivColor::Checked(Conversion convert, const ColorTriple& in, ColorTriple& out) const {
    // A NaN or infinite component is rejected before any arithmetic, since it would raise flags or
    // spread through the result.
    for (const long double v : in) {
        if (!std::isfinite(v)) {
            throw QivArithmeticError("Invalid floating point operation");
        }
    }
    // Clearing the flags costs more than most conversions, and the gradient
    // planes run 65,536 of them: when no fatal flag is up beforehand, testing
    // afterwards tells the same.
    if (std::fetestexcept(kFatalFlags) != 0) {
        QivFloatScope scope;
        ColorTriple result;
        (this->*convert)(in, result);
        scope.Check();
        out = result;
        return;
    }
    ColorTriple result;
    (this->*convert)(in, result);
    // On this path no fatal flag was up beforehand, so any flag raised now came from this
    // conversion.
    if (const int raised = std::fetestexcept(kFatalFlags); raised != 0) {
        // Hand the flags to a scope so the error reads as everywhere else
        // and the flags are down again afterwards.
        std::feclearexcept(raised);
        QivFloatScope scope;
        std::feraiseexcept(raised);
        scope.Check();
    }
    // out is written only after the flag check, and result is used as a temporary even when in and
    // out are the same object.
    out = result;
}

// RGB, and any value outside the listed cases, yields nullptr. FromRGB handles RGB first and, for
// a null pointer, leaves out unchanged.
QivColor::Conversion QivColor::FromRGBConversion(ColorSpace space) {
    switch (space) {
        case ColorSpace::HSB:
            return &QivColor::HsbFromRgb;
        case ColorSpace::HLS:
            return &QivColor::HlsFromRgb;
        case ColorSpace::HWB:
            return &QivColor::HwbFromRgb;
        case ColorSpace::HSI:
            return &QivColor::HsiFromRgb;
        case ColorSpace::XYZ:
            return &QivColor::XyzFromRgb;
        case ColorSpace::LAB:
            return &QivColor::LabFromRgb;
        case ColorSpace::LCH:
            return &QivColor::LchFromRgb;
        case ColorSpace::UCS:
            return &QivColor::UcsFromRgb;
        case ColorSpace::RGB:
            break;
    }
    return nullptr;
}

QivColor::Conversion QivColor::ToRGBConversion(ColorSpace space) {
    switch (space) {
        case ColorSpace::HSB:
            return &QivColor::RgbFromHsb;
        case ColorSpace::HLS:
            return &QivColor::RgbFromHls;
        case ColorSpace::HWB:
            return &QivColor::RgbFromHwb;
        case ColorSpace::HSI:
            return &QivColor::RgbFromHsi;
        case ColorSpace::XYZ:
            return &QivColor::RgbFromXyz;
        case ColorSpace::LAB:
            return &QivColor::RgbFromLab;
        case ColorSpace::LCH:
            return &QivColor::RgbFromLch;
        case ColorSpace::UCS:
            return &QivColor::RgbFromUcs;
        case ColorSpace::RGB:
            break;
    }
    return nullptr;
}

// RGB is copied through; for a space with no conversion, out is left as it was.
void QivColor::FromRGB(const ColorTriple& rgb, ColorTriple& out, ColorSpace space) const {
    if (space == ColorSpace::RGB) {
        out = rgb;
    } else if (const Conversion convert = FromRGBConversion(space)) {
        Checked(convert, rgb, out);
    }
}

void QivColor::ToRGB(const ColorTriple& value, ColorTriple& rgb, ColorSpace space) const {
    if (space == ColorSpace::RGB) {
        rgb = value;
    } else if (const Conversion convert = ToRGBConversion(space)) {
        Checked(convert, value, rgb);
    }
}

// The UCS bounds come from the limits of its tables, with 1 added to both upper ends. A space not
// listed leaves out unchanged.
void QivColor::GetChannelRanges(ChannelRanges& out, ColorSpace space) const {
    switch (space) {
        case ColorSpace::RGB:
            out = {0, 255, 0, 255, 0, 255};
            break;
        case ColorSpace::HSB:
        case ColorSpace::HLS:
        case ColorSpace::HWB:
        case ColorSpace::HSI:
            out = {0, 360, 0, 100, 0, 100};
            break;
        case ColorSpace::XYZ:
            out = {0, 0.95L, 0, 1, 0, 1.09L};
            break;
        case ColorSpace::LAB:
            out = {0, 100, -86.2L, 98.3L, -107.9L, 94.6L};
            break;
        case ColorSpace::LCH:
            out = {0, 100, 0, 146, 0, 360};
            break;
        case ColorSpace::UCS:
            out = {static_cast<long double>(lMin_),
                   static_cast<long double>(lMax_) + 1.0L,
                   static_cast<long double>(cMin_),
                   static_cast<long double>(cMax_) + 1.0L,
                   0,
                   360};
            break;
    }
}

// Each named pair calls one conversion directly, with the same checks as FromRGB and ToRGB with
// that space.
void QivColor::RGBToHSB(const ColorTriple& in, ColorTriple& out) const {
    Checked(&QivColor::HsbFromRgb, in, out);
}
void QivColor::HSBToRGB(const ColorTriple& in, ColorTriple& out) const {
    Checked(&QivColor::RgbFromHsb, in, out);
}
void QivColor::RGBToHLS(const ColorTriple& in, ColorTriple& out) const {
    Checked(&QivColor::HlsFromRgb, in, out);
}
void QivColor::HLSToRGB(const ColorTriple& in, ColorTriple& out) const {
    Checked(&QivColor::RgbFromHls, in, out);
}
void QivColor::RGBToHWB(const ColorTriple& in, ColorTriple& out) const {
    Checked(&QivColor::HwbFromRgb, in, out);
}
void QivColor::HWBToRGB(const ColorTriple& in, ColorTriple& out) const {
    Checked(&QivColor::RgbFromHwb, in, out);
}
void QivColor::RGBToHSI(const ColorTriple& in, ColorTriple& out) const {
    Checked(&QivColor::HsiFromRgb, in, out);
}
void QivColor::HSIToRGB(const ColorTriple& in, ColorTriple& out) const {
    Checked(&QivColor::RgbFromHsi, in, out);
}
void QivColor::RGBToXYZ(const ColorTriple& in, ColorTriple& out) const {
    Checked(&QivColor::XyzFromRgb, in, out);
}
void QivColor::XYZToRGB(const ColorTriple& in, ColorTriple& out) const {
    Checked(&QivColor::RgbFromXyz, in, out);
}
void QivColor::RGBToLAB(const ColorTriple& in, ColorTriple& out) const {
    Checked(&QivColor::LabFromRgb, in, out);
}
void QivColor::LABToRGB(const ColorTriple& in, ColorTriple& out) const {
    Checked(&QivColor::RgbFromLab, in, out);
}
void QivColor::RGBToLCH(const ColorTriple& in, ColorTriple& out) const {
    Checked(&QivColor::LchFromRgb, in, out);
}
void QivColor::LCHToRGB(const ColorTriple& in, ColorTriple& out) const {
    Checked(&QivColor::RgbFromLch, in, out);
}
void QivColor::RGBToUCS(const ColorTriple& in, ColorTriple& out) const {
    Checked(&QivColor::UcsFromRgb, in, out);
}
void QivColor::UCSToRGB(const ColorTriple& in, ColorTriple& out) const {
    Checked(&QivColor::RgbFromUcs, in, out);
}
