// The uniform colour space: LCh with lightness and chroma on logarithmic
// scales and a hue correction that grows with chroma. Going back has no
// closed form, so it interpolates in tables sampled at construction.

#include <cmath>
#include <vector>

#include "color/QivAngles.h"
#include "color/QivColor.h"
#include "color/QivInverseTable.h"
#include "math/QivError.h"

namespace {

enum class Window { Inside, Below, Above };

// floor without the library call: adding and taking away 1.5 * 2^63 rounds to
// the nearest integer in extended precision, one step corrects that down.
// Exact wherever it is used; larger magnitudes go to the library.
long double Floor(long double x) {
    constexpr long double kRound = 0x1.8p63L;
    if (!(std::fabs(x) < 0x1p62L)) {
        return std::floor(x);
    }
    const long double shifted = x + kRound;
    const long double nearest = shifted - kRound;
    return nearest > x ? nearest - 1.0L : nearest;
}

// The three table entries a quadratic goes through: around the value itself,
// clamped to the table, or the wide windows that extrapolate past either end.
std::int32_t WindowCentre(long double mapped, std::int32_t lo, std::int32_t n) {
    const long double c = Floor(mapped + 0.5L) - static_cast<long double>(lo);
    if (c <= 0.0L) {
        return 1;
    }
    if (c >= static_cast<long double>(n)) {
        return n - 1;
    }
    return static_cast<std::int32_t>(c);
}

struct WindowEntries {
    std::int32_t i0;
    std::int32_t i1;
    std::int32_t i2;
};

// Slot c of a table with entries 0..n is the window centred on entry c; the
// two slots no centre reaches hold the wide windows past the ends.
WindowEntries EntriesOf(std::int32_t slot, std::int32_t n) {
    if (slot == 0) {
        return {0, 1, n};
    }
    if (slot == n) {
        return {0, n - 1, n};
    }
    return {slot - 1, slot, slot + 1};
}

std::vector<QivQuadratic> BuildWindows(const long double* x, const long double* y, std::int32_t n) {
    if (n < 2) {
        throw QivError("UCS/Table too short");
    }
    std::vector<QivQuadratic> windows(static_cast<std::size_t>(n) + 1);
    for (std::int32_t slot = 0; slot <= n; ++slot) {
        const auto [i0, i1, i2] = EntriesOf(slot, n);
        windows[slot] = QuadraticThrough(x[i0], y[i0], x[i1], y[i1], x[i2], y[i2]);
    }
    return windows;
}

long double InterpolateTable(const long double* x, const long double* y,
                             const std::vector<QivQuadratic>& windows, std::int32_t lo,
                             std::int32_t hi, Window window, long double u) {
    const std::int32_t n = hi - lo;
    std::int32_t slot = n;
    if (window == Window::Inside) {
        slot = WindowCentre(u, lo, n);
    } else if (window == Window::Below) {
        slot = 0;
    }
    const WindowEntries e = EntriesOf(slot, n);
    return EvaluateQuadratic(windows[slot], x[e.i0], y[e.i0], x[e.i1], u);
}

const long double* Entries(const QivVector& v) {
    return reinterpret_cast<const long double*>(v.Data());
}

void Store(const QivInverseTable& table, QivVector& mapped, QivVector& values) {
    const auto n = static_cast<std::int32_t>(table.mapped.size());
    mapped = QivVector(n);
    values = QivVector(n);
    for (std::int32_t i = 0; i < n; ++i) {
        mapped.At(i) = table.mapped[i];
        values.At(i) = table.source[i];
    }
}

}  // namespace

long double QivColor::UCSLightness(long double l) const {
    if (l >= 16.0L) {
        return 21.75L * std::log(l) + 0.3838L * l - 38.54L;
    }
    return ucsLightnessSlope_ * l;
}

long double QivColor::UCSChroma(long double c) const {
    // This logarithm has always been taken in double precision; the tables and
    // every stored UCS value depend on it.
    const auto argument = static_cast<double>(0.07216L * c + 0.638L);
    const long double mapped =
        10.92L * static_cast<long double>(std::log(argument)) + 0.162L * c + 4.907L;
    return mapped < 0.0L ? 0.0L : mapped;
}

long double QivColor::ChromaWeight(long double c) const {
    const long double c2 = c * c;
    const long double c4 = c2 * c2;
    return std::sqrt(c4 / (c4 + 1900.0L));
}

long double QivColor::HueCorrection(long double h) const {
    int k = 3;
    if (h < 49.1L) {
        k = 0;
    } else if (h < 110.1L) {
        k = 1;
    } else if (h < 269.6L) {
        k = 2;
    }
    const auto& [a, b, p, d, e] = hueCorrection_[k];
    const long double c = std::cos((d * h + e) * QivRadiansPerDegree);
    return a + b * c * std::pow(std::fabs(c), p);
}

long double QivColor::UCSHue(long double h, long double chroma) const {
    return h + ChromaWeight(chroma) * HueCorrection(h);
}

