// The RGB-based spaces (hexcones, HSI) and the CIE spaces XYZ, LAB and LCH.

#include <algorithm>
#include <cmath>

#include "color/QivAngles.h"
#include "color/QivColor.h"

namespace {

// A typed hue may be negative; the sextant formulas need one in [0, 360).
// Hues of 360 and more are left alone: the callers give them their own meaning.
long double WrapNegativeHue(long double hue) {
    // Only negative hues are wrapped; 0, 359.9 and 400 come back unchanged.
    if (hue >= 0.0L) {
        return hue;
    }
    // fmod keeps the sign of the hue, so the remainder lies in (-360, 0]: -450 gives -90, then
    // 270.
    long double wrapped = std::fmod(hue, 360.0L);
    if (wrapped < 0.0L) {
        wrapped += 360.0L;
    }
    // -1e-30 + 360 rounds to 360, which is hue 0, not the next turn.
    return wrapped >= 360.0L ? 0.0L : wrapped;
}

}  // namespace

long double QivColor::Expand(long double c) const {
    // Channels at or below 0 give 0 without calling pow; 255 scales to 1, and 1 to any power is 1.
    return c > 0.0L ? std::pow(c * inv255_, expandExponent_) : 0.0L;
}

long double QivColor::Compress(long double v) const {
    // Linear light at or below 0, which an out-of-gamut XYZ or Lab value can give, becomes channel
    // 0; values above 1 are not clamped and give channels above 255.
    return v > 0.0L ? 255.0L * power045_.Evaluate(v) : 0.0L;
}

void QivColor::HsbFromRgb(const ColorTriple& in, ColorTriple& out) const {
    const auto [r, g, b] = in;
    const long double max = std::max({r, g, b});
    const long double min = std::min({r, g, b});
    // A grey, black included, gets hue and saturation 0 without dividing; its brightness is the
    // channel scaled to 0..100.
    if (max <= min) {
        out = {0.0L, 0.0L, 100.0L * max * inv255_};
        return;
    }
    // For (255, 128, 0): s = 1, v = 1, rc = 0, gc = 127/255, bc = 1; red is the maximum, so h =
    // (128/255)/6, a hue of about 30.1.
    const long double s = (max - min) / max;
    const long double v = max * inv255_;
    const long double d = 1.0L / (max - min);
    const long double rc = d * (max - r);
    const long double gc = d * (max - g);
    const long double bc = d * (max - b);
    long double h;
    // Ties go to red first: (255, 255, 0) takes this branch with bc = 1, gc = 0 and gets hue 60,
    // as the green branch would.
    if (max == r) {
        h = (bc - gc) * inv6_;
    } else if (max == g) {
        h = (2.0L + rc - bc) * inv6_;
    } else {
        h = (4.0L + gc - rc) * inv6_;
    }
    // Only the red branch goes negative, when blue exceeds green: (255, 0, 128) gives h = (127/255
    // - 1)/6, raised by one turn.
    if (h < 0.0L) {
        h += 1.0L;
    }
    out = {360.0L * h, 100.0L * s, 100.0L * v};
}

void QivColor::RgbFromHsb(const ColorTriple& in, ColorTriple& out) const {
    const long double v = 2.55L * in[2];
    long double h = WrapNegativeHue(in[0]) * inv60_;
    // Every hue of 360 or more, not just 360, lands in sextant 0 as hue 0; 400 is not read as 40.
    if (h >= 6.0L) {
        h = 0.0L;
    }
    // i picks the sextant and f the position in it: hue 90 gives h = 1.5, i = 1, f = 0.5, and with
    // S = B = 100 the result is (127.5, 255, 0).
    const long double i = std::floor(h);
    const long double f = h - i;
    const long double s = in[1] / 100.0L;
    const long double p = v * (1.0L - s);
    const long double q = v * (1.0L - s * f);
    const long double t = v * (1.0L - (1.0L - f) * s);
    switch (static_cast<int>(i)) {
        case 0:
            out = {v, t, p};
            break;
        case 1:
            out = {q, v, p};
            break;
        case 2:
            out = {p, v, t};
            break;
        case 3:
            out = {p, q, v};
            break;
        case 4:
            out = {t, p, v};
            break;
        default:
            out = {v, p, q};
            break;
    }
}

