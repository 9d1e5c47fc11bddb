// The colour chart calibration on synthetic charts: the time of a
// calibration (sampling, fit, leave-one-out, matrix comparison), and as
// counters the figures it is judged by, in CIEDE2000 against the reference:
//   fit_mean, fit_max_in_gamut  the patches' means through the fitted splines
//   rendered_mean, rendered_max_in_gamut
//                               the chart's picture rendered through the fit
//                               and sampled again, as a user would measure it
//   loo_mean, loo_max           each patch predicted without it (leave-one-out)
//   m3x3_mean, m3x3_max_in_gamut, m3x3_loo_mean
//                               the same chart through the least-squares 3x3
//                               matrix on linear RGB
//   cyan, cyan_gamut            the cyan patch (outside sRGB) and its distance
//                               to the gamut's edge
//   before_mean                 the chart as photographed
// Run: qiv_bench --benchmark_filter=Chart

#include <benchmark/benchmark.h>

#include "chart/QivChartCalibration.h"
#include "chart/QivSyntheticChart.h"

namespace {

QivChartDistortion Camera(long double noise, bool strong) {
    QivChartDistortion d;
    d.mix = strong ? std::array<std::array<long double, 3>, 3>{{{0.75L, 0.2L, 0.05L},
                                                                {0.1L, 0.8L, 0.1L},
                                                                {0.03L, 0.22L, 0.75L}}}
                   : std::array<std::array<long double, 3>, 3>{
                         {{0.85L, 0.12L, 0.03L}, {0.06L, 0.88L, 0.06L}, {0.02L, 0.15L, 0.83L}}};
    d.cast = {0.95L, 0.88L, 0.74L};
    d.gamma = strong ? std::array<long double, 3>{0.8L, 1.15L, 1.3L}
                     : std::array<long double, 3>{0.92L, 1.08L, 1.18L};
    d.noise = noise;
    return d;
}

struct Case {
    std::int32_t width;
    std::int32_t height;
    QivChartHandles handles;
    QivChartDistortion distortion;
};

Case CaseOf(std::int64_t index) {
    switch (index) {
        case 0:  // camera, square on
            return {360, 260, {{{40, 40}, {320, 40}, {40, 208}, {320, 208}}}, Camera(2, false)};
        case 1:  // in perspective
            return {420, 300, {{{60, 50}, {330, 80}, {45, 230}, {370, 260}}}, Camera(2, false)};
        case 2:  // turned a quarter, more noise
            return {260, 360, {{{210, 40}, {210, 320}, {42, 40}, {42, 320}}}, Camera(4, false)};
        case 3:  // mirrored in perspective, a stronger distortion
            return {420, 300, {{{370, 40}, {50, 70}, {350, 250}, {70, 230}}}, Camera(2.5, true)};
        default:  // a large picture: a chart photographed at 1600 x 1100
            return {
                1600, 1100, {{{180, 170}, {1420, 200}, {160, 930}, {1440, 900}}}, Camera(3, true)};
    }
}

void BM_ChartCalibration(benchmark::State& state) {
    const Case c = CaseOf(state.range(0));
    QivSyntheticChartPlan plan;
    plan.width = c.width;
    plan.height = c.height;
    plan.handles = c.handles;
    plan.distortion = c.distortion;
    const QivBitmap picture = QivDrawSyntheticChart(plan);
    const auto grid = *QivChartGrid::FromHandles(c.handles);
    const QivChartTargets targets = QivMakeChartTargets(QivChartPublishedLabs());
    QivChartReport report;
    for (auto _ : state) {
        report = QivCalibrateChart(QivSampleChart(picture, grid), targets, QivChartChoice::All);
        benchmark::DoNotOptimize(report);
    }
    QivChartStatistic rendered;
    QivChartStatistic renderedInGamut;
    if (const auto fit = QivFitChartPairs(report.Pairs())) {
        const auto again =
            QivSampleChart(QivMapPicture(picture, fit->Splines(), kQivChartGammas), grid);
        for (std::size_t p = 0; p < again.size(); ++p) {
            const long double e = QivDeltaE2000(targets.lab[p], QivSrgbToLab(again[p].mean));
            rendered.Add(e);
            if (!targets.rgb[p].outOfGamut) {
                renderedInGamut.Add(e);
            }
        }
    }
    const auto figure = [&state](const char* name, long double value) {
        state.counters[name] = static_cast<double>(value);
    };
    figure("pairs", static_cast<long double>(report.Pairs().size()));
    figure("before_mean", report.before.mean);
    figure("fit_mean", report.after.mean);
    figure("fit_max_in_gamut", report.afterInGamut.max);
    figure("rendered_mean", rendered.mean);
    figure("rendered_max_in_gamut", renderedInGamut.max);
    figure("loo_mean", report.leftOut.mean);
    figure("loo_max", report.leftOut.max);
    figure("m3x3_mean", report.matrix.mean);
    figure("m3x3_max_in_gamut", report.matrixInGamut.max);
    figure("m3x3_loo_mean", report.matrixLeftOut.mean);
    figure("cyan", report.rows[17].after);
    figure("cyan_gamut", report.rows[17].reference.gamutDistance);
}
BENCHMARK(BM_ChartCalibration)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
