#pragma once

#include <cstdint>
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
    // While a render given a list fits its splines: how far the fit has
    // come, 0 to 1. Only a list of hundreds of colours makes it take long;
    // reading never calls it.
    std::function<void(double fraction)> fitting;
};
