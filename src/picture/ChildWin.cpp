#include "picture/ChildWin.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindowStateChangeEvent>
#include <cmath>

#include "picture/QivGammaText.h"
#include "picture/QivImageShow.h"
#include "picture/QivPickGeometry.h"
#include "picture/QivPictureBitmap.h"
#include "widgets/PaintBox.h"
#include "widgets/Resources.h"

namespace {
constexpr int kRightColumnWidth = 128;
constexpr int kListWidth = 124;
constexpr int kArrowResource = 1000;
constexpr int kZoomPanelHeight = 35;
constexpr int kGammaPanelHeight = 25;
// The scroll box of a window at its design size: the box that the first
// zoom is chosen for.
constexpr int kDesignBoxWidth = 503;
constexpr int kDesignBoxHeight = 431;

QLineEdit* MakeGammaEdit(QWidget* parent, const QColor& background, int left) {
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(left, 3, 40, 21);
    edit->setAlignment(Qt::AlignCenter);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Text, Qt::white);
    edit->setPalette(palette);
    return edit;
}
}  // namespace

TMDIChild::TMDIChild(QivBitmap bitmap, QWidget* parent) : QWidget(parent) {
    CreateLayout();
    CreateScaleLabel();
    FormCreate();
    // Points starts with the five built-in colours and nothing selected.
    GammaR = GammaG = GammaB = QivGammaToText(1.0L);
    SetGammaTexts({1.0L, 1.0L, 1.0L});
    ScrollBox1->resize(kDesignBoxWidth, kDesignBoxHeight);
    View = std::make_unique<QivImageShow>(
        std::move(bitmap), PaintBox1,
        [this](QivImageShow& view, const QivViewRect& drawn, long double) {
            DrawPickRectangle(view, drawn);
        },
        PaintBox3, ScrollBox1);
    // The window opens as large as the picture at its first zoom, with the
    // scroll box just large enough that the picture still fits it strictly,
    // so that the fit button keeps this zoom and no scroll bar appears.
    Panel8->setFixedHeight(PaintBox3->height() + 4);
    const QSize box(View->ZoomedWidth() + 6, View->ZoomedHeight() + 6);
    fittedSize_ = QSize(box.width() + kRightColumnWidth,
                        box.height() + kZoomPanelHeight + StatusBar1->sizeHint().height());
    TrackBar1->setValue(View->Zoom());
    PaintBox2->resize(kListWidth, QivListHeight(Points.Count()));
    Points.OnChange = [this] { PointsChange(); };
    Points.OnSelect = [this] { PointsSelect(); };
    // Becoming the active picture window is left to whoever made this one,
    // once it has connected the signals.
}

TMDIChild::~TMDIChild() {
    Points.OnChange = nullptr;
    Points.OnSelect = nullptr;
}