void QivColor::HlsFromRgb(const ColorTriple& in, ColorTriple& out) const {
    const long double r = in[0] * inv255_;
    const long double g = in[1] * inv255_;
    const long double b = in[2] * inv255_;
    const long double max = std::max({r, g, b});
    const long double min = std::min({r, g, b});
    const long double l = (max + min) / 2.0L;
    // A grey keeps only its lightness; hue and saturation are 0.
    if (max <= min) {
        out = {0.0L, 100.0L * l, 0.0L};
        return;
    }
    const long double d = max - min;
    // Saturation divides the spread by the room from the midpoint to 0 or to 1: (255, 0, 0) has l
    // = 0.5, takes the lower branch and gets s = 1.
    const long double s = l > 0.5L ? d / (2.0L - (max + min)) : d / (max + min);
    const long double rc = (max - r) / d;
    const long double gc = (max - g) / d;
    const long double bc = (max - b) / d;
    long double h;
    if (max == r) {
        h = bc - gc;
    } else if (max == g) {
        h = 2.0L + rc - bc;
    } else {
        h = 4.0L + gc - rc;
    }
    // h is still in sextants here, so a negative one is raised by 6 before becoming degrees.
    if (h < 0.0L) {
        h += 6.0L;
    }
    out = {60.0L * h, 100.0L * l, 100.0L * s};
}

void QivColor::RgbFromHls(const ColorTriple& in, ColorTriple& out) const {
    const long double hue = in[0];
    const long double l = in[1] / 100.0L;
    const long double s = in[2] / 100.0L;
    // Without saturation the hue is not read and the colour is a grey of lightness L.
    if (s <= 0.0L) {
        const long double grey = 255.0L * l;
        out = {grey, grey, grey};
        return;
    }
    // m2 is the highest channel and m1 = 2L - m2 the lowest, so their mean is L: L = 0.5, S = 1
    // gives m2 = 1, m1 = 0.
    const long double m2 = l > 0.5L ? l + s - l * s : l * (1.0L + s);
    const long double m1 = 2.0L * l - m2;
    const auto value = [m1, m2](long double h) {
        // One turn is added or removed, which brings any hue from -360 up to 720 into 0..360.
        if (h >= 360.0L) {
            h -= 360.0L;
        }
        if (h < 0.0L) {
            h += 360.0L;
        }
        if (h < 60.0L) {
            return m1 + (m2 - m1) * h / 60.0L;
        }
        if (h < 180.0L) {
            return m2;
        }
        if (h < 240.0L) {
            return m1 + (m2 - m1) * (240.0L - h) / 60.0L;
        }
        return m1;
    };
    // Red samples the curve 120 degrees ahead and blue 120 behind: hue 0 with m2 = 1, m1 = 0 reads
    // value(120) = 1, value(0) = 0 and value(240) = 0, giving (255, 0, 0).
    out = {255.0L * value(hue + 120.0L), 255.0L * value(hue), 255.0L * value(hue - 120.0L)};
}

void QivColor::HwbFromRgb(const ColorTriple& in, ColorTriple& out) const {
    const long double r = in[0] * inv255_;
    const long double g = in[1] * inv255_;
    const long double b = in[2] * inv255_;
    const long double w = std::min({r, g, b});
    const long double v = std::max({r, g, b});
    if (v <= w) {
        // A grey has no hue; 360 marks it.
        out = {360.0L, 100.0L * w, 100.0L * (1.0L - v)};
        return;
    }
    long double f;
    long double i;
    // The smallest channel picks the sextant and f is the difference of the other two; ties go to
    // red, then green.
    if (w == r) {
        f = g - b;
        i = 3.0L;
    } else if (w == g) {
        f = b - r;
        i = 5.0L;
    } else {
        f = r - g;
        i = 1.0L;
    }
    // For (255, 0, 0) green is the minimum, f = -1 and h = 60 × (5 + 1) = 360, which the next step
    // turns into 0.
    long double h = 60.0L * (i - f / (v - w));
    if (h >= 360.0L) {
        h -= 360.0L;
    }
    out = {h, 100.0L * w, 100.0L * (1.0L - v)};
}

