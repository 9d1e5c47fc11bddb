/*
 * Draws a picture scaled to fit the widget with its aspect kept, passed through the display colour
 * transform. Over it go the perspective grid derived from four handles and the handles with their
 * corner names. A left press takes the nearest handle within grab distance, moves drag it, and the
 * release places it and ends the drag. Each accepted position updates handles_ and grid_ and emits
 * HandlesChanged. The transformed, scaled picture is cached in shown_; changing the profile or the
 * display colours drops it, and a new size rebuilds it.
 */
#include "chart/ChartView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "base/QivBitmap.h"
#include "widgets/QivDisplayColors.h"

namespace {

// A press this close to a handle (in widget pixels) takes it.
constexpr qreal kGrabDistance = 14.0;
// Radius of each handle's drawn circle, in widget pixels.
constexpr qreal kHandleRadius = 7.0;

// Index i names handle i, so handles_ must be ordered from dark skin to black.
const std::array<const char*, 4> kCornerNames = {"1 dark skin", "2 bluish green", "3 white",
                                                 "4 black"};

}  // namespace

TChartView::TChartView(const QivBitmap& picture, QWidget* parent)
    : QWidget(parent),
      image_(picture.Bits(), picture.Width(), picture.Height(),
             static_cast<qsizetype>(picture.Stride()), QImage::Format_BGR888) {
    setMinimumSize(320, 240);
    // Without tracking, move events arrive only while a button is held, so mouseMoveEvent sees
    // drags only.
    setMouseTracking(false);
    // paintEvent fills the whole rectangle itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&QivDisplayColors::Shared(), &QivDisplayColors::Changed, this, [this] {
        // A change of monitor colours invalidates the cached picture.
        shown_ = QImage();
        update();
    });
}

void TChartView::SetPictureProfile(const std::vector<std::uint8_t>& icc) {
    profile_ = icc;
    shown_ = QImage();
    update();
}

