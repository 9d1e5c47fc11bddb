#include "mapping/QivFit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/QivProgressCallbacks.h"

namespace {

void AddPair(QivPoints& points, QivRGB source, QivRGB destination) {
    QivPoint* point = points.Add();
    point->source = source;
    point->destination = destination;
}

struct ErrorCase {
    const char* name;
    std::vector<QivControlColor> controls;
    std::vector<std::int32_t> rows;  // as the caller numbers its colours
    QivFitError::Kind kind;
    std::vector<std::int32_t> expectedRows;
    std::string reason;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<QivControlColor> kCorners = {{{0, 0, 0}, {0, 0, 0}},
                                               {{255, 0, 0}, {255, 0, 0}},
                                               {{0, 255, 0}, {0, 255, 0}},
                                               {{0, 0, 255}, {0, 0, 255}},
                                               {{255, 255, 255}, {255, 255, 255}}};

std::vector<QivControlColor> CornersAnd(std::vector<QivControlColor> more) {
    std::vector<QivControlColor> controls = kCorners;
    controls.insert(controls.end(), more.begin(), more.end());
    return controls;
}

class QivFitErrors : public testing::TestWithParam<ErrorCase> {};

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
    try {
        QivFit::Make(points, {1, 1, 1});
        FAIL() << "fitted";
    } catch (const QivFitError& error) {
        EXPECT_EQ(error.Rows(), (std::vector<std::int32_t>{6, 8}));
    }
    const auto fit = QivFit::Make(QivPoints(), {1, 1, 1});
    EXPECT_EQ(fit->Rows(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(fit->Map({12, 200, 99}), (QivRGB{12, 200, 99}));
}

TEST(QivFit, AGammaOfZeroIsAnArithmeticError) {
    EXPECT_THROW(QivFit::Make(QivPoints(), {1, 0, 1}), QivArithmeticError);
}

// A stop asked for while the kernel system is made ends the fit with
// QivCancelled, not with a failure to fit.
TEST(QivFit, AStopDuringTheFitIsACancel) {
    QivPoints points;
    for (int i = 0; i < 40; ++i) {
        AddPair(points, {20 + i * 5, 30 + (i * 7) % 200, 40 + (i * 11) % 190}, {i, i, i});
    }
    for (const int stopAt : {1, 2, 5}) {
        int asked = 0;
        QivFit::Options options;
        options.poll = [&] {
            if (++asked >= stopAt) {
                throw QivCancelled();
            }
        };
        EXPECT_THROW(QivFit::Make(points, {1, 1, 1}, options), QivCancelled) << stopAt;
    }
}

}  // namespace
