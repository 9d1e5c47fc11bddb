// The fast colour splines against the long-double path on every colour of
// the cube, for a handful of definitions. Long: it has a CTest label of its
// own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "mapping/QivFastSplines.h"
#include "mapping/QivPoints.h"
#include "mapping/QivSplineColor.h"
#include "mapping/QivUnshapeTable.h"
#include "mapping/QivWorkers.h"

namespace {

struct Definition {
    std::string name;
    std::vector<QivControlColor> controls;
    QivGammas gammas;
};

std::vector<QivControlColor> BuiltIns() {
    std::vector<QivControlColor> controls;
    for (const auto& c : QivPoints::kBuiltInColors) {
        controls.push_back({c, c});
    }
    return controls;
}

std::vector<QivControlColor> Random(unsigned seed, int extra) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, 255);
    std::vector<QivControlColor> controls = BuiltIns();
    for (int i = 0; i < extra; ++i) {
        controls.push_back({{d(rng), d(rng), d(rng)}, {d(rng), d(rng), d(rng)}});
    }
    return controls;
}

// A grade as a photographer would make it: 25 colours spread over the cube
// get warmer highlights, cooler shadows and a little more contrast.
std::vector<QivControlColor> Grade() {
    std::vector<QivControlColor> controls = BuiltIns();
    std::mt19937 rng(30);
    std::uniform_int_distribution<int> d(10, 245);
    const auto curve = [](int v, double lift) {
        const double x = v / 255.0;
        const double contrast = x + 0.15 * std::sin(2.0 * M_PI * x) / (2.0 * M_PI) * 2.0;
        return std::clamp(static_cast<int>(std::lround(255.0 * contrast + lift)), 0, 255);
    };
    while (controls.size() < 30) {
        const QivRGB s{d(rng), d(rng), d(rng)};
        const double light = (s[0] + s[1] + s[2]) / 765.0 - 0.5;
        controls.push_back(
            {s, {curve(s[0], 14 * light), curve(s[1], 2 * light), curve(s[2], -12 * light)}});
    }
    return controls;
}

// Two sources one step apart with far apart destinations: the weights grow
// large and cancel.
std::vector<QivControlColor> NearDuplicates() {
    std::vector<QivControlColor> controls = Random(77, 6);
    controls.push_back({{100, 100, 100}, {100, 100, 100}});
    controls.push_back({{101, 100, 100}, {160, 40, 100}});
    controls.push_back({{30, 200, 60}, {30, 200, 60}});
    controls.push_back({{30, 200, 61}, {90, 180, 20}});
    return controls;
}

// Red becomes half of itself, green and blue stay: the red spline is that
// affine function up to rounding, so every odd red lies on a step of the
// byte and half the cube goes the long-double way.
std::vector<QivControlColor> HalfRed() {
    std::vector<QivControlColor> controls;
    for (const QivRGB& s : {QivRGB{0, 0, 0}, QivRGB{60, 255, 0}, QivRGB{120, 0, 255},
                            QivRGB{180, 255, 255}, QivRGB{240, 128, 64}, QivRGB{0, 200, 100}}) {
        controls.push_back({s, {s[0] / 2, s[1], s[2]}});
    }
    return controls;
}

std::vector<Definition> Definitions() {
    return {
        {"Random15", Random(1, 10), {1, 1, 1}},
        {"Grade30", Grade(), {1, 1, 1}},
        {"Random15Gamma045", Random(2, 10), {0.45L, 0.45L, 0.45L}},
        {"Random15Gamma22", Random(3, 10), {2.2L, 2.2L, 2.2L}},
        {"NearDuplicatesMixedGammas", NearDuplicates(), {0.45L, 1, 2.2L}},
        {"HalfRedOnTheSteps", HalfRed(), {1, 1, 1}},
    };
}

void PrintTo(const Definition& d, std::ostream* out) {
    *out << d.name;
}

// What one slab of the cube (one blue component) found.
struct SlabResult {
    std::int64_t differingBytes = 0;
    std::int64_t fallbacks = 0;
    std::int64_t outOfBound = 0;
    double worstShareOfBound = 0.0;  // max |fast - exact| / E
    std::string firstDifference;
};

class QivFastSplinesCube : public testing::TestWithParam<Definition> {};

