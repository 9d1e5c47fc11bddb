/*
 * Runs a dialog that edits a source colour and a destination colour, each in one of nine colour
 * spaces, plus free helpers that format and read values and merge an edited pair into a colour
 * list or a preview. The three line edits of each side hold the colour. ApplyEdits reads them,
 * converts them to RGB through color_, and updates the New swatch and the scroll bars; scroll bars
 * and clicks on the plane write the edits back. Each plane shows two channels with the third
 * fixed; it is requested through OnRequestGradientS/D and comes back through GradientReadyS/D. The
 * caller sets GivenS and GivenD before showing, and updating_ stops scroll bars and edits from
 * driving each other in a loop.
 */
#include "app/Color.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "math/QivError.h"
#include "widgets/PaintBox.h"
#include "widgets/QivDisplayColors.h"
#include "widgets/Resources.h"

namespace {

// The plane has one pixel for each of the 256 positions of its two axis channels, matching the
// scroll bars' 0..255 range.
constexpr int kPlaneSize = 256;
constexpr int kSwatchSize = 68;
constexpr int kMarkerRadius = 5;  // the marker is 11 x 11, centred on its pixel
constexpr int kClientHeight = 405;
constexpr int kWideWidth = 800;
// One side only; kShift is how far the window's left edge moves when the destination side is
// hidden or shown.
constexpr int kNarrowWidth = 404;
constexpr int kShift = 202;

// The index is both the ColorSpace value and the radio button id, and every name has exactly three
// letters, which UpdateSpace uses as the channel captions.
const char* const kSpaceNames[9] = {"RGB", "HSB", "HLS", "HWB", "HSI", "XYZ", "LAB", "LCH", "UCS"};
const char kChannelLetters[3] = {'R', 'G', 'B'};

// The image works on the bitmap's own bytes without copying them, so drawing into it changes the
// bitmap, and the bitmap must outlive it.
QImage ImageOf(QivBitmap& bitmap) {
    return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(),
                  static_cast<qsizetype>(bitmap.Stride()), QImage::Format_BGR888);
}

// Black with a red cross of pen width 3 from corner to corner: a colour or a
// plane that cannot be shown.
void DrawCross(QImage& image) {
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::red, 3));
    const int w = image.width();
    const int h = image.height();
    painter.drawLine(0, 0, w, h);
    painter.drawLine(w, 0, 0, h);
}

// The marker ring, picture 1005, drawn transparently where it has the colour
// of its top-left pixel.
QPixmap MarkerPicture() {
    const QImage image = QivBitmapResource(1005);
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setMask(pixmap.createMaskFromColor(image.pixelColor(0, 0), Qt::MaskInColor));
    return pixmap;
}

// A channel outside 0..255 marks a colour that could not be read; ApplyEdits stores -1 in every
// channel for that case.
bool IsValid(const QivRGB& c) {
    return std::all_of(c.begin(), c.end(), [](std::int32_t v) { return v >= 0 && v <= 255; });
}

// The dialog's own writes show a value from its first digit, as typing
// would, rather than scrolled to its end.
void SetEditText(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    edit->setCursorPosition(0);
}

// Rejecting group separators makes "1,000" fail in an English locale instead of being read as
// 1000.
QLocale EditorLocale(const QLocale& locale) {
    QLocale strict = locale;
    strict.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    return strict;
}

}  // namespace

// Prints with a fixed number of decimals, drops trailing zeros and a bare point, then swaps in the
// locale's point: 12.5 at 2 decimals gives "12.50", then "12.5", and "12,5" in a German locale.
QString FormatValue(long double x, int decimals, const QLocale& locale) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*Lf", decimals, x);
    QString result = QString::fromLatin1(text);
    // Without a point nothing is trimmed, so 100 at 0 decimals stays "100" rather than losing its
    // zeros.
    if (result.contains(QLatin1Char('.'))) {
        while (result.endsWith(QLatin1Char('0'))) {
            result.chop(1);
        }
        if (result.endsWith(QLatin1Char('.'))) {
            result.chop(1);
        }
    }
    // For example -0.001 at 2 decimals prints "-0.00" and is trimmed to "-0".
    if (result == QLatin1String("-0")) {
        result = QStringLiteral("0");  // a small negative value rounded away
    }
    result.replace(QLatin1Char('.'), locale.decimalPoint());
    return result;
}