void TMDIChild::CreateLayout() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    outer->addLayout(body, 1);

    Panel6 = new QFrame(this);
    auto* left = new QVBoxLayout(Panel6);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    ScrollBox1 = new QScrollArea(Panel6);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setWidgetResizable(false);
    PaintBox1 = new TPaintBox;
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->resize(16, 16);
    ScrollBox1->setWidget(PaintBox1);
    left->addWidget(ScrollBox1, 1);

    Panel1 = new QFrame(Panel6);
    Panel1->setFixedHeight(kZoomPanelHeight);
    auto* zoomRow = new QHBoxLayout(Panel1);
    zoomRow->setContentsMargins(4, 2, 4, 2);
    Panel3 = new QLabel(QStringLiteral("Scale:"), Panel1);
    Panel3->setFixedWidth(50);
    Panel3->setAlignment(Qt::AlignCenter);
    TrackBar1 = new QSlider(Qt::Horizontal, Panel1);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(0, kQivZoomCount - 1);
    TrackBar1->setPageStep(1);
    TrackBar1->setSingleStep(1);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(1);
    TrackBar1->setMinimumWidth(150);
    TrackBar1->setValue(kQivZoomOneToOne);
    BitBtn1 = new QToolButton(Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setFixedSize(25, 25);
    BitBtn1->setIcon(QivFitGlyph());
    BitBtn1->setToolTip(QStringLiteral("Fit the picture to the window"));
    zoomRow->addWidget(Panel3);
    zoomRow->addWidget(TrackBar1, 1);
    zoomRow->addWidget(BitBtn1);
    left->addWidget(Panel1);
    body->addWidget(Panel6, 1);

    Panel5 = new QFrame(this);
    Panel5->setFixedWidth(kRightColumnWidth);
    auto* right = new QVBoxLayout(Panel5);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    Panel8 = new QFrame(Panel5);
    Panel8->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* navigatorBox = new QVBoxLayout(Panel8);
    navigatorBox->setContentsMargins(0, 0, 0, 0);
    PaintBox3 = new TPaintBox(Panel8);
    PaintBox3->setObjectName(QStringLiteral("PaintBox3"));
    navigatorBox->addWidget(PaintBox3, 0, Qt::AlignCenter);
    right->addWidget(Panel8);
    ScrollBox2 = new QScrollArea(Panel5);
    ScrollBox2->setObjectName(QStringLiteral("ScrollBox2"));
    ScrollBox2->setWidgetResizable(false);
    ScrollBox2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox2->setMinimumHeight(128);
    PaintBox2 = new TPaintBox;
    PaintBox2->setObjectName(QStringLiteral("PaintBox2"));
    PaintBox2->resize(kListWidth, 16);
    ScrollBox2->setWidget(PaintBox2);
    right->addWidget(ScrollBox2, 1);
    Panel9 = new QFrame(Panel5);
    Panel9->setFixedHeight(kGammaPanelHeight);
    EditGammaR = MakeGammaEdit(Panel9, QColor(255, 0, 0), 1);
    EditGammaG = MakeGammaEdit(Panel9, QColor(0, 128, 0), 44);
    EditGammaB = MakeGammaEdit(Panel9, QColor(0, 0, 255), 87);
    EditGammaR->setObjectName(QStringLiteral("EditGammaR"));
    EditGammaG->setObjectName(QStringLiteral("EditGammaG"));
    EditGammaB->setObjectName(QStringLiteral("EditGammaB"));
    right->addWidget(Panel9);
    body->addWidget(Panel5);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    outer->addWidget(StatusBar1);
}

void TMDIChild::FormCreate() {
    PaintBox1->OnPaint = [this](QPainter& canvas, const QRect&) {
        if (View) {
            View->Paint(canvas);
        }
    };
    PaintBox3->OnPaint = [this](QPainter& canvas, const QRect&) {
        if (View) {
            View->PaintNavigator(canvas);
        }
    };
    PaintBox3->OnMouseDown = [this](QMouseEvent* e) {
        if (View) {
            View->NavigatorMouse(e);
        }
    };
    PaintBox3->OnMouseMove = PaintBox3->OnMouseDown;
    PaintBox2->OnPaint = [this](QPainter& canvas, const QRect& dirty) {
        PaintBox2Paint(canvas, dirty);
    };
    PaintBox2->OnMouseDown = [this](QMouseEvent* e) { PaintBox2MouseDown(e); };
    PaintBox2->OnDblClick = [this](QMouseEvent* e) { PaintBox2DblClick(e); };
    PaintBox1->OnMouseDown = [this](QMouseEvent* e) { PaintBox1MouseDown(e); };
    PaintBox1->OnMouseMove = [this](QMouseEvent* e) { PaintBox1MouseMove(e); };
    PaintBox1->OnMouseUp = [this](QMouseEvent* e) { PaintBox1MouseUp(e); };
    LoadArrow();
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
    connect(BitBtn1, &QToolButton::clicked, this, [this] { BitBtn1Click(); });
    connect(EditGammaR, &QLineEdit::textChanged, this, [this] { GammaChange(EditGammaR, GammaR); });
    connect(EditGammaG, &QLineEdit::textChanged, this, [this] { GammaChange(EditGammaG, GammaG); });
    connect(EditGammaB, &QLineEdit::textChanged, this, [this] { GammaChange(EditGammaB, GammaB); });
    for (QLineEdit* edit : {EditGammaR, EditGammaG, EditGammaB}) {
        edit->installEventFilter(this);
    }
}

