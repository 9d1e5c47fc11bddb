#include "mapping/QivFastSplines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mapping/QivPoints.h"
#include "mapping/QivSplineColor.h"
#include "math/QivError.h"

namespace {

// Control colours whose red destination is (num * red + k) / den of the
// source's red and whose green and blue stay: with gamma 1 the red spline is
// that affine function itself (its weights are 0 up to rounding), so its
// value at any colour is known to within a few units in the last place.
std::vector<QivControlColor> AffineRed(int num, int k, int den) {
    const QivRGB sources[] = {{0, 0, 0},       {60, 255, 0},   {120, 0, 255},
                              {180, 255, 255}, {240, 128, 64}, {0, 200, 100}};
    std::vector<QivControlColor> controls;
    for (const QivRGB& s : sources) {
        controls.push_back({s, {(num * s[0] + k) / den, s[1], s[2]}});
    }
    return controls;
}

// The gamma whose unshaping takes the spline value f to exactly u.
long double GammaTaking(long double f, long double u) {
    return std::log(f / 255.0L) / std::log(u / 255.0L);
}

// With it, a destination of 1 is shaped to 0.001, where the unshaping jumps
// from 0 to 1.
const long double kFloorGamma = GammaTaking(0.001L, 1.0L);

// A red destination of 1 at (60, 255, 0), 0 at (120, 0, 255) and 2 at
// (180, 255, 255).
std::vector<QivControlColor> RedNearTheFloor() {
    std::vector<QivControlColor> controls = AffineRed(1, 0, 1);
    controls[1].destination[0] = 1;
    controls[2].destination[0] = 0;
    controls[3].destination[0] = 2;
    return controls;
}

struct BoundaryCase {
    std::string name;
    std::vector<QivControlColor> controls;
    QivGammas fitGammas;
    QivGammas gammas;  // of the mapping
    QivRGB color;
    long double redValue;  // the red spline's value there, to within 1e-12
    bool fallback;         // the colour must go the long-double way
    int red;               // its red byte, -1 for whatever the last bit decides
};

std::vector<BoundaryCase> BoundaryCases() {
    const long double stepAt50 = GammaTaking(50.0L, 120.5L);
    return {
        {"HalfwayBetweenBytes",
         AffineRed(1, 0, 2),
         {1, 1, 1},
         {1, 1, 1},
         {101, 7, 9},
         50.5L,
         true,
         -1},
        {"WholeValue", AffineRed(1, 0, 2), {1, 1, 1}, {1, 1, 1}, {100, 7, 9}, 50.0L, false, 50},
        {"TopStep", AffineRed(1, 254, 2), {1, 1, 1}, {1, 1, 1}, {255, 30, 0}, 254.5L, true, -1},
        {"JustBelowTopStep",
         AffineRed(1, 254, 2),
         {1, 1, 1},
         {1, 1, 1},
         {254, 30, 0},
         254.0L,
         false,
         254},
        {"ClampedAt255",
         AffineRed(2, 0, 1),
         {1, 1, 1},
         {1, 1, 1},
         {200, 50, 50},
         400.0L,
         false,
         255},
        {"StepOfAGamma",
         AffineRed(1, 0, 2),
         {1, 1, 1},
         {stepAt50, 1, 1},
         {100, 3, 3},
         50.0L,
         true,
         -1},
        {"OffTheStepsOfAGamma",
         AffineRed(1, 0, 2),
         {1, 1, 1},
         {stepAt50, 1, 1},
         {60, 3, 3},
         30.0L,
         false,
         95},
        {"AtTheFloor",
         RedNearTheFloor(),
         {kFloorGamma, 1, 1},
         {kFloorGamma, 1, 1},
         {60, 255, 0},
         0.001L,
         true,
         -1},
        {"Zero",
         RedNearTheFloor(),
         {kFloorGamma, 1, 1},
         {kFloorGamma, 1, 1},
         {120, 0, 255},
         0.0L,
         false,
         0},
        {"JustAboveTheFloor",
         RedNearTheFloor(),
         {kFloorGamma, 1, 1},
         {kFloorGamma, 1, 1},
         {180, 255, 255},
         255.0L * std::pow(2.0L / 255.0L, kFloorGamma),
         false,
         2},
    };
}

void PrintTo(const BoundaryCase& c, std::ostream* out) {
    *out << c.name;
}

class QivFastSplinesBoundary : public testing::TestWithParam<BoundaryCase> {};

// A value on a step of the byte must go the long-double way, whose byte is
// the only right one; a value half a byte from every step must not.
TEST_P(QivFastSplinesBoundary, FallsBackExactlyWhereTheLastBitsDecide) {
    const BoundaryCase& c = GetParam();
    QivColorSplines splines;
    ASSERT_TRUE(splines.Fit(c.controls, c.fitGammas));
    const QivRGB& color = c.color;
    ASSERT_NEAR(static_cast<double>(splines.red.Evaluate(QivColorCoordinate(color[0]),
                                                         QivColorCoordinate(color[1]),
                                                         QivColorCoordinate(color[2]))),
                static_cast<double>(c.redValue), 1e-12)
        << "the case is not where it means to be";

    const QivFastSplines fast(splines, c.gammas);
    std::uint8_t bgr[3];
    EXPECT_EQ(fast.MapFastToBgr(color[0], color[1], color[2], bgr), !c.fallback);
    fast.MapToBgr(color[0], color[1], color[2], bgr);
    const QivRGB exact = splines.Map(color, c.gammas);
    EXPECT_EQ(bgr[0], exact[2]);
    EXPECT_EQ(bgr[1], exact[1]);
    EXPECT_EQ(bgr[2], exact[0]);
    if (c.red >= 0) {
        EXPECT_EQ(bgr[2], c.red);
    }

    // Many at once, the colour among others both in a group of colours
    // summed together and in the rest after the last group.
    const std::vector<QivRGB> colors{{0, 0, 0}, {255, 0, 0}, color, {9, 99, 199}, {1, 2, 3}, color};
    std::vector<std::uint8_t> many(3 * colors.size());
    fast.MapManyToBgr(colors.data(), colors.size(), many.data());
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const QivRGB expected = splines.Map(colors[i], c.gammas);
        EXPECT_EQ(many[3 * i], expected[2]) << i;
        EXPECT_EQ(many[3 * i + 1], expected[1]) << i;
        EXPECT_EQ(many[3 * i + 2], expected[0]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QivFastSplinesBoundary, testing::ValuesIn(BoundaryCases()),
                         [](const testing::TestParamInfo<BoundaryCase>& info) {
                             return info.param.name;
                         });

std::vector<QivControlColor> RandomControls(unsigned seed, int extra) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, 255);
    std::vector<QivControlColor> controls;
    for (const auto& c : QivPoints::kBuiltInColors) {
        controls.push_back({c, c});
    }
    for (int i = 0; i < extra; ++i) {
        controls.push_back({{d(rng), d(rng), d(rng)}, {d(rng), d(rng), d(rng)}});
    }
    return controls;
}

