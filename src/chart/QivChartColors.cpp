/*
 * Supplies the chart's published reference values and patch names, and the colour science the
 * calibration rests on. That covers the sRGB transfer curves, conversion between linear sRGB and
 * L*a*b* D50, CIEDE2000, and the gamut mapping that turns a reference L*a*b* into RGB. Both
 * conversion matrices come from sRGB's primaries adapted to D50 by Bradford; they are built once
 * on first use and shared by every conversion. QivReferenceFromLab ties these together: it bisects
 * chroma until the colour fits and scores what was lost with CIEDE2000.
 */
#include "chart/QivChartColors.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// X-Rite's values for the ColorChecker Classic made after November 2014
// (L*a*b*, D50, 2 degree observer), as the maker publishes them for charts of
// that and later editions; older charts differ by up to about 2 Delta E.
const QivChartLabs kPublished = {{
    {37.54L, 14.37L, 14.92L},  {64.66L, 19.27L, 17.50L},  {49.32L, -3.82L, -22.54L},
    {43.46L, -12.74L, 22.72L}, {54.94L, 9.61L, -24.79L},  {70.48L, -32.26L, -0.37L},
    {62.73L, 35.83L, 56.50L},  {39.43L, 10.75L, -45.17L}, {50.57L, 48.64L, 16.67L},
    {30.10L, 22.54L, -20.87L}, {71.77L, -24.13L, 58.19L}, {71.51L, 18.24L, 67.37L},
    {28.37L, 15.42L, -49.80L}, {54.38L, -39.72L, 32.27L}, {42.43L, 51.05L, 28.62L},
    {81.80L, 2.67L, 80.41L},   {50.63L, 51.28L, -14.12L}, {49.57L, -29.71L, -28.32L},
    {95.19L, -1.03L, 2.93L},   {81.29L, -0.57L, 0.44L},   {66.89L, -0.75L, -0.06L},
    {50.76L, -0.13L, 0.14L},   {35.63L, -0.46L, -0.48L},  {20.64L, 0.07L, -0.46L},
}};

// In patch order, row by row, matching kPublished index for index.
const std::array<const char*, kQivChartPatches> kNames = {
    "dark skin", "light skin",    "blue sky",     "foliage",   "blue flower",  "bluish green",
    "orange",    "purplish blue", "moderate red", "purple",    "yellow green", "orange yellow",
    "blue",      "green",         "red",          "yellow",    "magenta",      "cyan",
    "white",     "neutral 8",     "neutral 6.5",  "neutral 5", "neutral 3.5",  "black",
};

using Matrix = std::array<std::array<long double, 3>, 3>;

std::array<long double, 3> Times(const Matrix& m, const std::array<long double, 3>& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Applied to a vector, the product a b applies b first.
Matrix Product(const Matrix& a, const Matrix& b) {
    Matrix p{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            p[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        }
    }
    return p;
}

// Inverse by the adjugate: each entry is a cofactor divided by the determinant.
Matrix Inverse(const Matrix& m) {
    const long double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                            m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                            m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix r{};
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// The white points as XYZ with Y = 1, from their chromaticities (D65 as sRGB
// defines it; D50 as ICC profiles use it).
constexpr std::array<long double, 3> kD65 = {0.3127L / 0.3290L, 1.0L,
                                             (1.0L - 0.3127L - 0.3290L) / 0.3290L};
// Serves both as Bradford's target white and as the white L*a*b* is taken against, so the two
// agree.
constexpr std::array<long double, 3> kD50 = {0.96422L, 1.0L, 0.82521L};

// sRGB's primaries and D65 give the linear RGB -> XYZ matrix.
Matrix SrgbToXyz() {
    // Chromaticities of red, green and blue; each column of primaries becomes that primary's XYZ
    // scaled to Y = 1.
    const long double x[3] = {0.64L, 0.30L, 0.15L};
    const long double y[3] = {0.33L, 0.60L, 0.06L};
    Matrix primaries{};
    for (int c = 0; c < 3; ++c) {
        primaries[0][c] = x[c] / y[c];
        primaries[1][c] = 1.0L;
        primaries[2][c] = (1.0L - x[c] - y[c]) / y[c];
    }
    // s solves primaries times s = D65, so after scaling column c by s[c], linear (1, 1, 1) maps
    // exactly to kD65.
    const auto s = Times(Inverse(primaries), kD65);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            primaries[r][c] *= s[c];
        }
    }
    return primaries;
}

// The Bradford cone response and the adaptation from D65 to D50 through it.
Matrix Bradford65To50() {
    const Matrix cone = {
        {{0.8951L, 0.2664L, -0.1614L}, {-0.7502L, 1.7135L, 0.0367L}, {0.0389L, -0.0685L, 1.0296L}}};
    // Both whites in cone space; their ratios scale each cone response.
    const auto from = Times(cone, kD65);
    const auto to = Times(cone, kD50);
    const Matrix scale = {{{to[0] / from[0], 0.0L, 0.0L},
                           {0.0L, to[1] / from[1], 0.0L},
                           {0.0L, 0.0L, to[2] / from[2]}}};
    // Into cone space, scale by the white ratio, back out again; D65 itself then lands on D50.
    return Product(Inverse(cone), Product(scale, cone));
}

