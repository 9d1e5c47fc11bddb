#include "picture/ColourList.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "color/QivColor.h"
#include "picture/QivPickGeometry.h"
#include "widgets/PaintBox.h"
#include "widgets/QivDisplayColors.h"
#include "widgets/Resources.h"

namespace {
constexpr int kListWidth = 124;
constexpr int kArrowResource = 1000;
// The warning mark sits in the free column right of the swatches, which
// stays in view beside the list's scroll bar.
constexpr int kMarkLeft = 101;
constexpr int kMarkSize = 9;

// The colour tables of the check: read only, shared by every list and by
// the worker threads.
const QivColor& CheckTables() {
    static const QivColor tables;
    return tables;
}

QivFitCheck CheckOrNothing(const QivUsableColors& colors, const QivGammas& gammas) {
    try {
        return QivCheckColors(colors, gammas, CheckTables());
    } catch (const std::bad_alloc&) {
        return {};
    }
}

QString ColorText(const QivRGB& rgb) {
    return QStringLiteral("%1 %2 %3").arg(rgb[0]).arg(rgb[1]).arg(rgb[2]);
}

QString PredictedText(const std::array<long double, 3>& predicted) {
    return QStringLiteral("%1 %2 %3")
        .arg(static_cast<int>(std::floor(predicted[0] + 0.5L)))
        .arg(static_cast<int>(std::floor(predicted[1] + 0.5L)))
        .arg(static_cast<int>(std::floor(predicted[2] + 0.5L)));
}

QString DeltaEText(long double deltaE) {
    return QString::number(static_cast<double>(deltaE), 'f', 1);
}

}  // namespace

TColourList::TColourList(QivPoints& points, QWidget* parent) : QWidget(parent), points_(points) {
    // Every pixel is drawn here; Qt need not clear them first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName(QStringLiteral("ColourList"));
    LoadArrow();
    resize(kListWidth, QivListHeight(points_.Count()));
    subscription_ = points_.Subscribe([this](const QivPointsChange& change) { Follow(change); });
    // The swatches are drawn for the monitor; its profile may change.
    connect(&QivDisplayColors::Shared(), &QivDisplayColors::Changed, this,
            qOverload<>(&QWidget::update));
    // The list as it starts is checked too.
    ScheduleCheck();
}

TColourList::~TColourList() = default;

void TColourList::Follow(const QivPointsChange& change) {
    if (!change.PointsChanged()) {
        // Scrolled once this event is handled: when a colour is being added,
        // the list has not grown yet and the scroll box cannot reach it.
        if (change.index >= 0 && !listScrollPending_) {
            listScrollPending_ = true;
            QMetaObject::invokeMethod(this, &TColourList::ApplyListScroll, Qt::QueuedConnection);
        }
        update();
        emit SelectionChanged(change.index);
        return;
    }
    resize(kListWidth, QivListHeight(points_.Count()));
    // The scroll box's update alone would leave the list as it was: a list
    // that kept its length (Level and gamma turning the built-in colours into
    // pairs) is repainted by name.
    update();
    if (QScrollArea* box = Box()) {
        box->viewport()->update();
    }
    ScheduleCheck();
    emit PointsChanged();
}

void TColourList::SetGammas(const QivGammas& gammas) {
    if (gammas != gammas_) {
        gammas_ = gammas;
        ScheduleCheck();
    }
}

// A burst of changes (a definition read colour by colour) is checked once,
// after the burst.
void TColourList::ScheduleCheck() {
    ++checkGeneration_;
    if (!checkQueued_) {
        checkQueued_ = true;
        QMetaObject::invokeMethod(this, &TColourList::CheckColors, Qt::QueuedConnection);
    }
}

