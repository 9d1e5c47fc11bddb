#include "apply/QivApplyTransform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "apply/QivWindowGamma.h"
#include "base/QivBitmap.h"
#include "math/QivError.h"
#include "math/QivMatrix.h"
#include "profile/QivColorDefinition.h"

namespace {

const long double kCoordinateScale = 1.0L / 510.0L;

std::string ColorText(const QivRGB& rgb) {
    return std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " + std::to_string(rgb[2]);
}

// Two equal sources make the kernel matrix singular; naming them tells the
// user which pick to redo.
void RefuseEqualSources(const std::vector<QivControlColor>& controls,
                        const std::vector<std::int32_t>& lines, bool linesFromFile) {
    for (std::size_t j = 1; j < controls.size(); ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            if (controls[i].source == controls[j].source) {
                throw QivDefinitionError(
                    std::string("the colours cannot be fitted: two sources are equal (") +
                    (linesFromFile ? "lines " : "colours ") + std::to_string(lines[i]) + " and " +
                    std::to_string(lines[j]) + ", " + ColorText(controls[i].source) + ")");
            }
        }
    }
}

std::array<std::int64_t, 3> Difference(const QivRGB& a, const QivRGB& b) {
    return {std::int64_t{a[0]} - b[0], std::int64_t{a[1]} - b[1], std::int64_t{a[2]} - b[2]};
}

// The affine part of the fit needs sources that span the colour cube: on one
// plane (or one line) the system is singular however many colours there
// are. Exact in integers.
void RefuseFlatSources(const std::vector<QivControlColor>& controls) {
    const QivRGB& origin = controls[0].source;
    for (std::size_t i = 1; i < controls.size(); ++i) {
        const auto u = Difference(controls[i].source, origin);
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const auto v = Difference(controls[j].source, origin);
            const std::array<std::int64_t, 3> normal{
                u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            if (normal == std::array<std::int64_t, 3>{0, 0, 0}) {
                continue;
            }
            // Sources origin, i and j make a plane: one more off it will do.
            for (const QivControlColor& control : controls) {
                const auto w = Difference(control.source, origin);
                if (normal[0] * w[0] + normal[1] * w[1] + normal[2] * w[2] != 0) {
                    return;
                }
            }
            break;
        }
    }
    throw QivDefinitionError(
        "the colours cannot be fitted: the source colours all lie on one plane or one line, and "
        "at least four source colours not on one plane are needed");
}

}  // namespace

QivApplyTransform::QivApplyTransform(std::unique_ptr<QivPoints> points, const QivGammas& gammas,
                                     std::vector<std::int32_t> fileLines,
                                     const std::function<void(double)>& fitProgress)
    : points_(std::move(points)), gammas_(gammas), linesFromFile_(!fileLines.empty()) {
    for (std::int32_t i = 0; i < points_->Count(); ++i) {
        const QivPoint& point = *points_->Find(i);
        if (!point.Usable()) {
            continue;
        }
        controls_.push_back({point.source, point.pair ? point.destination : point.source});
        indexes_.push_back(i);
        lines_.push_back(static_cast<std::size_t>(i) < fileLines.size()
                             ? fileLines[static_cast<std::size_t>(i)]
                             : i + 1);
    }
    if (controls_.size() < static_cast<std::size_t>(QivPoints::kBuiltInCount)) {
        throw QivDefinitionError("the colours cannot be fitted: fewer than five colours");
    }
    RefuseEqualSources(controls_, lines_, linesFromFile_);
    RefuseFlatSources(controls_);
    Fit(fitProgress);
}

void QivApplyTransform::Fit(const std::function<void(double)>& progress) {
    // The fit goes through Render itself, on a one-pixel picture, so that the
    // splines are exactly those a render with the list would fit; the
    // pictures then reuse them.
    try {
        QivBitmap pixel(1, 1);
        const QivMatrix picture(pixel);
        QivProgressCallbacks fitting;
        fitting.fitting = progress;
        render_.Render(picture, points_.get(), gammas_[0], gammas_[1], gammas_[2], 1, fitting);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        throw QivDefinitionError(std::string("the colours cannot be fitted: ") + error.what());
    }
}

void QivApplyTransform::EnsureFitted() {
    if (!render_.LastFitValid()) {
        Fit();
    }
}

QivRGB QivApplyTransform::Map(const QivRGB& rgb) const {
    QivFloatScope scope;
    const QivRGB mapped = render_.Splines().Map(rgb, render_.Gammas());
    scope.Check();
    return mapped;
}

std::unique_ptr<QivApplyTransform> QivApplyTransform::Load(
    const std::string& path, char decimalSeparator, std::vector<std::string>& warnings,
    const std::function<void(double)>& fitProgress) {
    if (const std::string problem = QivDefinitionFileProblem(path); !problem.empty()) {
        throw QivDefinitionError(problem);
    }
    auto points = std::make_unique<QivPoints>();
    QivGammas gammas{1.0L, 1.0L, 1.0L};
    bool gammaLine = false;
    const auto takeGammas = [&gammas, &gammaLine, &warnings](const QivGammas& values) {
        gammaLine = true;
        static const char* const kChannels[3] = {"red", "green", "blue"};
        for (int c = 0; c < 3; ++c) {
            const QivWindowGamma gamma = QivGammaAsWindowKeepsIt(values[c]);
            gammas[c] = gamma.value;
            if (!gamma.accepted) {
                warnings.push_back(std::string("the ") + kChannels[c] + " gamma " + gamma.text +
                                   " is refused as in the application (a gamma must lie "
                                   "strictly between 0.01 and 10): 1.00 is used");
            }
        }
    };
    QivColorDefinitionResult result = QivColorDefinitionResult::Corrupted;
    std::vector<std::int32_t> fileLines;
    try {
        result = QivLoadColorDefinition(path, *points, decimalSeparator, takeGammas, &fileLines);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const QivDefinitionTooLong& error) {
        throw QivDefinitionError(error.what());
    } catch (...) {
        throw QivDefinitionError("cannot be read as a colour definition");
    }
    if (!gammaLine) {
        // The application reads the first line only as a gamma line, so a
        // colour written there is lost; saying so explains a missing colour.
        warnings.push_back(
            "the first line is not a gamma line with three numbers (\"Gamma=1 1 1\"): gammas "
            "1.00 are used, and the first line is not read as a colour, as in the application");
    }
    if (result == QivColorDefinitionResult::Corrupted) {
        throw QivDefinitionError("fewer than five colour lines");
    }
    return std::make_unique<QivApplyTransform>(std::move(points), gammas, std::move(fileLines),
                                               fitProgress);
}

std::array<long double, 3> QivMapExactUnwatched(const QivColorSplines& splines,
                                                const QivGammas& gammas, long double r,
                                                long double g, long double b) {
    long double values[3];
    splines.Evaluate(r * kCoordinateScale + 0.25L, g * kCoordinateScale + 0.25L,
                     b * kCoordinateScale + 0.25L, values);
    return {QivUnshapeExact(values[0], gammas[0]), QivUnshapeExact(values[1], gammas[1]),
            QivUnshapeExact(values[2], gammas[2])};
}

std::array<long double, 3> QivMapExact(const QivColorSplines& splines, const QivGammas& gammas,
                                       long double r, long double g, long double b) {
    QivFloatScope scope;
    const auto mapped = QivMapExactUnwatched(splines, gammas, r, g, b);
    scope.Check();
    return mapped;
}
