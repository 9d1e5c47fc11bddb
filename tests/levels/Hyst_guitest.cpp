#include "levels/Hyst.h"

#include "levels/QivGamma.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

constexpr int kMarkerY = 60;  // a row where the marker lines cross the histogram

// A 100 x 20 picture: red half 10 and half 240, green 64, blue 128. The
// dialog opens on it with the identity settings, and every After request is
// answered at once with a copy of the Before picture.
class HystTest : public ::testing::Test {
  protected:
    HystTest() : bitmap_(100, 20), pixels_(bitmap_) {
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 100; ++x) {
                pixels_.AtPixel(y, x) = {128, 64, static_cast<std::uint8_t>(x < 50 ? 10 : 240)};
            }
        }
        dialog_ = std::make_unique<THystogram>();
        dialog_->SetSource(&pixels_);
        dialog_->ComputeHistograms();
        dialog_->MakeBeforePicture();
        dialog_->OnRequestAfterPicture = [this](const QivBitmap& before, const LevelSettings&) {
            ++requests_;
            if (failRequests_) {
                throw std::runtime_error("thread gone");
            }
            dialog_->AfterPictureReady(before);
        };
    }

    ~HystTest() override {
        // Leave no button held for the next test's synthetic mouse.
        QTest::mouseRelease(Box("PaintBoxR"), Qt::LeftButton);
    }

    void Open() {
        dialog_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    }

    QLineEdit* Edit(const char* name) const {
        auto* edit = dialog_->findChild<QLineEdit*>(QLatin1String(name));
        EXPECT_NE(edit, nullptr) << name;
        return edit;
    }
    QWidget* Box(const char* name) const {
        auto* box = dialog_->findChild<QWidget*>(QLatin1String(name));
        EXPECT_NE(box, nullptr) << name;
        return box;
    }
    QString Text(const char* name) const { return Edit(name)->text(); }

    // Replaces an edit's text key by key, as the user would.
    void Type(const char* name, const QString& text) {
        QLineEdit* edit = Edit(name);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Delete);
        } else {
            QTest::keyClicks(edit, text);
        }
        ASSERT_EQ(edit->text(), text);
    }

    void Click(const char* name) {
        QTest::mouseClick(dialog_->findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
    }

    // Presses the left button in a paint box at x, moves to each of toX, and
    // lets go.
    void Drag(const char* box, int x, std::initializer_list<int> toX, int y = kMarkerY) {
        QWidget* w = Box(box);
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x, y));
        for (const int to : toX) {
            QTest::mouseMove(w, QPoint(to, y));
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(*(toX.end() - 1), y));
    }

    // Whether the white line of a marker crosses the histogram at x.
    bool MarkerLineAt(const char* box, int x) const {
        return Box(box)->grab().toImage().pixel(x, kMarkerY) == qRgb(255, 255, 255);
    }

    QivBitmap bitmap_;
    QivMatrix pixels_;
    std::unique_ptr<THystogram> dialog_;
    int requests_ = 0;
    bool failRequests_ = false;
};

TEST_F(HystTest, IdentitySettingsOpenAndCloseUnchanged) {
    Open();
    EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("Level adjust"));
    EXPECT_EQ(dialog_->size(), QSize(556, 553));
    for (const char* suffix : {"R", "G", "B", "RGB"}) {
        const QString s = QLatin1String(suffix);
        EXPECT_EQ(Text(qPrintable("EditMin" + s)), "0") << suffix;
        EXPECT_EQ(Text(qPrintable("EditGamma" + s)), "1.00") << suffix;
        EXPECT_EQ(Text(qPrintable("EditMax" + s)), "255") << suffix;
        EXPECT_EQ(Text(qPrintable("EditOutMin" + s)), "0") << suffix;
        EXPECT_EQ(Text(qPrintable("EditOutMax" + s)), "255") << suffix;
    }
    for (int group = 0; group < 4; ++group) {
        for (int item = 0; item < 5; ++item) {
            EXPECT_TRUE(dialog_->IsValid(group, item)) << group << ", " << item;
        }
    }
    EXPECT_TRUE(MarkerLineAt("PaintBoxRGB", 6));
    EXPECT_TRUE(MarkerLineAt("PaintBoxRGB", 128 + 6));
    EXPECT_TRUE(MarkerLineAt("PaintBoxG", 255 + 6));
    EXPECT_GE(requests_, 1);
    EXPECT_EQ(dialog_->AfterPicture().Width(), dialog_->BeforePicture().Width());

    Click("Button1");
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(dialog_->Settings(), LevelSettings{});
}