QSize TMDIChild::sizeHint() const {
    return fittedSize_.expandedTo(minimumSizeHint());
}

bool TMDIChild::eventFilter(QObject* watched, QEvent* event) {
    if (watched == hooked_ && hooked_ != nullptr) {
        return SubWindowEvent(hooked_, event);
    }
    if ((watched == PaintBox1 || watched == ScrollBox1->viewport()) &&
        event->type() == QEvent::Wheel) {
        return WheelZoom(static_cast<QWidget*>(watched), static_cast<QWheelEvent*>(event));
    }
    if (event->type() == QEvent::FocusOut) {
        if (watched == EditGammaR) {
            GammaExit(EditGammaR, GammaR);
        } else if (watched == EditGammaG) {
            GammaExit(EditGammaG, GammaG);
        } else if (watched == EditGammaB) {
            GammaExit(EditGammaB, GammaB);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMDIChild::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    HookSubWindow();
    FormShow();
}

void TMDIChild::FormShow() {
    // The arrow keys zoom.
    TrackBar1->setFocus();
}

void TMDIChild::SetCompanions(QivPictureCompanions companions) {
    Companions = std::move(companions);
    const QString note = QString::fromStdString(Companions.ProfileNote());
    setToolTip(note);
    setStatusTip(note);
}

void TMDIChild::FormActivate() {
    emit Activated(this);
}

bool TMDIChild::Picking() const {
    return PickMode && PickMode() != QivPickMode::None;
}

void TMDIChild::SetGammaTexts(const QivGammas& gammas) {
    EditGammaR->setText(QivGammaToText(gammas[0]));
    EditGammaG->setText(QivGammaToText(gammas[1]));
    EditGammaB->setText(QivGammaToText(gammas[2]));
}

void TMDIChild::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

void TMDIChild::FormClose() {
    emit ActivePictureRequested(nullptr, kQivPictureGroup, false, {});
    View.reset();
}

void TMDIChild::PointsSelect() {
    const QivPoint* selected = Points.Find(Points.SelectedIndex());
    if (selected == nullptr) {
        emit ActivePictureRequested(this, kQivColourGroup, false, {});
        emit EditDeleteEnabled(false, false);
    } else {
        emit ActivePictureRequested(this, kQivColourGroup, true, [this] {
            Points.Select(-1);
            PaintBox2->update();
            ScrollBox2->viewport()->update();
        });
        emit EditDeleteEnabled(true, !selected->builtIn);
        // Applied by the next list paint: when a colour is being added, the
        // list has not grown yet and the scroll box cannot reach it.
        QScrollBar* bar = ScrollBox2->verticalScrollBar();
        if (bar->maximum() > 0 &&
            QivListScrollTarget(Points.SelectedIndex(), bar->value(),
                                ScrollBox2->viewport()->height(), listScrollTarget_)) {
            listScrollPending_ = true;
        }
    }
    PaintBox2->update();
}

void TMDIChild::PointsChange() {
    PaintBox2->resize(kListWidth, QivListHeight(Points.Count()));
    ScrollBox2->viewport()->update();
}

void TMDIChild::TrackBar1Change() {
    if (View) {
        View->SetZoom(TrackBar1->value());
    }
}

void TMDIChild::BitBtn1Click() {
    if (!View) {
        return;
    }
    const int zoom = View->FitZoom();
    TrackBar1->setValue(zoom);
    View->SetZoom(zoom);
}

void TMDIChild::GammaChange(QLineEdit* edit, QString& gamma) {
    bool ok = false;
    const long double value = QivTextToNumber(edit->text(), &ok);
    if (ok && value > 0.01L && value < 10.0L) {
        gamma = QivGammaToText(value);
    }
}

void TMDIChild::GammaExit(QLineEdit* edit, const QString& gamma) {
    bool ok = false;
    const long double value = QivTextToNumber(edit->text(), &ok);
    if (!ok || !(value > 0.01L && value < 10.0L)) {
        edit->setText(gamma);
    }
}

// The arrow between a pair's swatches; its top-left pixel's colour is the
// transparent one.
void TMDIChild::LoadArrow() {
    const QImage image = QivBitmapResource(kArrowResource);
    if (image.isNull()) {
        return;
    }
    arrow_ = QPixmap::fromImage(image);
    arrow_.setMask(QBitmap::fromImage(image.createMaskFromColor(image.pixel(0, 0))));
    arrowGap_ = arrow_.width() + 2;
}

void TMDIChild::PaintBox2Paint(QPainter& canvas, const QRect& dirty) {
    if (listScrollPending_) {
        listScrollPending_ = false;
        ScrollBox2->verticalScrollBar()->setValue(listScrollTarget_);
        ScrollBox2->viewport()->update();
    }
    const int width = PaintBox2->width();
    const int height = PaintBox2->height();
    const QColor separator = palette().color(QPalette::Highlight);
    for (std::int32_t i = 0; i < Points.Count(); ++i) {
        const QivViewRect row{0, i * kQivListRowPitch, width,
                              i * kQivListRowPitch + kQivListRowHeight};
        if (row.bottom + 1 <= dirty.top() || row.top > dirty.bottom()) {
            continue;
        }
        PaintItem(canvas, i, row);
        if (row.bottom < height) {
            canvas.fillRect(QRect(0, row.bottom, width, 1), separator);
        }
    }
}

void TMDIChild::PaintItem(QPainter& canvas, std::int32_t index, const QivViewRect& row) {
    const QivPoint* point = Points.Find(index);
    const bool selected = index == Points.SelectedIndex();
    canvas.fillRect(QRect(row.left, row.top, row.Width(), row.Height()),
                    palette().color(selected ? QPalette::Highlight : QPalette::Button));
    const QivListItemLayout item = QivListItem(row, point->pair, arrowGap_);
    PaintSwatch(canvas, item.source, point->source);
    if (point->pair) {
        PaintSwatch(canvas, item.destination, point->destination);
        canvas.drawPixmap(item.arrowX, item.arrowY, arrow_);
    }
}

namespace {
// The pixels on the border of the rectangle from (l, t) to (r, b), all four
// inclusive.
void Outline(QPainter& canvas, int l, int t, int r, int b, const QColor& colour) {
    canvas.fillRect(QRect(l, t, r - l + 1, 1), colour);
    canvas.fillRect(QRect(l, b, r - l + 1, 1), colour);
    canvas.fillRect(QRect(l, t, 1, b - t + 1), colour);
    canvas.fillRect(QRect(r, t, 1, b - t + 1), colour);
}
}  // namespace

void TMDIChild::PaintSwatch(QPainter& canvas, const QivViewRect& swatch, const QivRGB& colour) {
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
        canvas.fillRect(area, QColor(colour[0], colour[1], colour[2]));
    }
    const int l = swatch.left;
    const int t = swatch.top;
    const int r = swatch.right;
    const int b = swatch.bottom;
    Outline(canvas, l - 2, t - 2, r + 1, b + 1, Qt::black);
    Outline(canvas, l - 1, t - 1, r, b, Qt::white);
}

void TMDIChild::PaintBox2MouseDown(QMouseEvent* event) {
    emit ListPressed(this);
    if (event->button() == Qt::LeftButton) {
        const std::int32_t row = QivListRowAt(event->position().toPoint().y(), Points.Count());
        if (row >= 0) {
            Points.Select(row);
        }
        PaintBox2->update();
    } else if (event->button() == Qt::RightButton) {
        Points.Select(-1);
        PaintBox2->update();
    }
}

void TMDIChild::PaintBox2DblClick(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    emit EditRequested();
}

void TMDIChild::PaintBox1MouseDown(QMouseEvent* event) {
    if (!View) {
        return;
    }
    const QPoint at = event->position().toPoint();
    View->PointToFraction(at.x(), at.y(), pointerX_, pointerY_);
    if (Picking() && (event->buttons() & Qt::LeftButton)) {
        dragging_ = true;
        dragStartX_ = dragEndX_ = pointerX_;
        dragStartY_ = dragEndY_ = pointerY_;
        PaintBox1->update();
    }
}

void TMDIChild::PaintBox1MouseMove(QMouseEvent* event) {
    if (!View || !Picking() || !(event->buttons() & Qt::LeftButton) || !dragging_) {
        return;
    }
    const QPoint at = event->position().toPoint();
    View->PointToFraction(at.x(), at.y(), dragEndX_, dragEndY_);
    PaintBox1->update();
}

// The rectangle is placed by the mouse positions, relative to the part of the
// picture box that the frame covers, so that it sits under the pointer at
// every zoom.
void TMDIChild::DrawPickRectangle(QivImageShow& view, const QivViewRect& drawn) {
    if (!dragging_) {
        return;
    }
    const QivViewRect screen = QivScreenRect(drawn, kQivZoomSteps[view.Zoom()]);
    const int rh = PaintBox1->width();
    const int rv = PaintBox1->height();
    const int x1 = QivOverlayPosition(dragStartX_, rh, screen.left);
    const int x2 = QivOverlayPosition(dragEndX_, rh, screen.left);
    const int y1 = QivOverlayPosition(dragStartY_, rv, screen.top);
    const int y2 = QivOverlayPosition(dragEndY_, rv, screen.top);
    QPainter painter(&view.Scratch());
    Outline(painter, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2),
            QColor(255, 0, 0));
}