void QivColor::RgbFromHwb(const ColorTriple& in, ColorTriple& out) const {
    const long double w = in[1] / 100.0L;
    const long double v = 1.0L - in[2] / 100.0L;
    // Hue 360 or more is HwbFromRgb's grey marker: the result is the grey 255 × (1 - B), and
    // whiteness is not read.
    if (in[0] >= 360.0L) {
        const long double grey = 255.0L * v;
        out = {grey, grey, grey};
        return;
    }
    long double h = WrapNegativeHue(in[0]) * inv60_;
    // The last hue below 360 can divide to exactly 6; that is hue 0 again.
    if (h >= 6.0L) {
        h = 0.0L;
    }
    const long double floorH = std::floor(h);
    const int i = static_cast<int>(floorH);
    long double f = h - floorH;
    // In odd sextants the middle channel falls from v toward w, so the fraction runs backwards.
    if (i % 2 != 0) {
        f = 1.0L - f;
    }
    // n is the middle channel: hue 90 with W = B = 0 gives h = 1.5, f mirrored to 0.5, n = 0.5,
    // and (127.5, 255, 0).
    const long double n = w + f * (v - w);
    ColorTriple unit;
    switch (i) {
        case 0:
            unit = {v, n, w};
            break;
        case 1:
            unit = {n, v, w};
            break;
        case 2:
            unit = {w, v, n};
            break;
        case 3:
            unit = {w, n, v};
            break;
        case 4:
            unit = {n, w, v};
            break;
        default:
            unit = {v, w, n};
            break;
    }
    out = {255.0L * unit[0], 255.0L * unit[1], 255.0L * unit[2]};
}

void QivColor::HsiFromRgb(const ColorTriple& in, ColorTriple& out) const {
    const long double r = in[0] * inv255_;
    const long double g = in[1] * inv255_;
    const long double b = in[2] * inv255_;
    const long double intensity = (r + g + b) * inv3_;
    if (intensity == 0.0L) {
        out = {0.0L, 0.0L, 0.0L};
        return;
    }
    // x and y place the colour in the opponent plane, red along x, and s is its distance from the
    // grey axis: (255, 0, 0) gives x = 1, y = 0, s = 1, hence hue 0, saturation 100, intensity
    // 33.3.
    const long double x = r - (g + b) / 2.0L;
    const long double y = halfSqrt3_ * (g - b);
    const long double s = std::sqrt(x * x + y * y);
    // A grey has no angle, so its hue and saturation are 0.
    if (s == 0.0L) {
        out = {0.0L, 0.0L, 100.0L * intensity};
        return;
    }
    long double h = std::atan2(y, x) * QivDegreesPerRadian;
    if (h < 0.0L) {
        h += 360.0L;
    }
    out = {h, 100.0L * s, 100.0L * intensity};
}

void QivColor::RgbFromHsi(const ColorTriple& in, ColorTriple& out) const {
    const long double i = in[2] / 100.0L;
    // Zero intensity is black whatever the saturation and hue.
    if (i == 0.0L) {
        out = {0.0L, 0.0L, 0.0L};
        return;
    }
    const long double s = in[1] / 100.0L;
    if (s == 0.0L) {
        const long double grey = 255.0L * i;
        out = {grey, grey, grey};
        return;
    }
    long double sine = 0.0L;
    long double cosine = 0.0L;
    trig_.Evaluate(in[0] * QivRadiansPerDegree, sine, cosine);
    // alpha and beta recover x and (g - b)/2, and the channels solve x = r - (g + b)/2 with I = (r
    // + g + b)/3: saturation 100, hue 0 and I = 1/3 give (255, 0, 0).
    const long double alpha = s * cosine;
    const long double beta = s * sine * invSqrt3_;
    out = {255.0L * (i + alpha * twoThirds_), 255.0L * (i - alpha * inv3_ + beta),
           255.0L * (i - alpha * inv3_ - beta)};
}