TEST_F(HystTest, CombinedEditReachesTheThreeChannels) {
    Open();
    Type("EditMinRGB", "12");
    for (const char* name : {"EditMinR", "EditMinG", "EditMinB"}) {
        EXPECT_EQ(Text(name), "12") << name;
    }
    EXPECT_EQ(dialog_->Settings().inMinG, 12);
    Type("EditMinRGB", "07");
    for (const char* name : {"EditMinR", "EditMinG", "EditMinB"}) {
        EXPECT_EQ(Text(name), "7") << name;
    }
    EXPECT_EQ(dialog_->Settings().inMinB, 7);
    EXPECT_EQ(Text("EditMinRGB"), "07");

    Type("EditGammaRGB", "2.5");
    EXPECT_EQ(Text("EditGammaB"), "2.50");
    EXPECT_EQ(dialog_->Settings().gammaB, 2.5L);
}

TEST_F(HystTest, OutOfRangeCombinedValueEmptiesTheChannelsButKeepsTheirValues) {
    Open();
    Type("EditMinRGB", "300");
    for (const char* name : {"EditMinR", "EditMinG", "EditMinB"}) {
        EXPECT_EQ(Text(name), "") << name;
    }
    // The keystroke before, "30", reached the channels; "300" leaves them.
    EXPECT_EQ(dialog_->Settings().inMinR, 30);
    EXPECT_EQ(dialog_->Settings().inMinB, 30);
    EXPECT_TRUE(dialog_->IsValid(THystogram::kRed, THystogram::kMin));
}

TEST_F(HystTest, DifferingChannelEmptiesTheCombinedEditAndItsMarker) {
    Open();
    ASSERT_TRUE(MarkerLineAt("PaintBoxRGB", 0 + 6));
    Type("EditMinR", "12");
    EXPECT_EQ(Text("EditMinRGB"), "");
    EXPECT_FALSE(dialog_->IsValid(THystogram::kRGB, THystogram::kMin));
    EXPECT_FALSE(MarkerLineAt("PaintBoxRGB", 0 + 6));
    EXPECT_TRUE(MarkerLineAt("PaintBoxR", 12 + 6));

    Type("EditMinG", "12");
    EXPECT_EQ(Text("EditMinRGB"), "");
    Type("EditMinB", "12");
    EXPECT_EQ(Text("EditMinRGB"), "12");
    EXPECT_TRUE(dialog_->IsValid(THystogram::kRGB, THystogram::kMin));
    EXPECT_TRUE(MarkerLineAt("PaintBoxRGB", 12 + 6));
}

// Separated Min/Max gives each channel its own levels: the combined box
// says why it is blank and how to join them, until they agree again.
TEST_F(HystTest, TheCombinedBoxSaysWhenTheChannelsDiffer) {
    Open();
    const QImage agreeing = Box("PaintBoxRGB")->grab().toImage();
    EXPECT_EQ(dialog_->CombinedNote(), QString());
    Click("Button4");
    ASSERT_EQ(Text("EditMinRGB"), "");
    const QString note = dialog_->CombinedNote();
    EXPECT_TRUE(note.startsWith(QStringLiteral("Channels differ"))) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("Combined Min/Max"))) << note.toStdString();
    const QImage differing = Box("PaintBoxRGB")->grab().toImage();
    EXPECT_EQ(Box("PaintBoxRGB")->toolTip(), note);
    // The note is written over the top of the box, where the histogram
    // alone left the background.
    EXPECT_NE(differing.copy(0, 0, differing.width(), 30),
              agreeing.copy(0, 0, agreeing.width(), 30));

    Type("EditGammaG", "1.5");
    EXPECT_TRUE(dialog_->CombinedNote().contains(QStringLiteral("Min/Max and Gamma")));
    Type("EditMinRGB", "0");
    Type("EditMaxRGB", "255");
    Type("EditGammaRGB", "1.0");
    EXPECT_EQ(dialog_->CombinedNote(), QString());
    EXPECT_EQ(Box("PaintBoxRGB")->toolTip(), QString());

    // An output level of one channel is enough, and the box says so without
    // waiting for anything else to repaint it.
    Type("EditOutMinG", "10");
    EXPECT_TRUE(Box("PaintBoxRGB")->toolTip().contains(QStringLiteral("Combined Min/Max")))
        << Box("PaintBoxRGB")->toolTip().toStdString();
}