// Every byte of a sample of colours, one by one and many at once, is the
// long-double path's, and the fast values, one by one and many at once, stay
// within their stated bounds.
TEST(QivFastSplines, MapsLikeTheLongDoublePathWithinItsBound) {
    QivColorSplines splines;
    const QivGammas gammas{0.45L, 1.0L, 2.2L};
    ASSERT_TRUE(splines.Fit(RandomControls(5, 12), gammas));
    const QivFastSplines fast(splines, gammas);
    ASSERT_FALSE(fast.AllExact());

    std::mt19937 rng(9);
    std::uniform_int_distribution<int> d(0, 255);
    std::vector<QivRGB> colors{{0, 0, 0}, {255, 255, 255}, {-4, 300, 128}};
    for (const auto& c : QivPoints::kBuiltInColors) {
        colors.push_back(c);
    }
    for (int i = 0; i < 3001; ++i) {
        colors.push_back({d(rng), d(rng), d(rng)});
    }
    std::vector<std::uint8_t> many(3 * colors.size());
    fast.MapManyToBgr(colors.data(), colors.size(), many.data());
    // The same sums in the same order, a group of colours at a time.
    const auto manyValues = std::make_unique<double[][3]>(colors.size());
    fast.ManyValues(colors.data(), colors.size(), manyValues.get());
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const QivRGB& c = colors[i];
        const QivRGB exact = splines.Map(c, gammas);
        std::uint8_t one[3];
        fast.MapToBgr(c[0], c[1], c[2], one);
        ASSERT_EQ(one[0], exact[2]) << i;
        ASSERT_EQ(one[1], exact[1]) << i;
        ASSERT_EQ(one[2], exact[0]) << i;
        ASSERT_EQ(many[3 * i], exact[2]) << i;
        ASSERT_EQ(many[3 * i + 1], exact[1]) << i;
        ASSERT_EQ(many[3 * i + 2], exact[0]) << i;

        long double values[3];
        splines.Evaluate(QivColorCoordinate(c[0]), QivColorCoordinate(c[1]),
                         QivColorCoordinate(c[2]), values);
        double fastValues[3];
        fast.Values(c[0], c[1], c[2], fastValues);
        for (int k = 0; k < 3; ++k) {
            ASSERT_LE(std::fabs(fastValues[k] - values[k]), fast.Bounds()[k]) << i << " " << k;
            ASSERT_EQ(manyValues[i][k], fastValues[k]) << i << " " << k;
        }
    }
}