void TColourList::CheckColors() {
    checkQueued_ = false;
    QivUsableColors colors = QivUsableControls(points_);
    if (colors.controls.size() <= kCheckOnGuiThreadLimit) {
        TakeFitCheck(CheckOrNothing(colors, gammas_));
        return;
    }
    // A long list takes a fit per contradicting colour: the window stays
    // responsive meanwhile, and a result overtaken by a newer change is
    // dropped.
    const int generation = checkGeneration_;
    QPointer<TColourList> self(this);
    QThreadPool::globalInstance()->start(
        [self, colors = std::move(colors), gammas = gammas_, generation] {
            auto check = std::make_shared<QivFitCheck>(CheckOrNothing(colors, gammas));
            QMetaObject::invokeMethod(
                qApp,
                [self, check, generation] {
                    if (!self.isNull() && self->checkGeneration_ == generation) {
                        self->TakeFitCheck(std::move(*check));
                    }
                },
                Qt::QueuedConnection);
        });
}

void TColourList::TakeFitCheck(QivFitCheck check) {
    fitCheck_ = std::move(check);
    std::vector<std::int32_t> marked = fitCheck_.Marked();
    if (marked != markedColors_) {
        markedColors_ = std::move(marked);
        update();
    }
}

QString TColourList::ColorWarning(std::int32_t index) const {
    if (std::find(markedColors_.begin(), markedColors_.end(), index) == markedColors_.end()) {
        return {};
    }
    const QString name = QStringLiteral("Color %1").arg(index + 1);
    const QivFitCheck& check = fitCheck_;
    if (index == check.sameSourceFirst || index == check.sameSourceSecond) {
        const std::int32_t other =
            index == check.sameSourceFirst ? check.sameSourceSecond : check.sameSourceFirst;
        return QStringLiteral("%1 has the same source as color %2: no transform can follow both.")
            .arg(name)
            .arg(other + 1);
    }
    const QivFitCheckRow* row = check.ContradictingRowOf(index);
    QString partner;
    if (row == nullptr) {
        row = check.RowOf(index);
        for (const auto& pair : check.closePairs) {
            if (pair[0] == index || pair[1] == index) {
                partner = QStringLiteral(
                              "\nIts source is close to color %1's, but their destinations "
                              "are far apart: the colors around them bend sharply.")
                              .arg((pair[0] == index ? pair[1] : pair[0]) + 1);
                break;
            }
        }
    }
    if (row == nullptr) {
        return name + QStringLiteral(" contradicts the other colors.");
    }
    QString text = name + QStringLiteral(" contradicts the other colors.\nRequested: ") +
                   ColorText(row->destination);
    if (row->checked) {
        text += QStringLiteral("\nThe others predict: ") + PredictedText(row->predicted) +
                QStringLiteral("\n\u0394E ") + DeltaEText(row->deltaE);
    }
    return text + partner;
}

bool TColourList::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        return ShowToolTip(static_cast<QHelpEvent*>(event));
    }
    return QWidget::event(event);
}

bool TColourList::ShowToolTip(QHelpEvent* event) {
    const std::int32_t index = QivListRowAt(event->pos().y(), points_.Count());
    const QString text = index >= 0 ? ColorWarning(index) : QString();
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    const QRect row(0, index * kQivListRowPitch, width(), kQivListRowHeight);
    QToolTip::showText(event->globalPos(), text, this, row);
    return true;
}

// The arrow between a pair's swatches; its top-left pixel's colour is the
// transparent one.
void TColourList::LoadArrow() {
    const QImage image = QivBitmapResource(kArrowResource);
    if (image.isNull()) {
        return;
    }
    arrow_ = QPixmap::fromImage(image);
    arrow_.setMask(QBitmap::fromImage(image.createMaskFromColor(image.pixel(0, 0))));
    arrowGap_ = arrow_.width() + 2;
}

void TColourList::paintEvent(QPaintEvent* event) {
    QPainter canvas(this);
    const QRect dirty = event->rect();
    const QColor separator = palette().color(QPalette::Highlight);
    // The swatches' numbers are sRGB, whatever the picture carries.
    const auto shown = QivDisplayColors::Shared().ForSrgb();
    for (std::int32_t i = 0; i < points_.Count(); ++i) {
        const QivViewRect row{0, i * kQivListRowPitch, width(),
                              i * kQivListRowPitch + kQivListRowHeight};
        if (row.bottom + 1 <= dirty.top() || row.top > dirty.bottom()) {
            continue;
        }
        PaintItem(canvas, i, row, shown.get());
        if (row.bottom < height()) {
            canvas.fillRect(QRect(0, row.bottom, width(), 1), separator);
        }
    }
}