// The chart is the picture's numbers, given to the monitor through the
// picture's profile. A picture from a camera can be large: it is scaled to
// the view first, and only what is drawn is transformed, once per size.
void TChartView::DrawPicture(QPainter& painter) {
    const QRectF area = PictureArea();
    const auto transform = QivDisplayColors::Shared().ForPicture(profile_);
    // Without a transform the picture is drawn as it is, scaled by the painter.
    if (!transform) {
        painter.drawImage(area, image_);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // Size in device pixels; at ratio 2 a 400×300 area gives an 800×600 image. The max of 1 keeps
    // a collapsed area from asking for an empty image.
    const QSize size(std::max(1, qRound(area.width() * ratio)),
                     std::max(1, qRound(area.height() * ratio)));
    // The costly scale and transform run only when the size has changed or the cache was dropped.
    if (shown_.isNull() || shown_.size() != size) {
        shown_ = QivDisplayColors::Shown(
            transform.get(), image_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    painter.drawImage(area, shown_);
}

void TChartView::SetHandles(const QivChartHandles& handles) {
    handles_ = handles;
    // grid_ is empty when the handles make no chart; paintEvent then draws only the handles.
    grid_ = QivChartGrid::FromHandles(handles_);
    update();
}

void TChartView::SetFlagged(const std::array<bool, kQivChartPatches>& flagged) {
    flagged_ = flagged;
    update();
}

QRectF TChartView::PictureArea() const {
    if (image_.isNull()) {
        return {};
    }
    // The smaller ratio fits the whole picture. A 600×400 widget and a 3000×1000 picture give
    // min(0.2, 0.4) = 0.2, so 600×200 is drawn at (0,100).
    const qreal scale = std::min(width() / static_cast<qreal>(image_.width()),
                                 height() / static_cast<qreal>(image_.height()));
    const QSizeF size(image_.width() * scale, image_.height() * scale);
    return {QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

QPointF TChartView::ToWidget(const QivPlanePoint& picture) const {
    const QRectF area = PictureArea();
    // The aspect is kept, so one scale serves both axes.
    const qreal scale = area.width() / image_.width();
    return {area.left() + static_cast<qreal>(picture.x) * scale,
            area.top() + static_cast<qreal>(picture.y) * scale};
}

QivPlanePoint TChartView::ToPicture(QPointF widget) const {
    const QRectF area = PictureArea();
    const qreal scale = area.width() / image_.width();
    // Inverse of ToWidget. A point outside the drawn area maps outside the picture's range.
    return {(widget.x() - area.left()) / scale, (widget.y() - area.top()) / scale};
}

void TChartView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    DrawPicture(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    if (grid_) {
        const auto polygon = [this](const std::array<QivPlanePoint, 4>& quad) {
            QPolygonF p;
            for (const auto& corner : quad) {
                p << ToWidget(corner);
            }
            return p;
        };
        for (std::int32_t patch = 0; patch < kQivChartPatches; ++patch) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(QColor(255, 255, 255, 150), 1));
            // The whole cell is outlined faintly at 0.8; the sampling area is drawn twice, first
            // as a wide black stroke and then as a thin coloured one on top.
            painter.drawPolygon(polygon(grid_->PatchQuad(patch, 0.8L)));
            const QColor area = flagged_[patch] ? QColor(255, 40, 40) : QColor(255, 255, 0);
            // Dark under light, so the outline shows on any patch.
            painter.setPen(QPen(Qt::black, 3));
            painter.drawPolygon(polygon(grid_->PatchQuad(patch, kQivSampleSide)));
            painter.setPen(QPen(area, 1.5));
            painter.drawPolygon(polygon(grid_->PatchQuad(patch, kQivSampleSide)));
        }
    }
    for (std::size_t i = 0; i < handles_.size(); ++i) {
        const QPointF at = ToWidget(handles_[i]);
        painter.setPen(QPen(Qt::black, 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(at, kHandleRadius, kHandleRadius);
        // The handle being dragged is drawn in cyan.
        painter.setPen(QPen(i == static_cast<std::size_t>(dragged_) ? Qt::cyan : Qt::white, 1.5));
        painter.drawEllipse(at, kHandleRadius, kHandleRadius);
        painter.drawLine(at - QPointF(3, 0), at + QPointF(3, 0));
        painter.drawLine(at - QPointF(0, 3), at + QPointF(0, 3));
        // The name, outlined so that it reads on any colour.
        // Beside the handle, on the side where it fits in the widget.
        const QString name = QString::fromLatin1(kCornerNames[i]);
        const qreal textWidth = fontMetrics().horizontalAdvance(name);
        // The label goes right of the handle if it fits, else left. With width 600, x 590 and text
        // 80 wide, 590+7+3+80 = 680 exceeds 600, so x becomes 590-7-3-80 = 500. Likewise it goes
        // above unless its ascent would cross the top.
        const qreal x = at.x() + kHandleRadius + 3 + textWidth <= width()
                            ? at.x() + kHandleRadius + 3
                            : at.x() - kHandleRadius - 3 - textWidth;
        const qreal y = at.y() - kHandleRadius - 2 - fontMetrics().ascent() >= 0
                            ? at.y() - kHandleRadius - 2
                            : at.y() + kHandleRadius + 2 + fontMetrics().ascent();
        QPainterPath text;
        text.addText(QPointF(x, y), font(), name);
        painter.strokePath(text, QPen(Qt::black, 3));
        painter.fillPath(text, Qt::white);
    }
}

void TChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Only handles within kGrabDistance are taken. With <=, a later handle at an equal distance
    // wins the tie.
    qreal nearest = kGrabDistance;
    // A press away from every handle clears the drag, so later moves do nothing.
    dragged_ = -1;
    for (std::size_t i = 0; i < handles_.size(); ++i) {
        const QPointF d = ToWidget(handles_[i]) - event->position();
        const qreal distance = std::hypot(d.x(), d.y());
        if (distance <= nearest) {
            nearest = distance;
            dragged_ = static_cast<int>(i);
        }
    }
    update();
}

void TChartView::mouseMoveEvent(QMouseEvent* event) {
    if (dragged_ >= 0) {
        Move(event->position());
    }
}

void TChartView::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button during a drag neither moves nor ends it.
    if (dragged_ >= 0 && event->button() == Qt::LeftButton) {
        Move(event->position());
        dragged_ = -1;
        update();
    }
}

void TChartView::Move(QPointF to) {
    QivPlanePoint at = ToPicture(to);
    // Dragging past the picture's edge pins the handle to the edge.
    at.x = std::clamp<long double>(at.x, 0, image_.width());
    at.y = std::clamp<long double>(at.y, 0, image_.height());
    QivChartHandles moved = handles_;
    moved[static_cast<std::size_t>(dragged_)] = at;
    // Handles on one line make no chart: the grid stays where it was until
    // they part.
    if (QivChartGrid::FromHandles(moved)) {
        SetHandles(moved);
        emit HandlesChanged();
    }
}