void QivColor::UcsFromRgb(const ColorTriple& in, ColorTriple& out) const {
    ColorTriple lch;
    LchFromRgb(in, lch);
    // Without a hue there is nothing to correct: even the tiny weight of a
    // near-grey's chroma would move hue 0 off 0.
    const long double hue = lch[1] > kGreyChroma ? UCSHue(lch[2], lch[1]) : 0.0L;
    out = {UCSLightness(lch[0]), UCSChroma(lch[1]), hue};
}

void QivColor::BuildUCSTables() {
    const QivInverseTable lightness =
        BuildInverseTable([this](long double l) { return UCSLightness(l); }, 100.0L);
    lMin_ = lightness.lo;
    lMax_ = lightness.hi;
    Store(lightness, lMapped_, lValues_);
    lightnessWindows_ = BuildWindows(Entries(lMapped_), Entries(lValues_), lMax_ - lMin_);

    const QivInverseTable chroma =
        BuildInverseTable([this](long double c) { return UCSChroma(c); }, 146.0L);
    cMin_ = chroma.lo;
    cMax_ = chroma.hi;
    Store(chroma, cMapped_, cValues_);
    chromaWindows_ = BuildWindows(Entries(cMapped_), Entries(cValues_), cMax_ - cMin_);

    constexpr std::int32_t kLastChroma = 146;
    hue_.SetRange(0, kLastChroma);
    hueWindows_.resize(static_cast<std::size_t>(hue_.RowCount()));
    // Every row samples the same hues; only the weight of the correction
    // changes with the chroma, so the correction is evaluated once per hue.
    const std::vector<long double> hues = InverseTableSamples(360.0L);
    std::vector<long double> corrections(hues.size());
    for (std::size_t j = 0; j < hues.size(); ++j) {
        corrections[j] = HueCorrection(hues[j]);
    }
    std::vector<long double> mapped(hues.size());
    for (std::int32_t r = 0; r <= kLastChroma; ++r) {
        const long double weight = ChromaWeight(static_cast<long double>(r));
        for (std::size_t j = 0; j < hues.size(); ++j) {
            mapped[j] = hues[j] + weight * corrections[j];
        }
        const QivInverseTable row = BuildInverseTable(hues, mapped);
        hue_.SetRow(r - hue_.First(), row.lo, row.hi);
        QivColorHue::HueRow& target = hue_.Row(r - hue_.First());
        for (std::size_t i = 0; i < row.mapped.size(); ++i) {
            target.mapped[i] = row.mapped[i];
            target.hues[i] = row.source[i];
        }
        hueWindows_[r - hue_.First()] =
            BuildWindows(target.mapped.get(), target.hues.get(), target.Span());
    }
}

long double QivColor::LightnessFromUCS(long double mapped) const {
    Window window = Window::Inside;
    if (mapped < static_cast<long double>(lMin_)) {
        window = Window::Below;
    } else if (mapped >= static_cast<long double>(lMax_) + 1.0L) {
        window = Window::Above;
    }
    return InterpolateTable(Entries(lMapped_), Entries(lValues_), lightnessWindows_, lMin_, lMax_,
                            window, mapped);
}

long double QivColor::ChromaFromUCS(long double mapped) const {
    // Unlike lightness, chroma keeps the clamped window up to just below
    // Cmax + 2, so the top of the editor's range stays in the last window.
    Window window = Window::Inside;
    if (mapped < static_cast<long double>(cMin_)) {
        window = Window::Below;
    } else if (Floor(mapped) > static_cast<long double>(cMax_) + 1.0L) {
        window = Window::Above;
    }
    return InterpolateTable(Entries(cMapped_), Entries(cValues_), chromaWindows_, cMin_, cMax_,
                            window, mapped);
}

long double QivColor::HueFromUCS(long double mapped, long double chroma) const {
    const std::int32_t first = hue_.First();
    const std::int32_t last = hue_.Last();
    if (!(chroma >= static_cast<long double>(first) &&
          chroma < static_cast<long double>(last) + 1.0L)) {
        return 0.0L;
    }
    const std::int32_t r = WindowCentre(chroma, first, last - first);
    long double hues[3];
    for (int k = 0; k < 3; ++k) {
        const QivColorHue::HueRow& row = hue_.Row(r - 1 + k);
        hues[k] = InterpolateTable(row.mapped.get(), row.hues.get(), hueWindows_[r - 1 + k], row.lo,
                                   row.hi, Window::Inside, mapped);
    }
    // Rows sit at their integer chroma, one apart, so the divided differences
    // divide by 1 and 2; written out, they give Interpolate3's bits without its
    // divisions.
    const auto position = static_cast<long double>(first + r);
    const long double x0 = position - 1.0L;
    const long double d1 = hues[1] - hues[0];
    const long double d2 = (hues[2] - hues[0]) * 0.5L - d1;
    return hues[0] + (chroma - x0) * d1 + (chroma - x0) * (chroma - position) * d2;
}

void QivColor::RgbFromUcs(const ColorTriple& in, ColorTriple& out) const {
    const long double l = LightnessFromUCS(in[0]);
    const long double c = ChromaFromUCS(in[1]);
    const long double h = HueFromUCS(in[2], c);
    RgbFromLch({l, c, h}, out);
}