QString FormatValue(long double x, int decimals) {
    return FormatValue(x, decimals, QLocale());
}

int ShownDecimals(ColorSpace space) {
    return space == ColorSpace::XYZ ? 4 : 2;
}

// Surrounding spaces are ignored, and text that reads as infinity or NaN is refused; value is
// untouched when false is returned.
bool ReadValue(const QString& text, long double& value, const QLocale& locale) {
    bool ok = false;
    const double v = EditorLocale(locale).toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v)) {
        return false;
    }
    value = v;
    return true;
}

bool ReadValue(const QString& text, long double& value) {
    return ReadValue(text, value, QLocale());
}

namespace {

// Each channel clamped into 0..255, and a pair whose two colours ended up
// equal made a flat colour: what the list takes from the editor.
struct EditedColours {
    QivRGB source;
    QivRGB destination;
    bool pair;
};

// Clamping happens before the comparison, so a source of (300, 0, 0) and a destination of (255, 0,
// 0) both become (255, 0, 0) and no longer count as a pair.
EditedColours Edited(const QivRGB& newSource, const QivRGB& newDestination, bool pair) {
    EditedColours edited{};
    for (int c = 0; c < 3; ++c) {
        edited.source[c] = std::clamp(newSource[c], 0, 255);
        edited.destination[c] = std::clamp(newDestination[c], 0, 255);
    }
    edited.pair = pair && edited.destination != edited.source;
    return edited;
}

}  // namespace

void QivTakeEditedColors(QivPoints& points, std::int32_t index, const QivRGB& newSource,
                         const QivRGB& newDestination, bool pair) {
    const EditedColours edited = Edited(newSource, newDestination, pair);
    points.SetColours(index, edited.source, edited.destination, edited.pair);
}

// Rows hold one-based indices in ascending order, as lower_bound requires, and controls runs in
// step with them; a colour that is not a pair goes in with its destination equal to its source.
QivPreviewColours QivEditedPreviewColours(const QivPoints& points, const QivGammas& gammas,
                                          std::int32_t index, const QivRGB& newSource,
                                          const QivRGB& newDestination, bool pair) {
    QivPreviewColours colours = QivPreviewColoursOf(points, gammas);
    const EditedColours edited = Edited(newSource, newDestination, pair);
    const QivControlColor control{edited.source, edited.pair ? edited.destination : edited.source};
    // The edited colour is usable whatever it was: it goes in at its row.
    const auto at = std::lower_bound(colours.rows.begin(), colours.rows.end(), index + 1);
    // The control's slot is taken from the row's offset before either vector grows. With rows {1,
    // 4} and index 2, the key 3 lands at offset 1, so rows become {1, 3, 4} and the control goes
    // to offset 1.
    const auto place = colours.controls.begin() + (at - colours.rows.begin());
    if (at != colours.rows.end() && *at == index + 1) {
        *place = control;
    } else {
        colours.controls.insert(place, control);
        colours.rows.insert(at, index + 1);
    }
    return colours;
}

