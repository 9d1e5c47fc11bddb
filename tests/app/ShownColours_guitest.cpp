// What the swatches, the colour editor, the level dialog, the previews and
// the chart view draw on a monitor with a profile of its own: sRGB numbers
// through sRGB's profile, a picture's numbers through the picture's, and the
// numbers themselves untouched.

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>

#include "../color/QivTestProfiles.h"
#include "GuiTestSupport.h"
#include "app/Color.h"
#include "app/Preview.h"
#include "chart/ChartView.h"
#include "levels/Hyst.h"
#include "mapping/QivGradient.h"
#include "math/QivMatrix.h"
#include "picture/ColourList.h"
#include "widgets/QivDisplayColors.h"

namespace {

// One default QivColor, built on first use and shared by every editor and gradient render in these
// tests.
const QivColor& Color() {
    static const QivColor color;
    return color;
}

// A flat 100 x 20 picture, R 200 G 150 B 100.
QivBitmap FlatPicture() {
    // Each pixel's bytes run blue, green, red.
    return qivtest::MakeBitmap(100, 20, [](int, int, std::uint8_t* bgr) {
        bgr[0] = 100;
        bgr[1] = 150;
        bgr[2] = 200;
    });
}

QColor PixelOf(const QWidget* widget, QPoint at) {
    // grab() renders the widget as currently drawn; it is not a const member, hence the cast.
    return const_cast<QWidget*>(widget)->grab().toImage().pixelColor(at);
}

// One place of a widget: what it draws there, and the numbers behind it in
// the profile they are in (empty: sRGB).
struct Probe {
    // Owns the widget, or a holder owning the widget and the data it points at. This keeps the raw
    // pointers captured in drawn valid for the probe's life.
    std::shared_ptr<QObject> keep;
    // Grabs afresh on each call, so it shows the widget after the latest monitor change.
    std::function<QColor()> drawn;
    QColor numbers;
    std::vector<std::uint8_t> profile;
};

class ShownColoursTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The C locale fixes how numbers are written in the fields; TearDown puts back the system
        // locale.
        QLocale::setDefault(QLocale::c());
        const std::vector<std::uint8_t> bytes = qivtest::WideMonitorProfile();
        wideFile = folder.filePath(QStringLiteral("wide.icc"));
        QFile file(wideFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The profile is written to a file because the File monitor source takes a path; the bytes
        // are also parsed below for Expected.
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        std::string problem;
        wide = QivIccProfile::FromBytes(bytes, problem);
        ASSERT_TRUE(wide) << problem;
        // Each test starts on an sRGB screen.
        UseMonitor(false);
    }
    void TearDown() override {
        QLocale::setDefault(QLocale::system());
        // The shared display colours outlive this fixture, while the wide profile's file goes with
        // the temporary folder.
        QivDisplayColors::Shared().Use({});
    }

    // An sRGB screen, or the wide profile as chosen in Preferences.
    void UseMonitor(bool wideMonitor) {
        QivDisplaySettings settings;
        settings.source = wideMonitor ? QivMonitorSource::File : QivMonitorSource::Srgb;
        settings.file = wideMonitor ? wideFile : QString();
        QivDisplayColors::Shared().Use(settings);
        qivtest::Settle();
    }

    // The numbers as Little CMS takes them from their profile to the
    // monitor's; null when nothing is transformed.
    std::optional<QColor> Expected(const Probe& probe, bool wideMonitor) const {
        std::string problem;
        const auto from = probe.profile.empty() ? QivIccProfile::Srgb()
                                                : QivIccProfile::FromBytes(probe.profile, problem);
        // A null transform makes the test require the drawn colour to equal the numbers exactly.
        const auto transform = QivColorTransform::Between(
            *from, wideMonitor ? *wide : *QivIccProfile::Srgb(), QivIntent::RelativeColorimetric);
        if (!transform) {
            return std::nullopt;
        }
        // A QRgb is 0xAARRGGBB, whose bytes on a little-endian machine run B, G, R, A in memory,
        // the order ApplyBgra takes.
        std::uint32_t pixel = probe.numbers.rgb();
        transform->ApplyBgra(&pixel, 1);
        return QColor::fromRgb(pixel);
    }

    QTemporaryDir folder;
    QString wideFile;
    std::shared_ptr<const QivIccProfile> wide;
};

Probe ListSwatch() {
    // Deriving from QObject lets the holder sit in Probe::keep. points is declared first because
    // list is constructed from it.
    struct Holder : QObject {
        QivPoints points;
        TColourList list{points};
    };
    auto holder = std::make_shared<Holder>();
    holder->points.Add();
    holder->points.SetColours(0, {200, 150, 100}, {30, 90, 220}, true);
    TColourList* list = &holder->list;
    // The swatch at (10, 10) is expected to show the first colour given to entry 0.
    return {holder, [list] { return PixelOf(list, {10, 10}); }, QColor(200, 150, 100), {}};
}

