/*
 * Tests convert LevelSettings to and from the five built-in points of a QivPoints list, and back
 * again. WriteLevelPoints turns each control colour into a flat point when its input and output
 * agree, and into a source and destination pair when they differ. ReadLevelPoints recovers the
 * settings from those points. Store follows the order the command uses: reset first, then write.
 * This order is what lets a later Store turn an old pair flat again while a user's point at index
 * 5 survives.
 */
#include "levels/QivLevelPoints.h"

#include <gtest/gtest.h>

namespace {

// What the command does on OK: reset the built-in points, keep the user's.
void Store(const LevelSettings& s, QivPoints& points) {
    // The reset has to come before the write: without it, the pair written by an earlier Store at
    // the same index would not be replaced when the settings return to the identity.
    points.Reset(false);
    WriteLevelPoints(s, points);
}

// A flat point keeps the built-in colour of its index as destination, whatever source was written.
void ExpectFlat(const QivPoints& points, int index, QivRGB source) {
    const QivPoint& p = *points.Find(index);
    EXPECT_FALSE(p.pair) << "point " << index;
    EXPECT_EQ(p.source, source) << "point " << index;
    EXPECT_EQ(p.destination, QivPoints::kBuiltInColors[index]) << "point " << index;
}

void ExpectPair(const QivPoints& points, int index, QivRGB source, QivRGB destination) {
    const QivPoint& p = *points.Find(index);
    EXPECT_TRUE(p.pair) << "point " << index;
    EXPECT_EQ(p.source, source) << "point " << index;
    EXPECT_EQ(p.destination, destination) << "point " << index;
}

// Reading from untouched built-in points overwrites every level field with the identity, so inMaxG
// 7 is lost. gammaB 2.5 is kept, because gammas are not read from points.
TEST(QivLevelPoints, BuiltInColoursReadAsTheIdentity) {
    QivPoints points;
    LevelSettings s;
    s.inMaxG = 7;
    s.gammaB = 2.5L;
    ReadLevelPoints(points, s);
    LevelSettings identity;
    identity.gammaB = 2.5L;
    EXPECT_EQ(s, identity);

    Store(s, points);
    for (int k = 0; k < 5; ++k) {
        ExpectFlat(points, k, QivPoints::kBuiltInColors[k]);
    }
}

// Only points 1 (red) and 4 (white) carry the red maximum, so only they become pairs. The read
// back recovers s exactly.
TEST(QivLevelPoints, RedInputMaximumMakesRedAndWhitePairs) {
    QivPoints points;
    LevelSettings s;
    s.inMaxR = 200;
    s.outMaxR = 255;
    Store(s, points);
    ExpectFlat(points, 0, {0, 0, 0});
    ExpectPair(points, 1, {200, 0, 0}, {255, 0, 0});
    ExpectFlat(points, 2, {0, 255, 0});
    ExpectFlat(points, 3, {0, 0, 255});
    ExpectPair(points, 4, {200, 255, 255}, {255, 255, 255});

    LevelSettings back;
    ReadLevelPoints(points, back);
    EXPECT_EQ(back, s);
}

// The source moves off the built-in colour, yet no pair is made because input and output are
// equal.
TEST(QivLevelPoints, EqualInputAndOutputStayFlat) {
    QivPoints points;
    LevelSettings s;
    s.inMaxG = 200;
    s.outMaxG = 200;
    Store(s, points);
    ExpectFlat(points, 2, {0, 200, 0});
    ExpectFlat(points, 4, {255, 200, 255});

    // A flat point reads its source as the output.
    LevelSettings back;
    ReadLevelPoints(points, back);
    EXPECT_EQ(back.inMaxG, 200);
    EXPECT_EQ(back.outMaxG, 200);
}

// Pairing is decided on the raw values and clamping to 0..255 comes after. inMinG 300 against 255
// makes point 0 a pair with green 255 on both sides, and outMaxB 999 clamps to 255 for points 3
// and 4.
TEST(QivLevelPoints, ClampsAfterComparing) {
    QivPoints points;
    LevelSettings s;
    s.inMinR = -5;
    s.outMinR = -5;  // equal: flat, source clamped
    s.inMinG = 300;
    s.outMinG = 255;  // differ before clamping: a pair of equal colours
    s.outMaxB = 999;
    Store(s, points);
    ExpectPair(points, 0, {0, 255, 0}, {0, 255, 0});
    ExpectPair(points, 3, {0, 0, 255}, {0, 0, 255});
    ExpectPair(points, 4, {255, 255, 255}, {255, 255, 255});
}

// The user's point stays at index 5 with its colours through both stores. A count of 6 shows that
// the second Store replaced the pair at 0 rather than adding one.
TEST(QivLevelPoints, ResetKeepsUserPointsAndReplacesOldPairs) {
    QivPoints points;
    QivPoint* user = points.Add();
    user->source = {1, 2, 3};
    user->destination = {4, 5, 6};
    LevelSettings first;
    first.outMinB = 40;
    Store(first, points);
    ExpectPair(points, 0, {0, 0, 0}, {0, 0, 40});

    LevelSettings second;
    ReadLevelPoints(points, second);
    EXPECT_EQ(second.outMinB, 40);
    second.outMinB = 0;
    Store(second, points);
    ExpectFlat(points, 0, {0, 0, 0});
    ASSERT_EQ(points.Count(), 6);
    EXPECT_EQ(points.Find(5)->source, (QivRGB{1, 2, 3}));
    EXPECT_EQ(points.Find(5)->destination, (QivRGB{4, 5, 6}));
}

TEST(QivLevelPoints, ControlColoursFollowTheTable) {
    // As the expected rows show, the aggregate fills inMinR, inMaxR, inMinG, inMaxG, inMinB,
    // inMaxB, then the outputs in the same order. Row 0 takes the minima, rows 1 to 3 one
    // channel's maximum each, and row 4 all maxima. InMax(1) is green's 4 and OutMin(2) is blue's
    // 11.
    LevelSettings s{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1.0L, 1.0L, 1.0L};
    const auto rows = LevelControlColors(s);
    EXPECT_EQ(rows[0].source, (QivRGB{1, 3, 5}));
    EXPECT_EQ(rows[0].destination, (QivRGB{7, 9, 11}));
    EXPECT_EQ(rows[1].source, (QivRGB{2, 0, 0}));
    EXPECT_EQ(rows[1].destination, (QivRGB{8, 0, 0}));
    EXPECT_EQ(rows[2].source, (QivRGB{0, 4, 0}));
    EXPECT_EQ(rows[2].destination, (QivRGB{0, 10, 0}));
    EXPECT_EQ(rows[3].source, (QivRGB{0, 0, 6}));
    EXPECT_EQ(rows[3].destination, (QivRGB{0, 0, 12}));
    EXPECT_EQ(rows[4].source, (QivRGB{2, 4, 6}));
    EXPECT_EQ(rows[4].destination, (QivRGB{8, 10, 12}));
    EXPECT_EQ(s.InMax(1), 4);
    EXPECT_EQ(s.OutMin(2), 11);
}

}  // namespace
