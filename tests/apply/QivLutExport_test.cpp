#include "apply/QivLutExport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <sstream>

#include "QivApplyFixtures.h"
#include "apply/QivApplyTransform.h"
#include "mapping/QivFit.h"
#include "mapping/QivRender.h"
#include "math/QivMatrix.h"

namespace {

using qivtest::TempFolder;

struct CubeFile {
    std::vector<std::string> header;
    std::vector<std::array<long double, 3>> values;
};

CubeFile ReadCube(const std::string& path) {
    const qivtest::Bytes bytes = qivtest::ReadBytes(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    CubeFile cube;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || std::isalpha(static_cast<unsigned char>(line[0]))) {
            cube.header.push_back(line);
            continue;
        }
        // Exactly "d.dddddd d.dddddd d.dddddd".
        EXPECT_EQ(line.size(), 26u) << line;
        std::istringstream numbers(line);
        std::array<long double, 3> value{};
        numbers >> value[0] >> value[1] >> value[2];
        cube.values.push_back(value);
    }
    return cube;
}

// The colour list of the tests: the built-ins and four pairs that move
// colours in different directions.
std::unique_ptr<QivApplyTransform> SomeTransform(const QivGammas& gammas) {
    auto lines = qivtest::BuiltInLines();
    lines.push_back({{180, 130, 110}, {200, 135, 100}});
    lines.push_back({{60, 90, 160}, {40, 100, 190}});
    lines.push_back({{90, 140, 60}, {110, 150, 40}});
    lines.push_back({{128, 128, 128}, {120, 125, 140}});
    return std::make_unique<QivApplyTransform>(qivtest::PointsOf(lines), gammas);
}

// The identity transform: each line holds its own grid colour, so the order
// of the lines and their number are checked against the grid itself; 2 is the
// smallest size, the eight corners.
TEST(QivExportCube, IdentityTransformGivesTheGridItself) {
    TempFolder folder;
    const QivApplyTransform transform(qivtest::PointsOf(qivtest::BuiltInLines()),
                                      {1.0L, 1.0L, 1.0L});
    for (const int n : {2, 5}) {
        const std::string path = folder / "identity.cube";
        QivExportCube(*transform.Fit(), n, "my \"look\"", path);
        const CubeFile cube = ReadCube(path);
        EXPECT_EQ(cube.header, (std::vector<std::string>{"TITLE \"my 'look'\"",
                                                         "LUT_3D_SIZE " + std::to_string(n),
                                                         "DOMAIN_MIN 0 0 0", "DOMAIN_MAX 1 1 1"}));
        ASSERT_EQ(cube.values.size(), static_cast<std::size_t>(n * n * n));
        std::size_t k = 0;
        const long double step = 1.0L / (n - 1);
        for (int b = 0; b < n; ++b) {
            for (int g = 0; g < n; ++g) {
                for (int r = 0; r < n; ++r, ++k) {
                    EXPECT_NEAR(cube.values[k][0], r * step, 1e-6L) << n << " " << k;
                    EXPECT_NEAR(cube.values[k][1], g * step, 1e-6L) << n << " " << k;
                    EXPECT_NEAR(cube.values[k][2], b * step, 1e-6L) << n << " " << k;
                }
            }
        }
    }
}

