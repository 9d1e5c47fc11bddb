/*
 * Tests QivRender, which maps every pixel of a picture through a QivFit at a chosen bit depth and
 * returns a new bitmap. Each distinct colour is evaluated once at its cell's lower corner through
 * the fit's long-double splines; below 8 bits a cell holds several colours. The bytes must not
 * change with the thread count, with one fit shared across threads, or with the 32-bit entry point
 * and its key. Progress is opened and closed once on the calling thread, and failures, overflows
 * and stops end the render with the progress closed.
 */
#include "mapping/QivRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/QivBitmap.h"
#include "mapping/QivFit.h"
#include "mapping/QivPoints.h"
#include "math/QivError.h"
#include "math/QivMatrix.h"

namespace {

// A picture and the pixel matrix over it, as the commands hand them over.
struct Picture {
    // bitmap is declared before matrix, so it is built first and matrix can be made over it.
    Picture(std::int32_t width, std::int32_t height) : bitmap(width, height), matrix(bitmap) {}
    QivBitmap bitmap;
    QivMatrix matrix;
};

// The same seed gives the same picture, so compared renders see identical input.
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

// One row, one column per given pixel.
std::unique_ptr<Picture> PictureOf(const std::vector<QivPixel>& pixels) {
    auto picture = std::make_unique<Picture>(static_cast<std::int32_t>(pixels.size()), 1);
    for (std::size_t c = 0; c < pixels.size(); ++c) {
        picture->matrix.AtPixel(0, static_cast<std::int32_t>(c)) = pixels[c];
    }
    return picture;
}

// Equal when the sizes match and every one of ByteSize bytes agrees.
bool SamePixels(const QivBitmap& a, const QivBitmap& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::memcmp(a.Bits(), b.Bits(), a.ByteSize()) == 0;
}

// Three bytes per pixel, stored blue, green, red, as the other tests read them.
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
    // Sources stay in 20..235 and each channel moves by up to 40, clamped to 0..255, so
    // destinations differ yet remain bytes.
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

std::shared_ptr<const QivFit> FitOf(const QivPoints& points, QivGammas gammas = {1, 1, 1}) {
    return QivFit::Make(points, gammas);
}

// Records every progress report and the thread it came from.
struct ProgressLog {
    std::vector<std::int32_t> positions;
    int opened = 0;
    int closed = 0;
    std::int32_t maximum = 0;
    std::string caption;
    bool otherThread = false;
    // The thread the log was made on; check sets otherThread if a callback runs anywhere else.
    std::thread::id caller = std::this_thread::get_id();

    QivProgressCallbacks Callbacks() {
        auto check = [this] { otherThread |= std::this_thread::get_id() != caller; };
        // Open, position and close are recorded; the fourth member is left empty.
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
                {}};
    }
};

TEST(QivRender, BuiltInColoursAloneReproduceThePicture) {
    const auto picture = RandomPicture(97, 31, 1);
    QivPoints points;
    QivRender render;
    // Eight bits with only the self-mapped built-ins must give back the picture byte for byte.
    const auto result = render.Render(picture->matrix, FitOf(points), 8);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(SamePixels(*result, picture->bitmap));
}

TEST(QivRender, UnpickedPointsTakeNoPartInTheFit) {
    const auto picture = RandomPicture(40, 20, 2);
    QivPoints reference;
    // reference holds the same three seeded pairs without the unpicked points.
    AddSomePairs(reference, 3, 5);
    QivPoints points;
    AddSomePairs(points, 3, 5);
    // Each of the next three points has some component at -1, so none is usable and the fit must
    // ignore them.
    AddPair(points, {10, 20, 30}, {40, -1, 60});  // destination not picked
    QivPoint* flat = points.Add();                // flat colour, source not picked
    flat->pair = false;
    flat->source = {-1, 70, 80};
    AddPair(points, {-1, -1, -1}, {1, 2, 3});  // source not picked

    QivRender render;
    const auto expected = render.Render(picture->matrix, FitOf(reference), 8);
    const auto result = render.Render(picture->matrix, FitOf(points), 8);
    EXPECT_TRUE(SamePixels(*result, *expected));
}

