/*
 * Runs a level-adjust dialog with three channel groups and one combined RGB group, each with a
 * histogram box carrying Min, Gamma and Max markers, an output strip with OutMin and OutMax
 * markers, a colour ramp and five edits. Every value passes through an edit's text: typing,
 * dragging a marker or pressing an automatic button sets the text, and the textChanged handlers
 * parse it into settings_ or combined_ and set a flag in valid_, five per group at group * 5 +
 * item. A channel change rewrites the combined edit to the shared value or to a blank, and a
 * combined change writes its value into all three channel edits; syncing_ keeps the two handlers
 * from calling each other back. When all fifteen channel flags hold, RequestAfterPicture hands
 * before_ and settings_ to OnRequestAfterPicture, and AfterPictureReady takes the result. Pictures
 * and ramps are built for a whole device-pixel scale, shown through QivDisplayColors and rebuilt
 * when the display colours change.
 */
#include "levels/Hyst.h"

#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "levels/QivGamma.h"
#include "widgets/PaintBox.h"
#include "widgets/QivDisplayColors.h"

namespace {

// Clears the syncing flag however the synchronisation ends.
class SyncingScope {
  public:
    explicit SyncingScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~SyncingScope() { flag_ = false; }
    SyncingScope(const SyncingScope&) = delete;
    SyncingScope& operator=(const SyncingScope&) = delete;

  private:
    // A reference, so the flag must outlive the scope; the dialog's syncing_ member does.
    bool& flag_;
};

// Indexed by group; each widget's object name ends in its group's suffix.
const char* const kGroupSuffix[4] = {"R", "G", "B", "RGB"};
// Indexed by item; an edit's object name is this entry followed by its group's suffix.
const char* const kItemName[5] = {"EditMin", "EditGamma", "EditMax", "EditOutMin", "EditOutMax"};

// Geometry of the form, as laid out for a 556 x 553 client area.
constexpr int kEditX[2][5] = {{3, 51, 99, 185, 233}, {283, 331, 379, 465, 513}};
// Row 0 of kEditX serves the three channel groups and row 1 the combined one, which shares the red
// row's height in the right half of the form.
constexpr int kEditY[4] = {164, 347, 530, 164};
constexpr QPoint kHistogramPanel[4] = {{3, 5}, {3, 188}, {3, 371}, {283, 5}};
constexpr QPoint kRampPanel[4] = {{9, 142}, {9, 325}, {9, 508}, {289, 142}};
constexpr QPoint kStrip[4] = {{4, 156}, {4, 339}, {4, 522}, {284, 156}};
const char* const kRampPanelName[4] = {"Panel3", "Panel5", "Panel7", "Panel1"};

// Channel value v sits at x = v + 6 in a histogram box or strip.
constexpr int kAxisOffset = 6;
constexpr int kMarkerReach = 11;  // a press up to value + 11 takes the marker

// The pointer's column in whole pixels.
std::int32_t PointerX(const QMouseEvent* event) {
    // floor, not truncation, so a position of 12.7 gives column 12 and one of -0.3 gives -1.
    return static_cast<std::int32_t>(std::floor(event->position().x()));
}

// A marker is picked up from its own column to kMarkerReach columns right of
// it, where its glyph is drawn.
bool MarkerHit(std::int32_t value, std::int32_t x) {
    // Widened to 64 bits so value + 11 cannot overflow whatever value holds; for value 100, a
    // press in columns 100 to 111 hits.
    return value <= x &&
           static_cast<std::int64_t>(x) <= static_cast<std::int64_t>(value) + kMarkerReach;
}

// The histogram picture's top-left corner, the baseline row under it and the top row of the marker
// glyphs, all in logical pixels of the box.
constexpr QPoint kHistogramOrigin{6, 4};
constexpr int kBaseLineY = 126;
constexpr int kGlyphY = 127;

QImage ImageOf(const QivBitmap& bitmap) {
    // Wraps the bitmap's own rows without copying them, so the image is usable only while the
    // bitmap lives unchanged; Stride gives the bytes per row.
    return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(),
                  static_cast<qsizetype>(bitmap.Stride()), QImage::Format_BGR888);
}

// The marker: a black triangle 11 wide and 6 tall pointing up, its apex in
// column 5, drawn in device pixels with its top-left corner at (x, y). Its
// edges step by one device pixel, however many of them make a logical one.
void DrawMarker(QPainter& painter, int x, int y, int scale) {
    const int width = 11 * scale;
    // At scale 1, row 0 spans [5, 6), a single pixel, and row 5 spans [0, 11), the full width; at
    // scale 2, row 0 covers device columns 10 and 11, which is logical column 5.
    for (int row = 0; row < 6 * scale; ++row) {
        // At height row / scale the triangle spans [5 - h, 6 + h) logical
        // pixels: its apex column, widened by one pixel each side per row.
        const int left = std::max(5 * scale - row, 0);
        const int right = std::min(6 * scale + row, width);
        painter.fillRect(x + left, y + row, right - left, 1, Qt::black);
    }
}