// With 18 points a side the grid colours are whole numbers (steps of 15), so
// the unrounded values can be checked against the splines directly and
// against the bytes the render gives those colours.
TEST(QivExportCube, HoldsTheUnroundedTransformAtEveryGridPoint) {
    TempFolder folder;
    const QivGammas gammas{2.2L, 1.0L, 0.8L};
    const auto transform = SomeTransform(gammas);
    const QivColorSplines& splines = transform->Fit()->Splines();
    const std::string path = folder / "look.cube";
    constexpr int kSize = 18;
    QivExportCube(*transform->Fit(), kSize, "look", path);
    const CubeFile cube = ReadCube(path);
    ASSERT_EQ(cube.values.size(), static_cast<std::size_t>(kSize * kSize * kSize));

    std::size_t k = 0;
    for (int b = 0; b < kSize; ++b) {
        for (int g = 0; g < kSize; ++g) {
            for (int r = 0; r < kSize; ++r, ++k) {
                const QivRGB color{15 * r, 15 * g, 15 * b};
                const long double x = color[0] / 510.0L + 0.25L;
                const long double y = color[1] / 510.0L + 0.25L;
                const long double z = color[2] / 510.0L + 0.25L;
                const long double f[3] = {splines.red.Evaluate(x, y, z),
                                          splines.green.Evaluate(x, y, z),
                                          splines.blue.Evaluate(x, y, z)};
                const QivRGB rendered = transform->Map(color);
                for (int c = 0; c < 3; ++c) {
                    long double expected =
                        f[c] < 0.001L ? 0.0L : 255.0L * std::pow(f[c] / 255.0L, 1.0L / gammas[c]);
                    expected = std::min(expected, 255.0L) / 255.0L;
                    EXPECT_NEAR(cube.values[k][c], expected, 1e-6L) << k << " channel " << c;
                    EXPECT_NEAR(cube.values[k][c] * 255.0L, rendered[c], 0.5L + 1e-3L)
                        << k << " channel " << c;
                }
            }
        }
    }
}

// Level 4: 16 points a side, steps of 17, so every grid colour is a whole
// number and the Hald picture must hold exactly what a render of a picture
// made of those colours gives.
TEST(QivHaldPicture, EqualsTheRenderOfItsGridColours) {
    const QivGammas gammas{1.0L, 2.2L, 0.5L};
    const auto transform = SomeTransform(gammas);
    const QivBitmap hald = QivHaldPicture(*transform->Fit(), 4);
    ASSERT_EQ(hald.Width(), 64);
    ASSERT_EQ(hald.Height(), 64);

    QivBitmap grid(64, 64);
    for (int k = 0; k < 64 * 64; ++k) {
        std::uint8_t* p = grid.ScanLine(k / 64) + 3 * (k % 64);
        p[2] = static_cast<std::uint8_t>(17 * (k % 16));
        p[1] = static_cast<std::uint8_t>(17 * (k / 16 % 16));
        p[0] = static_cast<std::uint8_t>(17 * (k / 256));
    }
    const QivMatrix pixels(grid);
    const auto rendered = QivRender().Render(pixels, transform->Fit(), 8);
    ASSERT_NE(rendered, nullptr);
    for (int row = 0; row < 64; ++row) {
        EXPECT_EQ(std::memcmp(hald.ScanLine(row), rendered->ScanLine(row), 3 * 64), 0) << row;
    }
}

TEST(QivHaldPicture, IdentityIsTheStandardHaldImage) {
    const QivApplyTransform transform(qivtest::PointsOf(qivtest::BuiltInLines()),
                                      {1.0L, 1.0L, 1.0L});
    // Level 6: 36 points a side, at multiples of 255/35, none of them halfway
    // between two bytes.
    const QivBitmap hald = QivHaldPicture(*transform.Fit(), 6);
    ASSERT_EQ(hald.Width(), 216);
    const auto level = [](int i) { return static_cast<int>(std::floor(i * 255.0 / 35 + 0.5)); };
    for (int k = 0; k < 216 * 216; ++k) {
        const std::uint8_t* p = hald.ScanLine(k / 216) + 3 * (k % 216);
        ASSERT_EQ(p[2], level(k % 36)) << k;
        ASSERT_EQ(p[1], level(k / 36 % 36)) << k;
        ASSERT_EQ(p[0], level(k / 1296)) << k;
    }
}

// Definitions for comparing the quick exports with the long-double ones.
struct Look {
    std::string name;
    std::vector<qivtest::ColorLine> lines;
    QivGammas gammas;
};

void PrintTo(const Look& look, std::ostream* out) {
    *out << look.name;
}