TEST_P(QivFastSplinesCube, EveryColourGivesTheLongDoubleBytes) {
    const Definition& definition = GetParam();
    QivColorSplines splines;
    ASSERT_TRUE(splines.Fit(definition.controls, definition.gammas));
    const QivGammas& gammas = definition.gammas;
    const QivFastSplines fast(splines, gammas);
    ASSERT_FALSE(fast.AllExact());

    // The long-double path's bytes: QivUnshapeGamma, through the table that
    // gives its bytes without a power per value (its own test holds it to
    // that), or the cube's 50 million powers would take minutes.
    const QivUnshapeTable unshape[3] = {QivUnshapeTable(gammas[0]), QivUnshapeTable(gammas[1]),
                                        QivUnshapeTable(gammas[2])};

    std::vector<SlabResult> slabs(256);
    const QivWorkers workers;
    workers.Run(
        256,
        [&](std::int32_t b) {
            SlabResult& result = slabs[static_cast<std::size_t>(b)];
            std::vector<QivRGB> row(256);
            std::vector<std::uint8_t> bytes(3 * 256);
            for (std::int32_t g = 0; g < 256; ++g) {
                for (std::int32_t r = 0; r < 256; ++r) {
                    row[static_cast<std::size_t>(r)] = {r, g, b};
                }
                fast.MapManyToBgr(row.data(), row.size(), bytes.data());
                for (std::int32_t r = 0; r < 256; ++r) {
                    long double exact[3];
                    splines.Evaluate(QivColorCoordinate(r), QivColorCoordinate(g),
                                     QivColorCoordinate(b), exact);
                    const std::uint8_t expected[3] = {unshape[2](exact[2]), unshape[1](exact[1]),
                                                      unshape[0](exact[0])};
                    // Many at once, and one at a time by the fast path alone
                    // when it decides.
                    std::uint8_t one[3];
                    const bool decided = fast.MapFastToBgr(r, g, b, one);
                    result.fallbacks += decided ? 0 : 1;
                    const std::uint8_t* many = &bytes[3 * static_cast<std::size_t>(r)];
                    for (int k = 0; k < 3; ++k) {
                        if (many[k] != expected[k] || (decided && one[k] != expected[k])) {
                            if (result.differingBytes == 0) {
                                result.firstDifference = "colour " + std::to_string(r) + " " +
                                                         std::to_string(g) + " " +
                                                         std::to_string(b);
                            }
                            ++result.differingBytes;
                        }
                    }
                    double values[3];
                    fast.Values(r, g, b, values);
                    for (int k = 0; k < 3; ++k) {
                        if (!std::isfinite(values[k]) || !std::isfinite(exact[k])) {
                            continue;
                        }
                        const double error = static_cast<double>(std::fabs(values[k] - exact[k]));
                        const double bound = fast.Bounds()[static_cast<std::size_t>(k)];
                        result.outOfBound += error > bound ? 1 : 0;
                        result.worstShareOfBound =
                            std::max(result.worstShareOfBound, error / bound);
                    }
                }
            }
        },
        [](std::int32_t) {});

    SlabResult total;
    for (const SlabResult& slab : slabs) {
        if (total.differingBytes == 0) {
            total.firstDifference = slab.firstDifference;
        }
        total.differingBytes += slab.differingBytes;
        total.fallbacks += slab.fallbacks;
        total.outOfBound += slab.outOfBound;
        total.worstShareOfBound = std::max(total.worstShareOfBound, slab.worstShareOfBound);
    }
    std::printf(
        "%s: %lld of 16777216 colours fell back; largest error %.3g of the bound "
        "(E = %.3g, %.3g, %.3g)\n",
        definition.name.c_str(), static_cast<long long>(total.fallbacks), total.worstShareOfBound,
        fast.Bounds()[0], fast.Bounds()[1], fast.Bounds()[2]);
    EXPECT_EQ(total.differingBytes, 0) << "first at " << total.firstDifference;
    EXPECT_EQ(total.outOfBound, 0);
}

INSTANTIATE_TEST_SUITE_P(Definitions, QivFastSplinesCube, testing::ValuesIn(Definitions()),
                         [](const testing::TestParamInfo<Definition>& info) {
                             return info.param.name;
                         });

}  // namespace
