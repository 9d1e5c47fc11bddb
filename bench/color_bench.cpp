#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "color/QivColor.h"

namespace {

const QivColor& Color() {
    static const QivColor color;
    return color;
}

constexpr ColorSpace kSpaces[] = {ColorSpace::RGB, ColorSpace::HSB, ColorSpace::HLS,
                                  ColorSpace::HWB, ColorSpace::HSI, ColorSpace::XYZ,
                                  ColorSpace::LAB, ColorSpace::LCH, ColorSpace::UCS};

// Built at every start-up: the constants, T, T^-1 and the UCS tables.
void BM_ColorConstruction(benchmark::State& state) {
    for (auto _ : state) {
        QivColor color;
        benchmark::DoNotOptimize(&color);
    }
}
BENCHMARK(BM_ColorConstruction)->Unit(benchmark::kMillisecond);

// One ToRGB call, cycling over a spread of values inside the space's ranges.
void BM_ToRGB(benchmark::State& state) {
    const auto space = static_cast<ColorSpace>(state.range(0));
    ChannelRanges ranges{};
    Color().GetChannelRanges(ranges, space);
    std::vector<ColorTriple> values;
    for (int i = 0; i < 1024; ++i) {
        ColorTriple v;
        for (int c = 0; c < 3; ++c) {
            const long double f = static_cast<long double>((i * (7 + 13 * c)) % 97) / 96.0L;
            v[c] = ranges[2 * c] + f * (ranges[2 * c + 1] - ranges[2 * c]);
        }
        values.push_back(v);
    }
    std::size_t i = 0;
    ColorTriple rgb{};
    for (auto _ : state) {
        Color().ToRGB(values[i++ & 1023], rgb, space);
        benchmark::DoNotOptimize(rgb);
    }
}
BENCHMARK(BM_ToRGB)->DenseRange(0, 8);

std::uint8_t ToByte(long double v) {
    if (!(v >= 0.0L)) {
        return 0;
    }
    return static_cast<std::uint8_t>(std::floor(std::min(v, 255.0L) + 0.5L));
}

// One 256 x 256 gradient plane as the colour editor asks for it: the fixed
// channel at the middle of its range, the lower free channel down the rows,
// the other across the columns; every result clamped and rounded to bytes.
void BM_GradientPlane(benchmark::State& state) {
    const auto space = static_cast<ColorSpace>(state.range(0));
    const auto fixed = static_cast<int>(state.range(1));
    ChannelRanges ranges{};
    Color().GetChannelRanges(ranges, space);
    long double step[3];
    for (int c = 0; c < 3; ++c)
        step[c] = (ranges[2 * c + 1] - ranges[2 * c]) * (1.0L / 255.0L);
    const int down = fixed == 0 ? 1 : 0;
    const int across = fixed == 2 ? 1 : 2;
    std::vector<std::uint8_t> plane(256 * 256 * 3);
    for (auto _ : state) {
        ColorTriple value{};
        value[fixed] = (ranges[2 * fixed] + ranges[2 * fixed + 1]) / 2.0L;
        std::uint8_t* pixel = plane.data();
        for (int i = 0; i < 256; ++i) {
            value[down] = ranges[2 * down] + static_cast<long double>(i) * step[down];
            for (int j = 0; j < 256; ++j) {
                value[across] = ranges[2 * across] + static_cast<long double>(j) * step[across];
                ColorTriple rgb{};
                Color().ToRGB(value, rgb, space);
                *pixel++ = ToByte(rgb[2]);
                *pixel++ = ToByte(rgb[1]);
                *pixel++ = ToByte(rgb[0]);
            }
        }
        benchmark::DoNotOptimize(plane.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GradientPlane)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0}})
    ->ArgsProduct({{8}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