TEST(QivRender, FlatColourKeepsItsSourceWhateverItsDestination) {
    const auto picture = RandomPicture(40, 20, 3);
    QivPoints pairs;
    // A pair mapping a colour to itself must act like a flat colour at that colour, whose
    // destination is then ignored; non-unit gammas check this through the power too.
    AddPair(pairs, {100, 150, 50}, {100, 150, 50});
    QivPoints flat;
    QivPoint* point = flat.Add();
    point->pair = false;
    point->source = {100, 150, 50};
    point->destination = {0, 0, 0};

    QivRender render;
    const auto expected = render.Render(picture->matrix, FitOf(pairs, {1.5L, 1, 0.7L}), 8);
    const auto result = render.Render(picture->matrix, FitOf(flat, {1.5L, 1, 0.7L}), 8);
    EXPECT_TRUE(SamePixels(*result, *expected));
}

// Every failure of the render itself reaches the caller and closes the
// progress display it opened.
TEST(QivRender, AFailureIsRaisedAndClosesTheProgress) {
    const auto picture = RandomPicture(30, 10, 4);
    QivPoints points;
    AddPair(points, {60, 70, 80}, {90, 20, 200});
    const auto fit = FitOf(points);
    // Depths 0 and 9 lie outside 1 to 8, the range the other tests use, and must throw QivError.
    for (const std::int32_t bits : {0, 9}) {
        QivRender render(2);
        ProgressLog log;
        EXPECT_THROW(render.Render(picture->matrix, fit, bits, log.Callbacks()), QivError) << bits;
        // Whatever was opened before the throw must have been closed.
        EXPECT_EQ(log.opened, log.closed);
    }
    QivRender render;
    // A null fit is refused.
    EXPECT_THROW(render.Render(picture->matrix, nullptr, 8), QivError);
}

// An overflow met on a worker thread sets that thread's flags only; it must
// still end the render.
TEST(QivRender, OverflowOnAWorkerThreadFailsTheRender) {
    // Four rows of a grey ramp 0..255, rendered on two threads.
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
    EXPECT_THROW(render.Render(picture->matrix, FitOf(points, {1e-4000L, 1e-4000L, 1e-4000L}), 8),
                 QivArithmeticError);
}

TEST(QivRender, SixBitsEvaluateTheLowerCornerOfTheCell) {
    // The pixels are written blue, green, red. Dropping two low bits takes red 255, 252, 253 to
    // 252, green 130, 128, 131 to 128 and blue 7, 4, 5 to 4, so all three share one cell,
    // evaluated once.
    const auto picture = PictureOf({{7, 130, 255}, {4, 128, 252}, {5, 131, 253}});
    QivPoints points;
    AddSomePairs(points, 2, 8);
    const auto fit = FitOf(points, {1.2L, 1, 0.9L});
    QivRender render;
    const auto result = render.Render(picture->matrix, fit, 6);
    const QivRGB mapped = fit->Map({252, 128, 4});
    for (std::int32_t c = 0; c < 3; ++c) {
        const QivPixel p = PixelAt(*result, c);
        EXPECT_EQ((QivRGB{p.r, p.g, p.b}), mapped) << c;
    }
    EXPECT_EQ(render.EvaluatedColors(), 1);
}

TEST(QivRender, EachDistinctColourIsEvaluatedOnce) {
    const auto fit = FitOf(QivPoints());
    QivRender render;
    render.Render(PictureOf(std::vector<QivPixel>(50, {9, 99, 199}))->matrix, fit, 8);
    // Fifty copies of one colour cost one evaluation.
    EXPECT_EQ(render.EvaluatedColors(), 1);
    render.Render(PictureOf({{1, 2, 3}, {1, 2, 2}, {1, 2, 3}})->matrix, fit, 8);
    // The count is per render: two distinct colours here, not three in all.
    EXPECT_EQ(render.EvaluatedColors(), 2);
    render.Render(PictureOf({{1, 2, 3}, {1, 2, 2}, {1, 2, 3}})->matrix, fit, 6);
    // At 6 bits both colours drop to 0, 0, 0 and share one cell.
    EXPECT_EQ(render.EvaluatedColors(), 1);
}