// Where the colour goes, and what follows in the pick sequence, is the main
// window's business: the window only tells the mean of the rectangle.
void TMDIChild::PaintBox1MouseUp(QMouseEvent*) {
    if (!dragging_) {
        return;
    }
    dragging_ = false;
    if (!View) {
        PaintBox1->update();
        return;
    }
    // Full-size pixel positions of the two corners, through the picture's
    // normalised coordinates.
    long double x1 = 0;
    long double y1 = 0;
    long double x2 = 0;
    long double y2 = 0;
    View->FractionToNormalised(dragStartX_, dragStartY_, x1, y1);
    View->FractionToNormalised(dragEndX_, dragEndY_, x2, y2);
    const QivPictureBitmapOne& picture = View->Ladder().Copy(0);
    const long double size = picture.PixelSize();
    QivPickArea area;
    if (QivPickBounds((x1 - picture.Left()) / size, (y1 - picture.Top()) / size,
                      (x2 - picture.Left()) / size, (y2 - picture.Top()) / size,
                      picture.Bitmap().Width(), picture.Bitmap().Height(), area)) {
        emit PickFinished(QivMeanColour(picture.Bitmap(), area));
    }
    PaintBox1->update();
}

// The frame around this window remembers the size it had when it was
// minimised, and gets it back when it is restored.
void TMDIChild::HookSubWindow() {
    auto* window = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (window == nullptr || window == hooked_) {
        return;
    }
    if (hooked_ != nullptr) {
        hooked_->removeEventFilter(this);
    }
    hooked_ = window;
    hooked_->installEventFilter(this);
}

