/*
 * Tests the thin-plate spline fit and its three-channel colour wrapper. It checks the inline
 * logarithm and the kernel it builds on, exact interpolation at control points, and the identity
 * fit when every colour maps to itself. It also checks refusal of too few or repeated sources, and
 * bit-for-bit agreement between the shared three-channel fit or evaluation and a step-by-step
 * single fit. Components enter the fit through QivColorCoordinate and per-channel QivShapeGamma,
 * and leave through QivUnshapeGamma, whose clamping and rounding are checked last. Random colours
 * come from seeded generators, so every run sees the same data.
 */
#include "mapping/QivThinPlateSpline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mapping/QivPoints.h"
#include "mapping/QivSplineColor.h"
#include "math/QivError.h"
#include "math/QivSolvers.h"

namespace {

// Each built-in colour becomes a control whose source and destination are equal, so these controls
// alone ask for no change.
std::vector<QivControlColor> BuiltInControls() {
    std::vector<QivControlColor> controls;
    for (const auto& c : QivPoints::kBuiltInColors)
        controls.push_back({{c[0], c[1], c[2]}, {c[0], c[1], c[2]}});
    return controls;
}

// One draw per component in 0..255 inclusive; the caller's seeded generator makes every run repeat
// the same colours.
QivRGB RandomColor(std::mt19937& rng) {
    std::uniform_int_distribution<int> d(0, 255);
    return {d(rng), d(rng), d(rng)};
}

// The inline logarithm must be the library's to the last bit, or fits and
// renders would change: random values, both sides of the switch between its
// two instructions, tiny and huge values, and every squared distance two
// colour coordinates can have along one axis.
TEST(QivThinPlateSpline, LogarithmIsTheLibrarysBitForBit) {
    std::vector<long double> values;
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        // The product of two uniforms, scaled into [0, 2) and lifted by 1e-300, so no probe is
        // zero.
        values.push_back(static_cast<long double>(unit(rng)) * unit(rng) * 2.0L + 1e-300L);
    }
    for (const long double edge : {1.0L - 0.29, 1.0L + 0.29, 1.0L}) {
        long double below = edge, above = edge;
        // Walks one representable value at a time, fifty steps below and fifty above each edge.
        for (int i = 0; i < 50; ++i) {
            values.push_back(below = std::nextafter(below, 0.0L));
            values.push_back(above = std::nextafter(above, 2.0L));
        }
        values.push_back(edge);
    }
    // A fixed mantissa scaled by powers of two in steps of 7 spreads probes from tiny to huge
    // magnitudes.
    for (int e = -16440; e <= 16380; e += 7) {
        values.push_back(std::ldexp(1.2345L, e));
    }
    // The squared gap between component d and 0 on one axis, and three times it for the same gap
    // on all three axes.
    for (int d = 1; d <= 255; ++d) {
        const long double diff = QivColorCoordinate(d) - QivColorCoordinate(0);
        values.push_back(diff * diff);
        values.push_back(3 * diff * diff);
    }
    // Stops after five reported mismatches so a broken logarithm doesn't flood the output.
    int mismatches = 0;
    for (const long double x : values) {
        if (QivLog(x) != std::log(x)) {
            ADD_FAILURE_AT(__FILE__, __LINE__) << "x = " << x;
            if (++mismatches == 5) {
                break;
            }
        }
    }
}

TEST(QivThinPlateSpline, KernelOfZeroDistanceIsZero) {
    // Zero distance must give exactly zero; the step-by-step fit below writes 0 on the kernel
    // diagonal for the same case.
    EXPECT_EQ(QivSplineKernel(0.0L), 0.0L);
    EXPECT_NEAR(QivSplineKernel(std::exp(1.0L)), std::exp(1.0L), 1e-18L);
}

TEST(QivThinPlateSpline, ColoursThatAreTheirOwnDestinationsGiveTheIdentity) {
    std::mt19937 rng(7);
    std::vector<QivControlColor> controls = BuiltInControls();
    for (int i = 0; i < 6; ++i) {
        const QivRGB c = RandomColor(rng);
        controls.push_back({c, c});
    }
    QivColorSplines splines;
    // Gammas of 1 leave destination components unshaped, so each channel's values are the source
    // components themselves.
    ASSERT_TRUE(splines.Fit(controls, {1, 1, 1}));
    const QivThinPlateSpline* channels[3] = {&splines.red, &splines.green, &splines.blue};
    for (int ch = 0; ch < 3; ++ch) {
        const QivVector& a = channels[ch]->Affine();
        // With 0 at coordinate 0.25 and 255 at 0.75, the plane 510·x − 127.5 maps 0.25 to 0 and
        // 0.75 to 255. Each channel's affine part must be that plane on its own axis and zero on
        // the others, and every kernel weight must vanish.
        EXPECT_NEAR(a.At(0), -127.5L, 1e-9L) << ch;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a.At(k + 1), k == ch ? 510.0L : 0.0L, 1e-9L);
        for (int i = 0; i < channels[ch]->Count(); ++i)
            EXPECT_NEAR(channels[ch]->Weights().At(i), 0.0L, 1e-9L);
    }
    // Colours not among the controls must still come back byte for byte through the fitted
    // identity.
    for (int i = 0; i < 200; ++i) {
        const QivRGB c = RandomColor(rng);
        EXPECT_EQ(splines.Map(c, {1, 1, 1}), c);
    }
}

