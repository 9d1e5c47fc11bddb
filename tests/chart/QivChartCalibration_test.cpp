/*
 * Tests the chart calibration end to end. A synthetic chart is drawn with a known colour
 * distortion, sampled through the grid its four handles define, and calibrated against targets
 * built from the published L*a*b* values. QivCalibrateChart receives only the samples and the
 * targets, never the picture. The parameterised test then maps the picture through a refit of the
 * report's pairs and samples it again, so the correction is judged as a user would see it. The
 * other tests build one mildly distorted chart through Calibrated and check which patches enter
 * the fit, how a clipped white is handled, and what the text and CSV reports contain.
 */
#include "chart/QivChartCalibration.h"

#include <gtest/gtest.h>

#include <string>

#include "chart/QivSyntheticChart.h"

namespace {

// A camera's colours: a mix of the channels, a warm cast, and a different
// gamma in each channel.
QivChartDistortion Camera(long double noise) {
    QivChartDistortion d;
    // Each row of the mix sums to 1, for example 0.85 + 0.12 + 0.03.
    d.mix = {{{0.85L, 0.12L, 0.03L}, {0.06L, 0.88L, 0.06L}, {0.02L, 0.15L, 0.83L}}};
    d.cast = {0.95L, 0.88L, 0.74L};
    d.gamma = {0.92L, 1.08L, 1.18L};
    // Only the noise differs between the charts built from this camera; the Calibrated helper uses
    // 1.0.
    d.noise = noise;
    return d;
}

// One chart of the parameterised test. The handles are four picture points in the order
// QivChartGrid::FromHandles takes them, and an empty distortion draws the chart as published.
struct SyntheticCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    QivChartHandles handles;
    QivChartDistortion distortion;
};

// The handle order carries the geometry. "turned half" lists the corners of "undistorted" in
// reverse order, "mirrored" swaps its left and right corners, and "turned a quarter" swaps the
// picture's width and height. Only "undistorted" has zero noise, which the check at the end of the
// test relies on.
const SyntheticCase kCases[] = {
    {"undistorted", 360, 260, {{{40, 40}, {320, 40}, {40, 208}, {320, 208}}}, {}},
    {"camera", 360, 260, {{{40, 40}, {320, 40}, {40, 208}, {320, 208}}}, Camera(2.0L)},
    {"perspective", 420, 300, {{{60, 50}, {330, 80}, {45, 230}, {370, 260}}}, Camera(2.0L)},
    {"turned a quarter", 260, 360, {{{210, 40}, {210, 320}, {42, 40}, {42, 320}}}, Camera(2.0L)},
    {"turned half", 360, 260, {{{320, 208}, {40, 208}, {320, 40}, {40, 40}}}, Camera(3.0L)},
    {"mirrored", 360, 260, {{{320, 40}, {40, 40}, {320, 208}, {40, 208}}}, Camera(2.0L)},
    {"mirrored in perspective",
     420,
     300,
     {{{370, 40}, {50, 70}, {350, 250}, {70, 230}}},
     Camera(2.5L)},
};

class SyntheticChart : public testing::TestWithParam<SyntheticCase> {};

