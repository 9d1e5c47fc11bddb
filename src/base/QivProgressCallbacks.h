#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

// How a long routine of the core (reading a picture, rendering) reports to
// the caller's progress display, as a scope: open(maximum, caption) starts
// it, setPosition(p) moves it (0 to maximum), close() ends it. Any of the
// three may be left empty; all are called on the thread that called the
// routine. Once open has returned, close is called exactly once before the
// routine returns, on success, on failure and when a callback throws, so the
// caller may hold a scope object that open creates and close destroys. close
// is not called when open itself throws.
struct QivProgressCallbacks {
    std::function<void(std::int32_t maximum, const std::string& caption)> open;
    std::function<void(std::int32_t position)> setPosition;
    std::function<void()> close;
    // Asked often while the routine runs, on the calling thread, and never
    // more than every few milliseconds of work apart: true once the user has
    // asked to stop. The routine then stops at once and leaves nothing half
    // made: a reader returns kQivCancelled, a render throws QivCancelled.
    // Left empty, the routine runs to its end.
    std::function<bool()> cancelled;
};

// What a routine throws when cancelled said to stop. Not an error: the
// caller shows nothing.
class QivCancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "Cancelled"; }
};
