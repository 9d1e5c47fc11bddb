/*
 * Checks how QivFit builds a colour fit from control colours or from a QivPoints list, and how it
 * fails. Errors carry a kind, the rows to blame and a readable reason; a zero gamma raises an
 * arithmetic error; a poll callback can cancel the fit. The clip tests rebuild each channel in
 * long double from Splines and the gammas. Clips, ClipsMany and Map must then agree that a colour
 * clips exactly when a channel rounds outside 0..255.
 */
#include "mapping/QivFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/QivProgressCallbacks.h"

namespace {

// Appends a point, which Add makes a selected pair, and writes both colours straight into it.
void AddPair(QivPoints& points, QivRGB source, QivRGB destination) {
    QivPoint* point = points.Add();
    point->source = source;
    point->destination = destination;
}

// One failing case: the controls handed to Make, the row number of each (empty means numbered from
// 1 by position), and the kind, rows and reason text the thrown QivFitError must carry.
struct ErrorCase {
    const char* name;
    std::vector<QivControlColor> controls;
    std::vector<std::int32_t> rows;  // as the caller numbers its colours
    QivFitError::Kind kind;
    std::vector<std::int32_t> expectedRows;
    std::string reason;
};

// Lets gtest print a case by its name rather than dumping its fields.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// Black, red, green, blue and white, each mapped to itself; the first four are not on one plane,
// so a case built on them never fails as flat.
const std::vector<QivControlColor> kCorners = {{{0, 0, 0}, {0, 0, 0}},
                                               {{255, 0, 0}, {255, 0, 0}},
                                               {{0, 255, 0}, {0, 255, 0}},
                                               {{0, 0, 255}, {0, 0, 255}},
                                               {{255, 255, 255}, {255, 255, 255}}};

// Copies the corners and appends the extra pairs, which therefore start at index 5, row 6 when
// rows are left empty.
std::vector<QivControlColor> CornersAnd(std::vector<QivControlColor> more) {
    std::vector<QivControlColor> controls = kCorners;
    controls.insert(controls.end(), more.begin(), more.end());
    return controls;
}

class QivFitErrors : public testing::TestWithParam<ErrorCase> {};

// Make must throw, so reaching FAIL means it fitted; Reason is given the word "lines", which then
// appears in the message.
TEST_P(QivFitErrors, NameTheRowsThatCauseThem) {
    const ErrorCase& c = GetParam();
    try {
        QivFit::Make(c.controls, {1, 1, 1}, c.rows);
        FAIL() << "fitted";
    } catch (const QivFitError& error) {
        EXPECT_EQ(error.ErrorKind(), c.kind);
        EXPECT_EQ(error.Rows(), c.expectedRows);
        EXPECT_EQ(error.Reason("lines"), c.reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QivFitErrors,
    testing::Values(
        ErrorCase{"PairOnABuiltInSource",
                  CornersAnd({{{9, 9, 9}, {20, 20, 20}}, {{0, 255, 0}, {10, 200, 10}}}),
                  {},
                  QivFitError::Kind::EqualSources,
                  {3, 7},
                  "two sources are equal (lines 3 and 7, 0 255 0)"},
        ErrorCase{"TwoPairsNumberedByFileLine",
                  CornersAnd({{{50, 60, 70}, {1, 2, 3}},
                              {{80, 90, 100}, {4, 5, 6}},
                              {{50, 60, 70}, {7, 8, 9}}}),
                  {2, 3, 4, 5, 6, 9, 12, 15},
                  QivFitError::Kind::EqualSources,
                  {9, 15},
                  "two sources are equal (lines 9 and 15, 50 60 70)"},
        ErrorCase{"SourcesOnOnePlane",
                  {{{0, 0, 0}, {0, 0, 0}},
                   {{255, 255, 0}, {255, 255, 0}},
                   {{0, 0, 255}, {0, 0, 255}},
                   {{100, 100, 7}, {90, 110, 7}},
                   {{255, 255, 255}, {255, 255, 255}}},
                  {},
                  QivFitError::Kind::FlatSources,
                  {},
                  "the source colours all lie on one plane or one line, and at least four "
                  "source colours not on one plane are needed"},
        ErrorCase{"ThreeColours",
                  {{{0, 0, 0}, {0, 0, 0}}, {{255, 0, 0}, {255, 0, 0}}, {{0, 9, 255}, {0, 9, 255}}},
                  {},
                  QivFitError::Kind::FlatSources,
                  {},
                  "the source colours all lie on one plane or one line, and at least four "
                  "source colours not on one plane are needed"}),
    [](const auto& info) { return std::string(info.param.name); });

// A list is numbered by its rows from 1, counting the colours the fit leaves
// out (unpicked ones), so the row is the one the user sees.
TEST(QivFit, AListIsNumberedByItsRows) {
    QivPoints points;  // rows 1 to 5: the built-in colours
    AddPair(points, {40, 50, 60}, {41, 51, 61});
    AddPair(points, {-1, -1, -1}, {1, 2, 3});  // row 7, not picked
    AddPair(points, {40, 50, 60}, {90, 90, 90});
    // The unpicked point keeps row 7 though the fit skips it, so the equal sources are reported as
    // rows 6 and 8.
    try {
        QivFit::Make(points, {1, 1, 1});
        FAIL() << "fitted";
    } catch (const QivFitError& error) {
        EXPECT_EQ(error.Rows(), (std::vector<std::int32_t>{6, 8}));
    }
    // An empty list still holds the self-mapped built-ins, so the rows are 1 to 5 and the fit
    // leaves the tested colour unchanged.
    const auto fit = QivFit::Make(QivPoints(), {1, 1, 1});
    EXPECT_EQ(fit->Rows(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(fit->Map({12, 200, 99}), (QivRGB{12, 200, 99}));
}

TEST(QivFit, AGammaOfZeroIsAnArithmeticError) {
    // Gammas are per channel; zero in green alone is enough to make Make throw the arithmetic
    // error rather than a fit error.
    EXPECT_THROW(QivFit::Make(QivPoints(), {1, 0, 1}), QivArithmeticError);
}

// A stop asked for while the kernel system is made ends the fit with
// QivCancelled, not with a failure to fit.
TEST(QivFit, AStopDuringTheFitIsACancel) {
    // Forty spread-out pairs give a system large enough that the fit polls at least five times, as
    // the stop at the fifth ask requires.
    QivPoints points;
    for (int i = 0; i < 40; ++i) {
        AddPair(points, {20 + i * 5, 30 + (i * 7) % 200, 40 + (i * 11) % 190}, {i, i, i});
    }
    for (const int stopAt : {1, 2, 5}) {
        int asked = 0;
        QivFit::Options options;
        // Throws on the stopAt-th poll; a stop at the first, second or fifth ask must each reach
        // the caller as QivCancelled.
        options.poll = [&] {
            if (++asked >= stopAt) {
                throw QivCancelled();
            }
        };
        EXPECT_THROW(QivFit::Make(points, {1, 1, 1}, options), QivCancelled) << stopAt;
    }
}

// Mid-grey lifted hard and a dark grey pushed to black: the spline overshoots
// white from about 150 up and undershoots black below 40.
std::vector<QivControlColor> StrongCorrection() {
    return CornersAnd({{{128, 128, 128}, {230, 230, 230}}, {{40, 40, 40}, {0, 0, 0}}});
}

// A grey level fed to all three channels, whether Clips reports it, and the byte Map gives each
// channel.
struct ClipCase {
    const char* name;
    std::int32_t grey;
    bool clipped;
    std::int32_t mapped;
};

void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << c.name;
}

class QivFitClips : public testing::TestWithParam<ClipCase> {};

// A channel clips when its unclamped value is at least 255.5 or below -0.5, as the grid test
// checks. So 255.49 rounds to 255 unclipped, while 255.62 clips and is clamped to 255.
TEST_P(QivFitClips, OnlyValuesThatRoundOutsideTheBytes) {
    const ClipCase& c = GetParam();
    const auto fit = QivFit::Make(StrongCorrection(), {1, 1, 1});
    const QivRGB colour{c.grey, c.grey, c.grey};
    EXPECT_EQ(fit->Clips(colour), c.clipped);
    EXPECT_EQ(fit->Map(colour), (QivRGB{c.mapped, c.mapped, c.mapped}));
}

// The spline values are in the names: a value that rounds to 255 lands on
// it without being clipped.
INSTANTIATE_TEST_SUITE_P(Cases, QivFitClips,
                         testing::Values(ClipCase{"FarAboveWhite_265_5", 184, true, 255},
                                         ClipCase{"JustAboveTheLastHalf_255_62", 248, true, 255},
                                         ClipCase{"RoundsToWhite_255_49", 249, false, 255},
                                         ClipCase{"OnAControlAtWhite", 255, false, 255},
                                         ClipCase{"BelowBlack_minus_5_55", 24, true, 0},
                                         ClipCase{"OnAControlAtBlack", 40, false, 0},
                                         ClipCase{"InRange", 96, false, 144}),
                         [](const testing::TestParamInfo<ClipCase>& info) {
                             return std::string(info.param.name);
                         });

// The unclamped value of a channel, worked out apart from the fit: the
// unshaping continued below zero as an odd function.
long double Unclamped(long double f, long double gamma) {
    // From 0.001 up the inverse gamma applies on the 0..255 scale: f = 63.75 with gamma 2 gives
    // 255 * sqrt(0.25) = 127.5. Negative values are mirrored, so -63.75 gives -127.5, and the band
    // from 0 to 0.001 counts as 0.
    if (f >= 0.001L) {
        return 255.0L * std::pow(f / 255.0L, 1.0L / gamma);
    }
    return f < 0.0L ? -255.0L * std::pow(-f / 255.0L, 1.0L / gamma) : 0.0L;
}

// Over a grid of colours, with gammas that bend every channel differently:
// the quick decision is the one the long-double values give, one colour at
// a time or many, and a clipped channel is one Map gives at a limit.
TEST(QivFitClipsGrid, AgreeWithTheUnclampedValues) {
    // Unit gammas test the decision without the power; the second set bends each channel
    // differently.
    for (const QivGammas& gammas : {QivGammas{1, 1, 1}, QivGammas{2.2L, 0.8L, 1.6L}}) {
        const auto fit = QivFit::Make(StrongCorrection(), gammas);
        std::vector<QivRGB> colours;
        std::vector<std::uint8_t> expected;
        std::vector<std::uint32_t> limitChannels;
        // Steps of 15 give 18 levels per channel, 0 to 255, so 5832 colours per gamma set before
        // any are dropped.
        for (std::int32_t r = 0; r <= 255; r += 15) {
            for (std::int32_t g = 0; g <= 255; g += 15) {
                for (std::int32_t b = 0; b <= 255; b += 15) {
                    long double f[3];
                    // f receives each channel's raw spline value, before any gamma or clamping.
                    fit->Splines().Evaluate(QivColorCoordinate(r), QivColorCoordinate(g),
                                            QivColorCoordinate(b), f);
                    bool clipped = false;
                    bool nearALimit = false;
                    std::uint32_t channels = 0;
                    for (std::size_t c = 0; c < 3; ++c) {
                        const long double u = Unclamped(f[c], gammas[c]);
                        // Colours with a channel within 1e-6 of 255.5 or -0.5 are dropped, since
                        // there the rounding can go either way with the precision used.
                        nearALimit = nearALimit || std::fabs(u - 255.5L) < 1e-6L ||
                                     std::fabs(u + 0.5L) < 1e-6L;
                        if (u < -0.5L || u >= 255.5L) {
                            clipped = true;
                            // Bit c marks channel c as clipping, so Map can be checked to give 0
                            // or 255 in that channel.
                            channels |= 1u << c;
                        }
                    }
                    if (!nearALimit) {
                        colours.push_back({r, g, b});
                        expected.push_back(clipped ? 1 : 0);
                        limitChannels.push_back(channels);
                    }
                }
            }
        }
        // Filled with 7, neither 0 nor 1, so any entry ClipsMany leaves unwritten shows up as a
        // mismatch.
        std::vector<std::uint8_t> many(colours.size(), 7);
        fit->ClipsMany(colours.data(), colours.size(), many.data());
        EXPECT_EQ(many, expected);
        std::size_t clippedCount = 0;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            // The single-colour Clips must reach the same decision as the batch, colour by colour.
            ASSERT_EQ(fit->Clips(colours[i]), expected[i] != 0) << i;
            const QivRGB mapped = fit->Map(colours[i]);
            for (std::size_t c = 0; c < 3; ++c) {
                if ((limitChannels[i] >> c) & 1u) {
                    EXPECT_TRUE(mapped[c] == 0 || mapped[c] == 255) << i;
                }
            }
            clippedCount += expected[i];
        }
        // Both answers must be common for the comparison to mean anything.
        EXPECT_GT(clippedCount, colours.size() / 10);
        EXPECT_LT(clippedCount, colours.size() * 9 / 10);
    }
}

}  // namespace