// Column v of a ramp in the colour the channel mask makes of v, made for a
// display of scale device pixels per logical one. Those colours are sRGB
// numbers; shown gives them to the monitor.
QPixmap MakeRamp(int group, int scale, const QivColorTransform* shown) {
    // 256 logical columns by 12 rows, multiplied by scale so every device pixel is set; v = x /
    // scale repeats each level across scale device columns.
    QImage ramp(256 * scale, 12 * scale, QImage::Format_RGB32);
    for (int x = 0; x < ramp.width(); ++x) {
        const int v = x / scale;
        for (int y = 0; y < ramp.height(); ++y) {
            // The combined ramp stacks three bands of 4 logical rows, red, green and blue from the
            // top; a channel ramp fills all 12 rows with its own channel.
            const int channel = group == THystogram::kRGB ? y / (4 * scale) : group;
            ramp.setPixel(x, y,
                          qRgb(channel == 0 ? v : 0, channel == 1 ? v : 0, channel == 2 ? v : 0));
        }
    }
    // Converted for the monitor first; the pixel ratio then makes the label draw 256 * scale
    // device columns into 256 logical ones.
    QivDisplayColors::Transform(shown, ramp);
    ramp.setDevicePixelRatio(scale);
    return QPixmap::fromImage(ramp);
}

QFrame* MakePanel(QWidget* parent, const QString& name, QRect geometry) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    panel->setGeometry(geometry);
    return panel;
}

std::string Narrow(const QString& text) {
    return text.toStdString();
}

