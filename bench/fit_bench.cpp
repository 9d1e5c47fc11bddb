// The fit as the live preview makes it on every change: a list of 30
// colours (the five built-in ones and 25 picks) into a QivFit, and the same
// with its quick evaluation made, as the first frame through it needs. Then
// the largest list a definition may hold, 1,000 colours, whose fit should
// take at most a second: its time is the wall clock's, its CPU time that of
// every thread of the process. Last, the leave-one-out check of that list
// on its fit, as the fit report makes it.
//
//   ./build/bench/qiv_bench --benchmark_filter=QivFit

#include <benchmark/benchmark.h>

#include <random>
#include <set>

#include "color/QivColor.h"
#include "mapping/QivFit.h"
#include "mapping/QivFitCheck.h"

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

// The five built-in colours and 995 picks with distinct sources.
std::vector<QivControlColor> ThousandColours() {
    std::vector<QivControlColor> controls;
    std::set<QivRGB> sources;
    for (const QivRGB& corner : QivPoints::kBuiltInColors) {
        controls.push_back({corner, corner});
        sources.insert(corner);
    }
    std::mt19937 random(11);
    std::uniform_int_distribution<int> component(0, 255);
    while (controls.size() < 1000) {
        const QivRGB source{component(random), component(random), component(random)};
        if (sources.insert(source).second) {
            controls.push_back({source, {component(random), component(random), component(random)}});
        }
    }
    return controls;
}

void BM_QivFitMakeThousandColours(benchmark::State& state) {
    const std::vector<QivControlColor> controls = ThousandColours();
    for (auto _ : state) {
        benchmark::DoNotOptimize(QivFit::Make(controls, {1.0L, 1.2L, 0.9L}));
    }
    state.counters["colours"] = static_cast<double>(controls.size());
}
BENCHMARK(BM_QivFitMakeThousandColours)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_QivCheckThousandFittedColours(benchmark::State& state) {
    QivUsableColors colors;
    colors.controls = ThousandColours();
    for (std::size_t i = 0; i < colors.controls.size(); ++i) {
        colors.indexes.push_back(static_cast<std::int32_t>(i));
    }
    const QivGammas gammas{1.0L, 1.2L, 0.9L};
    const auto fit = QivFit::Make(colors.controls, gammas);
    const QivColor color;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QivCheckFittedColors(colors, fit->Splines(), gammas, color));
    }
}
BENCHMARK(BM_QivCheckThousandFittedColours)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