bool TMDIChild::SubWindowEvent(QMdiSubWindow* window, QEvent* event) {
    if (forwarding_ || event->type() != QEvent::WindowStateChange) {
        return false;
    }
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const Qt::WindowStates now = window->windowState();
    const bool minimising =
        (now & Qt::WindowMinimized) && !(change->oldState() & Qt::WindowMinimized);
    const bool restoring = !(now & (Qt::WindowMinimized | Qt::WindowMaximized)) &&
                           (change->oldState() & (Qt::WindowMinimized | Qt::WindowMaximized));
    if (minimising) {
        rememberedSize_ = window->size();
        return false;
    }
    if (!restoring || !rememberedSize_.isValid()) {
        return false;
    }
    // The frame restores its own geometry first; the remembered size goes on
    // top of that.
    forwarding_ = true;
    QCoreApplication::sendEvent(window, event);
    forwarding_ = false;
    window->resize(rememberedSize_);
    return true;
}

void TMDIChild::CreateScaleLabel() {
    ScaleLabel = new QLabel(Panel1);
    ScaleLabel->setObjectName(QStringLiteral("ScaleLabel"));
    ScaleLabel->setAlignment(Qt::AlignCenter);
    // Wide enough for the widest step, so that the slider does not move.
    ScaleLabel->setMinimumWidth(
        ScaleLabel->fontMetrics().horizontalAdvance(QStringLiteral("64:1")) + 8);
    if (auto* row = qobject_cast<QHBoxLayout*>(Panel1->layout())) {
        row->insertWidget(row->indexOf(BitBtn1), ScaleLabel);
    }
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { ShowScale(); });
    ShowScale();
    // The wheel over the picture scrolls it; with Ctrl held it zooms. Over
    // the picture box and beside a small picture alike.
    PaintBox1->installEventFilter(this);
    ScrollBox1->viewport()->installEventFilter(this);
}