// Calibrated from its own picture, the chart is rendered and sampled again:
// what a user would measure on the corrected photograph.
TEST_P(SyntheticChart, IsRecoveredWithinHalfAUnitOnAverage) {
    const SyntheticCase& c = GetParam();
    QivSyntheticChartPlan plan;
    plan.width = c.width;
    plan.height = c.height;
    plan.handles = c.handles;
    plan.distortion = c.distortion;
    const QivBitmap picture = QivDrawSyntheticChart(plan);
    // Dereferencing the optional assumes the handles form a valid quadrilateral; collinear handles
    // give none, as the grid tests show.
    const auto grid = *QivChartGrid::FromHandles(c.handles);
    const QivChartTargets targets = QivMakeChartTargets(QivChartPublishedLabs());
    // QivChartChoice::All asks for every usable patch in the fit. Clipped patches still stay out
    // unless kept.
    const QivChartReport report =
        QivCalibrateChart(QivSampleChart(picture, grid), targets, QivChartChoice::All);
    ASSERT_TRUE(report.fitted);
    // Every patch is sampled cleanly, but for cyan when the picture clips it.
    for (const QivChartRow& row : report.rows) {
        // Index 17 is cyan, the only target outside sRGB; the text report numbers it 18.
        EXPECT_TRUE(row.used || row.patch == 17) << QivChartPatchNames()[row.patch];
    }
    const auto used = static_cast<std::int32_t>(report.Pairs().size());
    EXPECT_LE(report.after.mean, 0.5L);
    EXPECT_LE(report.afterInGamut.max, 1.5L);
    // The leave-one-out statistics carry exactly one figure per patch in the fit, both for the
    // spline fit and for the matrix.
    EXPECT_EQ(report.leftOut.count, used);
    EXPECT_EQ(report.matrixLeftOut.count, used);

    // The pairs are refitted here so the test holds the splines themselves. QivMapPicture applies
    // them with kQivChartGammas to every pixel, and the same grid samples the corrected picture.
    const auto fit = QivFitChartPairs(report.Pairs());
    ASSERT_TRUE(fit);
    const auto corrected =
        QivSampleChart(QivMapPicture(picture, fit->Splines(), kQivChartGammas), grid);
    QivChartStatistic all;
    QivChartStatistic inGamut;
    for (std::int32_t p = 0; p < kQivChartPatches; ++p) {
        // Each corrected sample goes back to L*a*b* and is compared with its target in ΔE2000.
        const long double e = QivDeltaE2000(targets.lab[p], QivSrgbToLab(corrected[p].mean));
        all.Add(e);
        // No sRGB picture can reach cyan's target, so cyan stays out of the in-gamut maximum.
        // Instead its error must lie within 0.5 of its distance to the gamut.
        if (!targets.rgb[p].outOfGamut) {
            inGamut.Add(e);
        } else {
            // Cyan: no closer than sRGB's edge, and not much further.
            EXPECT_GE(e, targets.rgb[p].gamutDistance - 0.5L);
            EXPECT_LE(e, targets.rgb[p].gamutDistance + 0.5L);
        }
    }
    EXPECT_LE(all.mean, 0.5L) << c.name;
    EXPECT_LE(inGamut.max, 1.5L) << c.name;
    // The undistorted chart has zero noise, so its before-error is not required to be large.
    if (c.distortion.noise > 0) {
        // The distortion is plainly visible before.
        EXPECT_GT(report.before.mean, 5.0L);
    }
}

// Test names may hold only letters, digits and underscores, so "turned a quarter" becomes
// "turned_a_quarter". The cast to unsigned char keeps isalnum defined for any char.
INSTANTIATE_TEST_SUITE_P(Charts, SyntheticChart, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
});

// Draws one 360 by 260 chart with Camera(1.0) and calibrates it. A true entry in keep puts that
// patch in the fit even when it is clipped, and clipWhite overexposes the whole picture.
QivChartReport Calibrated(QivChartChoice choice, const std::array<bool, 24>& keep = {},
                          bool clipWhite = false) {
    QivSyntheticChartPlan plan;
    plan.width = 360;
    plan.height = 260;
    plan.handles = {{{40, 40}, {320, 40}, {40, 208}, {320, 208}}};
    plan.distortion = Camera(1.0L);
    if (clipWhite) {
        plan.distortion.cast = {1.3L, 1.3L, 1.3L};  // overexposed: white burns out
    }
    const QivBitmap picture = QivDrawSyntheticChart(plan);
    return QivCalibrateChart(QivSampleChart(picture, *QivChartGrid::FromHandles(plan.handles)),
                             QivMakeChartTargets(QivChartPublishedLabs()), choice, keep);
}

