#include "levels/QivGamma.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "math/QivError.h"

std::int32_t GammaMarkerPosition(long double gamma, std::int32_t minimum, std::int32_t maximum) {
    if (!(gamma >= 0.01L)) {
        return 0;
    }
    // 0.5^gamma lies in (0, 1), so the position stays between minimum and
    // maximum and fits an int32 whatever values were typed.
    const long double weight = std::pow(0.5L, gamma);
    const long double span = static_cast<long double>(maximum) - minimum;
    const long double position = std::floor(weight * span + minimum + 0.5L);
    constexpr auto kLow = static_cast<long double>(std::numeric_limits<std::int32_t>::min());
    constexpr auto kHigh = static_cast<long double>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::fmin(std::fmax(position, kLow), kHigh));
}

std::optional<long double> GammaFromMarker(std::int32_t v, std::int32_t lo, std::int32_t hi) {
    if (!(lo < v && v < hi)) {
        return std::nullopt;
    }
    QivFloatScope scope;
    const long double share =
        (static_cast<long double>(v) - lo) / (static_cast<long double>(hi) - lo);
    const long double gamma = std::log(share) / std::log(0.5L);
    scope.Check();
    return gamma;
}

std::string QivFormatGamma(long double gamma, char decimalSeparator) {
    char text[64];
    // From 10 up, three significant digits keep fewer than two decimals, so
    // that rounding comes first and the two decimals are zeros; below 10 the
    // two decimals are the coarser rounding and are made directly, so no
    // value is rounded twice.
    std::snprintf(text, sizeof text, "%.2Le", gamma);
    const long double significant = std::strtold(text, nullptr);
    const long double shown = std::fabs(significant) >= 10.0L ? significant : gamma;
    std::snprintf(text, sizeof text, "%.2Lf", shown);
    std::string result = text;
    if (result == "-0.00") {
        result = "0.00";
    }
    for (char& c : result) {
        if (c == '.') {
            c = decimalSeparator;
        }
    }
    return result;
}