struct Conversions {
    Matrix toLab;    // linear sRGB -> XYZ D50
    Matrix fromLab;  // XYZ D50 -> linear sRGB
    Conversions() {
        // SrgbToXyz acts first and the adaptation second; fromLab undoes both at once.
        toLab = Product(Bradford65To50(), SrgbToXyz());
        fromLab = Inverse(toLab);
    }
};

const Conversions& Matrices() {
    // A function-local static is built on the first call, and the language makes that construction
    // thread-safe.
    static const Conversions matrices;
    return matrices;
}

constexpr long double kEpsilon = 216.0L / 24389.0L;
constexpr long double kKappa = 24389.0L / 27.0L;

// Cube root above kEpsilon and a straight line below; at t = kEpsilon both give 6/29, so the curve
// is continuous.
long double LabF(long double t) {
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0L) / 116.0L;
}

// Undoes LabF: f cubed where that exceeds kEpsilon, otherwise the straight line solved for t.
long double LabFInverse(long double f) {
    const long double cube = f * f * f;
    return cube > kEpsilon ? cube : (116.0L * f - 16.0L) / kKappa;
}

// Bounds are inclusive, so exactly 0 and 1 count as inside.
bool Inside(const QivLinearRGB& rgb) {
    return std::all_of(rgb.begin(), rgb.end(), [](long double v) { return v >= 0 && v <= 1; });
}

// atan2 gives -180..180 degrees; negatives are moved up by 360 to land in 0..360.
long double Degrees(long double radians) {
    const long double d = radians * 180.0L / std::numbers::pi_v<long double>;
    return d < 0 ? d + 360.0L : d;
}

long double Radians(long double degrees) {
    return degrees * std::numbers::pi_v<long double> / 180.0L;
}

}  // namespace

const std::array<const char*, kQivChartPatches>& QivChartPatchNames() {
    return kNames;
}

const QivChartLabs& QivChartPublishedLabs() {
    return kPublished;
}

// True from the first patch of the last chart row to the last patch, white to black in kNames;
// anything past the last patch is false.
bool QivChartNeutral(std::int32_t patch) {
    return patch >= (kQivChartRows - 1) * kQivChartColumns && patch < kQivChartPatches;
}

// Linear near black, a 1/2.4 power above; QivSrgbDecode undoes it.
long double QivSrgbEncode(long double linear) {
    return linear <= 0.0031308L ? 12.92L * linear : 1.055L * std::pow(linear, 1.0L / 2.4L) - 0.055L;
}

long double QivSrgbDecode(long double encoded) {
    return encoded <= 0.04045L ? encoded / 12.92L : std::pow((encoded + 0.055L) / 1.055L, 2.4L);
}

QivLinearRGB QivLabToLinearSrgb(const QivLab& lab) {
    // L*a*b* to XYZ against D50 with Y scaled to 1, then to linear sRGB; colours sRGB cannot show
    // come out beyond 0..1.
    const long double fy = (lab[0] + 16.0L) / 116.0L;
    const long double fx = fy + lab[1] / 500.0L;
    const long double fz = fy - lab[2] / 200.0L;
    const std::array<long double, 3> xyz = {LabFInverse(fx) * kD50[0], LabFInverse(fy),
                                            LabFInverse(fz) * kD50[2]};
    return Times(Matrices().fromLab, xyz);
}

// XYZ is divided by the D50 white per axis before LabF, so linear (1, 1, 1) gives L* 100 with a*
// and b* about 0.
QivLab QivLinearSrgbToLab(const QivLinearRGB& rgb) {
    const auto xyz = Times(Matrices().toLab, rgb);
    const long double fx = LabF(xyz[0] / kD50[0]);
    const long double fy = LabF(xyz[1]);
    const long double fz = LabF(xyz[2] / kD50[2]);
    return {116.0L * fy - 16.0L, 500.0L * (fx - fy), 200.0L * (fy - fz)};
}

QivLab QivSrgbToLab(const QivExactRGB& rgb) {
    return QivLinearSrgbToLab({QivSrgbDecode(rgb[0] / 255.0L), QivSrgbDecode(rgb[1] / 255.0L),
                               QivSrgbDecode(rgb[2] / 255.0L)});
}

