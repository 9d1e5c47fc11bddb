#include "apply/QivWindowGamma.h"

#include <gtest/gtest.h>

namespace {

struct GammaCase {
    long double fileValue;
    const char* text;     // what the gamma edit shows
    bool accepted;        // whether the window takes it
    long double renders;  // the gamma the render then uses
};

class QivWindowGammaCases : public testing::TestWithParam<GammaCase> {};

TEST_P(QivWindowGammaCases, FollowsTheGammaEdit) {
    const GammaCase& c = GetParam();
    const QivWindowGamma gamma = QivGammaAsWindowKeepsIt(c.fileValue);
    EXPECT_EQ(gamma.text, c.text);
    EXPECT_EQ(gamma.accepted, c.accepted);
    EXPECT_EQ(gamma.value, c.renders);  // bit for bit: the render must match
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QivWindowGammaCases,
    testing::Values(GammaCase{1.0L, "1.00", true, 1.0L},
                    // 2.2 renders as the text "2.20" read back in extended
                    // precision, which is 2.2L and not the double 2.2.
                    GammaCase{2.2L, "2.20", true, 2.2L}, GammaCase{1.234L, "1.23", true, 1.23L},
                    // Three significant digits first: 9.999 is 10.0, shown as
                    // 10.00, which the window refuses.
                    GammaCase{9.999L, "10.00", false, 1.0L}, GammaCase{9.994L, "9.99", true, 9.99L},
                    // The limits themselves are refused.
                    GammaCase{0.01L, "0.01", false, 1.0L}, GammaCase{10.0L, "10.00", false, 1.0L},
                    // 0.0149 shows as 0.01 and is refused; 0.0151 as 0.02.
                    GammaCase{0.0149L, "0.01", false, 1.0L},
                    GammaCase{0.0151L, "0.02", true, 0.02L},
                    // An exact tie rounds up as the application's formatting does.
                    GammaCase{0.125L, "0.13", true, 0.13L}, GammaCase{0.625L, "0.63", true, 0.63L},
                    // Not a tie: the double nearest 0.145 lies below it.
                    GammaCase{0.145L, "0.14", true, 0.14L}));

}  // namespace