Probe EditorSwatch() {
    auto dialog = std::make_shared<TEditColor>(Color());
    dialog->GivenS = {200, 150, 100};
    dialog->GivenD = {30, 90, 220};
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    // The swatch is found by object name, so renaming it in the dialog breaks this probe.
    auto* swatch = dialog->findChild<QLabel*>(QStringLiteral("ImageS_B"));
    return {dialog, [swatch] { return PixelOf(swatch, {30, 30}); }, QColor(200, 150, 100), {}};
}

Probe EditorPlane() {
    auto dialog = std::make_shared<TEditColor>(Color());
    QivGradientRequest asked;
    // asked is captured by reference and lives only in this function, so the callback is cleared
    // once show() has run.
    dialog->OnRequestGradientS = [&asked](const QivGradientRequest& r) { asked = r; };
    dialog->GivenS = {200, 150, 100};
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->OnRequestGradientS = nullptr;
    QivBitmap plane(256, 256);
    QivMatrix pixels(plane);
    RenderGradient(pixels, asked, Color());
    // Renders the plane the dialog asked for and hands it back through GradientReadyS.
    dialog->GradientReadyS(plane);
    // A place away from the marker.
    const QPoint marker = dialog->MarkerPosition(TEditColor::kSource);
    // Samples x 40 unless the marker lies within 20 pixels of it, in which case it samples x 200.
    // For example, a marker at x 30 gives |30 - 40| = 10, so (200, 70) is read.
    const QPoint at = std::abs(marker.x() - 40) > 20 ? QPoint(40, 70) : QPoint(200, 70);
    // Three bytes per pixel in blue, green, red order, which the expected colour reverses.
    const std::uint8_t* bgr =
        dialog->GradientPicture(TEditColor::kSource).ScanLine(at.y()) + 3 * at.x();
    auto* box = dialog->findChild<QWidget*>(QStringLiteral("PaintBoxGradS"));
    return {dialog, [box, at] { return PixelOf(box, at); }, QColor(bgr[2], bgr[1], bgr[0]), {}};
}

Probe LevelStrip() {
    auto dialog = std::make_shared<THystogram>();
    auto* ramp = dialog->findChild<QLabel*>(QStringLiteral("ImageG"));
    return {dialog, [ramp] { return PixelOf(ramp, {200, 5}); }, QColor(0, 200, 0), {}};
}

// The level dialog's Before picture, of a Display P3 picture.
Probe LevelBefore() {
    struct Holder : QObject {
        QivBitmap bitmap = FlatPicture();
        QivMatrix pixels{bitmap};
        THystogram dialog;
    };
    auto holder = std::make_shared<Holder>();
    // SetSource keeps a pointer to pixels, which the holder keeps alive beside the dialog.
    holder->dialog.SetSource(&holder->pixels);
    // Marks the numbers as Display P3, so the Before picture is expected through that profile.
    holder->dialog.SetSourceProfile(qivtest::DisplayP3Profile());
    holder->dialog.MakeBeforePicture();
    auto* box = holder->dialog.findChild<QWidget*>(QStringLiteral("PaintBoxBef"));
    return {holder,
            [box] {
                // Four pixels in from the bottom-left corner.
                return PixelOf(box, {4, box->height() - 4});
            },
            QColor(200, 150, 100), qivtest::DisplayP3Profile()};
}

Probe PreviewPicture() {
    auto preview = std::make_shared<TMDIPreview>(FlatPicture());
    QivPictureCompanions companions;
    companions.iccProfile = qivtest::DisplayP3Profile();
    // The companions tag the picture with Display P3.
    preview->SetCompanions(companions);
    QLabel* image = preview->Image1;
    return {preview,
            [image] {
                return PixelOf(image, {50, 10});
            },
            QColor(200, 150, 100), qivtest::DisplayP3Profile()};
}

Probe ChartPicture() {
    struct Holder : QObject {
        QivBitmap bitmap = FlatPicture();
        TChartView view{bitmap};
    };
    auto holder = std::make_shared<Holder>();
    // The view is given its size before any grab; the probe reads its centre at (160, 120).
    holder->view.resize(320, 240);
    holder->view.SetPictureProfile(qivtest::DisplayP3Profile());
    TChartView* view = &holder->view;
    return {holder,
            [view] {
                return PixelOf(view, {160, 120});
            },
            QColor(200, 150, 100), qivtest::DisplayP3Profile()};
}

