#include "picture/ChildWin.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cmath>

#include "mapping/QivClipMarks.h"
#include "picture/ColourList.h"
#include "picture/QivGammaText.h"
#include "picture/QivImageShow.h"
#include "picture/QivPickGeometry.h"
#include "picture/QivPictureBitmap.h"
#include "widgets/PaintBox.h"
#include "widgets/QivDisplayColors.h"
#include "widgets/Resources.h"

namespace {
constexpr int kRightColumnWidth = 128;
constexpr int kZoomPanelHeight = 35;
constexpr int kGammaPanelHeight = 25;
// The scroll box of a window at its design size: the box that the first
// zoom is chosen for until the main window gives the workspace.
constexpr int kDesignBoxWidth = 503;
constexpr int kDesignBoxHeight = 431;
// Picked areas on the picture: sources yellow, destinations cyan, both apart
// from the red of the rectangle being dragged.
const QColor kSourceAreaColour(255, 255, 0);
const QColor kDestinationAreaColour(0, 255, 255);

// How near the divider of the split view (logical pixels) a press takes it.
constexpr double kDividerGrip = 5.0;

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
            DrawOverlay(view, drawn);
        },
        PaintBox3, ScrollBox1);
    Panel8->setFixedHeight(PaintBox3->height() + 4);
    View->SetDisplayTransform(QivDisplayColors::Shared().ForSrgb());
    connect(&QivDisplayColors::Shared(), &QivDisplayColors::Changed, this,
            &TMDIChild::UseDisplayColors);
    // Until the main window gives the workspace, the design size stands in
    // for it.
    ShowZoom(FittingZoom(FitRule::Open));
    SizeToZoom();
    // Becoming the active picture window is left to whoever made this one,
    // once it has connected the signals.
}

TMDIChild::~TMDIChild() = default;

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
    colourList = new TColourList(Points);
    ScrollBox2->setWidget(colourList);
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
    pixelReadout = new QLabel(StatusBar1);
    pixelReadout->setObjectName(QStringLiteral("pixelReadout"));
    StatusBar1->addWidget(pixelReadout, 1);
    previewNote_ = new QLabel(StatusBar1);
    previewNote_->setObjectName(QStringLiteral("previewNote"));
    StatusBar1->addWidget(previewNote_, 2);
    previewNote_->hide();
    srgbOffer = new QFrame(this);
    srgbOffer->setObjectName(QStringLiteral("srgbOffer"));
    srgbOffer->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    srgbOffer->setAutoFillBackground(true);
    // The question above its answers: a window as narrow as a small
    // picture still reads it in a line or two.
    auto* offerRows = new QVBoxLayout(srgbOffer);
    offerRows->setContentsMargins(6, 3, 6, 3);
    offerRows->setSpacing(3);
    auto* offerRow = new QHBoxLayout;
    auto* offerText = new QLabel(srgbOffer);
    offerText->setObjectName(QStringLiteral("srgbOfferText"));
    offerText->setWordWrap(true);
    ButtonConvertSrgb = new QPushButton(QStringLiteral("Convert to sRGB"), srgbOffer);
    ButtonKeepNumbers = new QPushButton(QStringLiteral("Keep its numbers"), srgbOffer);
    CheckRememberSrgb = new QCheckBox(QStringLiteral("From now on"), srgbOffer);
    CheckRememberSrgb->setToolTip(
        QStringLiteral("Do the same for every picture with another profile, without asking "
                       "(Tools > Preferences changes it)"));
    offerRows->addWidget(offerText);
    offerRows->addLayout(offerRow);
    offerRow->addWidget(ButtonConvertSrgb);
    offerRow->addWidget(ButtonKeepNumbers);
    offerRow->addWidget(CheckRememberSrgb);
    offerRow->addStretch(1);
    srgbOffer->hide();
    outer->insertWidget(0, srgbOffer);
    const auto answer = [this](bool convert) {
        srgbOffer->hide();
        emit SrgbChosen(convert, CheckRememberSrgb->isChecked());
    };
    connect(ButtonConvertSrgb, &QPushButton::clicked, this, [answer] { answer(true); });
    connect(ButtonKeepNumbers, &QPushButton::clicked, this, [answer] { answer(false); });
    profileNote = new QLabel(StatusBar1);
    profileNote->setObjectName(QStringLiteral("profileNote"));
    StatusBar1->addPermanentWidget(profileNote);
    profileNote->hide();
    outer->addWidget(StatusBar1);
}

