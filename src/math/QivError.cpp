/*
 * Brackets an operation with the C floating-point flags. A scope saves and clears them all, Check
 * turns division by zero, invalid and overflow into QivArithmeticError, and the destructor raises
 * the saved flags again, save inexact and underflow.
 */
#include "math/QivError.h"

#include <cfenv>

namespace {
constexpr int kFatalFlags = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
}

QivFloatScope::QivFloatScope() : before_(std::fetestexcept(FE_ALL_EXCEPT)) {
    std::feclearexcept(FE_ALL_EXCEPT);
}

QivFloatScope::~QivFloatScope() {
    if (before_ != 0) {
        std::feraiseexcept(before_ & ~(FE_INEXACT | FE_UNDERFLOW));
    }
}

void QivFloatScope::Check() const {
    const int raised = std::fetestexcept(kFatalFlags);
    if (raised == 0) {
        return;
    }
    // Cleared first, so a later Check in the same scope reports only new errors.
    std::feclearexcept(kFatalFlags);
    if (raised & FE_DIVBYZERO) {
        throw QivArithmeticError("Floating point division by zero");
    }
    if (raised & FE_INVALID) {
        throw QivArithmeticError("Invalid floating point operation");
    }
    throw QivArithmeticError("Floating point overflow");
}

void QivCheckDivisor(long double divisor) {
    if (divisor == 0.0L) {
        throw QivArithmeticError("Floating point division by zero");
    }
}