TEST_F(HystTest, OutOfRangeValueIsStoredAndKeepsItsFlag) {
    Open();
    Type("EditMinR", "300");
    EXPECT_EQ(dialog_->Settings().inMinR, 300);
    EXPECT_TRUE(dialog_->IsValid(THystogram::kRed, THystogram::kMin));
    Click("Button1");
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
}

TEST_F(HystTest, TextThatIsNotANumberClearsTheFlagAndEmptiesTheAfterBoxLater) {
    Open();
    ASSERT_FALSE(dialog_->AfterPicture().Empty());
    Type("EditMinR", "abc");
    EXPECT_FALSE(dialog_->IsValid(THystogram::kRed, THystogram::kMin));
    EXPECT_FALSE(MarkerLineAt("PaintBoxR", 0 + 6));
    EXPECT_FALSE(dialog_->AfterPicture().Empty());  // that item made no request

    const int requestsBefore = requests_;
    Type("EditMaxR", "200");
    EXPECT_TRUE(dialog_->AfterPicture().Empty());
    EXPECT_EQ(requests_, requestsBefore);
    EXPECT_TRUE(Box("PaintBoxAft")->grab().toImage().pixel(50, 140) !=
                Box("PaintBoxBef")->grab().toImage().pixel(50, 140));

    Click("Button1");
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
}

TEST_F(HystTest, EmptiedGammaEditKeepsItsValue) {
    Open();
    Type("EditGammaG", "");
    EXPECT_TRUE(dialog_->IsValid(THystogram::kGreen, THystogram::kGamma));
    EXPECT_EQ(dialog_->Settings().gammaG, 1.0L);
    Click("Button1");
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
}

TEST_F(HystTest, FailedRequestEmptiesTheAfterBox) {
    Open();
    ASSERT_FALSE(dialog_->AfterPicture().Empty());
    failRequests_ = true;
    Type("EditOutMaxB", "200");
    EXPECT_TRUE(dialog_->AfterPicture().Empty());
}

TEST_F(HystTest, MarkerIsPickedUpFromItsValueToElevenBeyond) {
    Open();
    const struct {
        int offset;
        bool taken;
    } cases[] = {{-1, false}, {0, true}, {5, true}, {11, true}, {12, false}};
    for (const auto& c : cases) {
        Type("EditMinR", "100");
        Drag("PaintBoxR", 100 + c.offset, {150});
        EXPECT_EQ(Text("EditMinR"), c.taken ? "144" : "100") << "offset " << c.offset;
    }
    // The strips follow the same rule for the output markers.
    Drag("PaintBoxSlideG", 255 - 1, {100});
    EXPECT_EQ(Text("EditOutMaxG"), "255");
    Drag("PaintBoxSlideG", 255 + 11, {206});
    EXPECT_EQ(Text("EditOutMaxG"), "200");
}

TEST_F(HystTest, CoincidentMinimumAndMaximumSplitByTheFirstMove) {
    Open();
    Type("EditMinR", "100");
    Type("EditMaxR", "100");
    Drag("PaintBoxR", 105, {90, 130});
    EXPECT_EQ(Text("EditMinR"), "124");  // the first move went left
    EXPECT_EQ(Text("EditMaxR"), "100");

    Type("EditMinR", "100");
    Drag("PaintBoxR", 105, {105, 60});
    EXPECT_EQ(Text("EditMinR"), "100");  // no move counts as right
    EXPECT_EQ(Text("EditMaxR"), "54");

    Type("EditOutMinB", "100");
    Type("EditOutMaxB", "100");
    Drag("PaintBoxSlideB", 105, {130});
    EXPECT_EQ(Text("EditOutMinB"), "100");
    EXPECT_EQ(Text("EditOutMaxB"), "124");
}

TEST_F(HystTest, DraggingTheGammaMarkerWritesTheGamma) {
    Open();
    Drag("PaintBoxR", 128 + 3, {64 + 6});
    EXPECT_EQ(Text("EditGammaR"), "1.99");
    EXPECT_TRUE(MarkerLineAt("PaintBoxR", 64 + 6));
    // Onto the bound: nothing changes.
    Drag("PaintBoxR", 64 + 3, {0 + 6, 0});
    EXPECT_EQ(Text("EditGammaR"), "1.99");
}

