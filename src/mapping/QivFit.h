#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mapping/QivFastSplines.h"
#include "mapping/QivPoints.h"
#include "mapping/QivSplineColor.h"
#include "math/QivError.h"

// Why a colour list cannot be fitted, with the rows that cause it: the
// numbers the caller gave its colours (list rows from 1 in the application,
// file lines in a definition), so that the user knows which pick to redo.
class QivFitError : public QivError {
  public:
    enum class Kind {
        EqualSources,  // two colours share one source: rows holds both
        FlatSources,   // every source lies on one plane or one line
        Singular,      // the system could not be solved
    };

    QivFitError(Kind kind, std::vector<std::int32_t> rows, QivRGB source = {});

    Kind ErrorKind() const { return kind_; }
    const std::vector<std::int32_t>& Rows() const { return rows_; }
    // The source two equal rows share.
    const QivRGB& Source() const { return source_; }
    // The reason in words, naming rows with rowWord ("colours", "lines").
    std::string Reason(const std::string& rowWord) const;

  private:
    Kind kind_;
    std::vector<std::int32_t> rows_;
    QivRGB source_;
};

// One fitted colour transform: the three splines of a colour list with its
// gammas. Immutable once made and shared by pointer, so a render, a stream,
// an export and a preview on any number of threads read one fit and give the
// same bytes, and nobody refits behind a lock.
class QivFit {
  public:
    struct Options {
        // Follows the making of the kernel system from 0 to 1.
        std::function<void(double)> progress;
        // Called now and then; throws (QivCancelled) to stop the fit.
        std::function<void()> poll;
    };

    // Fits controls with gammas (red, green, blue). rows numbers each
    // control for messages; empty numbers them from 1. Throws QivFitError
    // when the colours cannot be fitted, QivArithmeticError for a gamma of 0,
    // and whatever options.poll throws.
    static std::shared_ptr<const QivFit> Make(std::vector<QivControlColor> controls,
                                              const QivGammas& gammas,
                                              std::vector<std::int32_t> rows = {},
                                              const Options& options = {});
    // The usable colours of a list, numbered by their list row from 1.
    static std::shared_ptr<const QivFit> Make(const QivPoints& points, const QivGammas& gammas,
                                              const Options& options = {});

    QivFit(const QivFit&) = delete;
    QivFit& operator=(const QivFit&) = delete;

    const QivColorSplines& Splines() const { return splines_; }
    const QivGammas& Gammas() const { return gammas_; }
    const std::vector<QivControlColor>& Controls() const { return controls_; }
    const std::vector<std::int32_t>& Rows() const { return rows_; }

    // The quick evaluation of whole colours, byte for byte the long-double
    // one; made on first use, by whichever thread asks first.
    const QivFastSplines& Fast() const;

    // The bytes every render gives a pixel of colour rgb. Throws
    // QivArithmeticError.
    QivRGB Map(const QivRGB& rgb) const;

    // Whether a correction clips colour rgb: in some channel, the value that
    // Map clamps to 0..255 rounds outside it (below -0.5, or at or above
    // 255.5). A clipped channel is one Map gives as 0 or 255; a channel that
    // merely lands on 0 or 255 is not clipped. Raises no floating-point
    // flag and throws nothing: a colour that cannot be evaluated is not
    // clipped.
    bool Clips(const QivRGB& rgb) const;
    // The same for count colours (whole components 0..255): clipped[i] is 1
    // or 0. Several at once keep the quick sums in flight.
    void ClipsMany(const QivRGB* colors, std::size_t count, std::uint8_t* clipped) const;

  private:
    QivFit() = default;

    QivColorSplines splines_;
    QivGammas gammas_{1.0L, 1.0L, 1.0L};
    // Spline values past which a channel clips, red, green, blue: the value
    // whose unshaped value is 255.5, and the one whose continuation below
    // zero is -0.5.
    std::array<long double, 3> clipAbove_{};
    std::array<long double, 3> clipBelow_{};
    std::vector<QivControlColor> controls_;
    std::vector<std::int32_t> rows_;
    mutable std::optional<QivFastSplines> fast_;
    mutable std::once_flag fastMade_;
};
