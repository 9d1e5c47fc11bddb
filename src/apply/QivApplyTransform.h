#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mapping/QivFit.h"
#include "mapping/QivPoints.h"
#include "mapping/QivSplineColor.h"

// A colour definition that cannot be used: it has too few colour lines, or
// its colours cannot be fitted. The message is meant for the user.
class QivDefinitionError : public std::runtime_error {
  public:
    explicit QivDefinitionError(const std::string& message) : std::runtime_error(message) {}
};

// The colour transform of one colour definition, fitted once, and the ways
// of reading it that the tool offers: the render's bytes and the unrounded
// values behind them.
class QivApplyTransform {
  public:
    // Fits the usable points of points with the gammas (red, green, blue).
    // fileLines, when given, holds the definition's file line of each point
    // (counted from 1), for messages and the report; without it the points
    // are numbered from 1. Throws QivDefinitionError when the colours cannot
    // be fitted. With fitProgress, the fit reports its progress from 0 to 1.
    QivApplyTransform(std::unique_ptr<QivPoints> points, const QivGammas& gammas,
                      std::vector<std::int32_t> fileLines = {},
                      const std::function<void(double)>& fitProgress = {});

    // Reads a colour definition as "Open color definition" reads it into a
    // newly opened picture window, gammas included (see QivWindowGamma.h),
    // and fits it. Gamma values that the window would refuse are reported
    // through warnings. Throws QivDefinitionError for a file that cannot be
    // read or used.
    static std::unique_ptr<QivApplyTransform> Load(
        const std::string& path, char decimalSeparator, std::vector<std::string>& warnings,
        const std::function<void(double)>& fitProgress = {});

    const QivPoints& Points() const { return *points_; }
    // The fit's gammas, red, green, blue.
    const QivGammas& Gammas() const { return fit_->Gammas(); }
    // The colours the fit uses, in list order, and the list index of each
    // (the colour line of the definition, counted from 0).
    const std::vector<QivControlColor>& Controls() const { return controls_; }
    const std::vector<std::int32_t>& ControlIndexes() const { return indexes_; }
    // The number of each colour the fit uses, in list order: its line in the
    // definition's file, or its place in the list counted from 1.
    const std::vector<std::int32_t>& ControlLines() const { return lines_; }

    const std::shared_ptr<const QivFit>& Fit() const { return fit_; }

    // The colour the render gives a pixel of colour rgb (8-bit cube).
    QivRGB Map(const QivRGB& rgb) const;

  private:
    std::unique_ptr<QivPoints> points_;
    QivGammas gammas_;
    std::vector<QivControlColor> controls_;
    std::vector<std::int32_t> indexes_;
    std::vector<std::int32_t> lines_;
    bool linesFromFile_ = false;
    std::shared_ptr<const QivFit> fit_;
};

// A colour through splines and gammas without the final rounding to bytes:
// red, green, blue components (each 0..255) of any real colour (r, g, b, each
// 0..255). For a whole-number colour, floor(value + 0.5) is the render's
// byte. Throws QivArithmeticError.
std::array<long double, 3> QivMapExact(const QivColorSplines& splines, const QivGammas& gammas,
                                       long double r, long double g, long double b);

// The same as QivMapExact without watching the floating-point flags, for callers that watch
// a whole batch of colours at once (a QivFloatScope, or the tasks of
// QivWorkers): watching costs more than a third of one colour.
std::array<long double, 3> QivMapExactUnwatched(const QivColorSplines& splines,
                                                const QivGammas& gammas, long double r,
                                                long double g, long double b);
