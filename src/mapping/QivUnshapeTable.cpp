#include "mapping/QivUnshapeTable.h"

#include <algorithm>
#include <cmath>

#include "mapping/QivSplineColor.h"
#include "math/QivError.h"

namespace {
// Far wider than the error of either power, far narrower than a step.
constexpr long double kMargin = 1e-12L;
constexpr long double kFloor = 0.001L;  // below it the result is 0
}  // namespace

QivUnshapeTable::QivUnshapeTable(long double gamma) : gamma_(gamma), direct_(!(gamma > 0.0L)) {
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
    }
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