TEditColor::TEditColor(const QivColor& color, QWidget* parent) : QDialog(parent), color_(color) {
    setObjectName(QStringLiteral("EditColor"));
    setWindowTitle(QStringLiteral("Edit Colors"));
    // A fixed single border with the system menu only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Both sides are shown at first; CheckBox1Click narrows the window when the second side is
    // hidden.
    setFixedSize(kWideWidth, kClientHeight);
    for (int side = 0; side < 2; ++side) {
        BuildSide(side);
    }

    PanelBottom = new QFrame(this);
    PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
    PanelBottom->setFrameStyle(QFrame::Panel | QFrame::Raised);
    CheckBox1 = new QCheckBox(QStringLiteral("Two colors"), PanelBottom);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(true);
    CheckBox1->setGeometry(8, 6, 120, 20);
    const auto glyphButton = [this](const char* name, QStyle::StandardPixmap glyph, QWidget* parent,
                                    QRect geometry) {
        auto* button = new QPushButton(parent);
        button->setObjectName(QLatin1String(name));
        button->setIcon(style()->standardIcon(glyph));
        button->setGeometry(geometry);
        button->setAutoDefault(false);
        return button;
    };
    BitBtn3 = glyphButton("BitBtn3", QStyle::SP_ArrowRight, PanelBottom, {369, 2, 25, 25});
    BitBtn3->setToolTip(QStringLiteral("Old source color to the destination"));
    BitBtn4 = glyphButton("BitBtn4", QStyle::SP_ArrowLeft, PanelBottom, {400, 2, 25, 25});
    BitBtn4->setToolTip(QStringLiteral("Old destination color to the source"));
    Button2 = new QPushButton(QStringLiteral("OK"), PanelBottom);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button1 = new QPushButton(QStringLiteral("Cancel"), PanelBottom);
    Button1->setObjectName(QStringLiteral("Button1"));
    // No push button takes Enter on its own, which leaves Enter in an edit to eventFilter; OK
    // stays the explicit default.
    for (QPushButton* button : {Button1, Button2}) {
        button->setAutoDefault(false);
    }
    Button2->setDefault(true);
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    // Restoring copies Old into New and rewrites the edits from it in the side's current space.
    connect(sides_[kSource].restore, &QPushButton::clicked, this, [this] {
        sides_[kSource].newColor = sides_[kSource].oldColor;
        ShowNew(kSource);
    });
    connect(sides_[kDestination].restore, &QPushButton::clicked, this, [this] {
        sides_[kDestination].newColor = sides_[kDestination].oldColor;
        ShowNew(kDestination);
    });
    // The cross buttons copy the other side's Old colour, not its New colour.
    connect(BitBtn3, &QPushButton::clicked, this, [this] {
        sides_[kDestination].newColor = sides_[kSource].oldColor;
        ShowNew(kDestination);
    });
    connect(BitBtn4, &QPushButton::clicked, this, [this] {
        sides_[kSource].newColor = sides_[kDestination].oldColor;
        ShowNew(kSource);
    });
    connect(CheckBox1, &QCheckBox::toggled, this, &TEditColor::CheckBox1Click);
    // The buttons are placed from the dialog's width, so this must follow their creation and every
    // later width change.
    PlaceBottom();
    FormCreate();
    // Swatches and planes are reconverted whenever the display's colour profile changes.
    connect(&QivDisplayColors::Shared(), &QivDisplayColors::Changed, this,
            &TEditColor::UseDisplayColors);
}

TEditColor::~TEditColor() = default;

