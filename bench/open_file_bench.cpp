// Opening a PNG or a TIFF picture with LoadPicture. The files come from
// bench/compare_png_tiff.sh through QIV_BENCH_PNG and QIV_BENCH_TIFF, which
// times the peer decoders on the same files in the same run; without them
// the benchmarks say so and skip.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "picture/QivLoadPicture.h"

namespace {

void OpenFile(benchmark::State& state, const char* variable) {
    const char* path = std::getenv(variable);
    QivBitmap bitmap;
    if (path == nullptr || LoadPicture(bitmap, path) != kQivLoaded) {
        state.SkipWithError((std::string(variable) + " names no picture that opens").c_str());
        return;
    }
    for (auto _ : state) {
        QivBitmap picture;
        benchmark::DoNotOptimize(LoadPicture(picture, path));
        benchmark::DoNotOptimize(picture.Bits());
    }
    state.counters["MP"] = bitmap.Width() * static_cast<double>(bitmap.Height()) / 1e6;
}

void BM_OpenPng(benchmark::State& state) {
    OpenFile(state, "QIV_BENCH_PNG");
}
void BM_OpenTiff(benchmark::State& state) {
    OpenFile(state, "QIV_BENCH_TIFF");
}
BENCHMARK(BM_OpenPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTiff)->Unit(benchmark::kMillisecond);

}  // namespace