TEST_F(HystTest, AutomaticButtons) {
    Open();
    Click("Button5");  // medians 240, 64 and 128 between 0 and 255
    EXPECT_EQ(Text("EditGammaR"), "0.09");
    EXPECT_EQ(Text("EditGammaG"), "1.99");
    EXPECT_EQ(Text("EditGammaB"), "0.99");
    EXPECT_EQ(Text("EditGammaRGB"), "");

    Click("Button4");
    EXPECT_EQ(Text("EditMinR"), "10");
    EXPECT_EQ(Text("EditMaxR"), "240");
    EXPECT_EQ(Text("EditMinG"), "64");
    EXPECT_EQ(Text("EditMaxB"), "128");
    Click("Button5");  // the median now sits on the bounds of green and blue
    EXPECT_EQ(Text("EditGammaG"), "1.99");
    EXPECT_EQ(Text("EditGammaB"), "0.99");

    Click("Button3");  // sums: 10 and 240 hold a sixth each
    for (const char* name : {"EditMinRGB", "EditMinR", "EditMinG", "EditMinB"}) {
        EXPECT_EQ(Text(name), "10") << name;
    }
    EXPECT_EQ(Text("EditMaxB"), "240");
    Click("Button6");  // median 128 between 10 and 240
    EXPECT_EQ(Text("EditGammaRGB"), "0.96");
    EXPECT_EQ(Text("EditGammaG"), "0.96");
    EXPECT_EQ(dialog_->Settings().gammaR, 0.96L);
}

// Every box paints all of its area: outside the histogram picture, the
// markers and the Before and After pictures it shows the dialog's own
// background, so that the black triangles stand out and a marker that moved
// leaves nothing behind.
TEST_F(HystTest, EveryBoxPaintsAllOfItsArea) {
    Open();
    Drag("PaintBoxR", 6, {30, 56});  // the red minimum from 0 to 50
    ASSERT_EQ(Text("EditMinR"), "50");
    const QColor face = dialog_->palette().color(QPalette::Window);
    const QColor black(Qt::black);
    const QColor white(Qt::white);

    const QImage box = Box("PaintBoxR")->grab().toImage();
    ASSERT_EQ(box.size(), QSize(268, 134));
    const int gamma = GammaMarkerPosition(1.0L, 50, 255);
    for (int y = 0; y < 134; ++y) {
        for (int x = 0; x < 268; ++x) {
            const bool picture = x >= 6 && x < 262 && y >= 4 && y < 124;
            const bool baseLine = y == 126 && x >= 6 && x < 262;
            const bool markerLine = (x == 56 || x == gamma + 6 || x == 261) && y >= 4 && y <= 126;
            const bool glyph = y >= 127 && y < 133 &&
                               ((x >= 51 && x <= 61) || (x >= gamma + 1 && x <= gamma + 11) ||
                                (x >= 256 && x <= 266));
            if (!(picture || baseLine || markerLine || glyph)) {
                ASSERT_EQ(box.pixelColor(x, y), face) << x << ", " << y;
            }
        }
    }
    // The triangle: its apex and its base are black, beside it the background.
    EXPECT_EQ(box.pixelColor(56, 127), black);
    EXPECT_EQ(box.pixelColor(55, 127), face);
    EXPECT_EQ(box.pixelColor(51, 132), black);
    EXPECT_EQ(box.pixelColor(61, 132), black);
    EXPECT_EQ(box.pixelColor(56, 125), white);
    EXPECT_EQ(box.pixelColor(6, 125), face);  // where the minimum was

    const QImage strip = Box("PaintBoxSlideR")->grab().toImage();
    ASSERT_EQ(strip.size(), QSize(268, 6));
    EXPECT_EQ(strip.pixelColor(6, 0), black);
    EXPECT_EQ(strip.pixelColor(1, 5), black);
    EXPECT_EQ(strip.pixelColor(1, 0), face);
    EXPECT_EQ(strip.pixelColor(261, 0), black);
    for (int x = 12; x < 256; ++x) {
        for (int y = 0; y < 6; ++y) {
            ASSERT_EQ(strip.pixelColor(x, y), face) << x << ", " << y;
        }
    }

    // The pictures sit in the bottom-left corner; the rest is background.
    const QivBitmap& before = dialog_->BeforePicture();
    ASSERT_LT(before.Height(), 150);
    ASSERT_LT(before.Width(), 200);
    for (const char* name : {"PaintBoxBef", "PaintBoxAft"}) {
        const QImage shown = Box(name)->grab().toImage();
        EXPECT_EQ(shown.pixelColor(0, 0), face) << name;
        EXPECT_EQ(shown.pixelColor(199, 149), face) << name;
        EXPECT_EQ(shown.pixelColor(0, 149 - before.Height()), face) << name;
        const std::uint8_t* bottomLeft = before.ScanLine(before.Height() - 1);
        EXPECT_EQ(shown.pixelColor(0, 149), QColor(bottomLeft[2], bottomLeft[1], bottomLeft[0]))
            << name;
    }
}

