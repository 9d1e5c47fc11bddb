/*
 * Draws a test picture of the chart and maps pictures through a fitted transform.
 * QivDrawSyntheticChart turns each reference L*a*b* into sRGB and distorts it with
 * QivChartDistortion::Apply. It then maps each pixel's centre to chart coordinates to choose the
 * patch, frame or surrounding colour, adds seeded Gaussian noise and rounds to bytes.
 * QivMapPicture sends every pixel through the splines, caching the result for each distinct
 * colour.
 */
#include "chart/QivSyntheticChart.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <unordered_map>

namespace {

// A patch's side as a fraction of the pitch of 1, which leaves a 0.2 strip of frame between
// neighbouring patches.
constexpr long double kPatchSize = 0.8L;

std::uint8_t Byte(long double v) {
    // Clamping before rounding makes out-of-range values saturate at 0 or 255 instead of wrapping.
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0L, 255.0L)));
}

}  // namespace

// Decodes to linear, mixes, applies the cast, and clamps to 0..1 before re-encoding. Gamma then
// works on the encoded value: an encoded 0.5 with gamma 2 gives 255 * 0.25 = 63.75.
QivExactRGB QivChartDistortion::Apply(const QivExactRGB& rgb) const {
    QivLinearRGB in{};
    for (std::size_t c = 0; c < 3; ++c) {
        in[c] = QivSrgbDecode(rgb[c] / 255.0L);
    }
    QivExactRGB out{};
    for (std::size_t r = 0; r < 3; ++r) {
        const long double linear =
            (mix[r][0] * in[0] + mix[r][1] * in[1] + mix[r][2] * in[2]) * cast[r];
        const long double encoded = QivSrgbEncode(std::clamp(linear, 0.0L, 1.0L));
        out[r] = 255.0L * std::pow(encoded, gamma[r]);
    }
    return out;
}

QivBitmap QivDrawSyntheticChart(const QivSyntheticChartPlan& plan) {
    const auto grid = QivChartGrid::FromHandles(plan.handles);
    if (!grid) {
        throw std::invalid_argument("the handles make no chart");
    }
    std::array<QivExactRGB, kQivChartPatches> colours{};
    for (std::size_t p = 0; p < colours.size(); ++p) {
        // The exact, unrounded RGB of each reference goes into the distortion, so rounding happens
        // once, at the end.
        colours[p] = plan.distortion.Apply(QivReferenceFromLab(plan.labs[p]).exact);
    }
    // The frame and the surrounding pass through the same distortion as the patches.
    const QivExactRGB frame = plan.distortion.Apply({30.0L, 30.0L, 30.0L});
    const QivExactRGB surrounding = plan.distortion.Apply({150.0L, 140.0L, 130.0L});
    // A fixed seed gives the same noise sequence. The draws follow pixel and channel order, so
    // changing the size or the order of the loops changes the picture.
    std::mt19937 random(plan.seed);
    std::normal_distribution<double> noise(0.0, static_cast<double>(plan.distortion.noise));

    QivBitmap picture(plan.width, plan.height);
    for (std::int32_t y = 0; y < plan.height; ++y) {
        std::uint8_t* row = picture.ScanLine(y);
        for (std::int32_t x = 0; x < plan.width; ++x) {
            const QivPlanePoint at = grid->ToChart({x + 0.5L, y + 0.5L});
            const QivExactRGB* colour = &surrounding;
            // The chart spans -0.5..5.5 by -0.5..3.5: every cell around the 24 centres.
            if (at.x > -0.5L && at.x < kQivChartColumns - 0.5L && at.y > -0.5L &&
                at.y < kQivChartRows - 0.5L) {
                // Rounding picks the nearest centre. at.x = 2.3 gives column 2, 0.3 < 0.4 from it,
                // so inside the patch; at.x = 2.45 is 0.45 away, so frame.
                const long double column = std::round(at.x);
                const long double line = std::round(at.y);
                const bool inPatch = std::fabs(at.x - column) < kPatchSize / 2 &&
                                     std::fabs(at.y - line) < kPatchSize / 2;
                colour = inPatch
                             ? &colours[static_cast<std::size_t>(line * kQivChartColumns + column)]
                             : &frame;
            }
            for (int c = 0; c < 3; ++c) {
                // No value is drawn for a noiseless plan, so the generator is then never advanced.
                const long double n = plan.distortion.noise > 0 ? noise(random) : 0.0;
                // 2 - c stores the channels as blue, green, red.
                row[3 * x + 2 - c] = Byte((*colour)[static_cast<std::size_t>(c)] + n);
            }
        }
    }
    return picture;
}

QivBitmap QivMapPicture(const QivBitmap& picture, const QivColorSplines& splines,
                        const QivGammas& gammas) {
    QivBitmap mapped(picture.Width(), picture.Height());
    std::unordered_map<std::uint32_t, std::uint32_t> known;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* in = picture.ScanLine(y);
        std::uint8_t* out = mapped.ScanLine(y);
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const std::uint8_t* bgr = in + 3 * x;
            // The key packs the stored bytes (blue low, red high), so each distinct colour gets
            // its own key and is mapped only once.
            const std::uint32_t key = bgr[0] | bgr[1] << 8 | bgr[2] << 16;
            auto found = known.find(key);
            if (found == known.end()) {
                // splines.Map takes red, green, blue, so the bytes are passed in reverse of their
                // storage order.
                const QivRGB rgb = splines.Map({bgr[2], bgr[1], bgr[0]}, gammas);
                // The value keeps the stored order, blue in the low byte, so the three writes
                // below unpack it directly.
                const std::uint32_t value = static_cast<std::uint32_t>(rgb[2]) |
                                            static_cast<std::uint32_t>(rgb[1]) << 8 |
                                            static_cast<std::uint32_t>(rgb[0]) << 16;
                found = known.emplace(key, value).first;
            }
            out[3 * x] = static_cast<std::uint8_t>(found->second);
            out[3 * x + 1] = static_cast<std::uint8_t>(found->second >> 8);
            out[3 * x + 2] = static_cast<std::uint8_t>(found->second >> 16);
        }
    }
    return mapped;
}
