// How long a render takes to give up once the user asks it to stop. The
// render asks its cancelled query every few milliseconds of work; this
// measures what the user waits, from the moment the query turns true to the
// moment Render returns by throwing QivCancelled.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "base/QivBitmap.h"
#include "base/QivProgressCallbacks.h"
#include "mapping/QivFit.h"
#include "mapping/QivPoints.h"
#include "mapping/QivRender.h"
#include "math/QivError.h"
#include "math/QivMatrix.h"

namespace {

using Clock = std::chrono::steady_clock;

// A 20-megapixel camera's frame: three gradients across each other with
// noise on top, so that it holds millions of distinct colours and every step
// of the render (marking, evaluating, mapping) has a lot to do.
const QivBitmap& Photo20() {
    static const auto photo = [] {
        constexpr std::int32_t kWidth = 5472;
        constexpr std::int32_t kHeight = 3648;
        auto bitmap = std::make_unique<QivBitmap>(kWidth, kHeight);
        std::mt19937 rng(2024);
        std::uniform_int_distribution<int> noise(-12, 12);
        for (std::int32_t y = 0; y < kHeight; ++y) {
            std::uint8_t* row = bitmap->ScanLine(y);
            for (std::int32_t x = 0; x < kWidth; ++x) {
                const int base[3] = {255 * x / kWidth, 255 * y / kHeight,
                                     255 * ((x + y) % 2048) / 2048};
                for (int c = 0; c < 3; ++c) {
                    row[3 * x + c] =
                        static_cast<std::uint8_t>(std::clamp(base[c] + noise(rng), 0, 255));
                }
            }
        }
        return bitmap;
    }();
    return *photo;
}

// The five built-in colours and a couple of dozen corrections, as a user's
// list might hold.
void AddPairs(QivPoints& points) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> component(20, 235);
    std::uniform_int_distribution<int> shift(-25, 25);
    for (int i = 0; i < 25; ++i) {
        QivPoint* p = points.Add();
        for (int c = 0; c < 3; ++c) {
            p->source[c] = component(rng);
            p->destination[c] = std::clamp(p->source[c] + shift(rng), 0, 255);
        }
    }
}

// The argument is when the stop is asked for, in milliseconds after the
// render starts: early ones land in the marking, later ones in the
// evaluation and the mapping. The iteration's time is the wait after it.
void BM_RenderCancelLatency20MP(benchmark::State& state) {
    QivBitmap& picture = const_cast<QivBitmap&>(Photo20());
    const QivMatrix matrix(picture);
    QivPoints points;
    AddPairs(points);
    const auto delay = std::chrono::milliseconds(state.range(0));
    double worst = 0.0;
    double total = 0.0;
    std::int64_t finished = 0;
    for (auto _ : state) {
        QivRender render;
        const Clock::time_point start = Clock::now();
        const Clock::time_point stopAt = start + delay;
        QivProgressCallbacks progress;
        progress.cancelled = [stopAt] { return Clock::now() >= stopAt; };
        try {
            auto result = render.Render(matrix, QivFit::Make(points, {1, 1, 1}), 8, progress);
            benchmark::DoNotOptimize(result->Bits());
            ++finished;  // done before the stop was due: no wait to measure
            state.SetIterationTime(0.0);
        } catch (const QivCancelled&) {
            const std::chrono::duration<double> waited = Clock::now() - stopAt;
            const double seconds = std::max(waited.count(), 0.0);
            state.SetIterationTime(seconds);
            worst = std::max(worst, seconds * 1e3);
            total += seconds * 1e3;
        }
    }
    const auto stopped = static_cast<double>(state.iterations() - finished);
    state.counters["latency_ms"] = stopped > 0 ? total / stopped : 0.0;
    state.counters["worst_ms"] = worst;
    state.counters["finished_first"] = static_cast<double>(finished);
}
BENCHMARK(BM_RenderCancelLatency20MP)
    ->Arg(5)
    ->Arg(50)
    ->Arg(150)
    ->Arg(300)
    ->Arg(450)
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
