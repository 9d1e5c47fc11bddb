#include <benchmark/benchmark.h>

#include <cstdint>

#include "base/QivBitmap.h"
#include "color/QivColor.h"
#include "levels/LevelSettings.h"
#include "levels/QivLevelPreview.h"
#include "mapping/QivGradient.h"
#include "math/QivMatrix.h"

// What the calculation thread computes for one request: a colour editor plane
// and a level dialog After picture. The hand-over around them (waking the
// thread, the queued call to the GUI thread) adds well under a millisecond.

namespace {

const QivColor& Color() {
    static const QivColor color;
    return color;
}

// The plane of the editor with the fixed channel (state.range(1)) at the
// middle of its range, for each colour space (state.range(0)).
void BM_RenderGradient(benchmark::State& state) {
    QivGradientRequest request;
    request.space = static_cast<std::int32_t>(state.range(0));
    request.fixedChannel = static_cast<std::int32_t>(state.range(1));
    Color().GetChannelRanges(request.ranges, static_cast<ColorSpace>(request.space));
    request.fixedValue =
        (request.ranges[2 * request.fixedChannel] + request.ranges[2 * request.fixedChannel + 1]) /
        2.0L;
    QivBitmap bitmap(256, 256);
    QivMatrix pixels(bitmap);
    for (auto _ : state) {
        RenderGradient(pixels, request, Color());
        benchmark::DoNotOptimize(bitmap.Bits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RenderGradient)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0}})
    ->ArgsProduct({{8}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// A photograph-like Before picture of the dialog's box size: smooth ramps
// with a little texture, so that neighbouring pixels mostly differ.
QivBitmap BeforePicture(int width, int height) {
    QivBitmap bitmap(width, height);
    for (int i = 0; i < height; ++i) {
        std::uint8_t* p = bitmap.ScanLine(i);
        for (int j = 0; j < width; ++j, p += 3) {
            p[0] = static_cast<std::uint8_t>((40 + i + (j * 7) % 5) % 256);
            p[1] = static_cast<std::uint8_t>((j + i / 2 + (i * j) % 3) % 256);
            p[2] = static_cast<std::uint8_t>((255 - j + (i * 3) % 7) % 256);
        }
    }
    return bitmap;
}

// The After picture of 200 x 150 with five control colours: state.range(0)
// 0 for gammas 1, 1 for three different gammas.
void BM_RenderLevels(benchmark::State& state) {
    const QivBitmap before = BeforePicture(200, 150);
    LevelSettings settings;
    settings.inMinR = 12;
    settings.inMaxG = 240;
    settings.outMaxB = 230;
    if (state.range(0) == 1) {
        settings.gammaR = 1.4L;
        settings.gammaG = 0.8L;
        settings.gammaB = 1.1L;
    }
    QivBitmap after;
    for (auto _ : state) {
        QivRenderLevels(before, after, settings);
        benchmark::DoNotOptimize(after.Bits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RenderLevels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
