#include "picture/QivViewGeometry.h"

#include <gtest/gtest.h>

namespace {

TEST(QivViewGeometry, ZoomStepsRunFrom64To1Over64AndMirrorAroundOneToOne) {
    EXPECT_EQ(kQivZoomSteps[0].numerator, 64);
    EXPECT_EQ(kQivZoomSteps[24].denominator, 64);
    EXPECT_EQ(kQivZoomSteps[kQivZoomOneToOne].numerator, 1);
    EXPECT_EQ(kQivZoomSteps[kQivZoomOneToOne].denominator, 1);
    for (int i = 0; i < kQivZoomCount; ++i) {
        const QivZoomStep step = kQivZoomSteps[i];
        const QivZoomStep mirror = kQivZoomSteps[kQivZoomCount - 1 - i];
        EXPECT_EQ(step.numerator, mirror.denominator) << i;
        EXPECT_EQ(step.denominator, mirror.numerator) << i;
    }
}

TEST(QivViewGeometry, ZoomedSizeRoundsDown) {
    EXPECT_EQ(QivZoomedSize(301, 11), 451);   // 3:2
    EXPECT_EQ(QivZoomedSize(301, 13), 200);   // 2:3
    EXPECT_EQ(QivZoomedSize(4224, 19), 352);  // 1:12
    EXPECT_EQ(QivZoomedSize(5, 24), 0);
}

struct FitCase {
    int width, height, areaWidth, areaHeight, zoom;
};

class QivFitZoomTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(QivFitZoomTest, PicksTheLargestZoomThatFitsTheArea) {
    const FitCase c = GetParam();
    EXPECT_EQ(QivFitZoom(c.width, c.height, c.areaWidth, c.areaHeight), c.zoom);
}

INSTANTIATE_TEST_SUITE_P(Cases, QivFitZoomTest,
                         ::testing::Values(
                             // 2:1 gives 600 x 400, wider than 501; 3:2 gives 450 x 300.
                             FitCase{300, 200, 501, 429, 11},
                             // Edge to edge fits; one pixel more does not.
                             FitCase{501, 100, 501, 429, 12}, FitCase{502, 100, 501, 429, 13},
                             FitCase{334, 286, 501, 429, 11}, FitCase{334, 287, 501, 429, 12},
                             // A 13-megapixel photo in the design-size box.
                             FitCase{4224, 3168, 501, 429, 19},
                             // Too large even at 1:64: 1:1.
                             FitCase{501 * 64 + 64, 10, 501, 429, 12},
                             // One pixel fits at 64:1.
                             FitCase{1, 1, 501, 429, 0}));

class QivOpenZoomTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(QivOpenZoomTest, PicksTheLargestZoomUpToOneToOne) {
    const FitCase c = GetParam();
    EXPECT_EQ(QivOpenZoom(c.width, c.height, c.areaWidth, c.areaHeight), c.zoom);
}

INSTANTIATE_TEST_SUITE_P(Cases, QivOpenZoomTest,
                         ::testing::Values(
                             // A 20-megapixel photo: 1:4 is 1368 x 912, 1:6 is 912 x 608.
                             FitCase{5472, 3648, 1420, 815, 17}, FitCase{5472, 3648, 1420, 912, 16},
                             FitCase{5472, 3648, 1367, 2000, 17},
                             // Small pictures open at 1:1, never magnified, also edge to edge.
                             FitCase{300, 200, 1420, 815, 12}, FitCase{1420, 815, 1420, 815, 12},
                             // 2:3 is the step after 1:1.
                             FitCase{1421, 815, 1420, 815, 13},
                             // Nothing fits: the smallest step.
                             FitCase{100000, 100, 1420, 815, 24}, FitCase{300, 200, 0, 0, 24}));

TEST(QivViewGeometry, DeviceAndLogicalExtentsCoverEachOther) {
    EXPECT_EQ(QivDeviceExtent(400, 1.0L), 400);
    EXPECT_EQ(QivDeviceExtent(400, 2.0L), 800);
    EXPECT_EQ(QivDeviceExtent(401, 1.5L), 601);  // 601.5: whole pixels only
    EXPECT_EQ(QivDeviceExtent(400, 1.25L), 500);
    EXPECT_EQ(QivLogicalExtent(800, 2.0L), 400);
    EXPECT_EQ(QivLogicalExtent(801, 2.0L), 401);  // the last device pixel needs one more
    EXPECT_EQ(QivLogicalExtent(451, 1.5L), 301);
    EXPECT_EQ(QivLogicalExtent(500, 1.25L), 400);
    // What the logical extent covers always holds the device extent.
    for (const long double ratio : {1.0L, 1.25L, 1.5L, 2.0L, 3.0L}) {
        for (int device = 1; device < 200; ++device) {
            EXPECT_GE(QivDeviceExtent(QivLogicalExtent(device, ratio), ratio), device)
                << device << " at " << static_cast<double>(ratio);
        }
    }
}

TEST(QivViewGeometry, RoomForThePictureIsTheWorkspaceLessTheChrome) {
    EXPECT_EQ(QivRoomForPicture({1560, 900}, {140, 85}), (QivExtent{1420, 815}));
    EXPECT_EQ(QivRoomForPicture({100, 50}, {140, 85}), (QivExtent{0, 0}));
}

TEST(QivViewGeometry, CentreFractionIsTheMiddleOfAViewThatDoesNotScroll) {
    EXPECT_DOUBLE_EQ(static_cast<double>(QivCentreFraction(0, 300, 500)), 0.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(QivCentreFraction(0, 1000, 200)), 0.1);
    EXPECT_DOUBLE_EQ(static_cast<double>(QivCentreFraction(800, 1000, 200)), 0.9);
    // And back to the same position, also through a double.
    for (int position = 0; position <= 1200 - 648; position += 7) {
        const auto f = static_cast<double>(QivCentreFraction(position, 1200, 648));
        EXPECT_EQ(QivCentrePosition(f, 1200, 648), position) << position;
    }
}

TEST(QivViewGeometry, VisibleRectCoversTheBoxAndStopsAtThePicture) {
    // 1:1, scrolled to (100, 50), box 300 x 200, picture 1000 x 800.
    EXPECT_EQ(QivVisibleRect(100, 50, 300, 200, 1000, 800, {1, 1}),
              (QivViewRect{100, 50, 400, 250}));
    // 4:1: partial picture pixels at both ends are included.
    EXPECT_EQ(QivVisibleRect(10, 6, 300, 200, 1000, 800, {4, 1}), (QivViewRect{2, 1, 78, 52}));
    // 1:4 on a picture smaller than the box: the far edge stops at the last
    // screen pixel's picture pixels.
    EXPECT_EQ(QivVisibleRect(0, 0, 300, 200, 1001, 402, {1, 4}), (QivViewRect{0, 0, 1004, 404}));
    // 3:2 and its screen rectangle.
    const QivViewRect visible = QivVisibleRect(7, 0, 100, 100, 1000, 1000, {3, 2});
    EXPECT_EQ(visible, (QivViewRect{4, 0, 72, 67}));
    EXPECT_EQ(QivScreenRect(visible, {3, 2}), (QivViewRect{6, 0, 108, 100}));
}

TEST(QivViewGeometry, GridMarksTheLastScreenColumnOfEachPicturePixel) {
    EXPECT_TRUE(QivGridShown(16));
    EXPECT_TRUE(QivGridShown(12));
    EXPECT_FALSE(QivGridShown(11));
    EXPECT_FALSE(QivGridShown(8));
    const QivGridLine first = QivGridLineAt(1, 16);
    EXPECT_EQ(first.first, 15);
    EXPECT_EQ(first.last, 16);
    const QivGridLine third = QivGridLineAt(3, 16);
    EXPECT_EQ(third.first, 47);
    EXPECT_EQ(third.last, 48);
    // The line before the first pixel lies off the frame.
    EXPECT_LT(QivGridLineAt(0, 16).first, 0);
}

TEST(QivViewGeometry, KeepCentreHoldsThePointInTheMiddle) {
    // Centre at (400 + 100) / 1000 = 0.5 of the content; doubled content.
    EXPECT_EQ(QivKeepCentre(400, 1000, 200, 2000), 900);
    // Content that did not scroll starts at 0.
    EXPECT_EQ(QivKeepCentre(0, 150, 200, 2000), 0);
    EXPECT_EQ(QivCentreOn(0.25L, 2000, 200), 400);
}

TEST(QivViewGeometry, NavigatorFrameIsClampedToTheThumbnail) {
    const QivNavigatorLayout origin = QivNavigatorOrigin(128, 97, 124, 93);
    EXPECT_EQ(origin.x0, 2);
    EXPECT_EQ(origin.y0, 2);
    // Picture 1240 x 930 at 1:1: one thumbnail pixel per ten picture pixels.
    EXPECT_EQ(QivNavigatorFrame(origin, 124, 93, 1240, {1, 1}, 100, 50, 300, 200),
              (QivViewRect{12, 7, 42, 27}));
    // Scrolled to the far corner, the frame stops at the thumbnail's size.
    EXPECT_EQ(QivNavigatorFrame(origin, 124, 93, 1240, {1, 1}, 1200, 900, 300, 200),
              (QivViewRect{122, 92, 124, 93}));
}

TEST(QivViewGeometry, NavigatorClicksOffTheThumbnailFindNothing) {
    const QivNavigatorLayout origin{2, 2};
    long double fx = -1;
    long double fy = -1;
    EXPECT_FALSE(QivNavigatorToFraction(origin, 124, 93, 1, 50, fx, fy));
    EXPECT_FALSE(QivNavigatorToFraction(origin, 124, 93, 50, 1, fx, fy));
    EXPECT_FALSE(QivNavigatorToFraction(origin, 124, 93, 127, 50, fx, fy));
    ASSERT_TRUE(QivNavigatorToFraction(origin, 124, 93, 64, 2, fx, fy));
    EXPECT_DOUBLE_EQ(static_cast<double>(fx), 0.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(fy), 0.0);
}

TEST(QivViewGeometry, FractionsBecomeNormalisedCoordinates) {
    long double x = 0;
    long double y = 0;
    QivFractionToNormalised(400, 200, 0.0L, 1.0L, x, y);
    EXPECT_DOUBLE_EQ(static_cast<double>(x), -1.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(y), 0.5);
    QivFractionToNormalised(200, 400, 1.0L, 0.25L, x, y);
    EXPECT_DOUBLE_EQ(static_cast<double>(x), 0.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(y), -0.5);
}

}  // namespace