void TMDIChild::ShowScale() {
    const QivZoomStep step = kQivZoomSteps[std::clamp(TrackBar1->value(), 0, kQivZoomCount - 1)];
    ScaleLabel->setText(QStringLiteral("%1:%2").arg(step.numerator).arg(step.denominator));
}

// Zooms through the slider's steps, then scrolls so that the picture point
// under the pointer is where it was, as far as the scroll limits allow.
bool TMDIChild::WheelZoom(QWidget* over, QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier) || !View) {
        return false;
    }
    event->accept();
    constexpr int kNotch = 120;
    wheelRemainder_ += event->angleDelta().y();
    const int notches = wheelRemainder_ / kNotch;
    wheelRemainder_ -= notches * kNotch;
    const std::int32_t zoom = QivWheelZoom(View->Zoom(), notches);
    if (zoom == View->Zoom()) {
        return true;
    }
    QScrollBar* horizontal = ScrollBox1->horizontalScrollBar();
    QScrollBar* vertical = ScrollBox1->verticalScrollBar();
    const QPoint pointer = over->mapTo(ScrollBox1->viewport(), event->position().toPoint());
    const QSize client = ScrollBox1->viewport()->size();
    const QSize before = PaintBox1->size();
    const std::int32_t h = horizontal->value();
    const std::int32_t v = vertical->value();
    TrackBar1->setValue(zoom);
    horizontal->setValue(
        QivKeepPoint(h, pointer.x(), before.width(), View->ZoomedWidth(), client.width()));
    vertical->setValue(
        QivKeepPoint(v, pointer.y(), before.height(), View->ZoomedHeight(), client.height()));
    return true;
}

// Before and after: while the backslash key is held, a render shows the
// picture it was rendered from in its place, at the same zoom and position.
void TMDIChild::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Backslash) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (!event->isAutoRepeat()) {
        ShowBefore(true);
    }
    event->accept();
}

void TMDIChild::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Backslash) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    if (!event->isAutoRepeat()) {
        ShowBefore(false);
    }
    event->accept();
}

void TMDIChild::ShowBefore(bool before) {
    if (!View) {
        return;
    }
    if (!before || RenderedFrom.isNull()) {
        View->SetStandIn({});
        return;
    }
    // Asked on every paint: the source window may close meanwhile.
    View->SetStandIn([this]() -> QivPictureBitmap* {
        return !RenderedFrom.isNull() && RenderedFrom->View ? &RenderedFrom->View->Ladder()
                                                            : nullptr;
    });
}
