#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mapping/QivPoints.h"
#include "mapping/QivSplineColor.h"

class QivColor;

// The leave-one-out check of a colour list: each colour the fit uses is
// predicted by the transform fitted on all the other colours, and the CIE
// 1976 colour difference between that prediction and the colour's
// destination says how well its neighbours agree with it. A pick that they
// contradict is usually a mistake (a rectangle over a highlight, a
// mis-clicked destination), and it bends the whole transform around it: two
// nearly equal sources with different destinations darken a whole render.

// The colours of a list that a render fits, in list order, and the place of
// each in the list (from 0). A flat colour's destination is its source.
struct QivUsableColors {
    std::vector<QivControlColor> controls;
    std::vector<std::int32_t> indexes;

    // The list row of each colour, counted from 1, as the user sees it.
    std::vector<std::int32_t> Rows() const;
};
QivUsableColors QivUsableControls(const QivPoints& points);

struct QivFitCheckRow {
    std::int32_t index = 0;  // the colour's place in the list, from 0
    QivRGB source{};
    QivRGB destination{};
    // False when the other colours cannot be fitted (fewer than five, or a
    // singular system); the fields below are then unset.
    bool checked = false;
    std::array<long double, 3> predicted{};  // unrounded, 0..255
    long double deltaE = 0.0L;               // in the program's LAB
    // Never set for a built-in colour (places 0 to 4), whatever its
    // difference: those stay in every fit as the cube's corners.
    bool flagged = false;
};

struct QivFitCheck {
    // A colour whose prediction is this far from its destination is flagged:
    // a difference of 10 is plainly visible side by side.
    static constexpr long double kFlagDeltaE = 10.0L;

    std::vector<QivFitCheckRow> rows;  // one per usable colour, in list order
    // Row of the user's colour with the largest difference, -1 when none was
    // checked; the built-in colours are not judged.
    std::int32_t worst = -1;
    bool fitted = false;  // whether all the colours together could be fitted
    // The first two usable colours with the same source, by their places in
    // the list; -1 when every source differs. No fit can pass through both.
    std::int32_t sameSourceFirst = -1;
    std::int32_t sameSourceSecond = -1;

    // Pairs of colours whose sources lie at most kCloseSources apart (RGB
    // distance) while their destinations differ by kFlagDeltaE or more, by
    // their places in the list. The transform must bend sharply between
    // them, which darkens or tints far more of the picture than the two
    // colours: when such a pair is in the list, the leave-one-out check
    // flags most other colours too, and this names the cause.
    static constexpr long double kCloseSources = 8.0L;
    std::vector<std::array<std::int32_t, 2>> closePairs;

    // The colours that contradict the others, each with what the others
    // predict for it, worst first. One bad pick bends the transform near
    // every colour, so a single pass flags its neighbours too: here the
    // worst flagged colour is taken out and the rest checked again, until
    // the others agree. Close pairs and the same-source pair are taken out
    // before the first pass and are not listed here.
    std::vector<QivFitCheckRow> contradicting;

    // The row of the colour at a place in the list, or nullptr when the fit
    // does not use that colour.
    const QivFitCheckRow* RowOf(std::int32_t index) const;
    // What the others predict for a contradicting colour, or nullptr.
    const QivFitCheckRow* ContradictingRowOf(std::int32_t index) const;
    // The places in the list of every colour worth a warning: contradicting
    // colours, members of close pairs and the two colours with the same
    // source; in list order, each once. A built-in colour is never among
    // them, though it may be named as a user colour's partner above.
    std::vector<std::int32_t> Marked() const;
};

// The first two of controls with the same source, as their places in
// controls, or {-1, -1}.
std::array<std::int32_t, 2> QivFirstEqualSources(const std::vector<QivControlColor>& controls);

// The first two colours with the same source, as places in the list, or
// {-1, -1}.
std::array<std::int32_t, 2> QivSameSources(const QivUsableColors& colors);

// The check of colours that splines were fitted on with gammas (red, green,
// blue), as the render fits them. Throws QivArithmeticError when a
// conversion meets an arithmetic error.
QivFitCheck QivCheckFittedColors(const QivUsableColors& colors, const QivColorSplines& splines,
                                 const QivGammas& gammas, const QivColor& color);

// Fits the colours on splines of its own and checks them, contradicting
// colours included. Never throws but for exhausted memory: colours that
// cannot be fitted, or whose check meets an arithmetic error, give rows that
// are not checked (fitted tells which).
QivFitCheck QivCheckColors(const QivUsableColors& colors, const QivGammas& gammas,
                           const QivColor& color);
