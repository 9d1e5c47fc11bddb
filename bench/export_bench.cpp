// The lookup-table exports of qivcolor-apply for a large definition: 1,000
// colours spread over the whole cube, written to a temporary .qvp and read
// back as the tool reads it. The fit is made once, outside the timing; each
// benchmark times one export. Size 256 and Hald level 16 are whole grids,
// which take the quick sums; size 52 is timed both ways, to show what the
// quick sums save (size 256 the long-double way takes about ten minutes).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "apply/QivApplyTransform.h"
#include "apply/QivLutExport.h"

namespace {

namespace fs = std::filesystem;

// The five built-in colours, then distinct random sources, each moved by a
// smooth field of shifts (a real look rather than noise), gammas as a window
// keeps them.
std::string WriteLargeDefinition(int colours) {
    const std::string path = (fs::temp_directory_path() / "qiv-export-bench.qvp").string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "Gamma=1.1 1 0.9\r\n";
    std::set<std::array<int, 3>> seen;
    const std::array<int, 3> builtIns[] = {
        {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (const auto& c : builtIns) {
        seen.insert(c);
        out << c[0] << ' ' << c[1] << ' ' << c[2] << " -> " << c[0] << ' ' << c[1] << ' ' << c[2]
            << "\r\n";
    }
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> component(0, 255);
    while (static_cast<int>(seen.size()) < colours) {
        const std::array<int, 3> s{component(rng), component(rng), component(rng)};
        if (!seen.insert(s).second) {
            continue;
        }
        int d[3];
        for (int c = 0; c < 3; ++c) {
            const double shift =
                12.0 * std::sin(0.03 * s[static_cast<std::size_t>((c + 1) % 3)] + c);
            d[c] = std::clamp(static_cast<int>(std::lround(s[static_cast<std::size_t>(c)] + shift)),
                              0, 255);
        }
        out << s[0] << ' ' << s[1] << ' ' << s[2] << " -> " << d[0] << ' ' << d[1] << ' ' << d[2]
            << "\r\n";
    }
    return path;
}

const QivApplyTransform& LargeTransform() {
    static const std::unique_ptr<QivApplyTransform> transform = [] {
        const std::string path = WriteLargeDefinition(1000);
        std::vector<std::string> warnings;
        auto loaded = QivApplyTransform::Load(path, '.', warnings);
        fs::remove(path);
        return loaded;
    }();
    return *transform;
}

void BM_ExportCube(benchmark::State& state, int size, QivLutEvaluation evaluation) {
    const QivFit& fit = *LargeTransform().Fit();
    fit.Fast();
    const std::string path = (fs::temp_directory_path() / "qiv-export-bench.cube").string();
    for (auto _ : state) {
        QivExportCube(fit, size, "bench", path, {}, evaluation);
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(path));
    fs::remove(path);
}

void BM_HaldPicture(benchmark::State& state, int level) {
    const QivFit& fit = *LargeTransform().Fit();
    fit.Fast();
    for (auto _ : state) {
        benchmark::DoNotOptimize(QivHaldPicture(fit, level));
    }
}

BENCHMARK_CAPTURE(BM_ExportCube, Size52LongDouble, 52, QivLutEvaluation::LongDouble)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ExportCube, Size52, 52, QivLutEvaluation::Quick)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ExportCube, Size256, 256, QivLutEvaluation::Quick)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_HaldPicture, Level16, 16)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
