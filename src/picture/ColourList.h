#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "mapping/QivFitCheck.h"
#include "mapping/QivPoints.h"
#include "mapping/QivSplineColor.h"

class QHelpEvent;
class QScrollArea;
class QivColorTransform;
struct QivViewRect;

// The colour list of a picture window: one row per point of its QivPoints,
// with the source swatch, and for a pair an arrow and the destination swatch,
// the selected row highlighted and a warning mark on every colour that
// contradicts the others. It lives inside a scroll area, which it scrolls to
// keep the selected row in view.
//
// It follows the list's announcements: whatever changes the points, through
// whichever command, is shown and checked again without being told.
class TColourList : public QWidget {
    Q_OBJECT

  public:
    // The points outlive the list, or at least its use: the subscription ends
    // with whichever goes first.
    explicit TColourList(QivPoints& points, QWidget* parent = nullptr);
    ~TColourList() override;

    // The gammas the check fits with; a change checks the list again.
    void SetGammas(const QivGammas& gammas);

    // The check of the colour list with the gammas, as last made: which
    // colours contradict the others. Made again soon after every change of
    // the list or of the gammas; a long list is checked on a worker thread,
    // and the list repainted when its check arrives.
    const QivFitCheck& FitCheck() const { return fitCheck_; }
    // The places of the colours that carry a warning mark.
    const std::vector<std::int32_t>& MarkedColors() const { return markedColors_; }
    // The warning of a colour in words, for its row's tool tip; empty for a
    // colour without a mark.
    QString ColorWarning(std::int32_t index) const;
    // Lists up to this many usable colours are checked on the GUI thread.
    static constexpr std::size_t kCheckOnGuiThreadLimit = 40;

  signals:
    // A press on the list, before it selects.
    void Pressed();
    // A double click with the left button.
    void EditRequested();
    // The list announced a new selection: the index, or -1 for none.
    void SelectionChanged(std::int32_t index);
    // The list announced a change of its points.
    void PointsChanged();

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    void Follow(const QivPointsChange& change);
    void LoadArrow();
    // shown: sRGB to the monitor, null when nothing changes.
    void PaintItem(QPainter& canvas, std::int32_t index, const QivViewRect& row,
                   const QivColorTransform* shown);
    void PaintSwatch(QPainter& canvas, const QivViewRect& swatch, const QivRGB& colour,
                     const QivColorTransform* shown);
    void PaintWarningMark(QPainter& canvas, const QivViewRect& row);
    bool ShowToolTip(QHelpEvent* event);
    void ScheduleCheck();
    // The check that ScheduleCheck queued: after a burst of changes, once.
    void CheckColors();
    void TakeFitCheck(QivFitCheck check);
    void ApplyListScroll();
    QScrollArea* Box() const;

    QivPoints& points_;
    QivPointsSubscription subscription_;
    QivGammas gammas_{1.0L, 1.0L, 1.0L};
    QPixmap arrow_;
    std::int32_t arrowGap_ = 17;
    bool listScrollPending_ = false;
    QivFitCheck fitCheck_;
    std::vector<std::int32_t> markedColors_;
    // Whether a check is on its way; the generation drops a worker's check
    // that a newer change overtook.
    bool checkQueued_ = false;
    int checkGeneration_ = 0;
};
