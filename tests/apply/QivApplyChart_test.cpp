/*
 * Tests qivcolor-apply's chart mode end to end. SetUp draws a synthetic colour chart, turned and
 * seen at an angle, with a known channel mix, cast, gamma and noise. The program is asked to fit a
 * colour definition from that picture, and the definition is then applied back to the same picture
 * with -d. The result is sampled again at the same corners and compared in ΔE2000 with the chart's
 * target Lab values. Apply runs QivApplyMain in-process with string streams, and Corners turns the
 * plan's handles into the --corners argument. A further test lists argument sets that are refused,
 * with their exit status and message.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../picture/QivPictureFiles.h"
#include "QivApplyFixtures.h"
#include "apply/QivApplyMain.h"
#include "chart/QivCgats.h"
#include "chart/QivSyntheticChart.h"
#include "picture/QivLoadPicture.h"
#include "picture/QivSavePicture.h"
#include "profile/QivColorDefinition.h"

namespace {

using qivtest::TempFolder;

// The exit status and the captured text of one in-process run.
struct Result {
    int status = 0;
    std::string out;
    std::string err;
};

// Calls QivApplyMain directly rather than a child process, collecting what it writes to standard
// output and standard error as strings.
Result Apply(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    Result run;
    run.status = QivApplyMain(arguments, out, err, {});
    run.out = out.str();
    run.err = err.str();
    return run;
}

class QivApplyChartTest : public testing::Test {
  protected:
    void SetUp() override {
        plan.width = 300;
        plan.height = 220;
        // Turned a quarter and seen at an angle.
        plan.handles = {{{250, 30}, {262, 190}, {52, 42}, {40, 200}}};
        // Each row of the channel mix sums to 1.0 (0.9 + 0.1 + 0, 0.05 + 0.9 + 0.05, 0 + 0.1 +
        // 0.9). Cast and gamma then differ per channel, and noise adds 2.0 of scatter.
        plan.distortion.mix = {{{0.9L, 0.1L, 0.0L}, {0.05L, 0.9L, 0.05L}, {0.0L, 0.1L, 0.9L}}};
        plan.distortion.cast = {0.9L, 0.85L, 0.7L};
        plan.distortion.gamma = {0.9L, 1.1L, 1.2L};
        plan.distortion.noise = 2.0L;
        SavePictureBmp(QivDrawSyntheticChart(plan), folder / "chart.bmp");
    }

    // Joins the handles as x,y pairs truncated to int. The plan above gives
    // "250,30,262,190,52,42,40,200", the eight numbers --corners expects.
    std::string Corners() const {
        std::string text;
        for (const auto& h : plan.handles) {
            if (!text.empty()) {
                text += ',';
            }
            text += std::to_string(static_cast<int>(h.x));
            text += ',';
            text += std::to_string(static_cast<int>(h.y));
        }
        return text;
    }

    QivSyntheticChartPlan plan;
    TempFolder folder;
};

// The definition written corrects the chart's own picture, rendered by -d as
// the application renders, to within the calibration's goals, and every
// pair it holds is met.
TEST_F(QivApplyChartTest, WritesADefinitionThatCorrectsTheChart) {
    const std::string definition = folder / "series.qvp";
    const Result made = Apply(
        {"--chart", folder / "chart.bmp", "--corners", Corners(), "--save-definition", definition});
    ASSERT_EQ(made.status, kQivApplySucceeded) << made.err;
    EXPECT_NE(made.out.find("patches in the fit"), std::string::npos);
    // The summary must mention the patches in the fit and a line containing "18 cyan".
    EXPECT_NE(made.out.find("18 cyan"), std::string::npos);

    // The callback checks that the definition was saved with the chart gammas. The load itself
    // must report Loaded.
    QivPoints points;
    ASSERT_EQ(
        QivLoadColorDefinition(definition, points, '.',
                               [](const QivGammas& gammas) { EXPECT_EQ(gammas, kQivChartGammas); }),
        QivColorDefinitionResult::Loaded);
    // At least 23 pairs from the chart must be added beyond the built-in points.
    EXPECT_GE(points.Count(), QivPoints::kBuiltInCount + 23);

    const Result rendered = Apply({"-d", definition, folder / "chart.bmp", "-o", folder / "out"});
    ASSERT_EQ(rendered.status, kQivApplySucceeded) << rendered.err;
    QivBitmap corrected;
    ASSERT_EQ(LoadPicture(corrected, folder.Path() / "out" / "chart.bmp"), kQivLoaded);
    // Samples the corrected picture at the same handles, so each sample lines up with its target
    // patch by index.
    const auto samples = QivSampleChart(corrected, *QivChartGrid::FromHandles(plan.handles));
    const QivChartTargets targets = QivMakeChartTargets(QivChartPublishedLabs());
    QivChartStatistic all;
    QivChartStatistic inGamut;
    for (std::size_t p = 0; p < samples.size(); ++p) {
        const long double e = QivDeltaE2000(targets.lab[p], QivSrgbToLab(samples[p].mean));
        all.Add(e);
        // Patches whose targets are flagged out of gamut cannot be reproduced exactly in sRGB
        // bytes. They count toward the mean but are left out of the maximum.
        if (!targets.rgb[p].outOfGamut) {
            inGamut.Add(e);
        }
    }
    EXPECT_LE(all.mean, 0.5L);
    EXPECT_LE(inGamut.max, 1.5L);
}

TEST_F(QivApplyChartTest, NeutralOnlyWritesTheSixGreysAndAMeasuredReferenceIsUsed) {
    // A chart measured a little lighter than the published values.
    std::string text =
        "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L LAB_A LAB_B\n"
        "END_DATA_FORMAT\nBEGIN_DATA\n";
    // Writes a CGATS table with 1-based sample IDs. Each L is raised by 2 over the published
    // value, while a and b are kept.
    for (int p = 0; p < kQivChartPatches; ++p) {
        const QivLab& lab = QivChartPublishedLabs()[p];
        text += std::to_string(p + 1) + ' ' + std::to_string(static_cast<double>(lab[0] + 2)) +
                ' ' + std::to_string(static_cast<double>(lab[1])) + ' ' +
                std::to_string(static_cast<double>(lab[2])) + '\n';
    }
    text += "END_DATA\n";
    qivtest::WriteBytes(folder / "measured.txt", qivtest::Bytes(text.begin(), text.end()));
    const std::string definition = folder / "greys.qvp";
    const Result made =
        Apply({"--chart", folder / "chart.bmp", "--corners", Corners(), "--neutral-only",
               "--chart-reference", folder / "measured.txt", "--save-definition", definition});
    ASSERT_EQ(made.status, kQivApplySucceeded) << made.err;
    // With --neutral-only only the six greys of the 24 patches enter the fit, and exactly six
    // points are added.
    EXPECT_NE(made.out.find("6 of 24 patches in the fit (greys only)"), std::string::npos);
    QivPoints points;
    QivLoadColorDefinition(definition, points, '.', [](const QivGammas&) {});
    ASSERT_EQ(points.Count(), QivPoints::kBuiltInCount + 6);
    // The first added point must carry the sRGB bytes of parsed sample 19 of the measured,
    // lightened data. This proves --chart-reference replaced the published values.
    const QivRGB white = QivReferenceFromLab(QivParseCgats(text)[18]).bytes;
    EXPECT_EQ(points.Find(QivPoints::kBuiltInCount)->destination, white);
}

TEST_F(QivApplyChartTest, RefusesWhatCannotMakeAChart) {
    // Each case holds its arguments, the expected exit status and a phrase the error output must
    // contain.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string words;
    } cases[] = {
        {{"--chart", "c.bmp", "--save-definition", "d.qvp"}, 2, "needs '--corners'"},
        {{"--chart", "c.bmp", "--corners", "1,2,3", "--save-definition", "d.qvp"},
         2,
         "eight numbers"},
        {{"--chart", "c.bmp", "--corners", "1,2,3,4,5,6,7,x", "--save-definition", "d.qvp"},
         2,
         "not '1,2,3,4,5,6,7,x'"},
        {{"--chart", "c.bmp", "--corners", "1,2,3,4,5,6,7,8"}, 2, "needs '--save-definition'"},
        {{"--neutral-only", "-d", "a.qvp", "--report"}, 2, "need '--chart'"},
        {{"--chart", "c.bmp", "--corners", "0,0,10,0,20,0,0,9", "--save-definition", "d.qvp"},
         2,
         "three of them lie on one line"},
        {{"--chart", "missing.bmp", "--corners", "1,1,50,1,1,40,50,40", "--save-definition",
          "d.qvp"},
         2,
         "missing.bmp: does not exist"},
    };
    for (const auto& c : cases) {
        const Result run = Apply(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    }
    // A bad reference file names its line.
    qivtest::WriteBytes(folder / "bad.txt",
                        qivtest::Bytes{'B', 'E', 'G', 'I', 'N', '_', 'D', 'A', 'T', 'A', '\n'});
    const Result bad =
        Apply({"--chart", folder / "chart.bmp", "--corners", Corners(), "--chart-reference",
               folder / "bad.txt", "--save-definition", folder / "d.qvp"});
    EXPECT_EQ(bad.status, kQivApplyUnusable);
    EXPECT_NE(bad.err.find("bad.txt: line 1: BEGIN_DATA before the data format"), std::string::npos)
        << bad.err;
}

}  // namespace
