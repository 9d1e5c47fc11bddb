// The calculation thread as the dialogs see it: from posting a request on the
// GUI thread to its handler running there, through the real thread, its
// wake-up and the blocking queued delivery.
//
//   ./build/bench/qiv_thread_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true   (one command line)

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QEventLoop>

#include "color/QivColor.h"
#include "levels/Thread.h"

namespace {

const QivColor& Color() {
    static const QivColor color;
    return color;
}

// A started thread whose handlers end the waiting event loop.
struct Calculation {
    TThrCalc thread{Color()};
    QEventLoop loop;

    Calculation() {
        const auto done = [this](const QivBitmap&) { loop.quit(); };
        thread.OnGradientReadyS = done;
        thread.OnAfterPicture = done;
        thread.Start();
    }
};

// A colour editor plane, fixed channel 0 at the middle of its range, for each
// colour space (state.range(0)).
void BM_GradientRequestToDelivery(benchmark::State& state) {
    Calculation calculation;
    QivGradientRequest request;
    request.space = static_cast<std::int32_t>(state.range(0));
    Color().GetChannelRanges(request.ranges, static_cast<ColorSpace>(request.space));
    request.fixedValue = (request.ranges[0] + request.ranges[1]) / 2.0L;
    for (auto _ : state) {
        calculation.thread.RequestGradientS(request);
        calculation.loop.exec();
    }
}
BENCHMARK(BM_GradientRequestToDelivery)
    ->DenseRange(0, 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The level dialog's After picture of 200 x 150 with its five control
// colours and three gammas other than 1.
void BM_LevelRequestToDelivery(benchmark::State& state) {
    Calculation calculation;
    QivBitmap before(200, 150);
    for (int i = 0; i < 150; ++i) {
        std::uint8_t* p = before.ScanLine(i);
        for (int j = 0; j < 3 * 200; ++j) {
            p[j] = static_cast<std::uint8_t>((i * 3 + j * 7 + (i * j) % 11) % 256);
        }
    }
    LevelSettings settings;
    settings.inMinR = 12;
    settings.inMaxG = 240;
    settings.outMaxB = 230;
    settings.gammaR = 1.4L;
    settings.gammaG = 0.8L;
    settings.gammaB = 1.1L;
    for (auto _ : state) {
        calculation.thread.RequestAfterPicture(before, settings);
        calculation.loop.exec();
    }
}
BENCHMARK(BM_LevelRequestToDelivery)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
