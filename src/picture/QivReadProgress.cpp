/*
 * Turns a reader's percent into a position out of kMaximum. The cancel hook is asked on every
 * call, the position hook only on a change, and a throw or a cancel makes every later call false.
 */
#include "picture/QivReadProgress.h"

#include <algorithm>

bool QivReadProgress::Report(std::int64_t percent) noexcept {
    if (failed_ || cancelled_) {
        return false;
    }
    try {
        cancelled_ = hooks_.cancelled && hooks_.cancelled();
    } catch (...) {
        failed_ = true;
    }
    if (failed_ || cancelled_) {
        return false;
    }
    const std::int64_t clamped = std::clamp<std::int64_t>(percent, 0, 100);
    // For example, 50 percent gives 256 * 50 / 100 = 128.
    const auto position = static_cast<std::int32_t>(kMaximum * clamped / 100);
    if (position == last_ || !hooks_.setPosition) {
        return true;
    }
    last_ = position;
    try {
        hooks_.setPosition(position);
    } catch (...) {
        failed_ = true;
    }
    return !failed_;
}