void TEditColor::BuildSide(int side) {
    Side& s = sides_[side];
    const QString suffix = side == kSource ? QStringLiteral("S") : QStringLiteral("D");
    const auto name = [&suffix](const char* base, const QString& tail = {}) {
        return QLatin1String(base) + suffix + tail;
    };

    s.group = new QGroupBox(
        side == kSource ? QStringLiteral("Source color") : QStringLiteral("Destination color"),
        this);
    s.group->setObjectName(name("GroupBox"));
    // The destination group starts at x 399, beside the source group, which is why hiding it saves
    // about half the width.
    s.group->setGeometry(side == kSource ? 3 : 399, 1, 392, 372);

    auto* bevel = new QFrame(s.group);
    bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bevel->setGeometry(7, 14, kPlaneSize + 4, kPlaneSize + 4);
    auto* plane = new TPaintBox(s.group);
    plane->setObjectName(name("PaintBoxGrad"));
    plane->setGeometry(9, 16, kPlaneSize, kPlaneSize);
    plane->setCursor(Qt::CrossCursor);
    plane->OnPaint = [this, side](QPainter& painter, const QRect&) {
        PaintBoxGradPaint(side, painter);
    };
    plane->OnMouseDown = [this, side](QMouseEvent* e) { PaintBoxGradMouseDown(side, e); };
    plane->OnMouseMove = [this, side](QMouseEvent* e) { PaintBoxGradMouseMove(side, e); };
    s.plane = plane;

    QFont bold = font();
    bold.setBold(true);
    const char* const swatchTitle[2] = {"Old", "New"};
    const char* const imageName[2] = {"Image%1_A", "Image%1_B"};
    const char* const labelTail[2] = {"_A", "_B"};
    for (int k = 0; k < 2; ++k) {
        // Old sits at y 14 and New at y 112 in the group.
        const int top = 14 + 98 * k;
        auto* swatchBevel = new QFrame(s.group);
        swatchBevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        swatchBevel->setGeometry(272, top, kSwatchSize + 4, kSwatchSize + 4);
        s.images[k] = new QLabel(s.group);
        s.images[k]->setObjectName(QString::fromLatin1(imageName[k]).arg(suffix));
        s.images[k]->setGeometry(274, top + 2, kSwatchSize, kSwatchSize);
        s.swatches[k] = QImage(kSwatchSize, kSwatchSize, QImage::Format_RGB32);
        s.swatches[k].fill(Qt::black);
        auto* title = new QLabel(QLatin1String(swatchTitle[k]), s.group);
        title->setFont(bold);
        title->setGeometry(348, top, 40, 16);
        for (int c = 0; c < 3; ++c) {
            auto* letter = new QLabel(QString(QLatin1Char(kChannelLetters[c])), s.group);
            letter->setGeometry(348, top + 19 + 18 * c, 10, 16);
            auto* label = new QLabel(QStringLiteral("000"), s.group);
            label->setObjectName(QLatin1String("Label") + suffix + QLatin1Char(kChannelLetters[c]) +
                                 QLatin1String(labelTail[k]));
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setGeometry(359, top + 18 + 18 * c, 30, 17);
            s.labels[k][c] = label;
        }
    }
    s.restore = new QPushButton(s.group);
    s.restore->setObjectName(QLatin1String(side == kSource ? "BitBtn1" : "BitBtn2"));
    s.restore->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    s.restore->setToolTip(QStringLiteral("Back to the old color"));
    s.restore->setGeometry(272, 90, 72, 18);
    s.restore->setAutoDefault(false);

    s.spaceGroup = new QGroupBox(QStringLiteral("Color space"), s.group);
    s.spaceGroup->setObjectName(name("RadioGroup"));
    s.spaceGroup->setGeometry(270, 186, 118, 94);
    s.spaces = new QButtonGroup(s.spaceGroup);
    // Ids 0..4 fill the left column and 5..8 the right, one row per id % 5: id 6 goes at x 62, y
    // 32.
    for (int id = 0; id < 9; ++id) {
        auto* item = new QRadioButton(QLatin1String(kSpaceNames[id]), s.spaceGroup);
        item->setObjectName(name("RadioGroup", QLatin1Char('_') + QLatin1String(kSpaceNames[id])));
        item->setGeometry(id < 5 ? 8 : 62, 17 + 15 * (id % 5), 52, 15);
        s.spaces->addButton(item, id);
    }
    // The first choice is checked before the signal is connected, so building the side starts no
    // gradient request; the channel buttons are ordered the same way below.
    s.spaces->button(0)->setChecked(true);
    connect(s.spaces, &QButtonGroup::idToggled, this, [this, side](int, bool checked) {
        if (checked) {
            RadioGroupClick(side);
        }
    });

    s.channelGroup = new QGroupBox(QStringLiteral("Color channels"), s.group);
    s.channelGroup->setObjectName(name("GroupBoxChan"));
    s.channelGroup->setGeometry(3, 282, 386, 86);
    for (int c = 0; c < 3; ++c) {
        const QString letter(QLatin1Char(kChannelLetters[c]));
        const int top = 16 + 22 * c;
        s.channels[c] = new QRadioButton(letter, s.channelGroup);
        s.channels[c]->setObjectName(name("RadioButton", letter));
        s.channels[c]->setGeometry(8, top, 36, 21);
        s.channels[c]->setChecked(c == 0);
        connect(s.channels[c], &QRadioButton::toggled, this, [this, side](bool checked) {
            if (checked) {
                RequestGradient(side);
            }
        });
        s.scrollBars[c] = new QScrollBar(Qt::Horizontal, s.channelGroup);
        s.scrollBars[c]->setObjectName(name("ScrollBar", letter));
        s.scrollBars[c]->setGeometry(46, top + 3, 256, 15);
        s.scrollBars[c]->setRange(0, 255);
        // No page: the thumb keeps its smallest size and a click beside it
        // moves by one, as a step does.
        s.scrollBars[c]->setPageStep(1);
        connect(s.scrollBars[c], &QScrollBar::valueChanged, this,
                [this, side, c] { ScrollBarChange(side, c); });
        s.edits[c] = new QLineEdit(s.channelGroup);
        s.edits[c]->setObjectName(name("Edit", letter));
        s.edits[c]->setGeometry(308, top, 73, 21);
        s.edits[c]->installEventFilter(this);
        // textChanged also fires for the dialog's own setText and clear, so programmatic writes
        // run EditChange too.
        connect(s.edits[c], &QLineEdit::textChanged, this,
                [this, side, c] { EditChange(side, c); });
    }
}

