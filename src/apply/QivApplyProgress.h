#pragma once

#include <chrono>
#include <iosfwd>
#include <string>

// One line on a terminal, redrawn in place: a name, a bar and the
// percentage. Drawn only when enabled (standard error is a terminal and
// --quiet is not given). A bar made with a delay stays hidden until the work
// has taken that long, so that quick steps leave no line behind.
class QivApplyProgressBar {
  public:
    QivApplyProgressBar(std::ostream& err, const std::string& name, bool enabled,
                        std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    QivApplyProgressBar(const QivApplyProgressBar&) = delete;
    QivApplyProgressBar& operator=(const QivApplyProgressBar&) = delete;

    // fraction of the part [start, start + share) of the whole.
    void Show(double start, double share, double fraction);

    // Ends the bar's line; a failure erases it so that its message stands alone.
    void Finish(bool succeeded);

  private:
    std::ostream& err_;
    std::string name_;
    bool enabled_;
    std::chrono::steady_clock::time_point showFrom_;
    int shown_ = -1;
};
