/*
 * Builds the fitted colour transform from a definition's points and maps colours through it. Load
 * checks and reads the definition file and collects gamma warnings through a callback. It then
 * hands the points to the constructor. The constructor keeps only the usable points, records each
 * one's index and line number, and fits them. Fitting errors are rewrapped as QivDefinitionError
 * so the user sees one kind of message, while std::bad_alloc passes through unchanged. QivMapExact
 * and its unwatched form evaluate the fit's splines on scaled coordinates and undo the gammas
 * without rounding.
 */
#include "apply/QivApplyTransform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "apply/QivWindowGamma.h"
#include "math/QivError.h"
#include "profile/QivColorDefinition.h"

namespace {

// With the +0.25 offset applied below, this maps 0..255 into 0.25..0.75: 0 goes to 0.25 and 255 to
// 255/510 + 0.25 = 0.75.
const long double kCoordinateScale = 1.0L / 510.0L;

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
        // A point without a pair maps to itself, so it holds the transform fixed at its source
        // colour.
        controls_.push_back({point.source, point.pair ? point.destination : point.source});
        indexes_.push_back(i);
        lines_.push_back(static_cast<std::size_t>(i) < fileLines.size()
                             ? fileLines[static_cast<std::size_t>(i)]
                             : i + 1);
    }
    // Only usable points are counted here, not every point in the list.
    if (controls_.size() < static_cast<std::size_t>(QivPoints::kBuiltInCount)) {
        throw QivDefinitionError("the colours cannot be fitted: fewer than five colours");
    }
    try {
        QivFit::Options options;
        options.progress = fitProgress;
        fit_ = QivFit::Make(controls_, gammas_, lines_, options);
    } catch (const QivFitError& error) {
        // Reason is given a word so the message speaks of lines when the numbers come from the
        // file, and of colours otherwise.
        throw QivDefinitionError("the colours cannot be fitted: " +
                                 error.Reason(linesFromFile_ ? "lines" : "colours"));
    } catch (const std::bad_alloc&) {
        // This is rethrown before the general handler so that running out of memory is not turned
        // into a definition message.
        throw;
    } catch (const std::exception& error) {
        throw QivDefinitionError(std::string("the colours cannot be fitted: ") + error.what());
    }
}

QivRGB QivApplyTransform::Map(const QivRGB& rgb) const {
    return fit_->Map(rgb);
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
    // The loader calls this when it meets a gamma line. Each channel takes the value
    // QivGammaAsWindowKeepsIt settles on, and a refused value is reported as a warning rather than
    // failing the load.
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
        // Any other exception from the loader becomes one general message, whatever its cause.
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
    // The scope watches floating-point flags across the whole mapping, and Check is where a fault
    // raised during it surfaces as the QivArithmeticError the header documents.
    QivFloatScope scope;
    const auto mapped = QivMapExactUnwatched(splines, gammas, r, g, b);
    scope.Check();
    return mapped;
}
