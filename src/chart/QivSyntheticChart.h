#pragma once

#include <array>
#include <cstdint>

#include "base/QivBitmap.h"
#include "chart/QivChartCalibration.h"
#include "chart/QivChartGrid.h"

// A photographed chart made to order, for measuring the calibration: the
// reference colours pushed through a known smooth distortion of a camera -
// a mix of the channels, a cast, a gamma per channel - drawn in perspective
// with noise. Whatever recovers its colours is measured against the truth.
struct QivChartDistortion {
    // Linear RGB out = mix * linear RGB in, then times cast, per channel.
    std::array<std::array<long double, 3>, 3> mix = {
        {{1.0L, 0.0L, 0.0L}, {0.0L, 1.0L, 0.0L}, {0.0L, 0.0L, 1.0L}}};
    std::array<long double, 3> cast = {1.0L, 1.0L, 1.0L};
    // Applied to the encoded value 0..1.
    std::array<long double, 3> gamma = {1.0L, 1.0L, 1.0L};
    long double noise = 0.0L;  // standard deviation per channel, in bytes

    QivExactRGB Apply(const QivExactRGB& rgb) const;
};

struct QivSyntheticChartPlan {
    std::int32_t width = 480;
    std::int32_t height = 360;
    // Where the centres of dark skin, bluish green, white and black land.
    QivChartHandles handles{};
    QivChartDistortion distortion;
    std::uint32_t seed = 1;
    // The colours drawn are these references' RGB.
    QivChartLabs labs = QivChartPublishedLabs();
};

// The picture: patches of 0.8 of the pitch on a dark frame, a grey
// surrounding. Throws std::invalid_argument for handles that make no chart.
QivBitmap QivDrawSyntheticChart(const QivSyntheticChartPlan& plan);

// The picture through a fitted transform, as a render gives it (one map per
// distinct colour).
QivBitmap QivMapPicture(const QivBitmap& picture, const QivColorSplines& splines,
                        const QivGammas& gammas);