void TEditColor::PlaceBottom() {
    // The panel is the bottom 31 pixels of the 405-pixel client area, with Cancel at the right
    // edge and OK 80 pixels to its left.
    PanelBottom->setGeometry(0, kClientHeight - 31, width(), 31);
    Button1->setGeometry(width() - 84, 3, 75, 25);
    Button2->setGeometry(width() - 164, 3, 75, 25);
}

void TEditColor::FormCreate() {
    // Dragging stays blocked until a press lands inside a plane.
    dragBlocked_ = true;
    updating_ = false;
    for (int side = 0; side < 2; ++side) {
        Side& s = sides_[side];
        // The ranges follow the checked space, which is RGB at this point because button 0 was
        // checked while the side was built.
        color_.GetChannelRanges(s.ranges, SpaceOf(side));
        s.markerShown = false;
        s.gradient = QivBitmap(kPlaneSize, kPlaneSize);
        s.shownPlane = QImage();
    }
    marker_ = MarkerPicture();
}

// Swatches and planes are made of sRGB numbers, which the monitor is given
// through its profile. The numbers themselves (the values, the planes that a
// click reads) stay sRGB.
void TEditColor::UseDisplayColors() {
    for (int side = 0; side < 2; ++side) {
        ShowPlane(side);
        ShowSwatch(side, false);
        ShowSwatch(side, true);
    }
}

// When no display conversion is given, shownPlane stays null and painting falls back to the raw
// sRGB plane.
void TEditColor::ShowPlane(int side) {
    Side& s = sides_[side];
    const auto shown = QivDisplayColors::Shared().ForSrgb();
    s.shownPlane = shown ? QivDisplayColors::Shown(shown.get(), ImageOf(s.gradient)) : QImage();
    s.plane->update();
}

void TEditColor::ShowSwatch(int side, bool isNew) {
    Side& s = sides_[side];
    const auto shown = QivDisplayColors::Shared().ForSrgb();
    s.images[isNew ? 1 : 0]->setPixmap(
        QPixmap::fromImage(QivDisplayColors::Shown(shown.get(), s.swatches[isNew ? 1 : 0])));
}

void TEditColor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows, such as a restore by the window system, leave the state as it is; only a
    // show asked for by the program reloads the given colours.
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TEditColor::FormShow() {
    // Centred on the main window at every showing, at its current width;
    // without one, on the screen.
    QRect over;
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr) {
        over = owner->frameGeometry();
    } else if (const QScreen* screen = this->screen()) {
        over = screen->availableGeometry();
    }
    if (over.isValid()) {
        // Clamping at zero keeps a dialog wider than its owner from starting off the left or top
        // edge.
        move(std::max(0, over.center().x() - width() / 2),
             std::max(0, over.center().y() - height() / 2));
    }
    // Old and New both start from the colours the caller set before showing.
    sides_[kSource].oldColor = sides_[kSource].newColor = GivenS;
    sides_[kDestination].oldColor = sides_[kDestination].newColor = GivenD;
    dragBlocked_ = true;
    for (int side = 0; side < 2; ++side) {
        DrawOld(side);
        DrawNew(side);
    }
    ShowNew(kSource);
    ShowNew(kDestination);
}

ColorSpace TEditColor::SpaceOf(int side) const {
    // checkedId is -1 when no button is checked, which reads as the first space, RGB.
    return static_cast<ColorSpace>(std::max(0, sides_[side].spaces->checkedId()));
}

// Returns -1 when no channel is checked, which later stops gradients, the marker and plane clicks.
int TEditColor::FixedChannel(int side) const {
    for (int c = 0; c < 3; ++c) {
        if (sides_[side].channels[c]->isChecked()) {
            return c;
        }
    }
    return -1;
}

