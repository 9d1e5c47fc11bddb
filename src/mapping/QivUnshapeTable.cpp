#include "mapping/QivUnshapeTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mapping/QivSplineColor.h"
#include "math/QivError.h"

namespace {
// Far wider than the error of either power, far narrower than a step.
constexpr long double kMargin = 1e-12L;
constexpr long double kFloor = 0.001L;  // below it the result is 0
constexpr long double kTinyGamma = 1e-4000L;
}  // namespace

// A gamma at or below kTinyGamma has an inverse at the edge of the range of a
// long double, or beyond it: its values are left to the power itself.
QivUnshapeTable::QivUnshapeTable(long double gamma)
    : gamma_(gamma), direct_(!(gamma > kTinyGamma)) {
    QivCheckDivisor(gamma);
    if (direct_) {
        return;
    }
    QivFloatScope scope;
    for (int b = 1; b <= 255; ++b) {
        steps_[b] = 255.0L * std::pow((static_cast<long double>(b) - 0.5L) / 255.0L, gamma);
    }
    try {
        scope.Check();
    } catch (const QivArithmeticError&) {
        // An extreme gamma: leave every value to the power itself.
        direct_ = true;
        return;
    }
    for (int b = 1; b <= 255; ++b) {
        doubleSteps_[b] = static_cast<double>(steps_[b]);
        if (b > 1 && doubleSteps_[b] < doubleSteps_[b - 1]) {
            direct_ = true;
            return;
        }
    }
    doubleSteps_[256] = std::numeric_limits<double>::infinity();
    std::int32_t below = 0;
    for (std::int32_t slot = 0; slot < kSlots; ++slot) {
        const double edge = static_cast<double>(slot) / kSlotsPerUnit;
        while (below < 255 && doubleSteps_[below + 1] < edge) {
            ++below;
        }
        stepsBelowSlot_[slot] = static_cast<std::uint8_t>(below);
    }
    // Up to 255 * 2^(8000 gamma) the power (f / 255)^(1/gamma) stays below
    // 2^8000, far inside the range of a long double.
    decideLimit_ =
        static_cast<double>(255.0L * std::exp2(gamma < 12.0L / 8000.0L ? 8000.0L * gamma : 12.0L));
}

std::uint8_t QivUnshapeTable::operator()(long double f) const {
    if (direct_ || !(f >= kFloor)) {
        return QivUnshapeGamma(f, gamma_);
    }
    const auto* first = steps_.data() + 1;
    const auto* last = steps_.data() + steps_.size();
    const auto b = static_cast<int>(std::upper_bound(first, last, f) - first);
    const auto near = [f](long double step) { return std::fabs(f - step) <= kMargin * step; };
    if ((b < 255 && near(steps_[b + 1])) || (b > 0 && near(steps_[b]))) {
        return QivUnshapeGamma(f, gamma_);
    }
    return static_cast<std::uint8_t>(b);
}

// How many steps lie at or below f, for f from the floor to the limit.
std::int32_t QivUnshapeTable::CountSteps(double f) const {
    if (f >= doubleSteps_[255]) {
        return 255;
    }
    auto count =
        static_cast<std::size_t>(stepsBelowSlot_[static_cast<std::size_t>(f * kSlotsPerUnit)]);
    // A slot holds at most one step unless the gamma is below 1/16: the
    // first step without a branch, any others with one that is rarely taken.
    count += doubleSteps_[count + 1] <= f ? 1 : 0;
    while (doubleSteps_[count + 1] <= f) {
        ++count;
    }
    return static_cast<std::int32_t>(count);
}

std::int32_t QivUnshapeTable::Decide(double f, double radius) const {
    if (!std::isfinite(f)) {
        return -1;
    }
    // Besides the caller's radius, room for the difference between a step
    // and where the power puts it, and for the floor as a double.
    const double slack = radius + static_cast<double>(kMargin) * (1.0 + std::fabs(f));
    const double low = f - slack;
    const double high = f + slack;
    if (high < static_cast<double>(kFloor)) {
        return 0;
    }
    if (direct_ || !(low >= static_cast<double>(kFloor)) || high > decideLimit_) {
        return -1;
    }
    // The interval holds no step when the first step above its low end lies
    // above its high end too.
    const std::int32_t count = CountSteps(low);
    return doubleSteps_[static_cast<std::size_t>(count) + 1] > high ? count : -1;
}
