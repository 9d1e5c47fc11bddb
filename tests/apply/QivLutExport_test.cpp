#include "apply/QivLutExport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <sstream>

#include "QivApplyFixtures.h"
#include "apply/QivApplyTransform.h"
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

}  // namespace
