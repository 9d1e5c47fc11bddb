#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/QivBitmap.h"
#include "mapping/QivFit.h"
#include "mapping/QivPoints.h"
#include "mapping/QivRender.h"
#include "math/QivMatrix.h"
#include "picture/QivLoadPicture.h"
#include "picture/QivPictureBitmap.h"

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

// dragonfly.jpg enlarged by 4/3 to 5632 x 4224 (23.8 MP) with bilinear
// interpolation, which keeps the photograph's colours and adds the in-between
// ones an enlargement makes; nullptr when the photograph cannot be read.
const QivBitmap* Dragonfly24() {
    static const auto photo = []() -> std::unique_ptr<QivBitmap> {
        QivBitmap small;
        if (LoadPicture(small, std::string(QIV_PHOTOS_DIR) + "/dragonfly.jpg") != kQivLoaded) {
            return nullptr;
        }
        const std::int32_t width = small.Width() * 4 / 3;
        const std::int32_t height = small.Height() * 4 / 3;
        auto large = std::make_unique<QivBitmap>(QivBitmap::ForOverwrite(width, height));
        for (std::int32_t y = 0; y < height; ++y) {
            const double sy = y * (small.Height() - 1.0) / (height - 1.0);
            const auto y0 = static_cast<std::int32_t>(sy);
            const std::int32_t y1 = std::min(y0 + 1, small.Height() - 1);
            const double fy = sy - y0;
            std::uint8_t* out = large->ScanLine(y);
            for (std::int32_t x = 0; x < width; ++x) {
                const double sx = x * (small.Width() - 1.0) / (width - 1.0);
                const auto x0 = static_cast<std::int32_t>(sx);
                const std::int32_t x1 = std::min(x0 + 1, small.Width() - 1);
                const double fx = sx - x0;
                for (int c = 0; c < 3; ++c) {
                    const auto at = [&](std::int32_t row, std::int32_t column) {
                        return static_cast<double>(small.ScanLine(row)[3 * column + c]);
                    };
                    const double top = at(y0, x0) + (at(y0, x1) - at(y0, x0)) * fx;
                    const double bottom = at(y1, x0) + (at(y1, x1) - at(y1, x0)) * fx;
                    out[3 * x + c] = static_cast<std::uint8_t>(top + (bottom - top) * fy + 0.5);
                }
            }
        }
        return large;
    }();
    return photo.get();
}

// The machine is shared: the fastest of several runs is the one least
// disturbed by others, beside the median.
double Fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

void RunRender(benchmark::State& state, const QivBitmap& source, int bits) {
    QivBitmap& picture = const_cast<QivBitmap&>(source);
    const QivMatrix matrix(picture);
    QivPoints points;
    AddPairs(points, static_cast<int>(state.range(0)));
    QivRender render;
    for (auto _ : state) {
        // The fit is part of what a render command costs.
        auto result = render.Render(matrix, QivFit::Make(points, {1, 1, 1}), bits);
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
    ->MeasureProcessCPUTime()
    ->ComputeStatistics("min", Fastest);

void BM_Render8BitsDragonfly24MP(benchmark::State& state) {
    const QivBitmap* photo = Dragonfly24();
    if (photo == nullptr) {
        state.SkipWithError("cannot read dragonfly.jpg");
        return;
    }
    RunRender(state, *photo, 8);
}
BENCHMARK(BM_Render8BitsDragonfly24MP)
    ->Arg(0)
    ->Arg(10)
    ->Arg(25)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->ComputeStatistics("min", Fastest);

// The copy "Preview" renders of the enlarged dragonfly: the first of its
// ladder that fits a main window client area of 1820 x 980 less 100 pixels.
const QivPictureBitmapOne* DragonflyPreview() {
    static const auto ladder = []() -> std::unique_ptr<QivPictureBitmap> {
        const QivBitmap* photo = Dragonfly24();
        return photo == nullptr ? nullptr : std::make_unique<QivPictureBitmap>(photo->Clone());
    }();
    if (!ladder) {
        return nullptr;
    }
    for (std::int32_t k = 0; k <= QivPictureBitmap::kLastPossibleIndex; ++k) {
        ladder->EnsureCopies(k);
        const QivBitmap& copy = ladder->Copy(k).Bitmap();
        if (copy.Width() <= 1720 && copy.Height() <= 880) {
            return &ladder->Copy(k);
        }
    }
    return nullptr;
}

void BM_Render6BitsDragonflyPreview(benchmark::State& state) {
    const QivPictureBitmapOne* preview = DragonflyPreview();
    if (preview == nullptr) {
        state.SkipWithError("cannot read dragonfly.jpg");
        return;
    }
    RunRender(state, preview->Bitmap(), 6);
    state.counters["width"] = preview->Bitmap().Width();
    state.counters["height"] = preview->Bitmap().Height();
}
BENCHMARK(BM_Render6BitsDragonflyPreview)
    ->Arg(0)
    ->Arg(10)
    ->Arg(25)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->ComputeStatistics("min", Fastest);

void BM_Render6BitsPreview(benchmark::State& state) {
    RunRender(state, Preview(), 6);
}
BENCHMARK(BM_Render6BitsPreview)
    ->Arg(0)
    ->Arg(10)
    ->Arg(25)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->ComputeStatistics("min", Fastest);

}  // namespace