void TEditColor::RadioGroupClick(int side) {
    // The space is updated first, so the request carries the new ranges and the New colour
    // re-expressed in that space.
    UpdateSpace(side);
    RequestGradient(side);
}

void TEditColor::UpdateSpace(int side) {
    Side& s = sides_[side];
    const QString item = QLatin1String(kSpaceNames[static_cast<int>(SpaceOf(side))]);
    for (int c = 0; c < 3; ++c) {
        s.channels[c]->setText(item.mid(c, 1));
    }
    color_.GetChannelRanges(s.ranges, SpaceOf(side));
    // The RGB New colour is unchanged; ShowNew only rewrites the edits in the new space's terms.
    ShowNew(side);
}

void TEditColor::ScrollBarChange(int side, int channel) {
    // When ApplyEdits is positioning the scroll bars itself, their valueChanged must not rewrite
    // the edits.
    if (updating_) {
        return;
    }
    Side& s = sides_[side];
    updating_ = true;
    const long double min = s.ranges[2 * channel];
    const long double max = s.ranges[2 * channel + 1];
    const long double position = s.scrollBars[channel]->value();
    // The bar position scales linearly over the range: with a range of 0..360, position 128 writes
    // 128 * 360 / 255, about 180.71.
    WriteValue(side, channel, min + (max - min) * position / 255.0L);
    updating_ = false;
}

void TEditColor::EditChange(int side, int channel) {
    ApplyEdits(side);
    // A plane depends only on its fixed channel's value, so only a change there asks for a new
    // one.
    if (sides_[side].channels[channel]->isChecked()) {
        RequestGradient(side);
    }
}

void TEditColor::ApplyEdits(int side) {
    Side& s = sides_[side];
    for (QLineEdit* edit : s.edits) {
        // An emptied field counts as zero, and the "0" is written so the text agrees with that.
        if (edit->text().isEmpty()) {
            edit->setText(QStringLiteral("0"));
        }
    }
    ColorTriple value{};
    bool readable = true;
    // Reading stops at the first unreadable channel and treats the whole colour as unreadable.
    for (int c = 0; c < 3 && readable; ++c) {
        readable = EditValue(side, c, value[c]);
    }
    ColorTriple rgb{};
    if (readable) {
        try {
            color_.ToRGB(value, rgb, SpaceOf(side));
        } catch (const QivArithmeticError&) {
            // A value far beyond the space (typed as 1e300, say) overflows
            // the conversion: it counts as text that cannot be read.
            readable = false;
        }
    }
    if (!readable) {
        s.newColor = {-1, -1, -1};
        DrawNew(side);
        return;
    }
    for (int c = 0; c < 3; ++c) {
        // Rounds half up and clamps: 255.6 becomes 255, and -0.4 becomes 0.
        const long double rounded = std::floor(rgb[c] + 0.5L);
        s.newColor[c] = rounded < 0.0L ? 0 : rounded >= 256.0L ? 255 : static_cast<int>(rounded);
    }
    // Skipped when a scroll bar started the change, so that bar is not moved back under the user.
    if (!updating_) {
        updating_ = true;
        for (int c = 0; c < 3; ++c) {
            const long double min = s.ranges[2 * c];
            const long double max = s.ranges[2 * c + 1];
            // For example, with a range of 0..100 a value of 50 gives 127.5, which rounds to
            // position 128.
            const long double position = std::floor((value[c] - min) / (max - min) * 255.0L + 0.5L);
            s.scrollBars[c]->setValue(static_cast<int>(std::clamp(position, 0.0L, 255.0L)));
        }
        updating_ = false;
    }
    DrawNew(side);
}

void TEditColor::ShowNew(int side) {
    Side& s = sides_[side];
    const QivRGB shown = s.newColor;
    // The edits are emptied first, so a New colour outside 0..255 leaves them blank and ApplyEdits
    // then fills them with "0".
    for (QLineEdit* edit : s.edits) {
        edit->clear();
    }
    const bool inRange =
        std::all_of(shown.begin(), shown.end(), [](std::int32_t v) { return v >= 0 && v <= 255; });
    if (inRange) {
        ColorTriple value{};
        try {
            color_.FromRGB({static_cast<long double>(shown[0]), static_cast<long double>(shown[1]),
                            static_cast<long double>(shown[2])},
                           value, SpaceOf(side));
            for (int c = 0; c < 3; ++c) {
                WriteValue(side, c, value[c]);
            }
        } catch (const QivArithmeticError&) {
            // Left at "0": FromRGB of a colour in the gamut does not fail.
        }
    }
    ApplyEdits(side);
}