// The cube's bytes are the long-double evaluation's, colour by colour, at
// every resolution (a colour at the lower corner of its cell).
TEST(QivRender, EveryPixelIsItsCellCornerThroughTheLongDoubleSplines) {
    const auto picture = RandomPicture(160, 40, 9);
    for (std::int32_t i = 0; i < 40; ++i) {  // runs of equal neighbours too
        for (std::int32_t c = 1; c < 160; c += 3) {
            picture->matrix.AtPixel(i, c) = picture->matrix.AtPixel(i, c - 1);
        }
    }
    QivPoints points;
    AddSomePairs(points, 6, 10);
    const auto fit = FitOf(points, {2.2L, 0.8L, 1.3L});
    for (const std::int32_t bits : {8, 7, 5, 2, 1}) {
        // Dropping shift low bits gives the cell's lower corner; 201 at 5 bits becomes 201 >> 3 <<
        // 3 = 200.
        const std::int32_t shift = 8 - bits;
        QivRender render;
        const auto result = render.Render(picture->matrix, fit, bits);
        for (std::int32_t i = 0; i < 40; ++i) {
            for (std::int32_t c = 0; c < 160; ++c) {
                const QivPixel in = picture->matrix.AtPixel(i, c);
                const std::uint8_t* out = result->ScanLine(i) + 3 * c;
                // Computed straight from the splines and gammas, bypassing the render's cube, and
                // compared as red, green, blue against bytes 2, 1, 0.
                const QivRGB expected = fit->Splines().Map(
                    {in.r >> shift << shift, in.g >> shift << shift, in.b >> shift << shift},
                    fit->Gammas());
                ASSERT_EQ((QivRGB{out[2], out[1], out[0]}), expected)
                    << bits << " bits at " << i << "," << c;
            }
        }
    }
}

TEST(QivRender, ThreadsGiveTheSameBytesAsOneThread) {
    const auto picture = RandomPicture(301, 203, 15);
    QivPoints points;
    AddSomePairs(points, 25, 16);
    const auto fit = FitOf(points, {1.8L, 1, 0.6L});
    for (const std::int32_t bits : {8, 5}) {
        // One thread gives the reference bytes for each depth.
        QivRender sequential(1);
        const auto expected = sequential.Render(picture->matrix, fit, bits);
        for (const std::int32_t threads : {2, 3, 7}) {
            QivRender parallel(threads);
            const auto result = parallel.Render(picture->matrix, fit, bits);
            EXPECT_TRUE(SamePixels(*result, *expected)) << bits << " bits, " << threads;
        }
    }
}

// One fit serves renders on four threads at once, its quick evaluation made
// by whichever asks first.
TEST(QivRender, OneFitUsedFromFourThreadsAtOnceGivesTheSameBytes) {
    const auto picture = RandomPicture(211, 97, 21);
    QivPoints points;
    AddSomePairs(points, 20, 22);
    // expected comes from a separate fit object, so one of the four threads is first to build the
    // shared fit's quick evaluation.
    const auto expected = QivRender(1).Render(picture->matrix, FitOf(points, {1.4L, 1, 0.9L}), 8);
    const auto shared = FitOf(points, {1.4L, 1, 0.9L});
    std::vector<std::unique_ptr<QivBitmap>> results(4);
    {
        // jthreads join when the block ends, so every result is complete before it is read.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < results.size(); ++t) {
            threads.emplace_back(
                [&, t] { results[t] = QivRender(2).Render(picture->matrix, shared, 8); });
        }
    }
    for (const auto& result : results) {
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(SamePixels(*result, *expected));
    }
}

