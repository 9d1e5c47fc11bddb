#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "chart/QivChartGrid.h"

class QPainter;
class QivBitmap;

// The picture of a chart, fitted into the widget, with the four handles
// the user drags onto the corner patches and the grid that follows them in
// perspective: each patch's cell and, inside it, its sampling area; a
// flagged patch's area is drawn in red.
class TChartView : public QWidget {
    Q_OBJECT

  public:
    // Shows picture without copying it: it must outlive the view.
    explicit TChartView(const QivBitmap& picture, QWidget* parent = nullptr);
    // The ICC profile the picture carries (empty: sRGB), which it is drawn
    // through.
    void SetPictureProfile(const std::vector<std::uint8_t>& icc);

    const QivChartHandles& Handles() const { return handles_; }
    void SetHandles(const QivChartHandles& handles);
    void SetFlagged(const std::array<bool, kQivChartPatches>& flagged);

    // Where a point of the picture is drawn in the widget, and back.
    QPointF ToWidget(const QivPlanePoint& picture) const;
    QivPlanePoint ToPicture(QPointF widget) const;

    QSize sizeHint() const override { return {560, 420}; }

  signals:
    // While a handle is dragged, at each move.
    void HandlesChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QRectF PictureArea() const;
    void DrawPicture(QPainter& painter);
    void Move(QPointF to);

    QImage image_;
    std::vector<std::uint8_t> profile_;
    // The picture scaled to the view and transformed for the monitor; null
    // until it is needed again.
    QImage shown_;
    QivChartHandles handles_{};
    std::optional<QivChartGrid> grid_;
    std::array<bool, kQivChartPatches> flagged_{};
    int dragged_ = -1;
};
