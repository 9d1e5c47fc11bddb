#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "color/QivColorHue.h"
#include "color/QivInverseTable.h"
#include "color/QivPower045.h"
#include "color/QivSineCosine.h"
#include "math/QivVector.h"

// Colour spaces in the order of the colour editor's choice of space.
enum class ColorSpace : std::int32_t {
    RGB = 0,
    HSB = 1,
    HLS = 2,
    HWB = 3,
    HSI = 4,
    XYZ = 5,
    LAB = 6,
    LCH = 7,
    UCS = 8,
};

// Three channels of one space; RGB on the scale 0..255, never rounded here.
using ColorTriple = std::array<long double, 3>;

// min0, max0, min1, max1, min2, max2.
using ChannelRanges = std::array<long double, 6>;

// The conversion context between RGB and the other eight colour spaces. It
// computes its constants and the inverse tables of the uniform colour space
// once; afterwards nothing changes it, so the editor and the background thread
// may convert through one instance at the same time.
//
// Every conversion reads `in` and, only when it succeeds, writes `out`. Results
// are not clamped to the RGB gamut. A NaN or infinite input, and a division by
// zero, invalid operation or overflow on the way, throw QivArithmeticError.
class QivColor {
  public:
    QivColor();
    QivColor(const QivColor&) = delete;
    QivColor& operator=(const QivColor&) = delete;
    ~QivColor() = default;

    // An id outside RGB..UCS leaves the output as it was.
    void FromRGB(const ColorTriple& rgb, ColorTriple& out, ColorSpace space) const;
    void ToRGB(const ColorTriple& value, ColorTriple& rgb, ColorSpace space) const;
    void GetChannelRanges(ChannelRanges& out, ColorSpace space) const;

    void RGBToHSB(const ColorTriple& in, ColorTriple& out) const;
    void HSBToRGB(const ColorTriple& in, ColorTriple& out) const;
    void RGBToHLS(const ColorTriple& in, ColorTriple& out) const;
    void HLSToRGB(const ColorTriple& in, ColorTriple& out) const;
    void RGBToHWB(const ColorTriple& in, ColorTriple& out) const;
    void HWBToRGB(const ColorTriple& in, ColorTriple& out) const;
    void RGBToHSI(const ColorTriple& in, ColorTriple& out) const;
    void HSIToRGB(const ColorTriple& in, ColorTriple& out) const;
    void RGBToXYZ(const ColorTriple& in, ColorTriple& out) const;
    void XYZToRGB(const ColorTriple& in, ColorTriple& out) const;
    void RGBToLAB(const ColorTriple& in, ColorTriple& out) const;
    void LABToRGB(const ColorTriple& in, ColorTriple& out) const;
    void RGBToLCH(const ColorTriple& in, ColorTriple& out) const;
    void LCHToRGB(const ColorTriple& in, ColorTriple& out) const;
    void RGBToUCS(const ColorTriple& in, ColorTriple& out) const;
    void UCSToRGB(const ColorTriple& in, ColorTriple& out) const;

    // The transfer curve between RGB 0..255 and linear light 0..1: a pure
    // 0.45 power law without a linear toe.
    long double Expand(long double c) const;
    long double Compress(long double v) const;

    // The three maps from CIE LCh to the uniform colour space.
    long double UCSLightness(long double l) const;
    long double UCSChroma(long double c) const;
    long double UCSHue(long double h, long double chroma) const;

    // Their inverses, by quadratic interpolation in the tables; beyond the
    // tables lightness and chroma extrapolate, and a chroma outside the hue
    // rows gives hue 0.
    long double LightnessFromUCS(long double mapped) const;
    long double ChromaFromUCS(long double mapped) const;
    long double HueFromUCS(long double mapped, long double chroma) const;

    // LCH and UCS give a colour whose chroma C* is at most this no hue: hue 0.
    // A channel apart from the others only beyond the twelve significant
    // digits the editor shows, (128, 128, 128.0000000001) say, has a chroma of
    // at most 7.7e-11, rounding leaves about 1e-16, and the least chroma of a
    // colour with whole channels is 0.0041, at (0, 1, 1).
    static constexpr long double kGreyChroma = 1e-10L;

    // Linear RGB to XYZ and back, row by row.
    using Matrix3 = std::array<std::array<long double, 3>, 3>;
    const Matrix3& RGBToXYZMatrix() const { return t_; }
    const Matrix3& XYZToRGBMatrix() const { return tInverse_; }

    std::int32_t LightnessMin() const { return lMin_; }
    std::int32_t LightnessMax() const { return lMax_; }
    std::int32_t ChromaMin() const { return cMin_; }
    std::int32_t ChromaMax() const { return cMax_; }
    const QivVector& LightnessMapped() const { return lMapped_; }
    const QivVector& LightnessValues() const { return lValues_; }
    const QivVector& ChromaMapped() const { return cMapped_; }
    const QivVector& ChromaValues() const { return cValues_; }
    const QivColorHue& HueRows() const { return hue_; }