// The bound of the fast values counts on the long-double evaluation's
// squared distance along one axis being within 2^-55 relative of the exact
// (a - b)^2 / 260100, for every pair of whole components.
TEST(QivFastSplines, SquaredDistancesAreWhereTheBoundCountsOnThem) {
    const long double limit = std::ldexp(1.0L, -55);
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const long double d = QivColorCoordinate(a) - QivColorCoordinate(b);
            const long double exact = static_cast<long double>((a - b) * (a - b)) / 260100.0L;
            ASSERT_LE(std::fabs(d * d - exact), limit * exact) << a << " " << b;
        }
    }
}

// Splines whose control sources are not on whole components cannot use the
// kernel table: every colour goes the long-double way, with its bytes.
TEST(QivFastSplines, SourcesOffTheWholeComponentsGoTheLongDoubleWay) {
    QivMatrix points(6, 3);
    const long double coordinates[6][3] = {{0.25L, 0.25L, 0.25L}, {0.75L, 0.25L, 0.25L},
                                           {0.25L, 0.75L, 0.25L}, {0.25L, 0.25L, 0.75L},
                                           {0.75L, 0.75L, 0.75L}, {0.4001L, 0.5L, 0.6L}};
    QivVector values[3] = {QivVector(6), QivVector(6), QivVector(6)};
    for (std::int32_t i = 0; i < 6; ++i) {
        for (std::int32_t c = 0; c < 3; ++c) {
            points.At(i, c) = coordinates[i][c];
            values[c].At(i) = 510.0L * (coordinates[i][(c + 1) % 3] - 0.25L);
        }
    }
    values[0].At(5) = 17.0L;
    QivColorSplines splines;
    ASSERT_TRUE(splines.red.Fit(points, values[0]));
    ASSERT_TRUE(splines.green.Fit(points, values[1]));
    ASSERT_TRUE(splines.blue.Fit(points, values[2]));
    const QivFastSplines fast(splines, {1, 1, 1});
    EXPECT_TRUE(fast.AllExact());
    std::uint8_t bgr[3];
    EXPECT_FALSE(fast.MapFastToBgr(77, 127, 178, bgr));
    for (const QivRGB c : {QivRGB{77, 127, 178}, QivRGB{0, 255, 10}, QivRGB{200, 3, 90}}) {
        fast.MapToBgr(c[0], c[1], c[2], bgr);
        const QivRGB exact = splines.Map(c, {1, 1, 1});
        EXPECT_EQ(bgr[0], exact[2]);
        EXPECT_EQ(bgr[1], exact[1]);
        EXPECT_EQ(bgr[2], exact[0]);
    }
}

// The errors of the long-double path come out as they did: a gamma of 0 is
// refused at once, a gamma that makes the power invalid throws its message,
// and a power that overflows raises the flag the render's workers watch.
TEST(QivFastSplines, KeepsTheErrorsOfTheLongDoublePath) {
    QivColorSplines splines;
    ASSERT_TRUE(splines.Fit(AffineRed(2, 0, 1), {1, 1, 1}));
    EXPECT_THROW(QivFastSplines(splines, {1, 0, 1}), QivArithmeticError);
    EXPECT_THROW(QivFastSplines(QivColorSplines(), {1, 1, 1}), QivError);

    const QivGammas invalid{1, 1, std::numeric_limits<long double>::quiet_NaN()};
    const QivFastSplines fastInvalid(splines, invalid);
    std::uint8_t bgr[3];
    try {
        fastInvalid.MapToBgr(100, 100, 100, bgr);
        ADD_FAILURE() << "no error";
    } catch (const QivArithmeticError& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
    // A blue value below the floor never meets the power.
    fastInvalid.MapToBgr(100, 100, 0, bgr);
    EXPECT_EQ(bgr[0], 0);

    // The red value is 2 red: at red 200, (400/255)^(1/gamma) is beyond any
    // long double; at red 100, (200/255)^(1/gamma) only underflows.
    const QivGammas tiny{1e-5L, 1, 1};
    const QivFastSplines fastTiny(splines, tiny);
    for (const bool overflows : {false, true}) {
        QivFloatScope scope;
        fastTiny.MapToBgr(overflows ? 200 : 100, 10, 10, bgr);
        EXPECT_EQ(bgr[2], overflows ? 255 : 0);
        if (overflows) {
            EXPECT_THROW(scope.Check(), QivArithmeticError);
        } else {
            EXPECT_NO_THROW(scope.Check());
        }
    }
}

}  // namespace
