#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "mapping/QivFastSplines.h"
#include "mapping/QivPoints.h"
#include "mapping/QivSplineColor.h"

namespace {

std::vector<QivControlColor> Controls(int count) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> d(0, 255);
    std::vector<QivControlColor> controls;
    for (const auto& c : QivPoints::kBuiltInColors)
        controls.push_back({c, c});
    while (static_cast<int>(controls.size()) < count)
        controls.push_back({{d(rng), d(rng), d(rng)}, {d(rng), d(rng), d(rng)}});
    return controls;
}

void BM_FitColorSplines(benchmark::State& state) {
    const auto controls = Controls(static_cast<int>(state.range(0)));
    QivColorSplines splines;
    for (auto _ : state)
        benchmark::DoNotOptimize(splines.Fit(controls, {1, 1, 1}));
}
BENCHMARK(BM_FitColorSplines)->Arg(5)->Arg(15)->Arg(30)->Arg(49)->Unit(benchmark::kMicrosecond);

// Definitions of hundreds of colours (the reader takes up to 1,000): the fit
// is the kernel system's LU factorisation (n^3 / 3 multiply-subtracts) and
// the columns of its inverse (2 n^3 / 3 more: a forward pass from the first
// non-zero, a full backward pass), all in long double and shared among the
// cores. The time is the wall clock's, the CPU time that of every thread of
// the process. ops_per_second is n^3 over the wall time: an x87
// multiply-subtract takes a core one and a half to two nanoseconds here.
void BM_FitLargeDefinition(benchmark::State& state) {
    const auto n = static_cast<double>(state.range(0));
    const auto controls = Controls(static_cast<int>(state.range(0)));
    QivColorSplines splines;
    for (auto _ : state) {
        if (!splines.Fit(controls, {1, 1, 1})) {
            state.SkipWithError("the fit failed");
            break;
        }
    }
    const double operations = n * n * n;
    state.counters["operations"] = operations;
    state.counters["ops_per_second"] =
        benchmark::Counter(operations, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FitLargeDefinition)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// One colour through three separate splines: three kernels per control point.
void BM_MapColorSeparateSplines(benchmark::State& state) {
    QivColorSplines splines;
    splines.Fit(Controls(static_cast<int>(state.range(0))), {1, 1, 1});
    int v = 0;
    for (auto _ : state) {
        const long double x = QivColorCoordinate(v & 255), y = QivColorCoordinate((v >> 3) & 255),
                          z = QivColorCoordinate((v >> 5) & 255);
        benchmark::DoNotOptimize(QivUnshapeGamma(splines.red.Evaluate(x, y, z), 1));
        benchmark::DoNotOptimize(QivUnshapeGamma(splines.green.Evaluate(x, y, z), 1));
        benchmark::DoNotOptimize(QivUnshapeGamma(splines.blue.Evaluate(x, y, z), 1));
        ++v;
    }
}
BENCHMARK(BM_MapColorSeparateSplines)->Arg(5)->Arg(15)->Arg(30);

// The same colour with one kernel per control point shared by the three.
void BM_MapColorSharedKernel(benchmark::State& state) {
    QivColorSplines splines;
    splines.Fit(Controls(static_cast<int>(state.range(0))), {1, 1, 1});
    int v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(splines.Map({v & 255, (v >> 3) & 255, (v >> 5) & 255}, {1, 1, 1}));
        ++v;
    }
}
BENCHMARK(BM_MapColorSharedKernel)->Arg(5)->Arg(15)->Arg(30);

// The kernel's cost, one control colour against one picture colour, in
// three ways timed alike: items per second of BM_LoglCall over items per
// second of BM_FastKernelPerEvaluation is the fast kernel's cost in logl
// calls, and the same over BM_ExactKernelPerEvaluation the long-double
// path's. Both evaluations map 65,536 distinct colours, unshaping and all,
// in the order the render's cube visits them (blue slab, green row, red):
// 16 slabs of 64 rows of 64 colours.
std::vector<QivRGB> DistinctColors() {
    std::vector<QivRGB> colors;
    for (int b = 0; b < 256; b += 16) {
        for (int g = 0; g < 256; g += 4) {
            for (int r = 0; r < 256; r += 4) {
                colors.push_back({r, g, b});
            }
        }
    }
    return colors;
}

// Maps colours, in the order given, through the fast splines of a
// definition of state.range(0) colours; one item is one kernel evaluation.
void RunFastKernel(benchmark::State& state, const std::vector<QivRGB>& colors) {
    const auto controls = static_cast<int>(state.range(0));
    QivColorSplines splines;
    splines.Fit(Controls(controls), {1, 1, 1});
    const QivFastSplines fast(splines, {1, 1, 1});
    std::vector<std::uint8_t> bgr(3 * colors.size());
    for (auto _ : state) {
        fast.MapManyToBgr(colors.data(), colors.size(), bgr.data());
        benchmark::DoNotOptimize(bgr.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(colors.size()) *
                            controls);
}

void BM_FastKernelPerEvaluation(benchmark::State& state) {
    RunFastKernel(state, DistinctColors());
}
BENCHMARK(BM_FastKernelPerEvaluation)->Arg(15)->Arg(30)->Unit(benchmark::kMillisecond);

// The same colours in a scattered order, as a stream meets them in a
// picture: the kernel table is read all over instead of along rows.
void BM_FastKernelScatteredColors(benchmark::State& state) {
    std::vector<QivRGB> colors = DistinctColors();
    std::shuffle(colors.begin(), colors.end(), std::mt19937(8));
    RunFastKernel(state, colors);
}
BENCHMARK(BM_FastKernelScatteredColors)->Arg(15)->Unit(benchmark::kMillisecond);

void BM_ExactKernelPerEvaluation(benchmark::State& state) {
    const auto controls = static_cast<int>(state.range(0));
    QivColorSplines splines;
    splines.Fit(Controls(controls), {1, 1, 1});
    const std::vector<QivRGB> colors = DistinctColors();
    for (auto _ : state) {
        for (const QivRGB& c : colors) {
            benchmark::DoNotOptimize(splines.Map(c, {1, 1, 1}));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(colors.size()) *
                            controls);
}
BENCHMARK(BM_ExactKernelPerEvaluation)->Arg(15)->Arg(30)->Unit(benchmark::kMillisecond);

// The C library's 80-bit logarithm on the squared distances a kernel meets.
void BM_LoglCall(benchmark::State& state) {
    std::vector<long double> arguments;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> d(1, 3 * 255 * 255);
    for (int i = 0; i < 4096; ++i) {
        arguments.push_back(static_cast<long double>(d(rng)) / 260100.0L);
    }
    for (auto _ : state) {
        for (const long double x : arguments) {
            long double y = logl(x);
            benchmark::DoNotOptimize(y);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(arguments.size()));
}
BENCHMARK(BM_LoglCall);

}  // namespace