void TEditColor::RequestGradient(int side) {
    Side& s = sides_[side];
    int channel = FixedChannel(side);
    long double fixedValue = 0.0L;
    if (channel >= 0) {
        if (EditValue(side, channel, fixedValue)) {
            fixedValue = std::clamp(fixedValue, s.ranges[2 * channel], s.ranges[2 * channel + 1]);
        } else {
            channel = -1;
        }
    }
    // With no fixed channel or an unreadable fixed value, a cross is drawn straight into the
    // side's plane bitmap, whose bytes ImageOf shares, and nothing is requested.
    if (channel < 0) {
        QImage image = ImageOf(s.gradient);
        DrawCross(image);
        ShowPlane(side);
    } else {
        QivGradientRequest request;
        request.ranges = s.ranges;
        request.fixedValue = fixedValue;
        request.fixedChannel = channel;
        request.space = static_cast<std::int32_t>(SpaceOf(side));
        // Without a callback no plane arrives and the marker stays hidden.
        const auto& post = side == kSource ? OnRequestGradientS : OnRequestGradientD;
        if (post) {
            post(request);
        }
    }
    // The marker stays hidden until GradientReady accepts a plane for this request.
    s.markerShown = false;
    s.plane->update();
}

void TEditColor::GradientReadyS(const QivBitmap& plane) {
    GradientReady(kSource, plane);
}

void TEditColor::GradientReadyD(const QivBitmap& plane) {
    GradientReady(kDestination, plane);
}

void TEditColor::GradientReady(int side, const QivBitmap& plane) {
    Side& s = sides_[side];
    // A plane of any other size is ignored, which keeps the copy below within the side's 256 x 256
    // bitmap.
    if (plane.Width() != kPlaneSize || plane.Height() != kPlaneSize) {
        return;
    }
    // The bytes are copied into the side's own bitmap, so the caller's plane is not needed after
    // this call.
    std::memcpy(s.gradient.Bits(), plane.Bits(), plane.ByteSize());
    s.markerShown = true;
    ShowPlane(side);
}

void TEditColor::DrawSwatch(int side, bool isNew) {
    Side& s = sides_[side];
    const QivRGB& c = isNew ? s.newColor : s.oldColor;
    QImage& image = s.swatches[isNew ? 1 : 0];
    if (IsValid(c)) {
        image.fill(QColor(c[0], c[1], c[2]));
        for (int k = 0; k < 3; ++k) {
            s.labels[isNew ? 1 : 0][k]->setText(QString::number(c[k]));
        }
    } else {
        DrawCross(image);
        for (QLabel* label : s.labels[isNew ? 1 : 0]) {
            label->clear();
        }
    }
    ShowSwatch(side, isNew);
}

void TEditColor::DrawNew(int side) {
    DrawSwatch(side, true);
    // The marker follows the New colour.
    sides_[side].plane->update();
    // Nothing is reported while the dialog is hidden, for example during construction.
    if (OnNewColors && isVisible()) {
        OnNewColors();
    }
}

const QImage& TEditColor::Swatch(int side, bool isNew) const {
    return sides_[side].swatches[isNew ? 1 : 0];
}

QPoint TEditColor::MarkerPosition(int side) const {
    const Side& s = sides_[side];
    const int fixed = FixedChannel(side);
    // (-1, -1) means no marker: the plane has not arrived, no channel is fixed, or a value cannot
    // be read.
    if (!s.markerShown || fixed < 0) {
        return {-1, -1};
    }
    ColorTriple value{};
    for (int c = 0; c < 3; ++c) {
        if (!EditValue(side, c, value[c])) {
            return {-1, -1};
        }
        value[c] = std::clamp(value[c], s.ranges[2 * c], s.ranges[2 * c + 1]);
    }
    const QivGradientAxes axes = QivGradientAxesFor(fixed);
    const auto position = [&](int c) {
        // Values are clamped into their ranges and then truncated to whole steps from the minimum,
        // so with a step of 1 a value of min + 37.9 lands on pixel 37; this inverts SetFromPlane's
        // valueAt.
        const long double p =
            std::trunc((value[c] - s.ranges[2 * c]) / QivGradientStep(s.ranges, c));
        return static_cast<int>(std::clamp(p, 0.0L, 255.0L));
    };
    return {position(axes.column), position(axes.row)};
}

