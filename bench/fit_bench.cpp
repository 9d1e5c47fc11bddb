// The fit as the live preview makes it on every change: a list of 30
// colours (the five built-in ones and 25 picks) into a QivFit, and the same
// with its quick evaluation made, as the first frame through it needs.
//
//   ./build/bench/qiv_bench --benchmark_filter=QivFit

#include <benchmark/benchmark.h>

#include <random>

#include "mapping/QivFit.h"

namespace {

QivPoints& ThirtyColours() {
    static QivPoints points;
    if (points.Count() == QivPoints::kBuiltInCount) {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> component(20, 235);
        for (int i = 0; i < 25; ++i) {
            QivPoint* point = points.Add();
            const QivRGB source{component(random), component(random), component(random)};
            QivRGB destination = source;
            destination[i % 3] = std::clamp(source[i % 3] + 25, 0, 255);
            points.SetColours(point->index, source, destination, true);
        }
    }
    return points;
}

void BM_QivFitMake(benchmark::State& state) {
    const QivPoints& points = ThirtyColours();
    for (auto _ : state) {
        benchmark::DoNotOptimize(QivFit::Make(points, {1.0L, 1.2L, 0.9L}));
    }
    state.counters["colours"] = points.Count();
}
BENCHMARK(BM_QivFitMake)->Unit(benchmark::kMicrosecond);

void BM_QivFitMakeWithQuickEvaluation(benchmark::State& state) {
    const QivPoints& points = ThirtyColours();
    QivFastSplines::PrepareTable();
    for (auto _ : state) {
        const auto fit = QivFit::Make(points, {1.0L, 1.2L, 0.9L});
        benchmark::DoNotOptimize(&fit->Fast());
    }
}
BENCHMARK(BM_QivFitMakeWithQuickEvaluation)->Unit(benchmark::kMicrosecond);

}  // namespace