// The ratio the run asked for: QT_SCALE_FACTOR, else 1. CTest runs the
// DevicePixels tests a second time at 2.
double RequestedRatio() {
    bool ok = false;
    const double factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok ? factor : 1.0;
}

// The level dialog draws in device pixels: on a display of twice the
// density its glyphs step by one device pixel, its marker lines are one
// device pixel wide and the Before box shows a picture made for its device
// pixels, pixel for pixel.
TEST(DevicePixelsLevels, TheBoxesShowDeviceResolutionDetail) {
    // Columns alternately black and white, one pixel wide: a Before picture
    // made for logical pixels averages them to grey.
    QivBitmap bitmap(400, 300);
    QivMatrix pixels(bitmap);
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            const std::uint8_t v = x % 2 == 0 ? 0 : 255;
            pixels.AtPixel(y, x) = {v, v, v};
        }
    }
    THystogram dialog;
    dialog.SetSource(&pixels);
    dialog.ComputeHistograms();
    dialog.MakeBeforePicture();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const qreal ratio = dialog.devicePixelRatioF();
    ASSERT_DOUBLE_EQ(ratio, RequestedRatio());
    const int s = static_cast<int>(ratio);
    ASSERT_EQ(s, ratio) << "the checks below count whole device pixels";

    auto* box = dialog.findChild<QWidget*>(QStringLiteral("PaintBoxR"));
    ASSERT_NE(box, nullptr);
    const QImage shown = box->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(268 * s, 134 * s));
    const QColor face = dialog.palette().color(QPalette::Window);
    // The minimum's glyph at value 0: each device row one device pixel wider
    // on each side than the row above, from two apex pixels at ratio 2.
    for (int row = 0; row < 6 * s; ++row) {
        const int left = s + std::max(5 * s - row, 0);
        const int right = s + std::min(6 * s + row, 11 * s);  // one past the last
        const int y = 127 * s + row;
        EXPECT_EQ(shown.pixelColor(left, y), QColor(Qt::black)) << row;
        EXPECT_EQ(shown.pixelColor(right - 1, y), QColor(Qt::black)) << row;
        if (left > 0) {
            EXPECT_EQ(shown.pixelColor(left - 1, y), face) << row;
        }
        EXPECT_EQ(shown.pixelColor(right, y), face) << row;
    }
    // The minimum's line is one device pixel wide, over the black bar of
    // value 0 (half of all the channel's pixels).
    EXPECT_EQ(shown.pixelColor(6 * s, 60 * s), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(6 * s + 1, 60 * s),
              s > 1 ? QColor(Qt::black) : QColor(192, 192, 192));

    // The Before picture fills its box's device pixels one for one.
    const QivBitmap& before = dialog.BeforePicture();
    ASSERT_EQ(before.Width(), 200 * s);
    ASSERT_EQ(before.Height(), 150 * s);
    auto* boxBefore = dialog.findChild<QWidget*>(QStringLiteral("PaintBoxBef"));
    ASSERT_NE(boxBefore, nullptr);
    const QImage picture = boxBefore->grab().toImage();
    ASSERT_EQ(picture.size(), QSize(before.Width(), before.Height()));
    for (int y = 0; y < before.Height(); y += 7) {
        for (int x = 0; x < before.Width(); ++x) {
            const std::uint8_t* bgr = before.ScanLine(y) + 3 * x;
            ASSERT_EQ(picture.pixelColor(x, y), QColor(bgr[2], bgr[1], bgr[0])) << x << ", " << y;
        }
    }
    // At ratio 2 that is the stripes themselves; at ratio 1 their mean.
    if (s == 2) {
        EXPECT_EQ(picture.pixelColor(10, 10), QColor(Qt::black));
        EXPECT_EQ(picture.pixelColor(11, 10), QColor(Qt::white));
    } else {
        EXPECT_EQ(picture.pixelColor(10, 10), picture.pixelColor(11, 10));
    }
}

}  // namespace