void TMDIChild::FormCreate() {
    PaintBox1->OnPaint = [this](QPainter& canvas, const QRect&) {
        if (View) {
            View->Paint(canvas);
            // A paint of a view with no room for the picture makes no frame.
            if (!picturePainted_ && View->FramesMade() > 0) {
                picturePainted_ = true;
                emit PictureFirstPainted();
            }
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
    connect(colourList, &TColourList::Pressed, this, [this] { emit ListPressed(this); });
    connect(colourList, &TColourList::EditRequested, this, &TMDIChild::EditRequested);
    connect(colourList, &TColourList::SelectionChanged, this, [this] { ListSelectionChanged(); });
    connect(colourList, &TColourList::PointsChanged, this, [this] { ListPointsChanged(); });
    PaintBox1->OnMouseDown = [this](QMouseEvent* e) { PaintBox1MouseDown(e); };
    PaintBox1->OnMouseMove = [this](QMouseEvent* e) { PaintBox1MouseMove(e); };
    PaintBox1->OnMouseUp = [this](QMouseEvent* e) { PaintBox1MouseUp(e); };
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
    connect(BitBtn1, &QToolButton::clicked, this, [this] { BitBtn1Click(); });
    for (QScrollBar* bar : {ScrollBox1->horizontalScrollBar(), ScrollBox1->verticalScrollBar()}) {
        connect(bar, &QScrollBar::valueChanged, this, [this] { emit ViewChanged(this); });
    }
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { emit ViewChanged(this); });
    // A resized window refits a fitted picture.
    ScrollBox1->installEventFilter(this);
    PaintBox1->setMouseTracking(true);
    connect(EditGammaR, &QLineEdit::textChanged, this, [this] { GammaChange(EditGammaR, GammaR); });
    connect(EditGammaG, &QLineEdit::textChanged, this, [this] { GammaChange(EditGammaG, GammaG); });
    connect(EditGammaB, &QLineEdit::textChanged, this, [this] { GammaChange(EditGammaB, GammaB); });
    for (QLineEdit* edit : {EditGammaR, EditGammaG, EditGammaB}) {
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::editingFinished, this, &TMDIChild::GammaEditFinished);
    }
}

QSize TMDIChild::sizeHint() const {
    return fittedSize_.expandedTo(minimumSizeHint());
}