TEST(QivThinPlateSpline, InterpolatesControlValuesExactly) {
    std::mt19937 rng(42);
    for (const int n : {5, 12, 30}) {
        QivMatrix points(n, 3);
        QivVector values(n);
        // Points lie inside the 0.25–0.75 cube the colour coordinates use, and values lie between
        // a quarter and three quarters of 255.
        std::uniform_real_distribution<double> d(0.25, 0.75);
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < 3; ++c)
                points.At(i, c) = d(rng);
            values.At(i) = d(rng) * 255;
        }
        QivThinPlateSpline spline;
        ASSERT_TRUE(spline.Fit(points, values)) << n;
        // A thin-plate spline passes through its controls, so each point must give back its own
        // value to within 1e-9.
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(spline.Evaluate(points.At(i, 0), points.At(i, 1), points.At(i, 2)),
                        values.At(i), 1e-9L)
                << n << " " << i;
    }
}

TEST(QivThinPlateSpline, FitFailuresLeaveTheSplineEmpty) {
    QivColorSplines splines;
    std::vector<QivControlColor> four = BuiltInControls();
    // Four built-in controls are refused, and the red spline is left empty.
    four.pop_back();
    EXPECT_FALSE(splines.Fit(four, {1, 1, 1}));
    EXPECT_TRUE(splines.red.Empty());

    // A sixth colour on a built-in source makes two equal kernel rows.
    for (const QivRGB destination : {QivRGB{0, 0, 0}, QivRGB{10, 200, 30}}) {
        std::vector<QivControlColor> repeated = BuiltInControls();
        // The fit fails whether or not the repeat asks for the same destination, because the
        // kernel rows depend only on the sources.
        repeated.push_back({{255, 0, 0}, destination});
        EXPECT_FALSE(splines.Fit(repeated, {1, 1, 1}));
        EXPECT_TRUE(splines.green.Empty());
        EXPECT_EQ(splines.blue.Dimension(), 0);
    }

    QivThinPlateSpline spline;
    QivMatrix points(6, 3);
    QivVector wrongSize(5);
    // Six points with five values is refused.
    EXPECT_FALSE(spline.Fit(points, wrongSize));
}

TEST(QivThinPlateSpline, SharedKernelEvaluationMatchesSeparateSplinesBitForBit) {
    std::mt19937 rng(99);
    std::vector<QivControlColor> controls = BuiltInControls();
    for (int i = 0; i < 10; ++i)
        controls.push_back({RandomColor(rng), RandomColor(rng)});
    QivColorSplines splines;
    // Unequal gammas make the three channels fit different values, so equality below is not just
    // the same spline read three times.
    ASSERT_TRUE(splines.Fit(controls, {1.3L, 0.8L, 1.0L}));
    std::uniform_real_distribution<double> d(0.25, 0.75);
    for (int i = 0; i < 100; ++i) {
        const long double x = d(rng), y = d(rng), z = d(rng);
        long double out[3];
        splines.Evaluate(x, y, z, out);
        EXPECT_EQ(out[0], splines.red.Evaluate(x, y, z));
        EXPECT_EQ(out[1], splines.green.Evaluate(x, y, z));
        EXPECT_EQ(out[2], splines.blue.Evaluate(x, y, z));
    }
}

// The fit step by step as a single spline's fit is written: the kernel
// matrix inverted, the affine system solved, then the kernel system solved
// again from scratch. The three colour splines share the kernel's factors
// and inverse, and must give what these separate steps give, to the bit.
void FitStepByStep(const QivMatrix& points, const QivVector& values, QivVector& affine,
                   QivVector& weights) {
    const std::int32_t n = points.Rows();
    QivMatrix k(n, n), p(n, 4), y(n, 1);
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < n; ++j) {
            long double s = 0.0L;
            for (std::int32_t c = 0; c < 3; ++c) {
                const long double diff = points.At(i, c) - points.At(j, c);
                s += diff * diff;
            }
            // The diagonal is written as zero directly; off-diagonal entries take the kernel of
            // the squared distance.
            k.At(i, j) = i == j ? 0.0L : QivSplineKernel(s);
        }
        p.At(i, 0) = 1.0L;
        for (std::int32_t c = 0; c < 3; ++c)
            p.At(i, c + 1) = points.At(i, c);
        y.At(i, 0) = values.At(i);
    }
    QivMatrix scratch;
    // Inverse works on a copy, so k is still the kernel matrix when it is solved again at the end.
    scratch.Assign(k);
    const QivMatrix inverse = Inverse(scratch);
    // a = Pᵀ·K⁻¹, so m = Pᵀ·K⁻¹·P is 4×4, and a·y is a one-column right-hand side. SubVector keeps
    // its rows 0–3 as the four affine terms, which Solve then turns into the solution.
    const QivMatrix a = p.Transpose().Multiply(inverse);
    QivMatrix m = a.Multiply(p);
    affine = a.Multiply(y).SubVector(0, 3, 0, 0);
    Solve(m, affine);
    // The kernel weights fit only what the affine part leaves over, y − P·affine.
    weights = values.Minus(p.Multiply(affine));
    Solve(k, weights);
}

