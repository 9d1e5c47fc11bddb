#include "apply/QivFitReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "QivApplyFixtures.h"
#include "apply/QivApplyTransform.h"
#include "color/QivColor.h"

namespace {

const QivColor& Color() {
    static const QivColor color;
    return color;
}

// Pairs that all follow one gentle correction (warmer and a little brighter),
// spread over the cube.
std::vector<qivtest::ColorLine> ConsistentLines() {
    auto lines = qivtest::BuiltInLines();
    const QivRGB sources[] = {{180, 130, 110}, {60, 90, 160}, {90, 140, 60},  {200, 200, 190},
                              {40, 40, 50},    {150, 60, 70}, {110, 180, 200}};
    for (const QivRGB& s : sources) {
        lines.push_back({s, {std::min(255, s[0] + 12), std::min(255, s[1] + 6), s[2]}});
    }
    return lines;
}

TEST(QivFitReport, FlagsThePairItsNeighboursContradict) {
    auto lines = ConsistentLines();
    // A mis-clicked destination: a mid grey said to become saturated green.
    lines.push_back({{128, 120, 118}, {40, 200, 60}});
    const QivApplyTransform transform(qivtest::PointsOf(lines), {1.0L, 1.0L, 1.0L});
    const QivFitReport report = QivMakeFitReport(transform, Color());

    ASSERT_EQ(report.rows.size(), lines.size());
    const QivFitReportRow& wrong = report.rows.back();
    EXPECT_EQ(wrong.line, static_cast<std::int32_t>(lines.size()));
    ASSERT_TRUE(wrong.checked);
    EXPECT_TRUE(wrong.flagged);
    EXPECT_EQ(report.worst, static_cast<std::int32_t>(lines.size()) - 1);
    // The render passes through the pick; only the check exposes it.
    EXPECT_EQ(wrong.rendered, (QivRGB{40, 200, 60}));
    EXPECT_GT(wrong.deltaE, 50.0L);

    const std::string text = QivFormatFitReport(report, "look.qvp");
    EXPECT_NE(text.find("Worst: line " + std::to_string(lines.size())), std::string::npos) << text;
    EXPECT_NE(text.find("! contradicted"), std::string::npos);
}

TEST(QivFitReport, ConsistentPicksAreNotFlagged) {
    const auto lines = ConsistentLines();
    const QivApplyTransform transform(qivtest::PointsOf(lines), {1.0L, 1.0L, 1.0L});
    const QivFitReport report = QivMakeFitReport(transform, Color());
    ASSERT_EQ(report.rows.size(), lines.size());
    for (const QivFitReportRow& row : report.rows) {
        EXPECT_TRUE(row.checked) << row.line;
        EXPECT_FALSE(row.flagged) << row.line << " dE " << static_cast<double>(row.deltaE);
        EXPECT_EQ(row.rendered, row.destination) << row.line;
    }
}

// The difference is CIE 1976 in the program's own LAB: pure red against
// black is the length of red's LAB vector.
TEST(QivFitReport, DifferenceIsDeltaE76InTheProgramsLab) {
    auto lines = qivtest::BuiltInLines();
    // Red said to become black, but every other colour keeps the identity: the
    // others predict red itself.
    lines[1].destination = {0, 0, 0};
    lines.push_back({{128, 128, 128}, {128, 128, 128}});
    const QivApplyTransform transform(qivtest::PointsOf(lines), {1.0L, 1.0L, 1.0L});
    const QivFitReport report = QivMakeFitReport(transform, Color());
    const QivFitReportRow& red = report.rows[1];
    ASSERT_TRUE(red.checked);
    EXPECT_NEAR(red.predicted[0], 255.0L, 1e-9L);
    EXPECT_NEAR(red.predicted[1], 0.0L, 1e-9L);
    EXPECT_NEAR(red.predicted[2], 0.0L, 1e-9L);
    ColorTriple lab{};
    Color().FromRGB({255, 0, 0}, lab, ColorSpace::LAB);
    EXPECT_NEAR(red.deltaE, std::sqrt(lab[0] * lab[0] + lab[1] * lab[1] + lab[2] * lab[2]), 1e-9L);
}

// The check comes from one inversion of the whole system; it must be what
// fitting the other colours again, one left out at a time, predicts.
TEST(QivFitReport, PredictionsEqualRefitsWithoutTheColour) {
    auto lines = qivtest::BuiltInLines();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> component(15, 240);
    std::uniform_int_distribution<int> shift(-30, 30);
    for (int i = 0; i < 9; ++i) {
        const QivRGB source{component(random), component(random), component(random)};
        lines.push_back({source,
                         {std::clamp(source[0] + shift(random), 0, 255),
                          std::clamp(source[1] + shift(random), 0, 255),
                          std::clamp(source[2] + shift(random), 0, 255)}});
    }
    const QivGammas gammas{1.3L, 1.0L, 0.7L};
    const QivApplyTransform transform(qivtest::PointsOf(lines), gammas);
    const QivFitReport report = QivMakeFitReport(transform, Color());
    ASSERT_EQ(report.rows.size(), lines.size());
    for (std::size_t j = 0; j < lines.size(); ++j) {
        std::vector<QivControlColor> others;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i != j) {
                others.push_back({lines[i].source, lines[i].destination});
            }
        }
        QivColorSplines splines;
        ASSERT_TRUE(splines.Fit(others, gammas));
        const QivRGB& s = lines[j].source;
        const auto refit = QivMapExact(splines, gammas, s[0], s[1], s[2]);
        ASSERT_TRUE(report.rows[j].checked) << j;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(report.rows[j].predicted[c], refit[c], 1e-7L) << j << " channel " << c;
        }
    }
}

TEST(QivFitReport, FiveColoursCannotBeChecked) {
    const QivApplyTransform transform(qivtest::PointsOf(qivtest::BuiltInLines()),
                                      {1.0L, 1.0L, 1.0L});
    const QivFitReport report = QivMakeFitReport(transform, Color());
    ASSERT_EQ(report.rows.size(), 5u);
    for (const QivFitReportRow& row : report.rows) {
        EXPECT_FALSE(row.checked);
    }
    EXPECT_EQ(report.worst, -1);
    EXPECT_NE(QivFormatFitReport(report, "x.qvp").find("cannot be fitted without"),
              std::string::npos);
}

}  // namespace