void TColourList::PaintItem(QPainter& canvas, std::int32_t index, const QivViewRect& row,
                            const QivColorTransform* shown) {
    const QivPoint* point = points_.Find(index);
    const bool selected = index == points_.SelectedIndex();
    canvas.fillRect(QRect(row.left, row.top, row.Width(), row.Height()),
                    palette().color(selected ? QPalette::Highlight : QPalette::Button));
    const QivListItemLayout item = QivListItem(row, point->pair, arrowGap_);
    PaintSwatch(canvas, item.source, point->source, shown);
    if (point->pair) {
        PaintSwatch(canvas, item.destination, point->destination, shown);
        canvas.drawPixmap(item.arrowX, item.arrowY, arrow_);
    }
    if (std::find(markedColors_.begin(), markedColors_.end(), index) != markedColors_.end()) {
        PaintWarningMark(canvas, row);
    }
}

void TColourList::PaintSwatch(QPainter& canvas, const QivViewRect& swatch, const QivRGB& colour,
                              const QivColorTransform* shown) {
    const QRect area(swatch.left, swatch.top, swatch.Width(), swatch.Height());
    const bool unpicked = colour[0] < 0 || colour[1] < 0 || colour[2] < 0;
    if (unpicked) {
        canvas.fillRect(area, Qt::black);
        canvas.save();
        canvas.setClipRect(area);
        canvas.setPen(QPen(QColor(255, 0, 0), 3));
        canvas.drawLine(area.topLeft(), area.bottomRight());
        canvas.drawLine(area.topRight(), area.bottomLeft());
        canvas.restore();
    } else {
        canvas.fillRect(area,
                        QivDisplayColors::Shown(shown, QColor(colour[0], colour[1], colour[2])));
    }
    const int l = swatch.left;
    const int t = swatch.top;
    const int r = swatch.right;
    const int b = swatch.bottom;
    QivOutline(canvas, l - 2, t - 2, r + 1, b + 1, Qt::black);
    QivOutline(canvas, l - 1, t - 1, r, b, Qt::white);
}

// A red disc with a white exclamation mark, centred on the row.
void TColourList::PaintWarningMark(QPainter& canvas, const QivViewRect& row) {
    const int left = row.left + kMarkLeft;
    const int top = row.top + (row.Height() - kMarkSize) / 2;
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(QColor(210, 0, 0));
    canvas.drawEllipse(QRect(left, top, kMarkSize, kMarkSize));
    const int middle = left + kMarkSize / 2;
    canvas.fillRect(QRect(middle, top + 2, 1, 4), Qt::white);
    canvas.fillRect(QRect(middle, top + 7, 1, 1), Qt::white);
    canvas.restore();
}

// The list repaints as its points announce the new selection.
void TColourList::mousePressEvent(QMouseEvent* event) {
    emit Pressed();
    if (event->button() == Qt::LeftButton) {
        const std::int32_t row = QivListRowAt(event->position().toPoint().y(), points_.Count());
        if (row >= 0) {
            points_.Select(row);
        }
    } else if (event->button() == Qt::RightButton) {
        points_.Select(-1);
    }
}

void TColourList::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit EditRequested();
    }
}

QScrollArea* TColourList::Box() const {
    QWidget* viewport = parentWidget();
    return viewport != nullptr ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
}

// Never from the list's own paint: moving the list while it is painted puts
// the rows painted so far at the old place and the rest at the new one. The
// target is taken from the list as it is now, so that a colour just added is
// brought into view even when the list could not scroll before it grew.
void TColourList::ApplyListScroll() {
    if (!listScrollPending_) {
        return;
    }
    listScrollPending_ = false;
    QScrollArea* box = Box();
    if (box == nullptr) {
        return;
    }
    QScrollBar* bar = box->verticalScrollBar();
    std::int32_t target = 0;
    if (points_.SelectedIndex() >= 0 && bar->maximum() > 0 &&
        QivListScrollTarget(points_.SelectedIndex(), bar->value(), box->viewport()->height(),
                            target)) {
        bar->setValue(target);
    }
}