  private:
    using Conversion = void (QivColor::*)(const ColorTriple&, ColorTriple&) const;

    // Runs one conversion with its input checked and the floating-point flags
    // watched; `out` is written only on success.
    void Checked(Conversion convert, const ColorTriple& in, ColorTriple& out) const;

    // The unchecked conversions; the checked ones above wrap them, and they
    // call each other (LAB goes through XYZ, LCH through LAB, UCS through LCH).
    void HsbFromRgb(const ColorTriple& in, ColorTriple& out) const;
    void RgbFromHsb(const ColorTriple& in, ColorTriple& out) const;
    void HlsFromRgb(const ColorTriple& in, ColorTriple& out) const;
    void RgbFromHls(const ColorTriple& in, ColorTriple& out) const;
    void HwbFromRgb(const ColorTriple& in, ColorTriple& out) const;
    void RgbFromHwb(const ColorTriple& in, ColorTriple& out) const;
    void HsiFromRgb(const ColorTriple& in, ColorTriple& out) const;
    void RgbFromHsi(const ColorTriple& in, ColorTriple& out) const;
    void XyzFromRgb(const ColorTriple& in, ColorTriple& out) const;
    void RgbFromXyz(const ColorTriple& in, ColorTriple& out) const;
    void LabFromRgb(const ColorTriple& in, ColorTriple& out) const;
    void RgbFromLab(const ColorTriple& in, ColorTriple& out) const;
    void LchFromRgb(const ColorTriple& in, ColorTriple& out) const;
    void RgbFromLch(const ColorTriple& in, ColorTriple& out) const;
    void UcsFromRgb(const ColorTriple& in, ColorTriple& out) const;
    void RgbFromUcs(const ColorTriple& in, ColorTriple& out) const;

    static Conversion FromRGBConversion(ColorSpace space);
    static Conversion ToRGBConversion(ColorSpace space);

    long double LabCompand(long double t) const;
    long double LabExpand(long double u) const;

    // Linear RGB to X/Xw, Y/Yw, Z/Zw and back. Each row of both maps sums to
    // 1, so each is written as the middle input plus two weighted differences
    // from it: three equal inputs come out as that same value, bit for bit,
    // and a grey has a* = b* = 0 whatever the rounding of the matrices.
    void WhiteRatios(long double r, long double g, long double b, ColorTriple& out) const;
    void LinearFromWhiteRatios(const ColorTriple& ratios, ColorTriple& out) const;

    long double ChromaWeight(long double c) const;
    long double HueCorrection(long double h) const;

    void BuildUCSTables();

    // Plain scalars.
    long double inv255_;
    long double inv3_;
    long double twoThirds_;
    long double inv116_;
    long double inv200_;
    long double inv500_;
    // CIELAB.
    long double epsilon_;
    long double kappa_;
    long double offset16_;  // 16/116
    long double delta_;
    long double threeDeltaSquared_;
    // Hexcones and the opponent plane.
    long double inv6_;
    long double inv60_;
    long double invSqrt3_;
    long double halfSqrt3_;
    // Slope of the UCS lightness map below 16, where it is a straight line.
    long double ucsLightnessSlope_;
    // Transfer exponents.
    long double expandExponent_;
    long double compressExponent_;
    // Reference white.
    long double xw_;
    long double yw_;
    long double zw_;
    long double invXw_;
    long double invYw_;
    long double invZw_;
    Matrix3 t_;
    Matrix3 tInverse_;
    // T with row i divided by white component i, and T^-1 with column j
    // multiplied by it: the maps of WhiteRatios and LinearFromWhiteRatios.
    // Their middle columns are implied by the rows summing to 1.
    Matrix3 ratioRows_;
    Matrix3 linearRows_;
    // Hue correction of the UCS hue map: A, B, P, D, E for four hue segments.
    std::array<std::array<long double, 5>, 4> hueCorrection_;
    std::int32_t lMin_ = 0;
    std::int32_t lMax_ = 0;
    std::int32_t cMin_ = 0;
    std::int32_t cMax_ = 0;
    QivVector lMapped_;
    QivVector lValues_;
    QivVector cMapped_;
    QivVector cValues_;
    QivColorHue hue_;

    // The divided differences of every interpolation window of the tables
    // above, so that an inverse conversion divides nowhere.
    std::vector<QivQuadratic> lightnessWindows_;
    std::vector<QivQuadratic> chromaWindows_;
    std::vector<std::vector<QivQuadratic>> hueWindows_;

    // Faster equivalents of the library calls on the inverse conversions'
    // path, which the gradient planes run 65,536 times each.
    QivPower045 power045_;
    QivSineCosine trig_;
};