namespace {

TEST(QivWheelZoom, AwayFromTheUserEnlargesAndStopsAtTheEnds) {
    struct Case {
        int zoom, notches, expected;
    };
    const Case cases[] = {
        {12, 1, 11}, {12, -1, 13}, {12, 3, 9}, {0, 3, 0}, {24, -2, 24}, {5, -30, 24}, {1, 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QivWheelZoom(c.zoom, c.notches), c.expected) << c.zoom << " " << c.notches;
    }
}

struct KeepPointCase {
    int position, pointer, oldSize, newSize, client, expected;
};

class QivKeepPointTest : public ::testing::TestWithParam<KeepPointCase> {};

TEST_P(QivKeepPointTest, KeepsThePointUnderThePointerWithinTheScrollLimits) {
    const KeepPointCase c = GetParam();
    EXPECT_EQ(QivKeepPoint(c.position, c.pointer, c.oldSize, c.newSize, c.client), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, QivKeepPointTest,
                         ::testing::Values(
                             // Doubling: the point a quarter into the picture moves from 100 to
                             // 200 on the box, and the view follows it.
                             KeepPointCase{0, 100, 400, 800, 300, 100},
                             // Halving, scrolled: 350 of 800 becomes 175 of 400.
                             KeepPointCase{200, 150, 800, 400, 300, 25},
                             // 3:2 of a 301-pixel picture is 451: rounded to the nearest pixel.
                             KeepPointCase{0, 101, 301, 451, 200, 50},
                             // Towards the left edge the view cannot follow past 0 ...
                             KeepPointCase{100, 250, 800, 400, 300, 0},
                             // ... nor past the right end of the new range.
                             KeepPointCase{500, 299, 800, 1000, 300, 700},
                             KeepPointCase{0, 250, 200, 400, 300, 100},
                             // A picture that becomes smaller than the view does not scroll.
                             KeepPointCase{100, 50, 800, 200, 300, 0},
                             // Nothing to keep before the picture has a size.
                             KeepPointCase{0, 10, 0, 800, 300, 0}));

}  // namespace
