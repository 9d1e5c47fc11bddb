/*
 * Tests the colour editing dialog and its helpers: formatting and reading numbers in a locale,
 * writing edited colours back into a point list, and the dialog's behaviour. The EditColorTest
 * fixture records each gradient request the dialog posts for its source side (index 0) and
 * destination side (index 1). Deliver then renders the latest request and hands the plane back, so
 * each test decides when a plane arrives; a side's marker stays hidden until then. The last test
 * wires a real TThrCalc instead and waits for both planes to come from it.
 */
#include "app/Color.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "levels/Thread.h"
#include "math/QivMatrix.h"

namespace {

// One QivColor, built on first call, is shared by every test and by the dialogs they create.
const QivColor& Color() {
    static const QivColor color;
    return color;
}

// Traced cases: -0.001 rounds to zero and shows as "0" without a sign; 99.999 rounds to 100.00,
// and the trailing zeros are dropped to give "100"; 1e-7 at 4 places is "0".
TEST(FormatValue, RoundedToTheSpacesPlacesWithoutTrailingZeros) {
    const QLocale c = QLocale::c();
    const struct {
        long double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0.0L, 2, "0"},
        {-0.0L, 2, "0"},
        {-0.001L, 2, "0"},
        {128.0L, 2, "128"},
        {1.0L / 3.0L, 2, "0.33"},
        {53.6196614L, 2, "53.62"},
        {359.742818L, 2, "359.74"},
        {-86.2L, 2, "-86.2"},
        {99.999L, 2, "100"},
        {0.950455L, 4, "0.9505"},
        {1e-7L, 4, "0"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(FormatValue(k.value, k.decimals, c), QLatin1String(k.text)) << k.text;
    }
    EXPECT_EQ(FormatValue(0.5L, 2, QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("0,5"));
    EXPECT_EQ(ShownDecimals(ColorSpace::XYZ), 4);
    EXPECT_EQ(ShownDecimals(ColorSpace::LCH), 2);
}

// Surrounding spaces and an exponent are accepted. Group separators ("1,000" in C), inf, nan, a
// value out of range such as 1e999, and the C point under the German locale are all rejected.
TEST(ReadValue, TheLocaleDecimalSeparatorAndNothingElse) {
    const QLocale c = QLocale::c();
    const QLocale german(QLocale::German, QLocale::Germany);
    long double v = 0.0L;
    EXPECT_TRUE(ReadValue(QStringLiteral("  12.5 "), v, c));
    EXPECT_EQ(v, 12.5L);
    EXPECT_TRUE(ReadValue(QStringLiteral("12,5"), v, german));
    EXPECT_EQ(v, 12.5L);
    EXPECT_TRUE(ReadValue(QStringLiteral("-1e-3"), v, c));
    EXPECT_EQ(v, static_cast<long double>(-1e-3));
    for (const char* bad : {"", "  ", "abc", "12a", "1,000", "inf", "nan", "1e999"}) {
        EXPECT_FALSE(ReadValue(QLatin1String(bad), v, c)) << bad;
    }
    EXPECT_FALSE(ReadValue(QStringLiteral("12.5"), v, german));
}

// Each channel is clamped to 0..255, and pair is cleared when the clamped source equals the
// clamped destination or when false is passed. Every call that changes the point notifies once
// with kind Colours and index 5; an identical call notifies nothing.
TEST(QivTakeEditedColors, ClampsAndMakesEqualPairsFlat) {
    QivPoints list;
    const QivPoint& point = *list.Add();
    int heard = 0;
    const QivPointsSubscription subscription =
        list.Subscribe([&heard](const QivPointsChange& change) {
            EXPECT_EQ(change, (QivPointsChange{QivPointsChangeKind::Colours, 5}));
            ++heard;
        });
    // -1 clamps to 0 and 300 to 255, giving source (0, 0, 0) and destination (10, 255, 20).
    QivTakeEditedColors(list, 5, {-1, -1, -1}, {10, 300, 20}, true);
    EXPECT_EQ(point.source, (QivRGB{0, 0, 0}));
    EXPECT_EQ(point.destination, (QivRGB{10, 255, 20}));
    EXPECT_TRUE(point.pair);
    QivTakeEditedColors(list, 5, {5, 6, 7}, {5, 6, 7}, true);
    EXPECT_FALSE(point.pair);
    // Clamping can make them equal too.
    QivTakeEditedColors(list, 5, {255, 0, 0}, {256, -3, 0}, true);
    EXPECT_FALSE(point.pair);
    QivTakeEditedColors(list, 5, {1, 2, 3}, {4, 5, 6}, false);
    EXPECT_FALSE(point.pair);
    EXPECT_EQ(heard, 4);
    // The same again is no change.
    QivTakeEditedColors(list, 5, {1, 2, 3}, {4, 5, 6}, false);
    EXPECT_EQ(heard, 4);
}

// The dialog on its own: gradient requests are recorded and answered by hand
// with the plane they ask for.
class EditColorTest : public ::testing::Test {
  protected:
    EditColorTest() {
        // The C locale is set before the dialog is built so that its edits use '.'; the destructor
        // puts the system locale back.
        QLocale::setDefault(QLocale::c());
        dialog_ = std::make_unique<TEditColor>(Color());
        dialog_->OnRequestGradientS = [this](const QivGradientRequest& r) {
            requests_[0].push_back(r);
        };
        dialog_->OnRequestGradientD = [this](const QivGradientRequest& r) {
            requests_[1].push_back(r);
        };
    }
    ~EditColorTest() override { QLocale::setDefault(QLocale::system()); }

    // The check box and the given colours are set before show, because showing the dialog is what
    // reads them (the reopening test relies on this).
    void Open(QivRGB source, QivRGB destination, bool pair = true) {
        dialog_->CheckBox1->setChecked(pair);
        dialog_->GivenS = source;
        dialog_->GivenD = destination;
        dialog_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    }

    // Answers the side's latest request with its plane.
    void Deliver(int side) {
        ASSERT_FALSE(requests_[side].empty());
        // Only the latest request is rendered, into a 256 x 256 plane; earlier requests of that
        // side stay unanswered.
        QivBitmap plane(256, 256);
        QivMatrix pixels(plane);
        RenderGradient(pixels, requests_[side].back(), Color());
        if (side == 0) {
            dialog_->GradientReadyS(plane);
        } else {
            dialog_->GradientReadyD(plane);
        }
    }

    template <typename T>
    T* Find(const char* name) const {
        // A missing child records a failure but is still returned as null, so the caller crashes
        // only if it uses it.
        auto* child = dialog_->findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QLineEdit* Edit(const char* name) const { return Find<QLineEdit>(name); }
    QString Text(const char* name) const { return Find<QLabel>(name)->text(); }

    // Replaces an edit's text key by key, as the user would.
    void Type(const char* name, const QString& text) {
        // Ctrl+A selects the whole text, so the typed keys replace it; the final assertion fails
        // if the edit refused any key.
        QLineEdit* edit = Edit(name);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
        ASSERT_EQ(edit->text(), text);
    }

    void Click(const char* name) { QTest::mouseClick(Find<QAbstractButton>(name), Qt::LeftButton); }

    // A move over a plane with the left button held, as a drag delivers it.
    void DragMove(const char* plane, QPoint to) {
        // Only a move is sent, with the left button held and no press before it, which imitates a
        // drag that began outside the plane.
        QWidget* widget = Find<QWidget>(plane);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), widget->mapToGlobal(QPointF(to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }

    QColor PlanePixel(int side, int x, int y) const {
        // Each row holds 3 bytes per pixel in blue, green, red order, so p[2] is red.
        const std::uint8_t* p = dialog_->GradientPicture(side).ScanLine(y) + 3 * x;
        return QColor(p[2], p[1], p[0]);
    }

    bool SwatchCrossed(int side) const {
        // The crossed swatch is recognised by red at both ends of its diagonal and black at (34,
        // 5).
        const QImage& swatch = dialog_->Swatch(side, true);
        return swatch.pixelColor(0, 0) == QColor(Qt::red) &&
               swatch.pixelColor(34, 34) == QColor(Qt::red) &&
               swatch.pixelColor(34, 5) == QColor(Qt::black);
    }

    std::unique_ptr<TEditColor> dialog_;
    std::vector<QivGradientRequest> requests_[2];
};

// Red is the fixed channel at first, so the source asks for the plane at red 200 and the
// destination for the plane at red 30.
TEST_F(EditColorTest, OpensOnTheGivenColoursWithAPlaneRequestForEachSide) {
    Open({200, 100, 50}, {30, 160, 220});
    EXPECT_EQ(dialog_->OldS(), (QivRGB{200, 100, 50}));
    EXPECT_EQ(dialog_->NewD(), (QivRGB{30, 160, 220}));
    EXPECT_EQ(Edit("EditSR")->text(), QStringLiteral("200"));
    EXPECT_EQ(Find<QScrollBar>("ScrollBarDB")->value(), 220);
    EXPECT_EQ(Text("LabelSG_A"), QStringLiteral("100"));
    EXPECT_EQ(Text("LabelDB_B"), QStringLiteral("220"));
    ASSERT_FALSE(requests_[0].empty());
    EXPECT_EQ(requests_[0].back().fixedChannel, 0);
    EXPECT_EQ(requests_[0].back().fixedValue, 200.0L);
    EXPECT_EQ(requests_[1].back().fixedValue, 30.0L);
    EXPECT_FALSE(dialog_->MarkerShownS());
    Deliver(0);
    EXPECT_TRUE(dialog_->MarkerShownS());
    // The marker lies at x = blue 50 and y = green 100.
    EXPECT_EQ(dialog_->MarkerPosition(0), QPoint(50, 100));  // blue across, green down
    EXPECT_EQ(dialog_->MarkerPosition(1), QPoint(-1, -1));   // not answered yet
}

TEST_F(EditColorTest, AClickInTheRgbPlaneWithRedFixedSetsGreenAndBlue) {
    Open({128, 40, 40}, {0, 0, 0});
    Deliver(0);
    const std::size_t posted = requests_[0].size();
    // The click at (255, 0) sets blue to 255 and green to 0 and leaves red at 128; because the
    // fixed channel is unchanged, no new plane is requested.
    QTest::mouseClick(Find<QWidget>("PaintBoxGradS"), Qt::LeftButton, {}, QPoint(255, 0));
    EXPECT_EQ(dialog_->NewS(), (QivRGB{128, 0, 255}));
    EXPECT_EQ(Edit("EditSG")->text(), QStringLiteral("0"));
    EXPECT_EQ(Edit("EditSB")->text(), QStringLiteral("255"));
    EXPECT_EQ(requests_[0].size(), posted);  // the fixed channel stays
    EXPECT_EQ(dialog_->MarkerPosition(0), QPoint(255, 0));
    EXPECT_EQ(PlanePixel(0, 255, 0), QColor(128, 0, 255));
}

// The ring is centred on the marker at (blue 40, green 40): black at distance 5, white at distance
// 3, and the plane's own colour at the centre, at the diagonal point (35, 35) and outside the
// ring.
TEST_F(EditColorTest, TheMarkerRingIsDrawnTransparentlyOnThePlane) {
    Open({128, 40, 40}, {0, 0, 0});
    Deliver(0);
    const QImage shown = Find<QWidget>("PaintBoxGradS")->grab().toImage();
    // Centred on (40, 40): black outer ring, white inner ring, and the plane
    // through its middle and its corners.
    EXPECT_EQ(shown.pixelColor(35, 40), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(37, 40), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(40, 40), QColor(128, 40, 40));
    EXPECT_EQ(shown.pixelColor(35, 35), QColor(128, 35, 35));
    EXPECT_EQ(shown.pixelColor(60, 60), QColor(128, 60, 60));
}

TEST_F(EditColorTest, AFreeScrollBarMovesTheMarkerAndTheFixedOneAsksForAPlane) {
    Open({128, 40, 40}, {0, 0, 0});
    Deliver(0);
    const std::size_t posted = requests_[0].size();
    // Changing a free channel only moves the marker, here to (40, 200); changing the fixed red
    // channel instead posts a request at red 10 and hides the marker until the new plane is
    // delivered.
    Find<QScrollBar>("ScrollBarSG")->setValue(200);
    EXPECT_EQ(Edit("EditSG")->text(), QStringLiteral("200"));
    EXPECT_EQ(dialog_->NewS(), (QivRGB{128, 200, 40}));
    EXPECT_EQ(requests_[0].size(), posted);
    EXPECT_TRUE(dialog_->MarkerShownS());
    EXPECT_EQ(dialog_->MarkerPosition(0), QPoint(40, 200));

    Find<QScrollBar>("ScrollBarSR")->setValue(10);
    EXPECT_EQ(dialog_->NewS(), (QivRGB{10, 200, 40}));
    ASSERT_EQ(requests_[0].size(), posted + 1);
    EXPECT_EQ(requests_[0].back().fixedValue, 10.0L);
    EXPECT_FALSE(dialog_->MarkerShownS());
    EXPECT_EQ(dialog_->MarkerPosition(0), QPoint(-1, -1));
    Deliver(0);
    EXPECT_EQ(PlanePixel(0, 40, 200), QColor(10, 200, 40));
}

TEST_F(EditColorTest, ChoosingAnotherFixedChannelAsksForItsPlane) {
    Open({128, 40, 60}, {0, 0, 0});
    // With green fixed, red runs down and blue across: (128, 40, 60) puts the marker at (60, 128),
    // and a click at (7, 9) gives red 9 and blue 7.
    Click("RadioButtonSG");
    ASSERT_FALSE(requests_[0].empty());
    EXPECT_EQ(requests_[0].back().fixedChannel, 1);
    EXPECT_EQ(requests_[0].back().fixedValue, 40.0L);
    Deliver(0);
    // Red down, blue across.
    EXPECT_EQ(dialog_->MarkerPosition(0), QPoint(60, 128));
    QTest::mouseClick(Find<QWidget>("PaintBoxGradS"), Qt::LeftButton, {}, QPoint(7, 9));
    EXPECT_EQ(dialog_->NewS(), (QivRGB{9, 40, 7}));
}

TEST_F(EditColorTest, LettersGiveTheRedCrossAndTheOldButtonRestores) {
    Open({12, 34, 56}, {0, 0, 0});
    Deliver(0);
    const std::size_t posted = requests_[0].size();
    // Letters in the blue edit make New (-1, -1, -1) and cross the swatch. The B labels for New go
    // empty while the A labels for Old keep 56, and nothing is requested because blue is a free
    // channel.
    Type("EditSB", QStringLiteral("abc"));
    EXPECT_EQ(dialog_->NewS(), (QivRGB{-1, -1, -1}));
    EXPECT_TRUE(SwatchCrossed(0));
    EXPECT_EQ(Text("LabelSR_B"), QString());
    EXPECT_EQ(Text("LabelSB_B"), QString());
    EXPECT_EQ(Text("LabelSB_A"), QStringLiteral("56"));
    EXPECT_EQ(dialog_->MarkerPosition(0), QPoint(-1, -1));
    EXPECT_EQ(requests_[0].size(), posted);  // blue is not the fixed channel

    // BitBtn1 restores the old source colour, which clears the cross and fills the edits and
    // labels again.
    Click("BitBtn1");
    EXPECT_EQ(dialog_->NewS(), (QivRGB{12, 34, 56}));
    EXPECT_EQ(Edit("EditSB")->text(), QStringLiteral("56"));
    EXPECT_FALSE(SwatchCrossed(0));
    EXPECT_EQ(Text("LabelSB_B"), QStringLiteral("56"));
    Deliver(0);
    EXPECT_EQ(dialog_->MarkerPosition(0), QPoint(56, 34));
}

TEST_F(EditColorTest, AnUnreadableFixedChannelCrossesThePlane) {
    Open({12, 34, 56}, {0, 0, 0});
    Deliver(0);
    const std::size_t posted = requests_[0].size();
    // When the fixed channel cannot be read, no plane is requested; the plane itself shows red at
    // its centre and black at (128, 20), and the marker is hidden.
    Type("EditSR", QStringLiteral("x"));
    EXPECT_EQ(requests_[0].size(), posted);
    EXPECT_EQ(PlanePixel(0, 128, 128), QColor(Qt::red));
    EXPECT_EQ(PlanePixel(0, 128, 20), QColor(Qt::black));
    EXPECT_FALSE(dialog_->MarkerShownS());
}

TEST_F(EditColorTest, EnterAppliesTheEditsAndLeavesTheDialogOpen) {
    Open({12, 34, 56}, {0, 0, 0});
    Type("EditDG", QStringLiteral("99"));
    // Both Return and Enter apply the typed value to New but neither accepts nor closes the
    // dialog; a result of 0 means the dialog never finished.
    QTest::keyClick(Edit("EditDG"), Qt::Key_Return);
    QTest::keyClick(Edit("EditDG"), Qt::Key_Enter);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), 0);
    EXPECT_EQ(dialog_->NewD(), (QivRGB{0, 99, 0}));
}

TEST_F(EditColorTest, SwitchingTheSpaceKeepsNewAndRelabels) {
    // On each switch the three radio buttons are relabelled with the space's letters, a request is
    // posted with that space's id, and New stays near (200, 100, 50). HSB, LAB and HWB keep it
    // exact; after the pass through UCS it may drift by up to 4.
    Open({200, 100, 50}, {0, 0, 0});
    const struct {
        const char* item;
        const char* letters;
        std::int32_t id;
        int tolerance;  // UCS rounds the colour once more on the way back
    } spaces[] = {{"RadioGroupS_HSB", "HSB", 1, 0}, {"RadioGroupS_LAB", "LAB", 6, 0},
                  {"RadioGroupS_HWB", "HWB", 3, 0}, {"RadioGroupS_UCS", "UCS", 8, 4},
                  {"RadioGroupS_XYZ", "XYZ", 5, 4}, {"RadioGroupS_RGB", "RGB", 0, 4}};
    for (const auto& space : spaces) {
        const std::size_t posted = requests_[0].size();
        Click(space.item);
        for (int c = 0; c < 3; ++c) {
            const char* name[3] = {"RadioButtonSR", "RadioButtonSG", "RadioButtonSB"};
            EXPECT_EQ(Find<QRadioButton>(name[c])->text(), QString(QLatin1Char(space.letters[c])));
            EXPECT_NEAR(dialog_->NewS()[c], (QivRGB{200, 100, 50})[c], space.tolerance)
                << space.letters;
        }
        ASSERT_GT(requests_[0].size(), posted);
        EXPECT_EQ(requests_[0].back().space, space.id);
    }
    // HSB: hue fixed, saturation down, brightness across.
    Click("RadioGroupS_HSB");
    ChannelRanges hsb{};
    Color().GetChannelRanges(hsb, ColorSpace::HSB);
    EXPECT_EQ(requests_[0].back().space, 1);
    EXPECT_EQ(requests_[0].back().ranges, hsb);
    // 20 is the HSB hue of (200, 100, 50): 60 × (100 − 50) / (200 − 50) = 20.
    EXPECT_EQ(requests_[0].back().fixedValue, 20.0L);
}

// Values are shown rounded to what their field holds, while the colour
// they came from stays exact until the user types.
TEST_F(EditColorTest, ValuesShowRoundedAndTheColourStaysExact) {
    Open({137, 91, 48}, {0, 0, 0});
    for (const char* space : {"RadioGroupS_LCH", "RadioGroupS_HSI", "RadioGroupS_XYZ",
                              "RadioGroupS_UCS", "RadioGroupS_LAB"}) {
        Click(space);
        for (const char* name : {"EditSR", "EditSG", "EditSB"}) {
            QLineEdit* edit = Edit(name);
            const QString text = edit->text();
            const qsizetype point = text.indexOf(QLocale().decimalPoint());
            // In every listed space each edit shows at most 4 decimals and its text fits within
            // the edit's content width less 4 pixels, while New stays exactly (137, 91, 48).
            EXPECT_LE(point < 0 ? 0 : text.size() - point - 1, 4) << space << " " << name;
            EXPECT_LE(edit->fontMetrics().horizontalAdvance(text), edit->contentsRect().width() - 4)
                << space << " " << name << " " << text.toStdString();
        }
        EXPECT_EQ(dialog_->NewS(), (QivRGB{137, 91, 48})) << space;
    }
    // The fixed channel's plane is asked for at the exact value.
    Click("RadioGroupS_LCH");
    ColorTriple lch{};
    Color().FromRGB({137, 91, 48}, lch, ColorSpace::LCH);
    // The request carries the exact lightness, whereas the edit holds a rounded text that differs
    // from the 12-place form.
    EXPECT_EQ(requests_[0].back().fixedValue, lch[0]);
    EXPECT_NE(Edit("EditSR")->text(), FormatValue(lch[0], 12));
}

// A grey has hue 0 in LCH, so raising its chroma gives the colours of hue 0,
// a pinkish red, not those of whatever hue rounding noise would point at.
TEST_F(EditColorTest, RaisingTheChromaOfAGreyInLCHMovesTowardHueZero) {
    Open({128, 128, 128}, {0, 0, 0});
    Click("RadioGroupS_LCH");
    EXPECT_EQ(Edit("EditSG")->text(), QStringLiteral("0"));
    EXPECT_EQ(Edit("EditSB")->text(), QStringLiteral("0"));
    // A grey has chroma 0, and its hue is shown as 0 both in the edit and on the scroll bar.
    EXPECT_EQ(Find<QScrollBar>("ScrollBarSB")->value(), 0);

    long double lastChroma = 0.0L;
    for (const int position : {10, 20, 30}) {
        // Moving the chroma bar to 10, 20 and 30 must keep the hue text at "0" and give red > blue
        // > green. The chroma must rise at each step, and the hue must stay within 3 degrees of 0,
        // counted both ways round the circle.
        Find<QScrollBar>("ScrollBarSG")->setValue(position);
        EXPECT_EQ(Edit("EditSB")->text(), QStringLiteral("0")) << position;
        const QivRGB shown = dialog_->NewS();
        EXPECT_GT(shown[0], shown[2]) << position;
        EXPECT_GT(shown[2], shown[1]) << position;
        ColorTriple lch{};
        Color().FromRGB({static_cast<long double>(shown[0]), static_cast<long double>(shown[1]),
                         static_cast<long double>(shown[2])},
                        lch, ColorSpace::LCH);
        EXPECT_GT(lch[1], lastChroma) << position;
        lastChroma = lch[1];
        // The rounding of New to whole channels moves the hue a little.
        const long double offZero = std::min(lch[2], 360.0L - lch[2]);
        EXPECT_LT(offZero, 3.0L) << position << ": hue " << static_cast<double>(lch[2]);
    }
}

TEST_F(EditColorTest, AFlatColourOpensNarrowAndTwoColorsWidensIt) {
    // Unchecked, the dialog is 404 wide with the destination group hidden. Checking the box widens
    // it to 800 and moves it from x 300 to 98; unchecking brings back 404 and x 300. Started from
    // x 150, the widened dialog stops at x 0.
    Open({1, 2, 3}, {4, 5, 6}, false);
    EXPECT_EQ(dialog_->width(), 404);
    EXPECT_FALSE(Find<QGroupBox>("GroupBoxD")->isVisible());
    EXPECT_FALSE(Find<QPushButton>("BitBtn3")->isVisible());
    dialog_->move(300, 40);
    Click("CheckBox1");
    EXPECT_EQ(dialog_->width(), 800);
    EXPECT_EQ(dialog_->x(), 98);
    EXPECT_TRUE(Find<QGroupBox>("GroupBoxD")->isVisible());
    EXPECT_TRUE(Find<QPushButton>("BitBtn4")->isVisible());
    Click("CheckBox1");
    EXPECT_EQ(dialog_->width(), 404);
    EXPECT_EQ(dialog_->x(), 300);
    dialog_->move(150, 40);
    Click("CheckBox1");
    EXPECT_EQ(dialog_->x(), 0);
}

TEST_F(EditColorTest, TheCopyButtonsCrossOldColoursOver) {
    Open({1, 2, 3}, {4, 5, 6});
    // BitBtn3 copies the old source into the new destination and BitBtn4 copies the old
    // destination into the new source. BitBtn2 puts the old destination back after the scroll bar
    // changed red to 90.
    Click("BitBtn3");
    EXPECT_EQ(dialog_->NewD(), (QivRGB{1, 2, 3}));
    Click("BitBtn4");
    EXPECT_EQ(dialog_->NewS(), (QivRGB{4, 5, 6}));
    Find<QScrollBar>("ScrollBarDR")->setValue(90);
    Click("BitBtn2");
    EXPECT_EQ(dialog_->NewD(), (QivRGB{4, 5, 6}));
}

TEST_F(EditColorTest, ADragActsOnlyAfterAPressOnAPlane) {
    Open({128, 40, 40}, {0, 0, 0});
    // A drag that began outside the planes, such as the double click that
    // opened the dialog, changes nothing.
    DragMove("PaintBoxGradS", QPoint(100, 100));
    EXPECT_EQ(dialog_->NewS(), (QivRGB{128, 40, 40}));
    QWidget* plane = Find<QWidget>("PaintBoxGradD");
    // The press at (3, 4) on the destination plane sets blue 3 and green 4 with red fixed at 0.
    QTest::mousePress(plane, Qt::LeftButton, {}, QPoint(3, 4));
    EXPECT_EQ(dialog_->NewD(), (QivRGB{0, 4, 3}));
    QTest::mouseRelease(plane, Qt::LeftButton, {}, QPoint(3, 4));
    // The press cleared the block for both planes; moves are clamped.
    DragMove("PaintBoxGradS", QPoint(300, -20));
    EXPECT_EQ(dialog_->NewS(), (QivRGB{128, 0, 255}));
}

TEST_F(EditColorTest, OkWithAnUnreadableNewGivesMinusOneChannels) {
    Open({12, 34, 56}, {7, 8, 9});
    // "1.2.3" cannot be read, yet OK still accepts and returns (-1, -1, -1); QivTakeEditedColors
    // then clamps those channels to 0, so the point's source becomes black.
    Type("EditSG", QStringLiteral("1.2.3"));
    Click("Button2");
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(dialog_->NewS(), (QivRGB{-1, -1, -1}));
    QivPoints list;
    const QivPoint& point = *list.Add();
    QivTakeEditedColors(list, point.index, dialog_->NewS(), dialog_->NewD(),
                        dialog_->CheckBox1->isChecked());
    EXPECT_EQ(point.source, (QivRGB{0, 0, 0}));
    EXPECT_EQ(point.destination, (QivRGB{7, 8, 9}));
}

TEST_F(EditColorTest, AnInvalidGivenColourOpensAsZeroInTheSpace) {
    // A pair whose destination was never picked: Old is crossed, New becomes
    // the space's (0, 0, 0).
    Open({12, 34, 56}, {-1, -1, -1});
    EXPECT_EQ(Text("LabelDR_A"), QString());
    EXPECT_EQ(Edit("EditDR")->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog_->NewD(), (QivRGB{0, 0, 0}));
}

TEST_F(EditColorTest, ReopeningStartsFromTheNewGivenColoursInTheSameSpace) {
    Open({200, 100, 50}, {0, 0, 0});
    Click("RadioGroupS_HSB");
    Type("EditSR", QStringLiteral("120"));
    // Hiding and showing again resets both Old and New to the new given colour but keeps the HSB
    // space; 210 is the hue of (10, 20, 30): 60 × (4 + (10 − 20) / 20) = 210.
    dialog_->hide();
    dialog_->GivenS = {10, 20, 30};
    dialog_->show();
    EXPECT_EQ(dialog_->OldS(), (QivRGB{10, 20, 30}));
    EXPECT_EQ(dialog_->NewS(), (QivRGB{10, 20, 30}));
    EXPECT_EQ(Find<QRadioButton>("RadioButtonSR")->text(), QStringLiteral("H"));
    EXPECT_EQ(Edit("EditSR")->text(), QStringLiteral("210"));
}

// With the calculation thread wired as the main window wires it.
TEST(EditColorWithThread, ThePlanesArriveFromTheThread) {
    TEditColor dialog(Color());
    TThrCalc thread(Color());
    // The dialog's requests go to the thread and the thread's planes come back to the dialog, so
    // no request is answered by hand.
    dialog.OnRequestGradientS = [&](const QivGradientRequest& r) { thread.RequestGradientS(r); };
    dialog.OnRequestGradientD = [&](const QivGradientRequest& r) { thread.RequestGradientD(r); };
    thread.OnGradientReadyS = [&](const QivBitmap& plane) { dialog.GradientReadyS(plane); };
    thread.OnGradientReadyD = [&](const QivBitmap& plane) { dialog.GradientReadyD(plane); };
    thread.Start();
    dialog.GivenS = {255, 0, 0};
    dialog.GivenD = {77, 0, 0};
    dialog.show();
    // Waits up to 10000 ms for both markers, which appear only after a side's plane has been
    // delivered.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dialog.MarkerShownS() && dialog.MarkerShownD(); }, 10000));
    // Samples every 51st row and column (0 to 255). Row i is green and column j is blue, with red
    // fixed at 255 for the source and 77 for the destination; the first mismatch ends the test.
    for (int i = 0; i < 256; i += 51) {
        for (int j = 0; j < 256; j += 51) {
            const std::uint8_t* s = dialog.GradientPicture(0).ScanLine(i) + 3 * j;
            const std::uint8_t* d = dialog.GradientPicture(1).ScanLine(i) + 3 * j;
            ASSERT_EQ((std::array<int, 3>{s[2], s[1], s[0]}), (std::array<int, 3>{255, i, j}));
            ASSERT_EQ((std::array<int, 3>{d[2], d[1], d[0]}), (std::array<int, 3>{77, i, j}));
        }
    }
    thread.Stop();
}

}  // namespace