void TEditColor::PaintBoxGradPaint(int side, QPainter& painter) {
    Side& s = sides_[side];
    painter.drawImage(0, 0, s.shownPlane.isNull() ? ImageOf(s.gradient) : s.shownPlane);
    const QPoint marker = MarkerPosition(side);
    if (marker.x() >= 0) {
        // The marker is offset by its radius so that its centre falls on the pixel.
        painter.drawPixmap(marker.x() - kMarkerRadius, marker.y() - kMarkerRadius, marker_);
    }
}

void TEditColor::PaintBoxGradMouseDown(int side, QMouseEvent* event) {
    // Only a press inside a plane allows the following moves to drag the marker.
    dragBlocked_ = false;
    const QPoint p = event->position().toPoint();
    SetFromPlane(side, p.x(), p.y());
}

void TEditColor::PaintBoxGradMouseMove(int side, QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || dragBlocked_) {
        return;
    }
    const QPoint p = event->position().toPoint();
    SetFromPlane(side, p.x(), p.y());
}

void TEditColor::SetFromPlane(int side, int x, int y) {
    Side& s = sides_[side];
    const int fixed = FixedChannel(side);
    if (fixed < 0) {
        return;
    }
    // Clamping lets a drag past the plane's edge pin the value to that edge instead of leaving the
    // range.
    x = std::clamp(x, 0, kPlaneSize - 1);
    y = std::clamp(y, 0, kPlaneSize - 1);
    const QivGradientAxes axes = QivGradientAxesFor(fixed);
    const auto valueAt = [&s](int c, int position) {
        return s.ranges[2 * c] + static_cast<long double>(position) * QivGradientStep(s.ranges, c);
    };
    // Each write updates its edit, and the resulting text changes run ApplyEdits, so the New
    // colour follows the click.
    WriteValue(side, axes.row, valueAt(axes.row, y));
    WriteValue(side, axes.column, valueAt(axes.column, x));
}

void TEditColor::WriteValue(int side, int channel, long double value) {
    Side& s = sides_[side];
    // The exact value is kept next to the text written for it, so EditValue can return the exact
    // number while the text is unchanged: 180.70588 shows as "180.71" and still reads back as
    // 180.70588.
    s.exact[channel] = value;
    s.written[channel] = FormatValue(value, ShownDecimals(SpaceOf(side)));
    SetEditText(s.edits[channel], s.written[channel]);
}

bool TEditColor::EditValue(int side, int channel, long double& value) const {
    const Side& s = sides_[side];
    const QString text = s.edits[channel]->text();
    // Once the text has been edited, the cached exact value no longer applies and the text is
    // parsed.
    if (!text.isEmpty() && text == s.written[channel]) {
        value = s.exact[channel];
        return true;
    }
    return ReadValue(text, value);
}

void TEditColor::CheckBox1Click(bool checked) {
    sides_[kDestination].group->setVisible(checked);
    BitBtn3->setVisible(checked);
    BitBtn4->setVisible(checked);
    // Hiding the destination side moves the left edge right by 202; showing it moves the edge back
    // left, but not past zero.
    const int left = checked ? std::max(0, x() - kShift) : x() + kShift;
    setFixedWidth(checked ? kWideWidth : kNarrowWidth);
    move(left, y());
    // OK and Cancel are placed again against the new width.
    PlaceBottom();
}

bool TEditColor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            for (int side = 0; side < 2; ++side) {
                for (QLineEdit* edit : sides_[side].edits) {
                    if (watched == edit) {
                        // Enter applies the edits instead of closing the
                        // dialog through a default button.
                        ApplyEdits(side);
                        // The key is consumed so that it does not also reach the dialog.
                        return true;
                    }
                }
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}
