#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

#include "mapping/QivPoints.h"
#include "mapping/QivRender.h"
#include "math/QivMatrix.h"
#include "picture/QivBitmap.h"

namespace {

// A photo-like picture: smooth colour gradients with a little sensor noise, so
// that it holds several hundred thousand distinct colours as real photographs
// of this size do.
std::unique_ptr<QivBitmap> SyntheticPhoto(std::int32_t width, std::int32_t height) {
    auto bitmap = std::make_unique<QivBitmap>(width, height);
    std::mt19937 rng(12345);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    const float scale = 4000.0f / static_cast<float>(std::max(width, height));
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap->ScanLine(y);
        for (std::int32_t x = 0; x < width; ++x) {
            const float u = static_cast<float>(x) * scale;
            const float v = static_cast<float>(y) * scale;
            const float sky = 0.5f + 0.5f * std::sin(u / 900.0f) * std::cos(v / 700.0f);
            const float leaf = 0.5f + 0.5f * std::sin((u + 2.0f * v) / 1300.0f);
            const float channel[3] = {
                40.0f + 180.0f * sky,                  // blue
                30.0f + 150.0f * leaf * (1.0f - sky),  // green
                20.0f + 120.0f * leaf * sky,           // red
            };
            for (int c = 0; c < 3; ++c) {
                const float value = std::round(channel[c] + noise(rng));
                row[3 * x + c] = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
            }
        }
    }
    return bitmap;
}

// The five built-in colours plus extra colour pairs moving random colours a
// little, as a user correcting a photo would.
void AddPairs(QivPoints& points, int extra) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> component(20, 235);
    std::uniform_int_distribution<int> shift(-25, 25);
    for (int i = 0; i < extra; ++i) {
        QivPoint* p = points.Add();
        for (int c = 0; c < 3; ++c) {
            p->source[c] = component(rng);
            p->destination[c] = std::clamp(p->source[c] + shift(rng), 0, 255);
        }
    }
}

const QivBitmap& Photo24() {
    static const auto photo = SyntheticPhoto(6000, 4000);
    return *photo;
}

// The copy a preview of the 24-MP picture renders: the 1/6 reduction is the
// first that fits a preview window on a 1920 x 1080 screen.
const QivBitmap& Preview() {
    static const auto photo = SyntheticPhoto(1000, 667);
    return *photo;
}

void RunRender(benchmark::State& state, const QivBitmap& source, int bits) {
    QivBitmap& picture = const_cast<QivBitmap&>(source);
    const QivMatrix matrix(picture);
    QivPoints points;
    AddPairs(points, static_cast<int>(state.range(0)));
    QivRender render;
    for (auto _ : state) {
        auto result = render.Render(matrix, &points, 1, 1, 1, bits);
        benchmark::DoNotOptimize(result->Bits());
    }
    state.counters["evaluated_colors"] = static_cast<double>(render.EvaluatedColors());
    state.counters["control_colors"] = static_cast<double>(5 + state.range(0));
}

void BM_Render8Bits24MP(benchmark::State& state) {
    RunRender(state, Photo24(), 8);
}
BENCHMARK(BM_Render8Bits24MP)
    ->Arg(0)
    ->Arg(10)
    ->Arg(25)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_Render6BitsPreview(benchmark::State& state) {
    RunRender(state, Preview(), 6);
}
BENCHMARK(BM_Render6BitsPreview)
    ->Arg(0)
    ->Arg(10)
    ->Arg(25)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
