#include "apply/QivWindowGamma.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr long double kLowestRefused = 0.01L;
constexpr long double kHighestRefused = 10.0L;
const char* const kNewWindowGamma = "1.00";

long double TextToNumber(const std::string& text) {
    long double value = 0.0L;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Two decimals of a double, rounded on its exact binary value with ties
// away from zero, as the application's number formatting rounds (the C
// library rounds ties to even and would turn 0.125 into 0.12).
std::string TwoDecimals(double value) {
    const bool negative = value < 0;
    // A double below 100 has at most 60 fraction digits down to 0.01; 80
    // digits hold its exact expansion.
    char exact[160];
    std::snprintf(exact, sizeof exact, "%.80f", negative ? -value : value);
    const std::string digits(exact);
    const auto point = digits.find('.');
    long long hundredths = std::atoll(digits.substr(0, point).c_str()) * 100 +
                           (digits[point + 1] - '0') * 10 + (digits[point + 2] - '0');
    if (digits[point + 3] >= '5') {
        ++hundredths;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", negative && hundredths != 0 ? "-" : "",
                  hundredths / 100, hundredths % 100);
    return text;
}

}  // namespace

std::string QivGammaText(long double gamma) {
    // Three significant digits first, so that 9.999 becomes 10.0 and then
    // "10.00" rather than "9.99" or "10.00" by a second rounding's luck.
    char significant[64];
    std::snprintf(significant, sizeof significant, "%.2Le", gamma);
    return TwoDecimals(std::strtod(significant, nullptr));
}

QivWindowGamma QivGammaAsWindowKeepsIt(long double fileValue) {
    QivWindowGamma gamma;
    gamma.text = QivGammaText(fileValue);
    const long double typed = TextToNumber(gamma.text);
    gamma.accepted = typed > kLowestRefused && typed < kHighestRefused;
    const std::string stored = gamma.accepted ? QivGammaText(typed) : kNewWindowGamma;
    gamma.value = TextToNumber(stored);
    return gamma;
}