// 60 colours and the five built-in ones are factorised in three panels, below
// the order worth a thread; 400 in many, with the columns shared among the
// cores.
class SharedSystem : public testing::TestWithParam<int> {};

TEST_P(SharedSystem, GivesTheSeparateStepsBitForBit) {
    std::mt19937 rng(5);
    std::vector<QivControlColor> controls = BuiltInControls();
    for (int i = 0; i < GetParam(); ++i)
        controls.push_back({RandomColor(rng), RandomColor(rng)});
    const QivGammas gammas{2.2L, 1.0L, 0.7L};
    QivColorSplines splines;
    double last = 0.0;
    // The progress callback keeps only its latest fraction; a completed fit must have reported
    // exactly 1.
    ASSERT_TRUE(splines.Fit(controls, gammas, [&last](double f) { last = f; }));
    EXPECT_DOUBLE_EQ(last, 1.0);
    const auto m = static_cast<std::int32_t>(controls.size());
    QivMatrix points(m, 3);
    for (std::int32_t j = 0; j < m; ++j)
        for (int c = 0; c < 3; ++c)
            points.At(j, c) = QivColorCoordinate(controls[j].source[c]);
    const QivThinPlateSpline* fitted[3] = {&splines.red, &splines.green, &splines.blue};
    for (int c = 0; c < 3; ++c) {
        QivVector values(m);
        for (std::int32_t j = 0; j < m; ++j)
            values.At(j) = QivShapeGamma(controls[j].destination[c], gammas[c]);
        QivVector affine, weights;
        FitStepByStep(points, values, affine, weights);
        for (std::int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(fitted[c]->Affine().At(i), affine.At(i)) << c << ": " << i;
        for (std::int32_t i = 0; i < m; ++i)
            ASSERT_EQ(fitted[c]->Weights().At(i), weights.At(i)) << c << ": " << i;
    }
}

// Each run adds 60 or 400 random controls to the built-in ones.
INSTANTIATE_TEST_SUITE_P(QivThinPlateSpline, SharedSystem, testing::Values(60, 400));

TEST(QivSplineColor, Coordinates) {
    // Components outside 0..255 clamp to the ends of the 0.25–0.75 range.
    EXPECT_EQ(QivColorCoordinate(0), 0.25L);
    EXPECT_EQ(QivColorCoordinate(255), 0.75L);
    EXPECT_EQ(QivColorCoordinate(-4), 0.25L);
    EXPECT_EQ(QivColorCoordinate(300), 0.75L);
}

struct UnshapeCase {
    long double value;
    long double gamma;
    int expected;
};

TEST(QivSplineColor, UnshapingClampsAndRounds) {
    // Values clamp below 0 and above 255, and round to nearest (254.6 to 255, 254.4 to 254). With
    // gamma 2, 255·√(127.5/255) ≈ 180.3 rounds to 180; with gamma 0.5, 255·(63.75/255)² ≈ 15.9
    // rounds to 16.
    const UnshapeCase cases[] = {
        {0.0009L, 1, 0},  {-5, 1, 0},     {255.7L, 1, 255},   {254.6L, 1, 255},
        {254.4L, 1, 254}, {1e6L, 1, 255}, {63.75L, 0.5L, 16}, {127.5L, 2, 180},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QivUnshapeGamma(c.value, c.gamma), c.expected) << static_cast<double>(c.value);
    // A zero gamma throws for any value, even a negative one that would otherwise clamp to 0.
    EXPECT_THROW(QivUnshapeGamma(100, 0), QivArithmeticError);
    EXPECT_THROW(QivUnshapeGamma(-1, 0), QivArithmeticError);
}

TEST(QivSplineColor, ShapingOfZeroIsZeroForEveryGamma) {
    for (const long double g : {0.0L, 0.02L, 1.0L, 2.2L, 9.99L})
        EXPECT_EQ(QivShapeGamma(0, g), 0.0L);
    EXPECT_NEAR(QivShapeGamma(255, 2.2L), 255.0L, 1e-15L);
    // 255·(127.5/255)² = 255·0.25 = 63.75.
    EXPECT_NEAR(QivShapeGamma(127.5L, 2), 63.75L, 1e-15L);
    // Shaping then unshaping with the same gamma gives the component back.
    for (int v = 1; v < 256; v += 17)
        EXPECT_EQ(QivUnshapeGamma(QivShapeGamma(v, 1.7L), 1.7L), v);
}

}  // namespace
