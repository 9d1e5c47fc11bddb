#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "base/QivBitmap.h"
#include "levels/QivBeforePicture.h"
#include "levels/QivHistograms.h"
#include "math/QivMatrix.h"

namespace {

// A 6000 x 4000 picture with smooth gradients and noise, so that every
// channel spreads over most values as a photograph's would, made once.
struct Photo {
    QivBitmap bitmap{6000, 4000};
    QivMatrix pixels{bitmap};

    Photo() {
        std::mt19937 random(24);
        std::uniform_int_distribution<int> noise(-12, 12);
        for (std::int32_t y = 0; y < pixels.Rows(); ++y) {
            QivPixel* row = pixels.PixelRow(y);
            for (std::int32_t x = 0; x < pixels.Columns(); ++x) {
                const int n = noise(random);
                const auto clamp = [](int v) {
                    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                };
                row[x] = {clamp(x / 24 + n), clamp((x + y) / 40 + n), clamp(y / 16 - n)};
            }
        }
    }
};

const Photo& TwentyFourMegapixels() {
    static const Photo photo;
    return photo;
}

// The whole histogram step of the level command: counting every pixel, the
// four sorts and the four histogram pictures, with a progress call per row.
void BM_ComputeHistograms24MP(benchmark::State& state) {
    const Photo& photo = TwentyFourMegapixels();
    QivHistograms histograms;
    std::int32_t lastRow = 0;
    for (auto _ : state) {
        histograms.ComputeHistograms(photo.pixels, [&](std::int32_t row) { lastRow = row; });
        benchmark::DoNotOptimize(lastRow);
    }
    state.SetItemsProcessed(state.iterations() * photo.pixels.Rows() * photo.pixels.Columns());
}
BENCHMARK(BM_ComputeHistograms24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MakeBeforePicture24MP(benchmark::State& state) {
    const Photo& photo = TwentyFourMegapixels();
    for (auto _ : state) {
        QivBitmap before = MakeBeforePicture(photo.pixels);
        benchmark::DoNotOptimize(before.Bits());
    }
}
BENCHMARK(BM_MakeBeforePicture24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