// The 32-bit way gives Render's bytes; a picture given again under its key
// is only evaluated again, through the new fit, and still gives what a fresh
// render of it gives; another key marks afresh.
TEST(QivRender, ThirtyTwoBitPicturesGiveRendersBytesAlsoWhenGivenAgain) {
    const auto picture = RandomPicture(83, 41, 24);
    std::vector<std::uint32_t> pixels(83 * 41);
    for (std::int32_t i = 0; i < 41; ++i) {
        for (std::int32_t c = 0; c < 83; ++c) {
            const QivPixel p = picture->matrix.AtPixel(i, c);
            // Top byte all ones, then red, green and blue in descending bytes.
            pixels[static_cast<std::size_t>(i * 83 + c)] =
                0xff000000U | (std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b;
        }
    }
    // One renderer for all seeds, so key 7 returns with a new fit on each seed.
    QivRender render(2);
    for (unsigned seed : {30U, 31U, 32U}) {
        QivPoints points;
        AddSomePairs(points, 8, seed);
        // The red gamma varies with the seed, so each fit differs.
        const auto fit = FitOf(points, {1.0L + seed % 3 * 0.2L, 1, 0.9L});
        const auto expected = QivRender(1).Render(picture->matrix, fit, 8);
        // Key 7 twice, then 0: the second pass gives the same picture again under the same key.
        for (const std::uint64_t key : {std::uint64_t{7}, std::uint64_t{7}, std::uint64_t{0}}) {
            std::vector<std::uint32_t> out(pixels.size(), 0);
            // Source and a stride, destination and a stride, width 83, height 41, fit, depth,
            // empty progress and key.
            render.Render32(pixels.data(), 83, out.data(), 83, 83, 41, fit, 8, {}, key);
            for (std::int32_t i = 0; i < 41; ++i) {
                for (std::int32_t c = 0; c < 83; ++c) {
                    const std::uint8_t* e = expected->ScanLine(i) + 3 * c;
                    // The expected word is built from Render's bitmap, whose bytes 2, 1, 0 are
                    // red, green, blue.
                    ASSERT_EQ(out[static_cast<std::size_t>(i * 83 + c)],
                              0xff000000U | (std::uint32_t{e[2]} << 16) |
                                  (std::uint32_t{e[1]} << 8) | e[0])
                        << "seed " << seed << " key " << key << " at " << i << "," << c;
                }
            }
        }
    }
}

TEST(QivRender, ProgressRunsInOrderOnTheCallingThreadOnly) {
    const auto picture = RandomPicture(50, 37, 17);
    QivPoints points;
    AddSomePairs(points, 3, 18);
    const auto fit = FitOf(points);
    for (const std::int32_t bits : {8, 6}) {
        // Three threads, yet every callback must run on the thread that called Render.
        QivRender render(3);
        ProgressLog log;
        render.Render(picture->matrix, fit, bits, log.Callbacks());
        EXPECT_EQ(log.opened, 1);
        EXPECT_EQ(log.closed, 1);
        // The same maximum at both depths; positions never go back and end at that maximum.
        EXPECT_EQ(log.maximum, 384);
        EXPECT_EQ(log.caption, "Rendering");
        EXPECT_FALSE(log.otherThread);
        EXPECT_TRUE(std::is_sorted(log.positions.begin(), log.positions.end()));
        ASSERT_FALSE(log.positions.empty());
        EXPECT_EQ(log.positions.back(), 384);
    }
}

TEST(QivRender, ProgressCallbackErrorStopsTheRender) {
    const auto picture = RandomPicture(50, 37, 19);
    QivRender render(2);
    QivProgressCallbacks progress;
    int closed = 0;
    progress.setPosition = [](std::int32_t position) {
        // Throws once the position reaches 330, below the 384 a full render of this size reports,
        // so the render stops partway and must still close once.
        if (position >= 330) {
            throw std::runtime_error("cancelled");
        }
    };
    progress.close = [&closed] { ++closed; };
    EXPECT_THROW(render.Render(picture->matrix, FitOf(QivPoints()), 8, progress),
                 std::runtime_error);
    EXPECT_EQ(closed, 1);
}

}  // namespace

// A stop may come at any ask, on one thread or several: the render throws
// QivCancelled, closes its progress and asks no more.
TEST(QivRender, AStopAtAnyAskEndsTheRender) {
    const auto picture = RandomPicture(70, 65, 23);
    QivPoints points;
    AddSomePairs(points, 30, 6);
    const auto fit = FitOf(points, {1, 1.1L, 1});
    for (const std::int32_t threads : {1, 3}) {
        QivRender render(threads);
        int stoppedAt = 0;
        // One thread steps the stop point by 3 and three threads by 1, until a render finishes
        // before its stop.
        for (int stopAt = 1;; stopAt += threads == 1 ? 3 : 1) {
            ASSERT_LT(stopAt, 5000) << "the render never asked enough to finish";
            int asked = 0;
            int asksAfterStop = 0;
            int closed = 0;
            QivProgressCallbacks progress;
            // Answers true from the stopAt-th ask on; each ask after that first true counts in
            // asksAfterStop, which must stay 0.
            progress.cancelled = [&] {
                asksAfterStop += asked >= stopAt ? 1 : 0;
                return ++asked >= stopAt;
            };
            progress.close = [&closed] { ++closed; };
            try {
                // Reaching this line means no ask reached stopAt, so the loop ends.
                ASSERT_NE(render.Render(picture->matrix, fit, 8, progress), nullptr);
                break;  // finished before this ask
            } catch (const QivCancelled&) {
                ++stoppedAt;
            }
            EXPECT_EQ(asksAfterStop, 0) << stopAt;
            EXPECT_EQ(closed, 1) << stopAt;
        }
        // The marking, the evaluation and the mapping each ask at least once.
        EXPECT_GE(stoppedAt, 3) << threads;
    }
}