std::vector<Look> Looks() {
    auto warm = qivtest::BuiltInLines();
    warm.push_back({{180, 130, 110}, {200, 135, 100}});
    warm.push_back({{60, 90, 160}, {40, 100, 190}});
    warm.push_back({{90, 140, 60}, {110, 150, 40}});
    warm.push_back({{128, 128, 128}, {120, 125, 140}});

    // Pushed into the corners: the splines overshoot above 255 and below 0,
    // so values are clamped at the top and fall below the 0.001 floor at the
    // bottom.
    auto clamps = qivtest::BuiltInLines();
    clamps.push_back({{235, 235, 235}, {255, 255, 255}});
    clamps.push_back({{30, 30, 30}, {0, 0, 0}});
    clamps.push_back({{240, 20, 15}, {255, 0, 0}});
    clamps.push_back({{15, 240, 20}, {0, 255, 0}});
    clamps.push_back({{20, 15, 240}, {0, 0, 255}});
    clamps.push_back({{128, 128, 128}, {140, 128, 110}});

    // Values on the edges that the quick sums cannot settle. Every red
    // destination is its source's red, 0 or 255, which no gamma moves, so the
    // red spline is the source's red itself; its gamma takes red 150 (on the
    // grids with steps of 15 and 5) to within a few units in the last place
    // of a value halfway between two millionths. The green gamma takes a
    // destination of 1 to the 0.001 floor, which the green spline meets at
    // the source 255 0 255.
    auto edges = qivtest::BuiltInLines();
    edges.push_back({{255, 0, 255}, {255, 1, 255}});
    edges.push_back({{0, 128, 200}, {0, 140, 180}});
    edges.push_back({{255, 60, 30}, {255, 70, 20}});
    const long double halfway = 255.0L * 784313.0L / 2000000.0L;
    const long double redGamma = std::log(150.0L / 255.0L) / std::log(halfway / 255.0L);
    const long double greenGamma = std::log(0.001L / 255.0L) / std::log(1.0L / 255.0L);

    return {
        {"Warm", warm, {2.2L, 1.0L, 0.8L}},
        {"Edges", edges, {redGamma, greenGamma, 1.0L}},
        {"Clamps", clamps, {0.5L, 3.0L, 1.0L}},
        // Below the gammas a window keeps: every colour the long-double way.
        {"TinyGamma", warm, {0.005L, 1.0L, 1.0L}},
    };
}

class QivLutQuickExport : public testing::TestWithParam<Look> {
  protected:
    std::shared_ptr<const QivFit> Fit() const {
        return QivFit::Make(*qivtest::PointsOf(GetParam().lines), GetParam().gammas);
    }
};

INSTANTIATE_TEST_SUITE_P(Looks, QivLutQuickExport, testing::ValuesIn(Looks()),
                         [](const auto& info) { return info.param.name; });

// Whole grids (steps of 255, 51, 15 and 5) take the quick sums; 33 points a
// side do not, and still come out the same.
TEST_P(QivLutQuickExport, CubeIsByteForByteTheLongDoubleOne) {
    TempFolder folder;
    const auto fit = Fit();
    for (const int size : {2, 6, 18, 33, 52}) {
        const std::string quick = folder / "quick.cube";
        const std::string exact = folder / "exact.cube";
        QivExportCube(*fit, size, "look", quick);
        QivExportCube(*fit, size, "look", exact, {}, QivLutEvaluation::LongDouble);
        const qivtest::Bytes quickBytes = qivtest::ReadBytes(quick);
        ASSERT_GT(quickBytes.size(), static_cast<std::size_t>(size * size * size * 27));
        EXPECT_TRUE(quickBytes == qivtest::ReadBytes(exact)) << "size " << size;
    }
}

TEST_P(QivLutQuickExport, HaldIsByteForByteTheLongDoubleOne) {
    const auto fit = Fit();
    for (const int level : {2, 3, 4}) {
        const QivBitmap quick = QivHaldPicture(*fit, level);
        const QivBitmap exact = QivHaldPicture(*fit, level, {}, QivLutEvaluation::LongDouble);
        const int side = level * level * level;
        ASSERT_EQ(quick.Width(), side);
        for (int row = 0; row < side; ++row) {
            ASSERT_EQ(std::memcmp(quick.ScanLine(row), exact.ScanLine(row), 3 * side), 0)
                << "level " << level << " row " << row;
        }
    }
}

}  // namespace