void QivColor::XyzFromRgb(const ColorTriple& in, ColorTriple& out) const {
    // Each channel is linearised before the matrix; the result is absolute XYZ, not divided by the
    // white.
    const long double r = Expand(in[0]);
    const long double g = Expand(in[1]);
    const long double b = Expand(in[2]);
    for (int row = 0; row < 3; ++row) {
        out[row] = t_[row][0] * r + t_[row][1] * g + t_[row][2] * b;
    }
}

void QivColor::RgbFromXyz(const ColorTriple& in, ColorTriple& out) const {
    for (int row = 0; row < 3; ++row) {
        out[row] = Compress(tInverse_[row][0] * in[0] + tInverse_[row][1] * in[1] +
                            tInverse_[row][2] * in[2]);
    }
}

void QivColor::WhiteRatios(long double r, long double g, long double b, ColorTriple& out) const {
    const long double dr = r - g;
    const long double db = b - g;
    for (int row = 0; row < 3; ++row) {
        out[row] = g + ratioRows_[row][0] * dr + ratioRows_[row][2] * db;
    }
}

void QivColor::LinearFromWhiteRatios(const ColorTriple& ratios, ColorTriple& out) const {
    const long double dx = ratios[0] - ratios[1];
    const long double dz = ratios[2] - ratios[1];
    for (int row = 0; row < 3; ++row) {
        out[row] = ratios[1] + linearRows_[row][0] * dx + linearRows_[row][2] * dz;
    }
}

long double QivColor::LabCompand(long double t) const {
    // Below epsilon_ a straight line replaces the cube root, and it also takes negative ratios; t
    // = 0 gives 16/116, so L* = 116 × 16/116 - 16 = 0.
    return t < epsilon_ ? kappa_ * t + offset16_ : std::pow(t, inv3_);
}

long double QivColor::LabExpand(long double u) const {
    // The inverse of LabCompand, split at delta_ on the companded scale: u = 16/116 gives 0.
    return u < delta_ ? threeDeltaSquared_ * (u - offset16_) : u * u * u;
}

void QivColor::LabFromRgb(const ColorTriple& in, ColorTriple& out) const {
    ColorTriple ratios;
    // LAB forms the white ratios straight from linear light, without going through XYZ.
    WhiteRatios(Expand(in[0]), Expand(in[1]), Expand(in[2]), ratios);
    const long double fx = LabCompand(ratios[0]);
    const long double fy = LabCompand(ratios[1]);
    const long double fz = LabCompand(ratios[2]);
    out = {116.0L * fy - 16.0L, 500.0L * (fx - fy), 200.0L * (fy - fz)};
}

void QivColor::RgbFromLab(const ColorTriple& in, ColorTriple& out) const {
    // fy comes from L* alone and a*, b* shift fx and fz around it, so a* = b* = 0 gives three
    // equal ratios and hence a grey.
    const long double fy = (in[0] + 16.0L) * inv116_;
    const long double fx = fy + in[1] * inv500_;
    const long double fz = fy - in[2] * inv200_;
    ColorTriple linear;
    LinearFromWhiteRatios({LabExpand(fx), LabExpand(fy), LabExpand(fz)}, linear);
    out = {Compress(linear[0]), Compress(linear[1]), Compress(linear[2])};
}

void QivColor::LchFromRgb(const ColorTriple& in, ColorTriple& out) const {
    ColorTriple lab;
    LabFromRgb(in, lab);
    const long double c = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
    long double h = 0.0L;
    // At or below kGreyChroma the angle of a near-zero (a*, b*) is rounding noise, so the hue
    // stays 0.
    if (c > kGreyChroma) {
        h = std::atan2(lab[2], lab[1]) * QivDegreesPerRadian;
        if (h < 0.0L) {
            h += 360.0L;
        }
    }
    out = {lab[0], c, h};
}

void QivColor::RgbFromLch(const ColorTriple& in, ColorTriple& out) const {
    long double sine = 0.0L;
    long double cosine = 0.0L;
    // The hue turns C* back into a* and b*; a chroma of 0 gives a* = b* = 0 whatever the hue.
    trig_.Evaluate(in[2] * QivRadiansPerDegree, sine, cosine);
    const ColorTriple lab = {in[0], in[1] * cosine, in[1] * sine};
    RgbFromLab(lab, out);
}
