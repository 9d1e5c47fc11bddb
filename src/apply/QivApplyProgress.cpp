/*
 * Draws one line per picture, redrawn in place. Show turns a step's fraction into a percentage of
 * the whole picture and redraws only when that whole percent changes. Finish completes the line at
 * 100 % or erases it.
 */
#include "apply/QivApplyProgress.h"

#include <algorithm>
#include <ostream>

#include "apply/QivApplyText.h"

namespace {

std::string Shortened(const std::string& name) {
    constexpr std::size_t kLongest = 40;
    // Keeps the tail: a 50-character name becomes "..." plus its last 37 characters, 40 in all.
    return name.size() <= kLongest ? name : "..." + name.substr(name.size() - kLongest + 3);
}

}  // namespace

QivApplyProgressBar::QivApplyProgressBar(std::ostream& err, const std::string& name, bool enabled,
                                         std::chrono::milliseconds delay)
    : err_(err),
      name_(Shortened(QivPrintable(name))),
      enabled_(enabled),
      showFrom_(std::chrono::steady_clock::now() + delay) {}

void QivApplyProgressBar::Show(double start, double share, double fraction) {
    const int percent = static_cast<int>(100.0 * (start + share * std::clamp(fraction, 0.0, 1.0)));
    // The delay only holds back the first drawing; once drawn, only an unchanged percent is
    // skipped.
    if (!enabled_ || percent == shown_ ||
        (shown_ < 0 && std::chrono::steady_clock::now() < showFrom_)) {
        return;
    }
    shown_ = percent;
    constexpr int kWidth = 30;
    // Integer division: 45 % fills 45 * 30 / 100 = 13 cells.
    const int filled = percent * kWidth / 100;
    err_ << '\r' << name_ << " [" << std::string(static_cast<std::size_t>(filled), '#')
         << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << percent << "% "
         << std::flush;
}

void QivApplyProgressBar::Finish(bool succeeded) {
    if (!enabled_ || shown_ < 0) {
        return;
    }
    if (succeeded) {
        Show(0.0, 1.0, 1.0);
        err_ << '\n';
    } else {
        // Carriage return then the ANSI erase-to-end-of-line, so the failure message that follows
        // starts on a clean line.
        err_ << "\r\033[K";
    }
    err_ << std::flush;
    shown_ = -1;
}