// Each widget is made on an sRGB screen, follows the change to the wide
// monitor and back: through Little CMS's transform within a level, and with
// nothing to transform exactly the numbers.
TEST_F(ShownColoursTest, DrawnThroughTheirProfileToTheMonitorsAndBack) {
    const struct {
        const char* name;
        Probe (*make)();
    } cases[] = {
        {"colour list swatch", ListSwatch},    {"colour editor swatch", EditorSwatch},
        {"colour editor plane", EditorPlane},  {"level strip", LevelStrip},
        {"level Before picture", LevelBefore}, {"preview", PreviewPicture},
        {"chart view", ChartPicture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseMonitor(false);
        // The widget is built while the screen is sRGB, so the later steps test how it follows a
        // change rather than how it starts.
        const Probe probe = c.make();
        // Returning to sRGB last checks that the widget also drops the wide monitor's transform.
        for (const bool wideMonitor : {false, true, false}) {
            SCOPED_TRACE(wideMonitor ? "wide monitor" : "sRGB screen");
            UseMonitor(wideMonitor);
            const QColor drawn = probe.drawn();
            const std::optional<QColor> expected = Expected(probe, wideMonitor);
            if (!expected) {
                EXPECT_EQ(drawn, probe.numbers);
                continue;
            }
            // The monitor's profile must make a visible difference here.
            EXPECT_NE(*expected, probe.numbers);
            // One step per channel allows for rounding between the widget's drawing and this
            // transform.
            EXPECT_LE(std::abs(drawn.red() - expected->red()), 1) << drawn.red();
            EXPECT_LE(std::abs(drawn.green() - expected->green()), 1) << drawn.green();
            EXPECT_LE(std::abs(drawn.blue() - expected->blue()), 1) << drawn.blue();
        }
    }
}

// The editor's fields, the planes a click reads, the level dialog's Before
// picture and what a preview saves are the numbers, whatever the monitor.
TEST_F(ShownColoursTest, TheNumbersStayAsTheyAre) {
    TEditColor editor(Color());
    QivGradientRequest asked;
    editor.OnRequestGradientS = [&asked](const QivGradientRequest& r) { asked = r; };
    // The destination plane's request is dropped, so only the source plane is rendered.
    editor.OnRequestGradientD = [](const QivGradientRequest&) {};
    editor.GivenS = {200, 150, 100};
    editor.GivenD = {30, 90, 220};
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.findChild<QRadioButton*>(QStringLiteral("RadioGroupS_LAB"))->click();
    QivBitmap plane(256, 256);
    QivMatrix planePixels(plane);
    RenderGradient(planePixels, asked, Color());
    editor.GradientReadyS(plane);
    // Reads each field's text property, which QLineEdit and QLabel both have, afresh on every
    // call.
    const auto fields = [&editor] {
        QStringList texts;
        for (const char* name : {"EditSR", "EditSG", "EditSB", "EditDR", "EditDG", "EditDB",
                                 "LabelSR_B", "LabelSG_B", "LabelSB_B"}) {
            const QObject* field = editor.findChild<QObject*>(QLatin1String(name));
            texts << field->property("text").toString();
        }
        return texts;
    };
    const QStringList onSrgb = fields();
    // The last three texts are those of LabelSR_B, LabelSG_B and LabelSB_B.
    EXPECT_EQ(onSrgb.mid(6),
              (QStringList{QStringLiteral("200"), QStringLiteral("150"), QStringLiteral("100")}));

    QivBitmap picture = FlatPicture();
    QivMatrix pixels(picture);
    THystogram levels;
    levels.SetSource(&pixels);
    levels.SetSourceProfile(qivtest::DisplayP3Profile());
    levels.MakeBeforePicture();
    // Clone gives an independent copy for the later comparison.
    const QivBitmap before = levels.BeforePicture().Clone();

    // Only the monitor changes between the two readings.
    UseMonitor(true);
    EXPECT_EQ(fields(), onSrgb);
    EXPECT_EQ(editor.NewS(), (QivRGB{200, 150, 100}));
    EXPECT_TRUE(qivtest::SamePixels(editor.GradientPicture(TEditColor::kSource), plane));
    EXPECT_TRUE(qivtest::SamePixels(levels.BeforePicture(), before));

    TMDIPreview preview(picture);
    QivPictureCompanions companions;
    companions.iccProfile = qivtest::DisplayP3Profile();
    preview.SetCompanions(companions);
    // On the wide monitor and with a Display P3 profile, the preview's picture still holds exactly
    // the pixels it was given.
    EXPECT_TRUE(qivtest::SamePixels(preview.Picture(), picture));
}

}  // namespace