std::optional<std::int32_t> ToInteger(const QString& trimmed) {
    std::string text = Narrow(trimmed);
    // from_chars accepts a leading minus but not a plus, so the plus is dropped; a value outside
    // int32 fails with result_out_of_range and gives no number.
    if (!text.empty() && text.front() == '+') {
        text.erase(0, 1);
    }
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Trailing characters, as in "12a", leave ptr short of end, so the text is rejected.
    if (text.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// A real number in the user's notation; infinities and NaN are not numbers.
std::optional<long double> ToReal(const QString& trimmed) {
    std::string text = Narrow(trimmed);
    const std::string point = Narrow(QLocale().decimalPoint());
    // from_chars reads only '.', so a one-character locale separator such as ',' is replaced by
    // it, turning "1,5" into "1.5"; a separator of several UTF-8 bytes is left alone.
    if (point.size() == 1 && point[0] != '.') {
        std::replace(text.begin(), text.end(), point[0], '.');
    }
    if (!text.empty() && text.front() == '+') {
        text.erase(0, 1);
    }
    long double value = 0.0L;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars parses "inf" and "nan"; the isfinite test turns them away.
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

bool LevelInRange(std::int32_t v) {
    return v >= 0 && v <= 255;
}
bool GammaInRange(long double g) {
    // Both ends are excluded: 0.01 and 10 are rejected, while 9.99 is accepted.
    return g > 0.01L && g < 10.0L;
}

}  // namespace

THystogram::THystogram(QWidget* parent) : QDialog(parent) {
    FormCreate();
}

THystogram::~THystogram() = default;

void THystogram::FormCreate() {
    setObjectName(QStringLiteral("Hystogram"));
    setWindowTitle(QStringLiteral("Level adjust"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Fixed size: every control below sits at an absolute position in this area.
    setFixedSize(556, 553);
    PlaceControls();
    // The ramps go into the labels that PlaceControls has just made.
    MakeRamps();
    // A change of monitor colours rebuilds the ramps and the pictures' shown copies.
    connect(&QivDisplayColors::Shared(), &QivDisplayColors::Changed, this,
            &THystogram::UseDisplayColors);
}

// Whole device pixels per logical pixel: the boxes draw in these, and a
// fractional ratio is served by the next whole one, which Qt scales down.
std::int32_t THystogram::DeviceScale() const {
    // Example values: a ratio of 1.0 gives 1, 1.25 gives 2 and 2.0 gives 2; the 1e-6 keeps a ratio
    // a hair above 2 from rounding up to 3. The result is clamped to 1..16.
    return std::clamp(static_cast<std::int32_t>(std::ceil(devicePixelRatioF() - 1e-6)), 1, 16);
}

void THystogram::MakeRamps() {
    // One transform serves all four ramps, since the ramp numbers are sRGB whatever the picture's
    // profile.
    const auto shown = QivDisplayColors::Shared().ForSrgb();
    for (int group = 0; group < 4; ++group) {
        ramps_[group]->setPixmap(MakeRamp(group, DeviceScale(), shown.get()));
    }
}

void THystogram::SetSourceProfile(const std::vector<std::uint8_t>& icc) {
    // Both shown copies depend on the profile, so each is rebuilt from its bitmap before the boxes
    // repaint.
    sourceProfile_ = icc;
    beforeShown_ = Shown(before_);
    afterShown_ = Shown(after_);
    PaintBoxBef->update();
    PaintBoxAft->update();
}

// The Before and After pictures are the picture's numbers: they go to the
// monitor through the picture's own profile, the ramps through sRGB's.
void THystogram::UseDisplayColors() {
    MakeRamps();
    SetSourceProfile(sourceProfile_);
}

QImage THystogram::Shown(const QivBitmap& picture) const {
    const auto shown = QivDisplayColors::Shared().ForPicture(sourceProfile_);
    // A null image here makes PaintPicture draw the bitmap's numbers untransformed.
    if (!shown || picture.Empty()) {
        return {};
    }
    return QivDisplayColors::Shown(shown.get(), ImageOf(picture));
}

void THystogram::PlaceControls() {
    for (int group = 0; group < 4; ++group) {
        const QString suffix = QLatin1String(kGroupSuffix[group]);

        QFrame* panel = MakePanel(this, QStringLiteral("Panel") + suffix,
                                  QRect(kHistogramPanel[group], QSize(270, 136)));
        auto* box = new TPaintBox(panel);
        box->setObjectName(QStringLiteral("PaintBox") + suffix);
        box->setGeometry(1, 1, 268, 134);
        // Each callback captures its group, so one handler of each kind serves all four groups.
        box->OnPaint = [this, group](QPainter& p, const QRect&) { PaintBoxPaint(group, p); };
        box->OnMouseDown = [this, group](QMouseEvent* e) { PaintBoxMouseDown(group, e); };
        box->OnMouseMove = [this, group](QMouseEvent* e) { PaintBoxMouseMove(group, e); };
        histogramBoxes_[group] = box;

        QFrame* rampPanel = MakePanel(this, QLatin1String(kRampPanelName[group]),
                                      QRect(kRampPanel[group], QSize(258, 14)));
        auto* ramp = new QLabel(rampPanel);
        ramp->setObjectName(QStringLiteral("Image") + suffix);
        ramp->setGeometry(1, 1, 256, 12);
        ramps_[group] = ramp;

        // The strip is a child of the dialog, not of a panel, and sits directly under the ramp
        // panel.
        auto* strip = new TPaintBox(this);
        strip->setObjectName(QStringLiteral("PaintBoxSlide") + suffix);
        strip->setGeometry(QRect(kStrip[group], QSize(268, 6)));
        strip->OnPaint = [this, group](QPainter& p, const QRect&) { PaintBoxSlidePaint(group, p); };
        strip->OnMouseDown = [this, group](QMouseEvent* e) { PaintBoxSlideMouseDown(group, e); };
        strip->OnMouseMove = [this, group](QMouseEvent* e) { PaintBoxSlideMouseMove(group, e); };
        strips_[group] = strip;

        // Channel edits are tinted in their channel's colour with white text; the combined edits
        // keep the default look.
        static const QColor kBackground[3] = {QColor(255, 0, 0), QColor(0, 128, 0),
                                              QColor(0, 0, 255)};
        for (int item = 0; item < 5; ++item) {
            auto* edit = new QLineEdit(this);
            edit->setObjectName(QLatin1String(kItemName[item]) + suffix);
            const int width = (group == kGreen && item == kMax) ? 35 : 40;
            edit->setGeometry(kEditX[group == kRGB ? 1 : 0][item], kEditY[group], width, 21);
            if (group != kRGB) {
                edit->setStyleSheet(
                    QStringLiteral("QLineEdit { background-color: %1; color: white; }")
                        .arg(kBackground[group].name()));
            }
            // Defaults: gamma 1.0, the two Min edits 0 and the two Max edits 255.
            edit->setText(item == kGamma                      ? QStringLiteral("1.0")
                          : (item == kMin || item == kOutMin) ? QStringLiteral("0")
                                                              : QStringLiteral("255"));
            if (group == kRGB) {
                // textChanged fires on setText as well as on typing; the synchronisation, the
                // drags and the buttons rely on this to route every value through these handlers.
                connect(edit, &QLineEdit::textChanged, this, [this, item] { EditRGBChange(item); });
            } else {
                connect(edit, &QLineEdit::textChanged, this,
                        [this, group, item] { EditChange(group, item); });
            }
            edits_[group][item] = edit;
        }
    }

    auto* before = new TPaintBox(this);
    before->setObjectName(QStringLiteral("PaintBoxBef"));
    before->setGeometry(283, 188, 200, 150);
    // Before and After share PaintPicture; only the bitmap, its shown copy and the box differ.
    before->OnPaint = [this](QPainter& p, const QRect&) {
        PaintPicture(before_, beforeShown_, PaintBoxBef, p);
    };
    PaintBoxBef = before;
    auto* after = new TPaintBox(this);
    after->setObjectName(QStringLiteral("PaintBoxAft"));
    after->setGeometry(283, 371, 200, 150);
    after->OnPaint = [this](QPainter& p, const QRect&) {
        PaintPicture(after_, afterShown_, PaintBoxAft, p);
    };
    PaintBoxAft = after;

    QFont bold = font();
    bold.setBold(true);
    const struct {
        const char* name;
        const char* text;
        int y;
    } labels[] = {{"Label9", "Before", 339}, {"Label10", "After", 522}};
    for (const auto& l : labels) {
        auto* label = new QLabel(QLatin1String(l.text), this);
        label->setObjectName(QLatin1String(l.name));
        label->setFont(bold);
        label->move(283, l.y);
        label->adjustSize();
    }

    const struct {
        const char* name;
        const char* title;
        int y;
        const char* minMaxName;
        const char* gammaName;
        // Member pointers let one loop build and connect both groups' buttons.
        void (THystogram::*minMax)();
        void (THystogram::*gamma)();
    } groups[] = {
        {"GroupBox1", "Separated", 293, "Button4", "Button5", &THystogram::Button4Click,
         &THystogram::Button5Click},
        {"GroupBox2", "Combined", 392, "Button3", "Button6", &THystogram::Button3Click,
         &THystogram::Button6Click},
    };
    for (const auto& g : groups) {
        auto* box = new QGroupBox(QLatin1String(g.title), this);
        box->setObjectName(QLatin1String(g.name));
        box->setGeometry(488, g.y, 65, 93);
        auto* minMax = new QPushButton(QStringLiteral("Min/Max"), box);
        minMax->setObjectName(QLatin1String(g.minMaxName));
        minMax->setGeometry(8, 24, 50, 25);
        // Without autoDefault, no push button takes the dialog's default role, so Enter in an edit
        // presses none of them.
        minMax->setAutoDefault(false);
        connect(minMax, &QPushButton::clicked, this, g.minMax);
        auto* gamma = new QPushButton(QStringLiteral("Gamma"), box);
        gamma->setObjectName(QLatin1String(g.gammaName));
        gamma->setGeometry(8, 56, 50, 25);
        gamma->setAutoDefault(false);
        connect(gamma, &QPushButton::clicked, this, g.gamma);
    }

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Button2"));
    cancel->setGeometry(488, 494, 65, 25);
    cancel->setAutoDefault(false);
    // Cancel rejects directly; OK goes through Button1Click, which checks the values first.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Button1"));
    ok->setGeometry(488, 524, 65, 25);
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &THystogram::Button1Click);
}

void THystogram::ComputeHistograms(const QivRowProgress& progress) {
    if (source_ != nullptr) {
        histograms_.ComputeHistograms(*source_, progress);
    }
    // DeviceScale is at least 1, so it never equals 0, and the next paint rebuilds all four
    // histogram pictures from the new counts.
    histogramScale_ = 0;
}

void THystogram::MakeBeforePicture(const QivBeforeProgress& progress) {
    if (source_ != nullptr) {
        // The picture is made in device pixels at the current scale; PaintPicture divides by
        // beforeScale_ to get its logical size.
        beforeScale_ = DeviceScale();
        before_ = ::MakeBeforePicture(*source_, progress, beforeScale_);
        beforeShown_ = Shown(before_);
    }
    // Any after picture belonged to the previous before picture.
    after_ = QivBitmap();
}

// Returns a reference so that callers read or write the value in place. Any item other than Min,
// Max and OutMin falls through to OutMax, so gamma goes through Gamma instead.
std::int32_t& THystogram::Level(int group, int item) {
    if (group == kRGB) {
        switch (item) {
            case kMin:
                return combined_.inMin;
            case kMax:
                return combined_.inMax;
            case kOutMin:
                return combined_.outMin;
            default:
                return combined_.outMax;
        }
    }
    switch (item) {
        case kMin:
            return settings_.InMin(group);
        case kMax:
            return settings_.InMax(group);
        case kOutMin:
            return settings_.OutMin(group);
        default:
            return settings_.OutMax(group);
    }
}

long double& THystogram::Gamma(int group) {
    return group == kRGB ? combined_.gamma : settings_.Gamma(group);
}

QString THystogram::LevelText(std::int32_t value) const {
    return QString::number(value);
}

QString THystogram::GammaText(long double gamma) const {
    const QString point = QLocale().decimalPoint();
    // toLatin1 gives 0 for a character outside Latin-1; such a separator, or one longer than one
    // character, falls back to '.'.
    const char separator = point.size() == 1 ? point.at(0).toLatin1() : '.';
    return QString::fromStdString(QivFormatGamma(gamma, separator != 0 ? separator : '.'));
}

void THystogram::showEvent(QShowEvent* event) {
    // Restoring a minimised window shows it again without a new run.
    if (!event->spontaneous()) {
        FormShow();
    }
    QDialog::showEvent(event);
}

void THystogram::FormShow() {
    // The dialog may open on a screen of another density than it was made on.
    MakeRamps();
    // All flags start valid and any drag state is dropped before the texts are rewritten from
    // settings_.
    valid_.fill(true);
    hits_ = 0;
    for (int c = 0; c < 3; ++c) {
        edits_[c][kGamma]->setText(GammaText(settings_.Gamma(c)));
    }
    for (int c = 0; c < 3; ++c) {
        edits_[c][kMin]->setText(LevelText(settings_.InMin(c)));
        edits_[c][kMax]->setText(LevelText(settings_.InMax(c)));
    }
    for (int c = 0; c < 3; ++c) {
        edits_[c][kOutMin]->setText(LevelText(settings_.OutMin(c)));
        edits_[c][kOutMax]->setText(LevelText(settings_.OutMax(c)));
    }
    // A text that did not change ran no handler; running the red ones again
    // brings every combined edit up to date.
    for (int item = 0; item < 5; ++item) {
        EditChange(kRed, item);
    }
    RequestAfterPicture();
}

void THystogram::EditChange(int channel, int item) {
    const QString text = edits_[channel][item]->text();
    // Five flags per group, one for each item.
    bool& flag = valid_[channel * 5 + item];
    // '#' is the placeholder SynchronizeCombined writes to force a change. It and an empty text
    // leave value and flag as they were; a blank is what a combined edit without a common value
    // passes down.
    if (text != QLatin1String("#") && !text.isEmpty()) {
        const QString trimmed = text.trimmed();
        if (item == kGamma) {
            if (const auto value = ToReal(trimmed)) {
                // A parsed value is stored whatever its range, and only an in-range one sets the
                // flag; text that does not parse clears it.
                Gamma(channel) = *value;
                if (GammaInRange(*value)) {
                    flag = true;
                }
            } else {
                flag = false;
            }
        } else if (const auto value = ToInteger(trimmed)) {
            Level(channel, item) = *value;
            if (LevelInRange(*value)) {
                flag = true;
            }
        } else {
            flag = false;
        }
    }
    RepaintItem(channel, item);
    // Done after the repaint so the combined edit follows this channel's new value.
    SynchronizeCombined(item);
}

void THystogram::SynchronizeCombined(int item) {
    // Set while a combined value is being passed down: the channel edits are then being written
    // from the combined one and must not write back to it.
    if (syncing_) {
        return;
    }
    SyncingScope scope(syncing_);
    QString text;
    // The channels can share one value for this item only when all three hold a valid one;
    // otherwise the combined edit goes blank.
    if (valid_[kRed * 5 + item] && valid_[kGreen * 5 + item] && valid_[kBlue * 5 + item]) {
        RequestAfterPicture();
        if (item == kGamma) {
            // Gammas compare exactly, so 1.0 and 1.00001 differ and leave the combined edit blank.
            if (settings_.gammaR == settings_.gammaG && settings_.gammaG == settings_.gammaB) {
                text = GammaText(settings_.gammaR);
            }
        } else if (Level(kRed, item) == Level(kGreen, item) &&
                   Level(kGreen, item) == Level(kBlue, item)) {
            text = LevelText(Level(kRed, item));
        }
    }
    // The combined handler must run even when the text stays the same, so
    // that the combined value and flag follow the channels.
    QLineEdit* edit = edits_[kRGB][item];
    if (edit->text() == text) {
        // setText with an unchanged text emits no textChanged. The '#' makes the next setText a
        // change; EditRGBChange, seeing syncing_, only marks the item invalid and repaints it.
        edit->setText(QStringLiteral("#"));
    }
    edit->setText(text);
    UpdateCombinedNote();
}

void THystogram::EditRGBChange(int item) {
    const QString text = edits_[kRGB][item]->text();
    bool& flag = valid_[kRGB * 5 + item];
    QString passOn;
    // Unlike in a channel edit, a blank or '#' combined edit counts as invalid: it means the
    // channels hold no common value.
    if (text == QLatin1String("#") || text.isEmpty()) {
        flag = false;
    } else {
        const QString trimmed = text.trimmed();
        if (item == kGamma) {
            if (const auto value = ToReal(trimmed)) {
                combined_.gamma = *value;
                if (GammaInRange(*value)) {
                    flag = true;
                    // Only an in-range value is passed down; otherwise the channel edits receive a
                    // blank, which leaves their values and flags untouched.
                    passOn = GammaText(*value);
                }
            } else {
                flag = false;
            }
        } else if (const auto value = ToInteger(trimmed)) {
            Level(kRGB, item) = *value;
            if (LevelInRange(*value)) {
                flag = true;
                passOn = LevelText(*value);
            }
        } else {
            flag = false;
        }
    }
    RepaintItem(kRGB, item);
    // While SynchronizeCombined writes this edit, the change came from the channels and goes no
    // further.
    if (syncing_) {
        return;
    }
    {
        // Writing the three channel edits runs EditChange for each; syncing_ keeps their
        // SynchronizeCombined calls from rewriting this edit mid-loop.
        SyncingScope scope(syncing_);
        for (int c = 0; c < 3; ++c) {
            edits_[c][item]->setText(passOn);
        }
    }
    // One note update and one request once all three channels have their new value.
    UpdateCombinedNote();
    RequestAfterPicture();
}

void THystogram::RepaintItem(int group, int item) {
    if (item == kOutMin || item == kOutMax) {
        strips_[group]->update();
    } else {
        histogramBoxes_[group]->update();
    }
}

void THystogram::RequestAfterPicture() {
    // Only the fifteen channel flags are checked; the request sends settings_, not the combined
    // values.
    for (int i = 0; i < 15; ++i) {
        if (!valid_[i]) {
            after_ = QivBitmap();
            PaintBoxAft->update();
            return;
        }
    }
    if (!OnRequestAfterPicture) {
        return;
    }
    // An exception from the callback clears the after picture and is not passed on.
    try {
        OnRequestAfterPicture(before_, settings_);
    } catch (...) {
        after_ = QivBitmap();
        PaintBoxAft->update();
    }
}

void THystogram::AfterPictureReady(const QivBitmap& after) {
    // A result that arrives after a value became invalid belongs to settings
    // the dialog no longer holds.
    for (int i = 0; i < 15; ++i) {
        if (!valid_[i]) {
            return;
        }
    }
    // A result is taken only while every channel value is valid; its shown copy is made at once
    // for painting.
    after_ = after.Clone();
    afterShown_ = Shown(after_);
    PaintBoxAft->update();
}

// The paint boxes are opaque: each of them clears its whole area to the
// dialog's background before drawing, or the window system's leftovers show
// around the histogram, under the glyphs and where a marker used to be.
void THystogram::ClearBox(const QWidget* box, QPainter& painter) const {
    painter.fillRect(box->rect(), palette().color(QPalette::Window));
}

void THystogram::PaintBoxPaint(int group, QPainter& painter) {
    ClearBox(histogramBoxes_[group], painter);
    const std::int32_t scale = DeviceScale();
    // All four pictures are rebuilt together once per scale; ComputeHistograms forces this by
    // resetting histogramScale_ to 0.
    if (histogramScale_ != scale) {
        for (int c = 0; c < 4; ++c) {
            histogramPictures_[c] = histograms_.Picture(c, scale);
        }
        histogramScale_ = scale;
    }
    // Drawn in device pixels: the bars, the glyphs' edges and the lines are
    // as fine as the display, not logical pixels blown up. The lines are one
    // device pixel wide, in the first device column of their logical one.
    painter.save();
    painter.scale(1.0 / scale, 1.0 / scale);
    // The origin is scaled too, so the picture lands at logical (6, 4).
    painter.drawImage(kHistogramOrigin * scale, ImageOf(histogramPictures_[group]));
    // The baseline spans the 256 levels from x = 6 and is one device pixel tall.
    painter.fillRect(kAxisOffset * scale, kBaseLineY * scale, 256 * scale, 1, Qt::black);
    for (const int item : {kMin, kGamma, kMax}) {
        // An invalid value draws no marker and no line.
        if (!valid_[group * 5 + item]) {
            continue;
        }
        // The gamma marker sits at the column GammaMarkerPosition derives from the gamma and the
        // Min and Max levels.
        const std::int32_t p =
            item == kGamma
                ? GammaMarkerPosition(Gamma(group), Level(group, kMin), Level(group, kMax))
                : Level(group, item);
        // Shifted by one column so the glyph's apex column 5 falls on p + 6, the value's column,
        // matching the white line; value 0 puts the glyph in columns 1 to 11 with its apex at 6.
        DrawMarker(painter, (p + 1) * scale, kGlyphY * scale, scale);
        // The white line runs from the picture's top row down through the baseline row; the +1
        // covers that row.
        painter.fillRect((p + kAxisOffset) * scale, kHistogramOrigin.y() * scale, 1,
                         (kBaseLineY - kHistogramOrigin.y()) * scale + 1, Qt::white);
    }
    painter.restore();
    painter.setPen(Qt::black);
    if (group == kRGB) {
        // Blank edits and no markers would leave the user guessing why.
        const QString& note = combinedNote_;
        if (!note.isEmpty()) {
            // Drawn in logical pixels after the restore, inside an 8 by 6 margin; the translucent
            // veil keeps the note readable over the bars.
            const QRect area = histogramBoxes_[kRGB]->rect().adjusted(8, 6, -8, -6);
            const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
            const QRect text = painter.boundingRect(area, flags, note);
            QColor veil = palette().color(QPalette::Window);
            veil.setAlpha(220);
            painter.fillRect(text.adjusted(-4, -2, 4, 2), veil);
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(area, flags, note);
        }
    }
}

QString THystogram::CombinedNote() const {
    bool levels = false;
    bool gammas = false;
    for (int item = 0; item < 5; ++item) {
        if (!valid_[kRed * 5 + item] || !valid_[kGreen * 5 + item] || !valid_[kBlue * 5 + item]) {
            continue;
        }
        if (item == kGamma) {
            // Gamma is a single item, so assigning the result instead of or-ing it loses nothing.
            gammas = settings_.gammaR != settings_.gammaG || settings_.gammaG != settings_.gammaB;
        } else {
            // Level differences add up over the level items whose three channels are all valid;
            // red Min 0 with green Min 10 makes levels true and the note names Min/Max.
            levels = levels || Level(kRed, item) != Level(kGreen, item) ||
                     Level(kGreen, item) != Level(kBlue, item);
        }
    }
    if (!levels && !gammas) {
        return {};
    }
    return QStringLiteral(
               "Channels differ \u2014 Combined %1, or a value typed in a combined "
               "field, sets them together")
        .arg(levels && gammas ? QStringLiteral("Min/Max and Gamma")
             : levels         ? QStringLiteral("Min/Max")
                              : QStringLiteral("Gamma"));
}

void THystogram::UpdateCombinedNote() {
    QString note = CombinedNote();
    // The tooltip is reset and the box repainted only when the wording changes, not on every edit.
    if (note != combinedNote_) {
        combinedNote_ = std::move(note);
        histogramBoxes_[kRGB]->setToolTip(combinedNote_);
        histogramBoxes_[kRGB]->update();
    }
}

void THystogram::PaintBoxSlidePaint(int group, QPainter& painter) {
    ClearBox(strips_[group], painter);
    const std::int32_t scale = DeviceScale();
    painter.save();
    painter.scale(1.0 / scale, 1.0 / scale);
    // Output markers sit at the top of the 6-pixel strip, with the same one-column shift as the
    // histogram markers.
    for (const int item : {kOutMin, kOutMax}) {
        if (valid_[group * 5 + item]) {
            DrawMarker(painter, (Level(group, item) + 1) * scale, 0, scale);
        }
    }
    painter.restore();
}

void THystogram::PaintPicture(const QivBitmap& picture, const QImage& shown, QWidget* box,
                              QPainter& painter) {
    ClearBox(box, painter);
    if (!picture.Empty()) {
        // Made for beforeScale_ device pixels per logical one: pixel for
        // pixel on such a display, scaled by Qt on any other.
        const qreal width = static_cast<qreal>(picture.Width()) / beforeScale_;
        const qreal height = static_cast<qreal>(picture.Height()) / beforeScale_;
        // Anchored at the box's bottom-left: a 300 x 200 picture made at scale 2 takes 150 x 100
        // logical pixels, with its top at 150 - 100 = 50.
        painter.drawImage(QRectF(0, box->height() - height, width, height),
                          shown.isNull() ? ImageOf(picture) : shown);
    }
}

void THystogram::PaintBoxMouseDown(int group, QMouseEvent* event) {
    // Any press clears the drag; only the left button starts a new one.
    hits_ = 0;
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const std::int32_t x = PointerX(event);
    // The press column is kept so the first move's direction can be read when markers overlap.
    pressX_ = x;
    const auto near = [x](std::int32_t value) { return MarkerHit(value, x); };
    // Bounds for the gamma marker are the valid Min and Max, or 0 and 255; the move handler maps
    // gamma against these same bounds throughout the drag.
    lowBound_ = 0;
    if (valid_[group * 5 + kMin]) {
        if (near(Level(group, kMin))) {
            hits_ |= kHitLow;
        }
        lowBound_ = Level(group, kMin);
    }
    highBound_ = 255;
    if (valid_[group * 5 + kMax]) {
        if (near(Level(group, kMax))) {
            hits_ |= kHitHigh;
        }
        highBound_ = Level(group, kMax);
    }
    if (valid_[group * 5 + kGamma] &&
        near(GammaMarkerPosition(Gamma(group), lowBound_, highBound_))) {
        hits_ |= kHitMiddle;
    }
}

void THystogram::PaintBoxMouseMove(int group, QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || hits_ == 0) {
        return;
    }
    const std::int32_t x = PointerX(event);
    // Column back to level: x = v + 6, so x 106 gives 100; columns left of 6 or right of 261 clamp
    // to 0 and 255.
    const std::int32_t v = std::clamp(x - kAxisOffset, 0, 255);
    if (std::popcount(static_cast<unsigned>(hits_)) > 1) {
        // Markers on top of each other: the first move's direction picks one
        // for the rest of the drag.
        const bool left = x < pressX_;
        if (hits_ == (kHitLow | kHitMiddle)) {
            hits_ = left ? kHitLow : kHitMiddle;
        } else if (hits_ == (kHitMiddle | kHitHigh)) {
            hits_ = left ? kHitMiddle : kHitHigh;
        } else {
            // Low with High, with or without Middle: the direction picks one of the two ends. A
            // first move that stays on the press column counts as rightward.
            hits_ = left ? kHitLow : kHitHigh;
        }
    }
    if (hits_ == kHitLow) {
        // Setting the text runs EditChange, which stores the level and repaints; no value is
        // written here directly.
        edits_[group][kMin]->setText(LevelText(v));
    } else if (hits_ == kHitHigh) {
        edits_[group][kMax]->setText(LevelText(v));
    } else if (const auto gamma = GammaFromMarker(v, lowBound_, highBound_)) {
        edits_[group][kGamma]->setText(GammaText(*gamma));
    }
}

void THystogram::PaintBoxSlideMouseDown(int group, QMouseEvent* event) {
    hits_ = 0;
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const std::int32_t x = PointerX(event);
    pressX_ = x;
    const auto near = [x](std::int32_t value) { return MarkerHit(value, x); };
    // On the strip, kHitLow marks OutMin and kHitMiddle marks OutMax.
    if (valid_[group * 5 + kOutMin] && near(Level(group, kOutMin))) {
        hits_ |= kHitLow;
    }
    if (valid_[group * 5 + kOutMax] && near(Level(group, kOutMax))) {
        hits_ |= kHitMiddle;
    }
}

void THystogram::PaintBoxSlideMouseMove(int group, QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || hits_ == 0) {
        return;
    }
    const std::int32_t x = PointerX(event);
    const std::int32_t v = std::clamp(x - kAxisOffset, 0, 255);
    int item = hits_ == kHitLow ? kOutMin : kOutMax;
    // With both markers hit, hits_ is not narrowed, so every move chooses again by its side of the
    // press column, left for OutMin.
    if (hits_ == (kHitLow | kHitMiddle)) {
        item = x < pressX_ ? kOutMin : kOutMax;
    }
    edits_[group][item]->setText(LevelText(v));
}

void THystogram::Button1Click() {
    // With any channel value invalid, OK closes the dialog as Cancel would.
    for (int i = 0; i < 15; ++i) {
        if (!valid_[i]) {
            reject();
            return;
        }
    }
    accept();
}

void THystogram::Button3Click() {
    // The combined range comes from the summed histogram; writing the combined edits then passes
    // it down to the channels through EditRGBChange.
    const QivMinMax range = histograms_.AutoMinMax(QivHistograms::kSum);
    combined_.inMin = range.minimum;
    combined_.inMax = range.maximum;
    edits_[kRGB][kMin]->setText(LevelText(range.minimum));
    edits_[kRGB][kMax]->setText(LevelText(range.maximum));
}

void THystogram::Button4Click() {
    // All three ranges go into settings_ before any edit changes, so the after-picture requests
    // the edit handlers make already carry every new range.
    for (int c = 0; c < 3; ++c) {
        const QivMinMax range = histograms_.AutoMinMax(c);
        settings_.InMin(c) = range.minimum;
        settings_.InMax(c) = range.maximum;
    }
    for (int c = 0; c < 3; ++c) {
        edits_[c][kMin]->setText(LevelText(settings_.InMin(c)));
        edits_[c][kMax]->setText(LevelText(settings_.InMax(c)));
    }
}

void THystogram::Button5Click() {
    for (int c = 0; c < 3; ++c) {
        // An invalid Min or Max is replaced by the full range; a channel for which AutoGamma gives
        // nothing keeps its gamma.
        const std::int32_t lo = valid_[c * 5 + kMin] ? settings_.InMin(c) : 0;
        const std::int32_t hi = valid_[c * 5 + kMax] ? settings_.InMax(c) : 255;
        if (const auto gamma = histograms_.AutoGamma(c, lo, hi)) {
            settings_.Gamma(c) = *gamma;
            edits_[c][kGamma]->setText(GammaText(*gamma));
        }
    }
}

void THystogram::Button6Click() {
    // Works as Button5Click does, for the summed histogram; the combined gamma edit then passes
    // the result down to the three channels.
    const std::int32_t lo = valid_[kRGB * 5 + kMin] ? combined_.inMin : 0;
    const std::int32_t hi = valid_[kRGB * 5 + kMax] ? combined_.inMax : 255;
    if (const auto gamma = histograms_.AutoGamma(QivHistograms::kSum, lo, hi)) {
        combined_.gamma = *gamma;
        edits_[kRGB][kGamma]->setText(GammaText(*gamma));
    }
}
