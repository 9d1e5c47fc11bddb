#pragma once

#include <cstdint>

#include "base/QivProgressCallbacks.h"

// The progress of one picture reader, expressed as percent done and passed on
// as positions on the caller's scale; a position is reported only when it
// changes, while the caller's cancelled is asked at every report. Report
// never throws, so it may be called from libjpeg's hooks: a callback that
// throws, or a stop the user asked for, is remembered and makes Report
// return false.
class QivReadProgress {
  public:
    static constexpr std::int32_t kMaximum = 256;

    explicit QivReadProgress(const QivProgressCallbacks& hooks) : hooks_(hooks) {}

    // Returns false when the caller's callback failed or the user asked to
    // stop; the read must stop.
    bool Report(std::int64_t percent) noexcept;
    bool Failed() const { return failed_; }
    bool Cancelled() const { return cancelled_; }

  private:
    const QivProgressCallbacks& hooks_;
    std::int32_t last_ = 0;
    bool failed_ = false;
    bool cancelled_ = false;
};