bool TMDIChild::eventFilter(QObject* watched, QEvent* event) {
    if (watched == hooked_ && hooked_ != nullptr) {
        return SubWindowEvent(hooked_, event);
    }
    if (watched == ScrollBox1 && event->type() == QEvent::Resize) {
        // Measured from the scroll box's new size, before it lays out.
        Refit();
        return false;
    }
    if (watched == PaintBox1 && event->type() == QEvent::Leave) {
        ShowPixelUnder(QPointF(-1, -1));
        return false;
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
    UseDisplayColors();
}

void TMDIChild::OfferSrgb(const QString& profileName) {
    srgbOffer->findChild<QLabel*>(QStringLiteral("srgbOfferText"))
        ->setText(QStringLiteral("This picture's numbers are in %1. Work on them as sRGB?")
                      .arg(profileName));
    srgbOffer->show();
    offerSubscription_ = Points.Subscribe([this](const QivPointsChange&) { srgbOffer->hide(); });
}

// The picture is drawn through its own profile (sRGB without one) to the
// monitor's; a profile that cannot be used is said beside its name.
void TMDIChild::UseDisplayColors() {
    QString problem;
    View->SetDisplayTransform(
        QivDisplayColors::Shared().ForPicture(Companions.iccProfile, &problem));
    QString note = QString::fromStdString(Companions.ProfileNote());
    if (!problem.isEmpty()) {
        note = (note.isEmpty() ? QString() : note + QStringLiteral(". ")) + problem;
    }
    PaintBox1->setToolTip(note);
    setToolTip(note);
    setStatusTip(note);
    profileNote->setText(note);
    profileNote->setVisible(!note.isEmpty());
    if (auto* window = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        window->setToolTip(note);
    }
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

std::array<QString, 3> TMDIChild::GammaEditTexts() const {
    return {EditGammaR->text(), EditGammaG->text(), EditGammaB->text()};
}

void TMDIChild::SetGammaEditTexts(const std::array<QString, 3>& texts) {
    const std::array<QLineEdit*, 3> edits = {EditGammaR, EditGammaG, EditGammaB};
    for (std::size_t i = 0; i < edits.size(); ++i) {
        if (edits[i]->text() != texts[i]) {
            edits[i]->setText(texts[i]);
        }
    }
}

void TMDIChild::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

void TMDIChild::FormClose() {
    emit ActivePictureRequested(nullptr, kQivPictureGroup, false, {});
    View.reset();
}

// The picture shows where the selected colour was picked, so it follows the
// selection too.
void TMDIChild::ListSelectionChanged() {
    const QivPoint* selected = Points.Find(Points.SelectedIndex());
    if (selected == nullptr) {
        emit ActivePictureRequested(this, kQivColourGroup, false, {});
        emit EditDeleteEnabled(false, false);
    } else {
        emit ActivePictureRequested(this, kQivColourGroup, true, [this] { Points.Select(-1); });
        emit EditDeleteEnabled(true, !selected->builtIn);
    }
    PaintBox1->update();
}

void TMDIChild::ListPointsChanged() {
    ForgetGonePicks();
    PaintBox1->update();
}

// The slider moves for the user's zooms and for the fits; only the user's
// end a fit.
void TMDIChild::TrackBar1Change() {
    if (!showingZoom_) {
        fitRule_ = FitRule::None;
    }
    if (View) {
        View->SetZoom(TrackBar1->value());
    }
}

void TMDIChild::BitBtn1Click() {
    FitToWindow();
}

void TMDIChild::FitToWindow() {
    if (!View) {
        return;
    }
    fitRule_ = FitRule::Window;
    ShowZoom(FittingZoom(fitRule_));
}

// The fit button may magnify a small picture to fill the window; a picture
// opening never shows above 1:1.
int TMDIChild::FittingZoom(FitRule rule) const {
    if (rule == FitRule::Window) {
        return View->FitZoom();
    }
    return OpenZoomFor(ScrollBox1->maximumViewportSize());
}

// The opening zoom for a picture area of this many logical pixels.
int TMDIChild::OpenZoomFor(QSize area) const {
    const long double ratio = View->Ratio();
    return QivOpenZoom(View->PictureWidth(), View->PictureHeight(),
                       QivDeviceExtent(area.width(), ratio), QivDeviceExtent(area.height(), ratio));
}

// What the window holds beside the picture area: the scroll box's frame, the
// right column, the zoom row and the status bar.
QSize TMDIChild::Surroundings() const {
    const int box = 2 * ScrollBox1->frameWidth();
    return {box + kRightColumnWidth, box + kZoomPanelHeight + StatusBar1->sizeHint().height()};
}

void TMDIChild::ShowZoom(int zoom) {
    showingZoom_ = true;
    // Moving the slider zooms the view; an unchanged slider does not.
    TrackBar1->setValue(zoom);
    if (View && View->Zoom() != zoom) {
        View->SetZoom(zoom);
    }
    showingZoom_ = false;
}

void TMDIChild::Refit() {
    if (View && fitRule_ != FitRule::None) {
        ShowZoom(FittingZoom(fitRule_));
    }
}

// The window as large as the picture at its zoom: the scroll box's client
// area exactly the picture box, the rest at its own size.
void TMDIChild::SizeToZoom() {
    fittedSize_ = QSize(View->BoxWidth(), View->BoxHeight()) + Surroundings();
    updateGeometry();
}

void TMDIChild::FitToWorkspace(QSize workspace) {
    if (!View) {
        return;
    }
    // The sub-window's frame and title take their share of the workspace.
    QSize frame(0, 0);
    if (auto* window = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        frame = (window->sizeHint() - sizeHint()).expandedTo(QSize(0, 0));
    }
    const QSize around = frame + Surroundings();
    const QivExtent room = QivRoomForPicture({workspace.width(), workspace.height()},
                                             {around.width(), around.height()});
    fitRule_ = FitRule::Open;
    ShowZoom(OpenZoomFor(QSize(room.width, room.height)));
    SizeToZoom();
}

void TMDIChild::SetScale(int zoomIndex) {
    TrackBar1->setValue(std::clamp(zoomIndex, 0, kQivZoomCount - 1));
}

int TMDIChild::Scale() const {
    return View ? View->Zoom() : TrackBar1->value();
}

void TMDIChild::ZoomBy(int steps) {
    SetScale(Scale() + steps);
}

QPointF TMDIChild::ViewCentre() const {
    long double fx = 0.5L;
    long double fy = 0.5L;
    if (View) {
        View->CentreFractions(fx, fy);
    }
    return {static_cast<double>(fx), static_cast<double>(fy)};
}

// The scroll bars keep the positions within their ranges, so a centre near
// an edge gives the nearest position the view can take.
void TMDIChild::SetViewCentre(QPointF fractions) {
    if (!View) {
        return;
    }
    PaintBox1->resize(View->BoxWidth(), View->BoxHeight());
    // The scroll box shows or hides its scroll bars for the new size in a
    // queued call; the client size the centre depends on follows it.
    QCoreApplication::sendPostedEvents(ScrollBox1, QEvent::MetaCall);
    const QSize client = ScrollBox1->viewport()->size();
    ScrollBox1->horizontalScrollBar()->setValue(
        QivCentrePosition(fractions.x(), PaintBox1->width(), client.width()));
    ScrollBox1->verticalScrollBar()->setValue(
        QivCentrePosition(fractions.y(), PaintBox1->height(), client.height()));
}

void TMDIChild::SetPickCursor(bool picking) {
    if (picking) {
        PaintBox1->setCursor(Qt::CrossCursor);
    } else {
        PaintBox1->unsetCursor();
    }
}

void TMDIChild::RefreshColourList() {
    colourList->SetGammas({QivTextToGamma(GammaR), QivTextToGamma(GammaG), QivTextToGamma(GammaB)});
    AskPreview();
}

void TMDIChild::SetLivePreview(bool on) {
    if (on == LivePreview() || !View) {
        return;
    }
    if (!on) {
        previewSubscription_ = {};
        View->OnFrameMade = nullptr;
        livePreview_.reset();
        View->SetCorrected({}, -1, {});
        View->SetShowing(QivImageShow::Showing::Original);
        previewNote_->hide();
        return;
    }
    livePreview_ = std::make_unique<QivLivePreview>();
    connect(livePreview_.get(), &QivLivePreview::Ready, this, &TMDIChild::PreviewReady);
    previewSubscription_ = Points.Subscribe([this](const QivPointsChange&) { AskPreview(); });
    View->OnFrameMade = [this] { AskPreview(); };
    ShowCompare();
    AskPreview();
}

void TMDIChild::SetCompare(bool split) {
    compare_ = split;
    ShowCompare();
}

void TMDIChild::ShowCompare() {
    if (!View) {
        return;
    }
    using Showing = QivImageShow::Showing;
    View->SetShowing(!LivePreview() || showingBefore_ ? Showing::Original
                     : compare_                       ? Showing::Split
                                                      : Showing::Corrected);
}

void TMDIChild::PreviewColours(std::optional<QivPreviewColours> colours) {
    previewOverride_ = std::move(colours);
    AskPreview();
}

QString TMDIChild::PreviewProblem() const {
    return previewNote_->isHidden() ? QString() : previewNote_->text();
}

bool TMDIChild::ShowsCorrected() const {
    return View && View->ShowsCorrected();
}

// Asked after every change and every new frame; the preview keeps only the
// newest request, so a burst of changes costs one frame.
void TMDIChild::AskPreview() {
    if (!livePreview_ || !View || View->Frame().isNull()) {
        return;
    }
    auto colours = std::make_shared<const QivPreviewColours>(
        previewOverride_
            ? *previewOverride_
            : QivPreviewColoursOf(Points, {QivTextToGamma(GammaR), QivTextToGamma(GammaG),
                                           QivTextToGamma(GammaB)}));
    previewFrame_ = View->FramesMade();
    previewAsked_ =
        livePreview_->Ask(View->Frame(), View->ThumbnailImage(), std::move(colours), clipMarks_);
}

void TMDIChild::PreviewReady(quint64 request, const QImage& corrected, const QImage& thumbnail,
                             const QString& problem, const QImage& marks) {
    if (request != previewAsked_ || !View || !livePreview_) {
        return;  // a newer one is on its way, or the preview was turned off
    }
    View->SetCorrected(corrected, previewFrame_, thumbnail, marks);
    previewNote_->setText(problem);
    previewNote_->setVisible(!problem.isEmpty());
    // The readout's second value follows the correction shown.
    if (pixelReadout != nullptr && !pixelReadout->text().isEmpty()) {
        pixelReadout->setText(PixelReadout());
    }
    emit PreviewShown();
}

void TMDIChild::SetClipMarks(bool on) {
    if (on == clipMarks_ || !View) {
        return;
    }
    clipMarks_ = on;
    View->SetMarksShown(on);
    // The preview's marks are made with its frame, only while asked for;
    // turned off, the view simply stops drawing the last ones.
    if (on) {
        MakeRenderMarks();
        AskPreview();
    }
}

void TMDIChild::SetRenderFit(std::shared_ptr<const QivFit> fit) {
    renderFit_ = std::move(fit);
    if (View) {
        View->SetPictureMarks(nullptr);
    }
    if (clipMarks_) {
        MakeRenderMarks();
    }
}

// A render's numbers are clamped already: its marks come from its source
// and its fit, made once, when they are first to be shown, so that renders
// cost nothing more while marks are off. They are made here, on every core,
// in a fraction of what the render took; a source closed meanwhile, or
// changed in size, leaves the render unmarked.
void TMDIChild::MakeRenderMarks() {
    TMDIChild* source = RenderedFrom.data();
    if (!renderFit_ || !View || View->HasPictureMarks() || source == nullptr || !source->View ||
        source->View->PictureWidth() != View->PictureWidth() ||
        source->View->PictureHeight() != View->PictureHeight()) {
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        QivPictureBitmap& sourceLadder = source->View->Ladder();
        QivPictureBitmap& ownLadder = View->Ladder();
        sourceLadder.EnsureCopies(0);
        ownLadder.EnsureCopies(0);
        std::vector<std::uint8_t> marks =
            QivClipMarks(sourceLadder.Copy(0).Pixels(), ownLadder.Copy(0).Pixels(), *renderFit_);
        View->SetPictureMarks(std::make_unique<QivMarkLadder>(
            std::move(marks), View->PictureWidth(), View->PictureHeight()));
    } catch (const std::exception&) {
        // Marks are a help, not the picture: without memory for them the
        // render is shown as it is.
    }
    QGuiApplication::restoreOverrideCursor();
}

void TMDIChild::ShowPickedAreas(bool show) {
    if (show != pickedAreasShown_) {
        pickedAreasShown_ = show;
        PaintBox1->update();
    }
}

void TMDIChild::RecordPick(QivPickMode side, const QivPickArea& area, TMDIChild* pickedIn) {
    const QivPoint* point = Points.Find(Points.SelectedIndex());
    if (point == nullptr || side == QivPickMode::None) {
        return;
    }
    PickRecord& record = picks_[point];
    PickPlace& place = side == QivPickMode::Source ? record.source : record.destination;
    place.area = area;
    place.window = pickedIn;
    place.colour = side == QivPickMode::Source ? point->source : point->destination;
    PaintBox1->update();
}

const TMDIChild::PickPlace* TMDIChild::PickedAt(std::int32_t index, QivPickMode side) const {
    const QivPoint* point = Points.Find(index);
    const auto found = point != nullptr ? picks_.find(point) : picks_.end();
    if (found == picks_.end() || side == QivPickMode::None) {
        return nullptr;
    }
    const bool source = side == QivPickMode::Source;
    const PickPlace& place = source ? found->second.source : found->second.destination;
    const QivRGB& now = source ? point->source : point->destination;
    if (place.window.isNull() || place.colour != now || (!source && !point->pair)) {
        return nullptr;
    }
    return &place;
}

// A deleted point's memory may be taken by the next one added.
void TMDIChild::ForgetGonePicks() {
    for (auto it = picks_.begin(); it != picks_.end();) {
        bool present = false;
        for (std::int32_t i = 0; i < Points.Count() && !present; ++i) {
            present = Points.Find(i) == it->first;
        }
        it = present ? std::next(it) : picks_.erase(it);
    }
}

void TMDIChild::GammaChange(QLineEdit* edit, QString& gamma) {
    bool ok = false;
    const long double value = QivTextToNumber(edit->text(), &ok);
    if (ok && value > 0.01L && value < 10.0L) {
        gamma = QivGammaToText(value);
        // The list's check follows the gammas.
        RefreshColourList();
    }
}

void TMDIChild::GammaExit(QLineEdit* edit, const QString& gamma) {
    bool ok = false;
    const long double value = QivTextToNumber(edit->text(), &ok);
    if (!ok || !(value > 0.01L && value < 10.0L)) {
        edit->setText(gamma);
    }
}

void TMDIChild::PaintBox1MouseDown(QMouseEvent* event) {
    if (!View) {
        return;
    }
    View->PointToFraction(event->position().x(), event->position().y(), pointerX_, pointerY_);
    // The divider of the split view is taken where it is, pick or not.
    if (View->Shows() == QivImageShow::Showing::Split && (event->buttons() & Qt::LeftButton) &&
        std::abs(event->position().x() - View->DividerBoxX()) <= kDividerGrip) {
        draggingDivider_ = true;
        return;
    }
    if (Picking() && (event->buttons() & Qt::LeftButton)) {
        dragging_ = true;
        dragStartX_ = dragEndX_ = pointerX_;
        dragStartY_ = dragEndY_ = pointerY_;
        PaintBox1->update();
    }
}

void TMDIChild::PaintBox1MouseMove(QMouseEvent* event) {
    ShowPixelUnder(event->position());
    if (draggingDivider_ && View) {
        View->SetDivider(View->BoxXToViewFraction(event->position().x()));
        return;
    }
    if (!View || !Picking() || !(event->buttons() & Qt::LeftButton) || !dragging_) {
        return;
    }
    View->PointToFraction(event->position().x(), event->position().y(), dragEndX_, dragEndY_);
    PaintBox1->update();
}

void TMDIChild::DrawOverlay(QivImageShow& view, const QivViewRect& drawn) {
    DrawPickedAreas(view, drawn);
    DrawPickRectangle(view, drawn);
}

// The rectangle is placed by the mouse positions, relative to the part of the
// picture box that the frame covers, so that it sits under the pointer at
// every zoom; all in device pixels.
void TMDIChild::DrawPickRectangle(QivImageShow& view, const QivViewRect& drawn) {
    if (!dragging_) {
        return;
    }
    const QivViewRect screen = QivScreenRect(drawn, kQivZoomSteps[view.Zoom()]);
    const int rh = view.ZoomedWidth();
    const int rv = view.ZoomedHeight();
    const int x1 = QivOverlayPosition(dragStartX_, rh, screen.left);
    const int x2 = QivOverlayPosition(dragEndX_, rh, screen.left);
    const int y1 = QivOverlayPosition(dragStartY_, rv, screen.top);
    const int y2 = QivOverlayPosition(dragEndY_, rv, screen.top);
    QPainter painter(&view.Scratch());
    QivImageShow::UseDevicePixels(painter);
    QivOutline(painter, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2),
               QColor(255, 0, 0));
}

// The selected colour's places, or every colour's; each outlined in its side's
// colour over a dark edge that keeps it visible on light pictures, with the
// row's number inside its top-left corner.
void TMDIChild::DrawPickedAreas(QivImageShow& view, const QivViewRect& drawn) {
    const QivZoomStep step = kQivZoomSteps[view.Zoom()];
    const QivViewRect screen = QivScreenRect(drawn, step);
    QImage& scratch = view.Scratch();
    std::unique_ptr<QPainter> painter;
    for (std::int32_t i = 0; i < Points.Count(); ++i) {
        if (!pickedAreasShown_ && i != Points.SelectedIndex()) {
            continue;
        }
        for (const QivPickMode side : {QivPickMode::Source, QivPickMode::Destination}) {
            const PickPlace* place = PickedAt(i, side);
            if (place == nullptr || place->window != this) {
                continue;
            }
            const QivViewRect r = QivPickOnScreen(place->area, step, screen.left, screen.top);
            if (r.right < -1 || r.bottom < -1 || r.left > scratch.width() ||
                r.top > scratch.height()) {
                continue;
            }
            if (!painter) {
                painter = std::make_unique<QPainter>(&scratch);
            }
            const QColor colour =
                side == QivPickMode::Source ? kSourceAreaColour : kDestinationAreaColour;
            painter->save();
            QivImageShow::UseDevicePixels(*painter);
            QivOutline(*painter, r.left - 1, r.top - 1, r.right + 1, r.bottom + 1, Qt::black);
            QivOutline(*painter, r.left, r.top, r.right, r.bottom, colour);
            painter->restore();
            // The number in logical pixels, at the font's own size.
            const qreal ratio = scratch.devicePixelRatio();
            const QPointF at(r.left / ratio + 3, r.top / ratio + 2 + fontMetrics().ascent());
            painter->setPen(Qt::black);
            painter->drawText(at + QPointF(1, 1), QString::number(i + 1));
            painter->setPen(colour);
            painter->drawText(at, QString::number(i + 1));
        }
    }
}

void TMDIChild::ShowPixelUnder(QPointF at) {
    pointerAt_ = at.toPoint();
    pixelReadout->setText(PixelReadout());
}

QString TMDIChild::PixelReadout() const {
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (!View || !View->PixelAt(pointerAt_.x(), pointerAt_.y(), x, y)) {
        return {};
    }
    const auto valueIn = [x, y](QivImageShow& view) {
        QivPictureBitmap& ladder = view.Ladder();
        ladder.EnsureCopies(0);
        const QivBitmap& picture = ladder.Copy(0).Bitmap();
        const std::uint8_t* bgr = picture.ScanLine(y) + 3 * x;
        return QStringLiteral("R %1 G %2 B %3").arg(bgr[2]).arg(bgr[1]).arg(bgr[0]);
    };
    QString text = valueIn(*View);
    if (livePreview_) {
        // A list that changes nothing has nothing to add.
        const auto changes = [](const QivFit& fit) {
            return fit.Gammas() != QivGammas{1.0L, 1.0L, 1.0L} ||
                   std::any_of(fit.Controls().begin(), fit.Controls().end(),
                               [](const QivControlColor& c) { return c.source != c.destination; });
        };
        if (const auto fit = livePreview_->ShownFit(); fit && changes(*fit)) {
            const std::uint8_t* bgr = View->Ladder().Copy(0).Bitmap().ScanLine(y) + 3 * x;
            try {
                const QivRGB mapped = fit->Map({bgr[2], bgr[1], bgr[0]});
                text += QStringLiteral("    becomes R %1 G %2 B %3")
                            .arg(mapped[0])
                            .arg(mapped[1])
                            .arg(mapped[2]);
            } catch (const std::exception&) {
                // A colour the gammas cannot map: the picture shows the original.
            }
        }
    }
    const TMDIChild* source = RenderedFrom.data();
    if (source != nullptr && source->View && source->View->PictureWidth() == View->PictureWidth() &&
        source->View->PictureHeight() == View->PictureHeight()) {
        text += QStringLiteral("    was ") + valueIn(*source->View);
    }
    return text;
}

// Where the colour goes, and what follows in the pick sequence, is the main
// window's business: the window only tells the mean of the rectangle.
void TMDIChild::PaintBox1MouseUp(QMouseEvent*) {
    draggingDivider_ = false;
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
        emit PickFinished(QivMeanColour(picture.Bitmap(), area), area);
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
    hooked_->setToolTip(QString::fromStdString(Companions.ProfileNote()));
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
        QivKeepPoint(h, pointer.x(), before.width(), View->BoxWidth(), client.width()));
    vertical->setValue(
        QivKeepPoint(v, pointer.y(), before.height(), View->BoxHeight(), client.height()));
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
    showingBefore_ = before;
    ShowCompare();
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
