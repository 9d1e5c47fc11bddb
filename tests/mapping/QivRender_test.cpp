#include "mapping/QivRender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/QivBitmap.h"
#include "mapping/QivPoints.h"
#include "math/QivError.h"
#include "math/QivMatrix.h"

namespace {

// A picture and the pixel matrix over it, as the commands hand them over.
struct Picture {
    Picture(std::int32_t width, std::int32_t height) : bitmap(width, height), matrix(bitmap) {}
    QivBitmap bitmap;
    QivMatrix matrix;
};

std::unique_ptr<Picture> RandomPicture(std::int32_t width, std::int32_t height, unsigned seed) {
    auto picture = std::make_unique<Picture>(width, height);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::int32_t i = 0; i < height; ++i) {
        for (std::int32_t c = 0; c < width; ++c) {
            picture->matrix.AtPixel(i, c) = {static_cast<std::uint8_t>(byte(rng)),
                                             static_cast<std::uint8_t>(byte(rng)),
                                             static_cast<std::uint8_t>(byte(rng))};
        }
    }
    return picture;
}

std::unique_ptr<Picture> PictureOf(const std::vector<QivPixel>& pixels) {
    auto picture = std::make_unique<Picture>(static_cast<std::int32_t>(pixels.size()), 1);
    for (std::size_t c = 0; c < pixels.size(); ++c) {
        picture->matrix.AtPixel(0, static_cast<std::int32_t>(c)) = pixels[c];
    }
    return picture;
}

bool SamePixels(const QivBitmap& a, const QivBitmap& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::memcmp(a.Bits(), b.Bits(), a.ByteSize()) == 0;
}

QivPixel PixelAt(const QivBitmap& bitmap, std::int32_t column) {
    const std::uint8_t* p = bitmap.ScanLine(0) + 3 * column;
    return {p[0], p[1], p[2]};
}

void AddPair(QivPoints& points, QivRGB source, QivRGB destination) {
    QivPoint* point = points.Add();
    point->source = source;
    point->destination = destination;
}

// A list that really changes colours: the built-ins plus a few pairs.
void AddSomePairs(QivPoints& points, int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> component(20, 235);
    std::uniform_int_distribution<int> shift(-40, 40);
    for (int i = 0; i < count; ++i) {
        QivRGB source{component(rng), component(rng), component(rng)};
        QivRGB destination{};
        for (int c = 0; c < 3; ++c) {
            destination[c] = std::clamp(source[c] + shift(rng), 0, 255);
        }
        AddPair(points, source, destination);
    }
}

// Records every progress report and the thread it came from.
struct ProgressLog {
    std::vector<std::int32_t> positions;
    int opened = 0;
    int closed = 0;
    std::int32_t maximum = 0;
    std::string caption;
    bool otherThread = false;
    std::thread::id caller = std::this_thread::get_id();

    QivProgressCallbacks Callbacks() {
        auto check = [this] { otherThread |= std::this_thread::get_id() != caller; };
        return {[this, check](std::int32_t max, const std::string& text) {
                    check();
                    ++opened;
                    maximum = max;
                    caption = text;
                },
                [this, check](std::int32_t position) {
                    check();
                    positions.push_back(position);
                },
                [this, check] {
                    check();
                    ++closed;
                },
                {},
                {}};
    }
};

TEST(QivRender, BuiltInColoursAloneReproduceThePicture) {
    const auto picture = RandomPicture(97, 31, 1);
    QivPoints points;
    QivRender render;
    const auto result = render.Render(picture->matrix, &points, 1, 1, 1, 8);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(SamePixels(*result, picture->bitmap));
    EXPECT_TRUE(render.LastFitValid());
}

TEST(QivRender, UnpickedPointsTakeNoPartInTheFit) {
    const auto picture = RandomPicture(40, 20, 2);
    QivPoints reference;
    AddSomePairs(reference, 3, 5);
    QivPoints points;
    AddSomePairs(points, 3, 5);
    AddPair(points, {10, 20, 30}, {40, -1, 60});  // destination not picked
    QivPoint* flat = points.Add();                // flat colour, source not picked
    flat->pair = false;
    flat->source = {-1, 70, 80};
    AddPair(points, {-1, -1, -1}, {1, 2, 3});  // source not picked

    QivRender render;
    const auto expected = render.Render(picture->matrix, &reference, 1, 1, 1, 8);
    const auto result = render.Render(picture->matrix, &points, 1, 1, 1, 8);
    EXPECT_TRUE(SamePixels(*result, *expected));
}