TEST(QivChartCalibration, GreysOnlyFitTheSixNeutralsAndStillJudgeEveryPatch) {
    const QivChartReport report = Calibrated(QivChartChoice::NeutralOnly);
    ASSERT_TRUE(report.fitted);
    const auto pairs = report.Pairs();
    ASSERT_EQ(pairs.size(), 6u);
    for (std::int32_t p = 0; p < kQivChartPatches; ++p) {
        // Only the neutrals enter the fit, yet every row gets an after figure, and only the
        // patches in the fit get a leave-one-out check.
        EXPECT_EQ(report.rows[p].used, QivChartNeutral(p));
        EXPECT_TRUE(report.rows[p].fitted);
        EXPECT_EQ(report.rows[p].leftOutChecked, QivChartNeutral(p));
    }
    // The first pair comes from index 18, the white, which is the first neutral.
    EXPECT_EQ(pairs[0].destination, report.rows[18].reference.bytes);
    // Six greys cannot place a matrix that mixes the channels.
    EXPECT_FALSE(report.matrixFitted);
    // The greys are met; the colours only as far as tone and balance go.
    EXPECT_LE(report.after.mean, report.before.mean);
    EXPECT_LT(report.rows[21].after, 1.0L);
}

TEST(QivChartCalibration, ClippedPatchesAreLeftOutUnlessKept) {
    // Overexposed, the white samples clipped and stays out of both the fit and the leave-one-out
    // check.
    const QivChartReport report = Calibrated(QivChartChoice::All, {}, true);
    ASSERT_TRUE(report.rows[18].sample.clipped);
    EXPECT_FALSE(report.rows[18].used);
    EXPECT_FALSE(report.rows[18].leftOutChecked);
    std::array<bool, 24> keep{};
    keep[18] = true;
    // The same picture again, this time with the clipped white kept, so the fit has exactly one
    // more pair.
    const QivChartReport kept = Calibrated(QivChartChoice::All, keep, true);
    EXPECT_TRUE(kept.rows[18].used);
    EXPECT_EQ(kept.Pairs().size(), report.Pairs().size() + 1);
    // Kept, the clipped white samples as the white the fit holds fixed: the
    // report says so instead of failing without a word.
    EXPECT_FALSE(kept.fitted);
    // Patches are numbered from 1 in messages, so index 18 appears as patch 19.
    EXPECT_EQ(kept.problem, "patch 19 samples as 255 255 255, a colour the fit holds fixed");
    EXPECT_NE(QivFormatChartReport(kept).find("(patch 19 samples as 255 255 255"),
              std::string::npos);
    // The report without the kept white still names the clipped patch in its text.
    EXPECT_NE(QivFormatChartReport(report).find("clipped, not in the fit"), std::string::npos);
}

TEST(QivChartCalibration, TheReportAndItsCsvCarryEveryPatchAndTheSummaries) {
    const QivChartReport report = Calibrated(QivChartChoice::All);
    const std::string text = QivFormatChartReport(report);
    EXPECT_NE(text.find("24 of 24 patches in the fit"), std::string::npos);
    EXPECT_NE(text.find("18 cyan"), std::string::npos);
    EXPECT_NE(text.find("outside sRGB by"), std::string::npos);
    EXPECT_NE(text.find("largest inside sRGB"), std::string::npos);

    const std::string csv = QivChartReportCsv(report);
    std::size_t lines = 0;
    // Counts the CRLF line ends; the search resumes two characters on so that no ending is counted
    // twice.
    for (std::size_t at = csv.find("\r\n"); at != std::string::npos;
         at = csv.find("\r\n", at + 2)) {
        ++lines;
    }
    // Expects a header, one row per patch and two summary rows.
    EXPECT_EQ(lines, 1u + 24u + 2u);
    // Row of dark skin: its sampled colour and its fit's difference, as the
    // report holds them.
    const QivChartRow& first = report.rows[0];
    char expected[160];
    // A patch row opens with its 1-based number, its name, the three sampled bytes, the three
    // reference bytes and two yes/no columns. The fit's difference follows, and its formatting is
    // not matched here.
    std::snprintf(expected, sizeof expected, "1,dark skin,%d,%d,%d,%d,%d,%d,yes,no,",
                  first.source[0], first.source[1], first.source[2], first.reference.bytes[0],
                  first.reference.bytes[1], first.reference.bytes[2]);
    EXPECT_NE(csv.find(expected), std::string::npos) << csv;
    char mean[32];
    // The mean appears in the CSV with four decimals, so the same format finds it.
    std::snprintf(mean, sizeof mean, "%.4Lf", report.after.mean);
    EXPECT_NE(csv.find(",mean,"), std::string::npos);
    EXPECT_NE(csv.find(mean), std::string::npos);
}

}  // namespace
