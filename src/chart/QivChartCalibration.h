#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chart/QivChartColors.h"
#include "chart/QivChartGrid.h"
#include "mapping/QivFit.h"
#include "mapping/QivSplineColor.h"

// From a sampled chart to colour pairs, and the report of how well each patch
// is met: before any correction, by the transform fitted on the pairs, by the
// transform fitted without the patch (leave-one-out), and, for comparison, by
// the usual 3 x 3 matrix fitted by least squares on linear RGB. Differences
// are CIEDE2000 against the reference L*a*b*, so a patch outside sRGB keeps
// its distance to the gamut in every column.

// The reference of each patch: its L*a*b* and the RGB the pairs take.
struct QivChartTargets {
    QivChartLabs lab{};
    std::array<QivReferenceRGB, kQivChartPatches> rgb{};
};
QivChartTargets QivMakeChartTargets(const QivChartLabs& labs);

enum class QivChartChoice {
    All,          // every patch: colour and tone
    NeutralOnly,  // the six greys: white balance and tone only
};

// The gammas a chart's definition is fitted and rendered with.
inline constexpr QivGammas kQivChartGammas = {1.0L, 1.0L, 1.0L};

struct QivChartRow {
    std::int32_t patch = 0;
    QivPatchSample sample;
    QivRGB source{};  // the sample rounded: the pair's source
    QivReferenceRGB reference;
    // In the fit: chosen, and either not flagged or kept by the user.
    bool used = false;
    long double before = 0.0L;
    bool fitted = false;  // whether after is set
    long double after = 0.0L;
    bool leftOutChecked = false;
    long double leftOut = 0.0L;
    bool matrixFitted = false;
    long double matrix = 0.0L;
    bool matrixLeftOutChecked = false;
    long double matrixLeftOut = 0.0L;
};

struct QivChartStatistic {
    std::int32_t count = 0;
    long double mean = 0.0L;
    long double max = 0.0L;
    void Add(long double value);
};

struct QivChartReport {
    QivChartChoice choice = QivChartChoice::All;
    std::vector<QivChartRow> rows;  // the 24 patches, row by row
    bool fitted = false;
    // Why the pairs cannot be fitted, when they cannot ("patch 19 ...").
    std::string problem;
    bool matrixFitted = false;
    // Over the patches that were sampled; "inGamut" ones leave out the
    // patches outside sRGB, whose difference includes the gamut's distance.
    QivChartStatistic before, after, afterInGamut, leftOut;
    QivChartStatistic matrix, matrixInGamut, matrixLeftOut;

    // The pairs of the patches in the fit, row by row: source -> reference.
    std::vector<QivControlColor> Pairs() const;
};

// keep[p] keeps a flagged patch in the fit.
QivChartReport QivCalibrateChart(const std::array<QivPatchSample, kQivChartPatches>& samples,
                                 const QivChartTargets& targets, QivChartChoice choice,
                                 const std::array<bool, kQivChartPatches>& keep = {});

// The transform the pairs define, as a window holding only those pairs
// renders: the built-in colours with the pairs after them, at
// kQivChartGammas. None when the colours cannot be fitted; problem, when
// given, then says why. patches, when given, holds each pair's patch (0 to
// 23) for the reason's words.
std::shared_ptr<const QivFit> QivFitChartPairs(const std::vector<QivControlColor>& pairs,
                                               std::string* problem = nullptr,
                                               const std::vector<std::int32_t>& patches = {});

// The report as a table for people, and as CSV (one row per patch, then
// the mean and the largest of each difference).
std::string QivFormatChartReport(const QivChartReport& report);
std::string QivChartReportCsv(const QivChartReport& report);