// Unit weighting factors. a* is stretched by 1 + g, more for low mean chroma, before chroma and
// hue are taken.
long double QivDeltaE2000(const QivLab& first, const QivLab& second) {
    const long double c1 = std::hypot(first[1], first[2]);
    const long double c2 = std::hypot(second[1], second[2]);
    const long double cMean = (c1 + c2) / 2.0L;
    const long double c7 = std::pow(cMean, 7.0L);
    const long double g = 0.5L * (1.0L - std::sqrt(c7 / (c7 + 6103515625.0L)));  // 25^7
    const long double a1 = (1.0L + g) * first[1];
    const long double a2 = (1.0L + g) * second[1];
    const long double cp1 = std::hypot(a1, first[2]);
    const long double cp2 = std::hypot(a2, second[2]);
    // A colour without chroma has no hue: its angle is taken as 0.
    const long double h1 = cp1 == 0 ? 0.0L : Degrees(std::atan2(first[2], a1));
    const long double h2 = cp2 == 0 ? 0.0L : Degrees(std::atan2(second[2], a2));

    const long double dL = second[0] - first[0];
    const long double dC = cp2 - cp1;
    long double dh = 0.0L;
    // Only when both have chroma, wrapped into -180..180: h1 = 350 and h2 = 10 give -340, then 20.
    if (cp1 * cp2 != 0) {
        dh = h2 - h1;
        if (dh > 180.0L) {
            dh -= 360.0L;
        } else if (dh < -180.0L) {
            dh += 360.0L;
        }
    }
    const long double dH = 2.0L * std::sqrt(cp1 * cp2) * std::sin(Radians(dh / 2.0L));

    const long double lMean = (first[0] + second[0]) / 2.0L;
    const long double cpMean = (cp1 + cp2) / 2.0L;
    long double hMean = h1 + h2;
    // Across the 0/360 seam: h1 = 350 and h2 = 10 differ by 340 and sum to 360, not below it, so
    // hMean = (360 - 360) / 2 = 0. With an achromatic colour the plain sum is kept, which is the
    // other colour's hue.
    if (cp1 * cp2 != 0) {
        if (std::fabs(h1 - h2) <= 180.0L) {
            hMean = (h1 + h2) / 2.0L;
        } else if (h1 + h2 < 360.0L) {
            hMean = (h1 + h2 + 360.0L) / 2.0L;
        } else {
            hMean = (h1 + h2 - 360.0L) / 2.0L;
        }
    }
    const long double t = 1.0L - 0.17L * std::cos(Radians(hMean - 30.0L)) +
                          0.24L * std::cos(Radians(2.0L * hMean)) +
                          0.32L * std::cos(Radians(3.0L * hMean + 6.0L)) -
                          0.20L * std::cos(Radians(4.0L * hMean - 63.0L));
    // Peaks at hue 275; with rc it gives rt, the term coupling chroma and hue differences in the
    // final sum.
    const long double dTheta = 30.0L * std::exp(-std::pow((hMean - 275.0L) / 25.0L, 2.0L));
    const long double cp7 = std::pow(cpMean, 7.0L);
    const long double rc = 2.0L * std::sqrt(cp7 / (cp7 + 6103515625.0L));
    const long double l50 = (lMean - 50.0L) * (lMean - 50.0L);
    const long double sl = 1.0L + 0.015L * l50 / std::sqrt(20.0L + l50);
    const long double sc = 1.0L + 0.045L * cpMean;
    const long double sh = 1.0L + 0.015L * cpMean * t;
    const long double rt = -std::sin(Radians(2.0L * dTheta)) * rc;
    const long double tl = dL / sl;
    const long double tc = dC / sc;
    const long double th = dH / sh;
    return std::sqrt(tl * tl + tc * tc + th * th + rt * tc * th);
}

// Lightness is clamped to 0..100 first; a colour outside sRGB keeps its L* and hue, its a* and b*
// scaled by the largest factor that still fits.
QivReferenceRGB QivReferenceFromLab(const QivLab& lab) {
    QivReferenceRGB reference;
    QivLab target = lab;
    target[0] = std::clamp(target[0], 0.0L, 100.0L);
    QivLinearRGB linear = QivLabToLinearSrgb(target);
    if (!Inside(linear)) {
        // Keep lightness and hue, and find the largest chroma that fits.
        const long double chroma = std::hypot(target[1], target[2]);
        long double low = 0.0L;
        long double high = 1.0L;
        // low only ever takes a midpoint whose colour was inside; 64 halvings narrow the factor to
        // within 2 to the -64.
        for (int step = 0; step < 64; ++step) {
            const long double middle = (low + high) / 2.0L;
            const QivLinearRGB at =
                QivLabToLinearSrgb({target[0], target[1] * middle, target[2] * middle});
            (Inside(at) ? low : high) = middle;
        }
        target = {target[0], target[1] * low, target[2] * low};
        linear = QivLabToLinearSrgb(target);
        // Marked when chroma had to shrink or when L* was clamped.
        reference.outOfGamut = chroma > 0 || lab[0] != target[0];
    }
    reference.outOfGamut = reference.outOfGamut || lab[0] != target[0];
    // exact keeps the unrounded encoded value and bytes its rounded byte; the clamps hold both to
    // 0..255.
    for (std::size_t c = 0; c < 3; ++c) {
        const long double v = QivSrgbEncode(std::clamp(linear[c], 0.0L, 1.0L)) * 255.0L;
        reference.exact[c] = std::clamp(v, 0.0L, 255.0L);
        reference.bytes[c] = static_cast<std::int32_t>(std::lround(reference.exact[c]));
    }
    if (reference.outOfGamut) {
        // Measured from the requested L*a*b* to the unrounded in-gamut RGB, so it is what the
        // gamut mapping alone lost.
        reference.gamutDistance = QivDeltaE2000(lab, QivSrgbToLab(reference.exact));
    }
    return reference;
}
