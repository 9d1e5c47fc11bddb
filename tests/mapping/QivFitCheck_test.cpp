#include "mapping/QivFitCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "color/QivColor.h"
#include "levels/QivLevelPoints.h"

namespace {

const QivColor& Color() {
    static const QivColor color;
    return color;
}

struct Pair {
    QivRGB source;
    QivRGB destination;
};

// A list of the five built-in colours followed by pairs (a pair whose two
// colours are equal is a flat colour).
void Fill(QivPoints& points, const std::vector<Pair>& pairs) {
    for (const Pair& p : pairs) {
        QivPoint* point = points.Add();
        point->source = p.source;
        point->destination = p.destination;
        point->pair = p.source != p.destination;
    }
}

// A gentle warming that all three follow.
const std::vector<Pair> kWarmer = {{{180, 130, 110}, {192, 136, 110}},
                                   {{60, 90, 160}, {72, 96, 160}},
                                   {{90, 140, 60}, {102, 146, 60}}};

std::vector<Pair> With(std::vector<Pair> list, const std::vector<Pair>& more) {
    list.insert(list.end(), more.begin(), more.end());
    return list;
}

struct ListCase {
    std::string name;
    std::vector<Pair> pairs;  // after the built-in colours, which take places 0 to 4
    bool fitted;
    std::vector<std::int32_t> marked;
    std::array<std::int32_t, 2> sameSource;
    std::vector<std::array<std::int32_t, 2>> closePairs;
};

class QivFitCheckLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(QivFitCheckLists, MarkTheColoursThatContradictTheOthers) {
    const ListCase& c = GetParam();
    QivPoints points;
    Fill(points, c.pairs);
    const QivFitCheck check =
        QivCheckColors(QivUsableControls(points), {1.0L, 1.0L, 1.0L}, Color());
    EXPECT_EQ(check.fitted, c.fitted);
    EXPECT_EQ(check.Marked(), c.marked);
    EXPECT_EQ(check.sameSourceFirst, c.sameSource[0]);
    EXPECT_EQ(check.sameSourceSecond, c.sameSource[1]);
    EXPECT_EQ(check.closePairs, c.closePairs);
    ASSERT_EQ(check.rows.size(), static_cast<std::size_t>(points.Count()));
    for (std::size_t j = 0; j < check.rows.size(); ++j) {
        const QivFitCheckRow& row = check.rows[j];
        EXPECT_EQ(row.index, static_cast<std::int32_t>(j));
        EXPECT_EQ(row.checked, c.fitted) << j;
        // The built-in colours are predicted like the others but never judged.
        const bool builtIn = row.index < QivPoints::kBuiltInCount;
        EXPECT_EQ(row.flagged, row.checked && !builtIn && row.deltaE >= QivFitCheck::kFlagDeltaE)
            << j;
    }
    if (check.worst >= 0) {
        EXPECT_GE(check.rows[static_cast<std::size_t>(check.worst)].index,
                  QivPoints::kBuiltInCount);
    }
    for (const QivFitCheckRow& row : check.contradicting) {
        EXPECT_TRUE(row.flagged) << row.index;
        EXPECT_EQ(check.ContradictingRowOf(row.index), &row);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, QivFitCheckLists,
    ::testing::Values(ListCase{"WellBehaved", kWarmer, true, {}, {-1, -1}, {}},
                      // Sources 3 apart going to destinations far apart: the transform
                      // bends so hard between them that a single pass flags every colour;
                      // the pair is named as the cause and the rest agree without it.
                      ListCase{"NearDuplicatePair",
                               With(kWarmer, {{{234, 213, 230}, {19, 124, 119}},
                                              {{237, 213, 230}, {25, 147, 135}}}),
                               true,
                               {8, 9},
                               {-1, -1},
                               {{8, 9}}},
                      // No fit passes through two destinations at one source: nothing can
                      // be checked, and the two are named.
                      ListCase{"EqualSources",
                               With(kWarmer, {{{100, 100, 100}, {120, 120, 120}},
                                              {{40, 40, 50}, {40, 40, 50}},
                                              {{100, 100, 100}, {90, 90, 90}}}),
                               false,
                               {8, 10},
                               {8, 10},
                               {}},
                      // Sources on one line (the grey axis) are no trouble when their
                      // destinations agree.
                      ListCase{"FourColoursOnALine",
                               {{{64, 64, 64}, {70, 70, 70}},
                                {{128, 128, 128}, {136, 136, 136}},
                                {{160, 160, 160}, {168, 168, 168}},
                                {{192, 192, 192}, {198, 198, 198}}},
                               true,
                               {},
                               {-1, -1},
                               {}},
                      // A mis-clicked destination among consistent picks is the one marked:
                      // a mid grey said to become saturated green.
                      ListCase{"OneMisclickedDestination",
                               {{{180, 130, 110}, {192, 136, 110}},
                                {{60, 90, 160}, {72, 96, 160}},
                                {{90, 140, 60}, {102, 146, 60}},
                                {{200, 200, 190}, {212, 206, 190}},
                                {{40, 40, 50}, {52, 46, 50}},
                                {{150, 60, 70}, {162, 66, 70}},
                                {{110, 180, 200}, {122, 186, 200}},
                                {{128, 120, 118}, {40, 200, 60}}},
                               true,
                               {12},
                               {-1, -1},
                               {}},
                      // One pick of a cream cup turning it white: the cube's corners
                      // bend to follow it, and only the pick can be the one to blame.
                      ListCase{"OnePickTurnsCreamWhite",
                               {{{236, 220, 186}, {255, 255, 255}}},
                               true,
                               {5},
                               {-1, -1},
                               {}},
                      // A pick beside the fixed red that makes it brown: the pair is
                      // named, and only the pick is marked.
                      ListCase{"PickCloseToTheFixedRed",
                               With(kWarmer, {{{250, 4, 3}, {150, 60, 40}}}),
                               true,
                               {8},
                               {-1, -1},
                               {{1, 8}}},
                      // A pick whose source is the fixed white: no fit passes through
                      // both, and only the pick is marked.
                      ListCase{"PickOnTheFixedWhite",
                               With(kWarmer, {{{255, 255, 255}, {240, 230, 210}}}),
                               false,
                               {8},
                               {4, 8},
                               {}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.name; });

// Separated Min/Max with gammas makes the built-in colours pairs that pull
// the corners of the cube apart, and the picks made before no longer agree
// with them all. Whatever the picks, the built-in colours stay unmarked, and
// a mis-clicked destination is still the first colour found to contradict.
TEST(QivFitCheck, BuiltInColoursMadePairsByTheLevelsAreNeverMarked) {
    LevelSettings levels;
    levels.inMinR = 18;
    levels.inMinG = 9;
    levels.inMinB = 31;
    levels.inMaxR = 231;
    levels.inMaxG = 247;
    levels.inMaxB = 208;
    levels.outMaxB = 240;
    const QivGammas gammas{1.35L, 0.8L, 1.1L};
    const std::vector<Pair> misclicked = With(kWarmer, {{{200, 200, 190}, {212, 206, 190}},
                                                        {{40, 40, 50}, {52, 46, 50}},
                                                        {{150, 60, 70}, {162, 66, 70}},
                                                        {{128, 120, 118}, {40, 200, 60}}});
    const std::vector<Pair> cream = {{{236, 220, 186}, {255, 255, 255}}};
    for (const std::vector<Pair>* list : {&kWarmer, &cream, &misclicked}) {
        const std::vector<Pair>& pairs = *list;
        QivPoints points;
        WriteLevelPoints(levels, points);
        for (std::int32_t k = 0; k < QivPoints::kBuiltInCount; ++k) {
            ASSERT_TRUE(points.Find(k)->pair) << k;
        }
        Fill(points, pairs);
        const QivFitCheck check = QivCheckColors(QivUsableControls(points), gammas, Color());
        EXPECT_TRUE(check.fitted);
        const std::vector<std::int32_t> marked = check.Marked();
        EXPECT_TRUE(marked.empty() || marked.front() >= QivPoints::kBuiltInCount)
            << pairs.size() << " picks, first marked " << (marked.empty() ? -1 : marked.front());
        for (std::int32_t k = 0; k < QivPoints::kBuiltInCount; ++k) {
            ASSERT_NE(check.RowOf(k), nullptr);
            EXPECT_TRUE(check.RowOf(k)->checked) << k;
            EXPECT_FALSE(check.RowOf(k)->flagged) << k;
            EXPECT_EQ(check.ContradictingRowOf(k), nullptr) << k;
        }
        if (list == &misclicked) {
            ASSERT_FALSE(check.contradicting.empty());
            EXPECT_EQ(check.contradicting.front().index, 11);
        }
    }
}

TEST(QivFitCheck, PredictsFromTheOthersAloneAndRowsFollowTheUsableColours) {
    QivPoints points;
    Fill(points, kWarmer);
    QivPoint* unpicked = points.Add();  // not usable: the fit skips it
    (void)unpicked;
    Fill(points, {{{200, 200, 190}, {212, 206, 190}}});
    const QivUsableColors colors = QivUsableControls(points);
    ASSERT_EQ(colors.indexes.size(), 9u);
    EXPECT_EQ(colors.indexes.back(), 9);
    const QivFitCheck check = QivCheckColors(colors, {1.0L, 1.0L, 1.0L}, Color());
    EXPECT_EQ(check.RowOf(8), nullptr);
    const QivFitCheckRow* last = check.RowOf(9);
    ASSERT_NE(last, nullptr);
    ASSERT_TRUE(last->checked);
    // The others follow the same warming, so they predict the pick closely,
    // but not exactly: the pick itself is left out.
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(last->predicted[c], last->destination[c], 6.0L) << c;
    }
    EXPECT_GT(last->deltaE, 0.0L);
    EXPECT_LT(last->deltaE, QivFitCheck::kFlagDeltaE);
    // The built-in colours alone leave nothing to check a colour against.
    QivPoints builtIns;
    const QivFitCheck bare =
        QivCheckColors(QivUsableControls(builtIns), {1.0L, 1.0L, 1.0L}, Color());
    EXPECT_TRUE(bare.fitted);
    for (const QivFitCheckRow& row : bare.rows) {
        EXPECT_FALSE(row.checked) << row.index;
    }
    EXPECT_EQ(bare.worst, -1);
}

}  // namespace