TEST(QivRender, FlatColourKeepsItsSourceWhateverItsDestination) {
    const auto picture = RandomPicture(40, 20, 3);
    QivPoints pairs;
    AddPair(pairs, {100, 150, 50}, {100, 150, 50});
    QivPoints flat;
    QivPoint* point = flat.Add();
    point->pair = false;
    point->source = {100, 150, 50};
    point->destination = {0, 0, 0};

    QivRender render;
    const auto expected = render.Render(picture->matrix, &pairs, 1.5L, 1, 0.7L, 8);
    const auto result = render.Render(picture->matrix, &flat, 1.5L, 1, 0.7L, 8);
    EXPECT_TRUE(SamePixels(*result, *expected));
}

struct FailureCase {
    const char* name;
    QivRGB pairSource;
    QivGammas gammas;
    std::int32_t bits;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class QivRenderFailure : public ::testing::TestWithParam<FailureCase> {};

// Every failure reaches the caller, closes the progress display, and leaves
// no fit for Repeat last render.
TEST_P(QivRenderFailure, IsRaisedAndLeavesNoValidFit) {
    const FailureCase& c = GetParam();
    const auto picture = RandomPicture(30, 10, 4);
    QivPoints good;
    AddPair(good, {60, 70, 80}, {90, 20, 200});
    QivRender render(2);
    ASSERT_NE(render.Render(picture->matrix, &good, 1, 1, 1, 8), nullptr);
    ASSERT_TRUE(render.LastFitValid());

    QivPoints points;
    AddPair(points, c.pairSource, {90, 20, 200});

    ProgressLog log;
    EXPECT_ANY_THROW(render.Render(picture->matrix, &points, c.gammas[0], c.gammas[1], c.gammas[2],
                                   c.bits, log.Callbacks()));
    EXPECT_FALSE(render.LastFitValid());
    EXPECT_EQ(log.opened, log.closed);
    EXPECT_EQ(render.Render(picture->matrix, nullptr, 1, 1, 1, 8), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QivRenderFailure,
    ::testing::Values(FailureCase{"PairWithBlackSource", {0, 0, 0}, {1, 1, 1}, 8},
                      FailureCase{"RedGammaZero", {60, 70, 80}, {0, 1, 1}, 8},
                      FailureCase{"GreenGammaZero", {60, 70, 80}, {1, 0, 1}, 8},
                      FailureCase{"BlueGammaZero", {60, 70, 80}, {1, 1, 0}, 6},
                      FailureCase{"NoBits", {60, 70, 80}, {1, 1, 1}, 0},
                      FailureCase{"NineBits", {60, 70, 80}, {1, 1, 1}, 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QivRender, GammaZeroIsAnArithmeticError) {
    const auto picture = RandomPicture(8, 8, 5);
    QivPoints points;
    QivRender render(2);
    EXPECT_THROW(render.Render(picture->matrix, &points, 1, 0, 1, 8), QivArithmeticError);
}

// An overflow met on a worker thread sets that thread's flags only; it must
// still end the render.
TEST(QivRender, OverflowOnAWorkerThreadFailsTheRender) {
    auto picture = std::make_unique<Picture>(256, 4);
    for (std::int32_t i = 0; i < 4; ++i) {
        for (std::int32_t c = 0; c < 256; ++c) {
            const auto v = static_cast<std::uint8_t>(c);
            picture->matrix.AtPixel(i, c) = {v, v, v};
        }
    }
    // The pair pushes mid greys to white, so the spline overshoots 255 and a
    // huge inverse gamma overflows the power.
    QivPoints points;
    AddPair(points, {128, 128, 128}, {255, 255, 255});
    QivRender render(2);
    EXPECT_THROW(render.Render(picture->matrix, &points, 1e-4000L, 1e-4000L, 1e-4000L, 8),
                 QivArithmeticError);
    EXPECT_FALSE(render.LastFitValid());
}

TEST(QivRender, SixBitsEvaluateTheLowerCornerOfTheCell) {
    const auto picture = PictureOf({{7, 130, 255}, {4, 128, 252}, {5, 131, 253}});
    QivPoints points;
    AddSomePairs(points, 2, 8);
    QivRender render;
    const auto result = render.Render(picture->matrix, &points, 1.2L, 1, 0.9L, 6);
    const QivRGB mapped = render.Splines().Map({252, 128, 4}, render.Gammas());
    for (std::int32_t c = 0; c < 3; ++c) {
        const QivPixel p = PixelAt(*result, c);
        EXPECT_EQ((QivRGB{p.r, p.g, p.b}), mapped) << c;
    }
    EXPECT_EQ(render.EvaluatedColors(), 1);
}

TEST(QivRender, EachDistinctColourIsEvaluatedOnce) {
    QivPoints points;
    QivRender render;
    render.Render(PictureOf(std::vector<QivPixel>(50, {9, 99, 199}))->matrix, &points, 1, 1, 1, 8);
    EXPECT_EQ(render.EvaluatedColors(), 1);
    render.Render(PictureOf({{1, 2, 3}, {1, 2, 2}, {1, 2, 3}})->matrix, &points, 1, 1, 1, 8);
    EXPECT_EQ(render.EvaluatedColors(), 2);
    render.Render(PictureOf({{1, 2, 3}, {1, 2, 2}, {1, 2, 3}})->matrix, &points, 1, 1, 1, 6);
    EXPECT_EQ(render.EvaluatedColors(), 1);
}

TEST(QivRender, EightBitsMapEveryColourThroughTheSplines) {
    const auto picture = RandomPicture(60, 7, 9);
    for (std::int32_t i = 0; i < 7; ++i) {  // runs of equal neighbours too
        for (std::int32_t c = 1; c < 60; c += 3) {
            picture->matrix.AtPixel(i, c) = picture->matrix.AtPixel(i, c - 1);
        }
    }
    QivPoints points;
    AddSomePairs(points, 6, 10);
    QivRender render;
    const auto result = render.Render(picture->matrix, &points, 2.2L, 0.8L, 1.3L, 8);
    for (std::int32_t i = 0; i < 7; ++i) {
        for (std::int32_t c = 0; c < 60; ++c) {
            const QivPixel in = picture->matrix.AtPixel(i, c);
            const std::uint8_t* out = result->ScanLine(i) + 3 * c;
            const QivRGB expected = render.Splines().Map({in.r, in.g, in.b}, render.Gammas());
            ASSERT_EQ((QivRGB{out[2], out[1], out[0]}), expected) << i << "," << c;
        }
    }
}

TEST(QivRender, RepeatWithoutAValidFitDoesNothing) {
    const auto picture = RandomPicture(10, 10, 11);
    QivRender render;
    ProgressLog log;
    EXPECT_EQ(render.Render(picture->matrix, nullptr, 1, 1, 1, 8, log.Callbacks()), nullptr);
    EXPECT_EQ(log.opened, 0);
    EXPECT_TRUE(log.positions.empty());
}

// Repeat uses the last fit and its gammas, whatever it is given; a preview's
// fit serves a full-size repeat.
TEST(QivRender, RepeatAppliesTheLastFitWithItsGammas) {
    const auto preview = RandomPicture(20, 15, 12);
    const auto full = RandomPicture(80, 60, 13);
    QivPoints points;
    AddSomePairs(points, 4, 14);

    QivRender direct;
    const auto expected = direct.Render(full->matrix, &points, 2.0L, 0.5L, 1.5L, 8);

    QivRender render;
    render.Render(preview->matrix, &points, 2.0L, 0.5L, 1.5L, 6);
    const auto repeated = render.Render(full->matrix, nullptr, 1, 1, 1, 8);
    ASSERT_NE(repeated, nullptr);
    EXPECT_TRUE(SamePixels(*repeated, *expected));
    EXPECT_EQ(render.Gammas(), (QivGammas{2.0L, 0.5L, 1.5L}));
    EXPECT_TRUE(render.LastFitValid());

    render.InvalidateLastFit();
    EXPECT_EQ(render.Render(full->matrix, nullptr, 1, 1, 1, 8), nullptr);
}

TEST(QivRender, ThreadsGiveTheSameBytesAsOneThread) {
    const auto picture = RandomPicture(301, 203, 15);
    QivPoints points;
    AddSomePairs(points, 25, 16);
    for (const std::int32_t bits : {8, 5}) {
        QivRender sequential(1);
        const auto expected = sequential.Render(picture->matrix, &points, 1.8L, 1, 0.6L, bits);
        for (const std::int32_t threads : {2, 3, 7}) {
            QivRender parallel(threads);
            const auto result = parallel.Render(picture->matrix, &points, 1.8L, 1, 0.6L, bits);
            EXPECT_TRUE(SamePixels(*result, *expected)) << bits << " bits, " << threads;
        }
    }
}

std::vector<std::int32_t> ExpectedPositions(std::int32_t bits, std::int32_t rows) {
    std::vector<std::int32_t> positions;
    const std::int32_t n = 1 << bits;
    for (std::int32_t b = 0; b < n; ++b) {
        positions.push_back((64 * b + 64) / 256);
    }
    for (std::int32_t b = 0; b < n; ++b) {
        positions.push_back(b + 64);
    }
    for (std::int32_t i = 0; i < rows; ++i) {
        positions.push_back((64 * i + 64) / rows + 320);
    }
    return positions;
}

TEST(QivRender, ProgressRunsInOrderOnTheCallingThreadOnly) {
    const auto picture = RandomPicture(50, 37, 17);
    QivPoints points;
    AddSomePairs(points, 3, 18);
    for (const std::int32_t bits : {8, 6}) {
        QivRender render(3);
        ProgressLog log;
        render.Render(picture->matrix, &points, 1, 1, 1, bits, log.Callbacks());
        EXPECT_EQ(log.opened, 1);
        EXPECT_EQ(log.closed, 1);
        EXPECT_EQ(log.maximum, 384);
        EXPECT_EQ(log.caption, "Rendering");
        EXPECT_FALSE(log.otherThread);
        EXPECT_EQ(log.positions, ExpectedPositions(bits, 37));
        EXPECT_EQ(log.positions.back(), 384);
    }
}

TEST(QivRender, ProgressCallbackErrorStopsTheRender) {
    const auto picture = RandomPicture(50, 37, 19);
    QivPoints points;
    QivRender render(2);
    QivProgressCallbacks progress;
    int closed = 0;
    progress.setPosition = [](std::int32_t position) {
        if (position == 100) {
            throw std::runtime_error("cancelled");
        }
    };
    progress.close = [&closed] { ++closed; };
    EXPECT_THROW(render.Render(picture->matrix, &points, 1, 1, 1, 8, progress), std::runtime_error);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(render.LastFitValid());
}

}  // namespace

// A stop may come at any ask, on one thread or several: the render throws
// QivCancelled, closes its progress, asks no more, and leaves the last fit
// as it was, so that repeating it gives what the render before gave.
TEST(QivRender, AStopAtAnyAskKeepsTheLastFit) {
    const auto picture = RandomPicture(70, 65, 23);
    QivPoints first;
    AddSomePairs(first, 4, 5);
    QivPoints second;
    AddSomePairs(second, 30, 6);
    for (const std::int32_t threads : {1, 3}) {
        QivRender render(threads);
        const auto before = render.Render(picture->matrix, &first, 1.3L, 1, 0.8L, 8);
        ASSERT_NE(before, nullptr);
        int stoppedAt = 0;
        for (int stopAt = 1;; stopAt += threads == 1 ? 13 : 1) {
            ASSERT_LT(stopAt, 5000) << "the render never asked enough to finish";
            int asked = 0;
            int asksAfterStop = 0;
            int closed = 0;
            QivProgressCallbacks progress;
            progress.cancelled = [&] {
                asksAfterStop += asked >= stopAt ? 1 : 0;
                return ++asked >= stopAt;
            };
            progress.close = [&closed] { ++closed; };
            try {
                ASSERT_NE(render.Render(picture->matrix, &second, 1, 1.1L, 1, 8, progress),
                          nullptr);
                break;  // finished before this ask
            } catch (const QivCancelled&) {
                ++stoppedAt;
            }
            EXPECT_EQ(asksAfterStop, 0) << stopAt;
            EXPECT_EQ(closed, 1) << stopAt;
            ASSERT_TRUE(render.LastFitValid()) << stopAt;
            const auto repeated = render.Render(picture->matrix, nullptr, 1, 1, 1, 8);
            ASSERT_NE(repeated, nullptr);
            ASSERT_TRUE(SamePixels(*repeated, *before)) << threads << " threads, ask " << stopAt;
        }
        // The fit of 35 colours, the cube, the evaluation and the mapping
        // each ask at least once.
        EXPECT_GE(stoppedAt, threads == 1 ? 4 : 5) << threads;
    }
}

// Without a fit to keep, a stopped render keeps none either.
TEST(QivRender, AStopBeforeAnyFitLeavesNoFit) {
    const auto picture = RandomPicture(20, 20, 3);
    QivPoints points;
    QivRender render(2);
    QivProgressCallbacks progress;
    progress.cancelled = [] { return true; };
    EXPECT_THROW(render.Render(picture->matrix, &points, 1, 1, 1, 8, progress), QivCancelled);
    EXPECT_FALSE(render.LastFitValid());
    EXPECT_EQ(render.Render(picture->matrix, nullptr, 1, 1, 1, 8), nullptr);
}
