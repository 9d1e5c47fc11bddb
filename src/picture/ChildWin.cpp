#include "picture/ChildWin.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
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

#include "app/Main.h"
#include "app/PaintBox.h"
#include "app/Resources.h"
#include "picture/QivGammaText.h"
#include "picture/QivImageShow.h"

namespace {
constexpr int kRightColumnWidth = 128;
constexpr int kListWidth = 124;
constexpr int kRowPitch = 33;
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
    FormCreate();
    // Points starts with the five built-in colours and nothing selected.
    GammaR = GammaG = GammaB = QivGammaToText(1.0L);
    EditGammaR->setText(GammaR);
    EditGammaG->setText(GammaG);
    EditGammaB->setText(GammaB);
    if (TMainForm* main = TMainForm::Instance()) {
        main->SetPickSequence(nullptr);
    }
    ScrollBox1->resize(kDesignBoxWidth, kDesignBoxHeight);
    View = std::make_unique<QivImageShow>(
        std::move(bitmap), PaintBox1,
        [](QivImageShow&, const QivViewRect&, long double) {
            // Picking draws its rectangle here.
        },
        PaintBox3, ScrollBox1);
    // The window opens as large as the picture at its first zoom, with a
    // pixel or two to spare so that no scroll bar appears.
    Panel8->setFixedHeight(PaintBox3->height() + 4);
    const QSize box(View->ZoomedWidth() + 6, View->ZoomedHeight() + 6);
    fittedSize_ = QSize(box.width() + kRightColumnWidth,
                        box.height() + kZoomPanelHeight + StatusBar1->sizeHint().height());
    TrackBar1->setValue(View->Zoom());
    PaintBox2->resize(kListWidth, Points.Count() * kRowPitch - 1);
    Points.OnChange = [this] { PointsChange(); };
    Points.OnSelect = [this] { PointsSelect(); };
    if (TMainForm* main = TMainForm::Instance()) {
        main->SetActivePicture(this, 1, true);
    }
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
        canvas.fillRect(dirty, palette().color(QPalette::Button));
    };
    // A double click in the colour list edits the selected colour.
    PaintBox2->OnDblClick = [](QMouseEvent*) {
        if (TMainForm* main = TMainForm::Instance()) {
            main->ToolButtonEditClick();
        }
    };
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
    FormShow();
}

void TMDIChild::FormShow() {
    // The arrow keys zoom.
    TrackBar1->setFocus();
}

void TMDIChild::FormActivate() {
    TMainForm* main = TMainForm::Instance();
    if (main == nullptr) {
        return;
    }
    main->SetFocusedPicture(this);
    const bool picking = main->NotifySour->Pressed() || main->NotifyDest->Pressed();
    if (main->ActivePicture() != nullptr && picking) {
        return;
    }
    main->SetActivePicture(this, 1, true);
}

void TMDIChild::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

void TMDIChild::FormClose() {
    if (TMainForm* main = TMainForm::Instance()) {
        main->SetActivePicture(nullptr, 1, false);
    }
    View.reset();
}

void TMDIChild::PointsSelect() {
    TMainForm* main = TMainForm::Instance();
    if (main == nullptr) {
        return;
    }
    const QivPoint* selected = Points.Find(Points.SelectedIndex());
    if (selected == nullptr) {
        main->SetActivePicture(this, 2, false);
        main->NotifyDel->SetEnabled(false);
        main->NotifyEdit->SetEnabled(false);
    } else {
        main->SetActivePicture(this, 2, true, [this] {
            Points.Select(-1);
            PaintBox2->update();
            ScrollBox2->viewport()->update();
        });
        main->NotifyDel->SetEnabled(!selected->builtIn);
        main->NotifyEdit->SetEnabled(true);
    }
    PaintBox2->update();
}

void TMDIChild::PointsChange() {
    PaintBox2->resize(kListWidth, Points.Count() * kRowPitch - 1);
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
