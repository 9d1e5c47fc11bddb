#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mapping/QivFitCheck.h"
#include "mapping/QivPoints.h"

class QivApplyTransform;
class QivColor;

// The leave-one-out check of a colour definition: each colour the fit uses
// is predicted by the transform fitted on all the other colours, and the CIE
// 1976 colour difference between that prediction and the colour's
// destination says how well its neighbours agree with it. A pick that they
// contradict is usually a mistake: a rectangle over a highlight, a
// mis-clicked destination.

struct QivFitReportRow {
    std::int32_t line = 0;  // the colour's line in the definition (see ControlLines)
    QivRGB source{};
    QivRGB destination{};
    QivRGB rendered{};  // what the render gives the source
    // False when the other colours cannot be fitted (fewer than five, or a
    // singular system); the fields below are then unset.
    bool checked = false;
    std::array<long double, 3> predicted{};  // unrounded, 0..255
    long double deltaE = 0.0L;               // in the program's LAB
    bool flagged = false;
};

struct QivFitReport {
    // A colour whose prediction is this far from its destination is flagged,
    // as the application marks it.
    static constexpr long double kFlagDeltaE = QivFitCheck::kFlagDeltaE;

    std::vector<QivFitReportRow> rows;
    std::int32_t worst = -1;  // row of the largest difference, -1 when none was checked
};

// Throws QivArithmeticError when a conversion meets an arithmetic error.
QivFitReport QivMakeFitReport(const QivApplyTransform& transform, const QivColor& color);

// The report as a table for people, one row per colour, flagged rows marked.
std::string QivFormatFitReport(const QivFitReport& report, const std::string& definitionName);
