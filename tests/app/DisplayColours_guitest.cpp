/*
 * Checks that pictures are drawn through colour management: a picture's embedded ICC profile and
 * the monitor profile chosen in Preferences decide the transform used on screen, while the
 * picture's stored numbers stay as they were. The fixture opens a shown main form for each test
 * and, after destroying it, hands the shared QivDisplayColors an empty setting with Use({}). Its
 * helpers write profile bytes into a temporary folder, fill in the Preferences dialog through a
 * queued modal handler, and open a one-colour window whose centre is read back. Two plain tests
 * drive QivDisplayColors::Transform over bands of rows and QivDisplayTiles frame assembly
 * directly, with no form.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cmath>

#include <QCheckBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include "../color/QivTestProfiles.h"
#include "GuiTestSupport.h"
#include "MainTestSupport.h"
#include "app/Preferences.h"
#include "picture/ChildWin.h"
#include "picture/QivDisplayTiles.h"
#include "picture/QivImageShow.h"
#include "picture/QivPictureBitmap.h"
#include "picture/QivSavePicture.h"
#include "widgets/PaintBox.h"
#include "widgets/QivDisplayColors.h"

namespace {

using qivtest::Settle;

class DisplayColoursTest : public testing::Test {
  protected:
    void SetUp() override {
        // QTemporaryDir makes its directory when constructed; if that failed, Saved would have
        // nowhere to write.
        ASSERT_TRUE(folder.isValid());
        form = qivtest::MakeShownMainForm();
    }
    void TearDown() override {
        // The form goes first, so no picture window is still open to follow the shared colours as
        // they are reset.
        form.reset();
        QivDisplayColors::Shared().Use({});
    }

    // Writes the bytes under name in the temporary folder and returns the full path; a failed open
    // is recorded as a test failure, but the path is still returned.
    QString Saved(const std::vector<std::uint8_t>& bytes, const char* name) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }

    // Tools > Preferences, as the user fills it in.
    void ChooseMonitor(QivMonitorSource source, const QString& file = {}) {
        // The handler is queued before the menu is triggered because Preferences is modal: trigger
        // blocks inside the dialog's own event loop, and the timer fills in the dialog and clicks
        // OK from there.
        qivtest::OnNextModal<TPreferences>([source, file](TPreferences* dialog) {
            (source == QivMonitorSource::File   ? dialog->RadioFile
             : source == QivMonitorSource::Srgb ? dialog->RadioSrgb
                                                : dialog->RadioSystem)
                ->click();
            // The file field is set whatever source is picked; the first test passes the wide
            // profile's path with Srgb too.
            dialog->EditFile->setText(file);
            dialog->ButtonOk->click();
        });
        form->Preferences1->trigger();
        Settle();
    }

    // Opens a 60 x 40 window named flat.jpg that carries profile as its ICC companion; the tests
    // pass an empty vector for a picture without one.
    TMDIChild* OpenFlat(const std::vector<std::uint8_t>& profile) {
        QivPictureCompanions companions;
        companions.iccProfile = profile;
        TMDIChild* child =
            form->OpenPictureWindow(QStringLiteral("flat.jpg"),
                                    qivtest::MakeBitmap(60, 40,
                                                        [](int, int, std::uint8_t* bgr) {
                                                            // Bytes run blue, green, red, so every pixel is R
                                                            // 200 G 150 B 100, the colour the expected figures
                                                            // start from.
                                                            bgr[0] = 100;
                                                            bgr[1] = 150;
                                                            bgr[2] = 200;
                                                        }),
                                    0, companions);
        Settle();
        return child;
    }

    QTemporaryDir folder;
    std::unique_ptr<TMainForm> form;
};

// What the picture box draws in its middle: the picture's one colour.
QColor Drawn(TMDIChild* child) {
    // grab renders the picture box afresh instead of reading what was last flushed; the centre is
    // enough because the picture has a single colour.
    const QImage image = child->PaintBox1->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

void ExpectNear(const QColor& drawn, const std::array<double, 3>& expected) {
    // A tolerance of one absorbs rounding of transicc's fractional figures to 8 bits: an expected
    // 209.1893 accepts a drawn 209 or 210, but not 208.
    EXPECT_LE(std::abs(drawn.red() - expected[0]), 1.0) << drawn.red();
    EXPECT_LE(std::abs(drawn.green() - expected[1]), 1.0) << drawn.green();
    EXPECT_LE(std::abs(drawn.blue() - expected[2]), 1.0) << drawn.blue();
}

// R 200 G 150 B 100 as a managed viewer shows it; the figures are Little
// CMS's transicc for the tests' profiles (relative colorimetric, black point
// compensation).
TEST_F(DisplayColoursTest, PicturesAreDrawnThroughTheirProfileToTheMonitors) {
    // Saved once and then chosen as the monitor file in each case that needs a wide monitor.
    const QString wide = Saved(qivtest::WideMonitorProfile(), "wide.icc");
    const struct {
        bool p3;
        bool wideMonitor;
        std::array<double, 3> expected;
    } cases[] = {
        {false, false, {200, 150, 100}},
        {true, false, {209.1893, 147.4051, 91.0097}},
        {false, true, {186.0498, 148.6078, 102.5006}},
        {true, true, {192.7719, 146.0441, 94.3939}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "P3 " << c.p3 << ", wide monitor " << c.wideMonitor);
        ChooseMonitor(c.wideMonitor ? QivMonitorSource::File : QivMonitorSource::Srgb, wide);
        // An empty vector gives a picture without a profile, which the first case expects to be
        // drawn as sRGB.
        TMDIChild* child =
            OpenFlat(c.p3 ? qivtest::DisplayP3Profile() : std::vector<std::uint8_t>());
        ExpectNear(Drawn(child), c.expected);
        // The numbers stay the picture's own.
        EXPECT_EQ(child->View->Frame().pixelColor(child->View->Frame().width() / 2, 0),
                  QColor(200, 150, 100));
    }
}

// With sRGB on both sides nothing is transformed at all, and a window
// already open follows a change of the monitor.
TEST_F(DisplayColoursTest, SrgbOnSrgbIsLeftAloneAndOpenWindowsFollow) {
    TMDIChild* child = OpenFlat({});
    // A null transform means drawing copies the picture's numbers with no conversion at all.
    EXPECT_EQ(child->View->DisplayTransform(), nullptr);
    const QImage before = child->PaintBox1->grab().toImage();
    ChooseMonitor(QivMonitorSource::File, Saved(qivtest::WideMonitorProfile(), "wide.icc"));
    EXPECT_NE(child->View->DisplayTransform(), nullptr);
    // Same figures as the case without P3 on the wide monitor in the test above, reached here by
    // changing the monitor under an open window.
    ExpectNear(Drawn(child), {186.0498, 148.6078, 102.5006});
    ChooseMonitor(QivMonitorSource::Srgb);
    EXPECT_EQ(child->View->DisplayTransform(), nullptr);
    // The whole grab, not just one pixel, must equal the first one, so going back to sRGB restores
    // exactly the original drawing.
    EXPECT_EQ(child->PaintBox1->grab().toImage(), before);
}

TEST_F(DisplayColoursTest, DamagedProfilesFallBackToSrgbWithANote) {
    std::vector<std::uint8_t> damaged = qivtest::DisplayP3Profile();
    // Half the bytes cut the profile off partway; the same bytes then serve both as the monitor
    // file and as the picture's embedded profile.
    damaged.resize(damaged.size() / 2);
    QString warning;
    // Queued first, this handler keeps polling while Preferences is the active modal, because the
    // cast to QMessageBox fails until the warning box raised by OK appears.
    qivtest::AnswerNextMessageBox(&warning);
    ChooseMonitor(QivMonitorSource::File, Saved(damaged, "broken.icc"));
    EXPECT_EQ(warning.toStdString(),
              "The monitor profile broken.icc cannot be used: cannot convert colours to and "
              "from RGB; an sRGB screen is assumed.");
    EXPECT_TRUE(QivDisplayColors::Shared().Monitor().IsSrgb());

    // The damaged profile embedded in a picture is refused as well: no transform, sRGB drawing,
    // and a note in profileNote.
    TMDIChild* child = OpenFlat(damaged);
    EXPECT_EQ(child->View->DisplayTransform(), nullptr);
    ExpectNear(Drawn(child), {200, 150, 100});
    EXPECT_NE(child->profileNote->text().indexOf(QStringLiteral("it is shown as sRGB")), -1)
        << child->profileNote->text().toStdString();
}

// A Display P3 picture opens with the offer; Convert replaces its window by
// one whose numbers are sRGB, as Little CMS converts them, and "From now on"
// makes every later picture convert without asking.
TEST_F(DisplayColoursTest, TheOfferConvertsThePictureToSrgbAndRemembers) {
    const QString file = folder.filePath(QStringLiteral("p3.png"));
    QivPictureCompanions carried;
    carried.iccProfile = qivtest::DisplayP3Profile();
    QivSaveSettings png;
    png.format = QivFileFormat::Png;
    // Writes a 40 x 30 gradient as PNG with the Display P3 profile embedded, so opening it goes
    // through the file reader and the offer.
    SavePicture(qivtest::MakeGradient(40, 30), QFile::encodeName(file).toStdString(), png, carried);

    ASSERT_TRUE(form->OpenPictureFile(file));
    Settle();
    // Queried afresh each time, because Convert replaces the window and the old pointer is only
    // compared, never used.
    auto windows = [this] { return form->findChildren<TMDIChild*>(); };
    ASSERT_EQ(windows().size(), 1);
    TMDIChild* opened = windows().constFirst();
    ASSERT_TRUE(opened->srgbOffer->isVisible());
    QivBitmap expected = qivtest::MakeGradient(40, 30);
    std::string problem;
    // The expected numbers come from running the same gradient through QivConvertToSrgb with
    // relative colorimetric intent, so the converted window must match it byte for byte.
    QivConvertToSrgb(expected, *QivIccProfile::FromBytes(carried.iccProfile, problem),
                     QivIntent::RelativeColorimetric);

    opened->CheckRememberSrgb->setChecked(true);
    opened->ButtonConvertSrgb->click();
    // The replacement does not happen within the click, so the test waits until there is one
    // window again and it is not the old one.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return windows().size() == 1 && windows().constFirst() != opened; }));
    TMDIChild* converted = windows().constFirst();
    EXPECT_FALSE(converted->srgbOffer->isVisible());
    EXPECT_TRUE(converted->profileNote->text().isEmpty());
    // Each row is compared over 3 * 40 bytes, the 40 pixels of three bytes each, against the
    // library's conversion.
    const QivBitmap& numbers = converted->View->Ladder().Copy(0).Bitmap();
    for (int y = 0; y < 30; ++y) {
        ASSERT_TRUE(
            std::equal(numbers.ScanLine(y), numbers.ScanLine(y) + 3 * 40, expected.ScanLine(y)))
            << "row " << y;
    }
    // Ticking the remember box before Convert stores Always in the shared settings, which the
    // second open relies on.
    EXPECT_EQ(QivDisplayColors::Shared().Settings().toSrgb, QivToSrgbChoice::Always);

    // Now without asking.
    ASSERT_TRUE(form->OpenPictureFile(file));
    Settle();
    // Every window is checked, including the earlier converted one, so the second open shows
    // neither the offer nor a note.
    for (TMDIChild* child : windows()) {
        EXPECT_FALSE(child->srgbOffer->isVisible());
        EXPECT_TRUE(child->profileNote->text().isEmpty());
    }
}

// A view's frame is shared among threads in bands of rows: every pixel of
// an image with odd sizes and padded rows comes out as the transform gives it
// one at a time, and the padding is left alone.
TEST(DisplayColoursBands, LargeImagesAreTransformedWholeAndOnlyOnce) {
    std::string problem;
    const auto p3 = QivIccProfile::FromBytes(qivtest::DisplayP3Profile(), problem);
    const auto wide = QivIccProfile::FromBytes(qivtest::WideMonitorProfile(), problem);
    const auto transform = QivColorTransform::Between(*p3, *wide, QivIntent::Perceptual);
    // Only the transform is asserted; a profile that failed to load would already have made this
    // pointer null.
    ASSERT_NE(transform, nullptr);
    // The sizes cover odd sizes, one row of 90000 pixels that cannot be split by rows, and 30000
    // rows of five pixels that make many bands.
    for (const auto& [size, padding] :
         {std::pair{QSize(301, 257), 3}, std::pair{QSize(301, 257), 0},
          std::pair{QSize(90000, 1), 3}, std::pair{QSize(5, 30000), 1}}) {
        // Rows cut out of a wider image: padded rows, or none.
        QImage wider(size.width() + padding, size.height(), QImage::Format_RGB32);
        for (int y = 0; y < wider.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(wider.scanLine(y));
            for (int x = 0; x < wider.width(); ++x) {
                row[x] = qRgb((x * 7 + y) & 255, (y * 13) & 255, (x ^ y) & 255);
            }
        }
        // image shares wider's buffer and stride, so its rows stop short of the padding columns,
        // and the transform writes straight into wider.
        QImage image(wider.bits(), size.width(), size.height(), wider.bytesPerLine(),
                     QImage::Format_RGB32);
        const QImage before = wider.copy();
        QivDisplayColors::Transform(transform.get(), image);
        for (int y = 0; y < wider.height(); ++y) {
            for (int x = 0; x < wider.width(); ++x) {
                std::uint32_t expected = before.pixel(x, y);
                // Columns inside the image expect the one-pixel transform applied once; padding
                // columns keep their original value, so a missed, repeated or overflowing band
                // fails.
                if (x < size.width()) {
                    transform->ApplyBgra(&expected, 1);
                }
                ASSERT_EQ(wider.pixel(x, y), expected) << x << ", " << y;
            }
        }
    }
}

// Frames made from kept tiles show each copy's own pixels through the
// transform in use, black beyond the copy, however the tiles were kept or
// forgotten on the way.
TEST(DisplayColoursTiles, FramesFromKeptTilesAreTheCopiesThroughTheTransform) {
    std::string problem;
    const auto p3 = QivIccProfile::FromBytes(qivtest::DisplayP3Profile(), problem);
    const auto wide = QivIccProfile::FromBytes(qivtest::WideMonitorProfile(), problem);
    // Two directions with different intents, so a frame still made with the previous transform
    // shows wrong colours.
    const std::shared_ptr<const QivColorTransform> transforms[] = {
        QivColorTransform::Between(*p3, *wide, QivIntent::RelativeColorimetric),
        QivColorTransform::Between(*wide, *p3, QivIntent::Perceptual)};
    const QivBitmap copies[] = {qivtest::MakeBitmap(700, 600,
                                                    [](int x, int y, std::uint8_t* bgr) {
                                                        // The casts keep the low byte, e.g. x 700 gives 700
                                                        // mod 256 = 188, so the copies hold many different
                                                        // colours.
                                                        bgr[0] =
                                                            static_cast<std::uint8_t>(x * 3 + y);
                                                        bgr[1] = static_cast<std::uint8_t>(y * 5);
                                                        bgr[2] = static_cast<std::uint8_t>(x ^ y);
                                                    }),
                                qivtest::MakeBitmap(350, 300, [](int x, int y, std::uint8_t* bgr) {
                                    bgr[0] = static_cast<std::uint8_t>(y * 7);
                                    bgr[1] = static_cast<std::uint8_t>(x + 40);
                                    bgr[2] = static_cast<std::uint8_t>(x * y);
                                })};
    // Room for about one frame's tiles: every step forgets and remakes some.
    QivDisplayTiles tiles(QivDisplayTiles::kSide * QivDisplayTiles::kSide * 4 * 6);
    // Only the address of owner is passed to Use.
    const int owner = 0;
    struct Step {
        int transform, copy, left, top;
    };
    // At 450, 500 the 300 x 200 frame runs 50 columns and 100 rows past the 700 x 600 copy; at
    // 200, 250 on the 350 x 300 copy only 150 columns and 50 rows lie inside it.
    for (const Step step : {Step{0, 0, 0, 0}, Step{0, 0, 450, 500}, Step{0, 1, 0, 0},
                            Step{0, 0, 0, 0}, Step{1, 0, 0, 0}, Step{1, 1, 200, 250}}) {
        const QivColorTransform& transform = *transforms[step.transform];
        const QivBitmap& copy = copies[step.copy];
        // The transform is handed in before each Fill, so steps four and five reuse the same copy
        // and place under different transforms.
        tiles.Use(transforms[step.transform], &owner);
        QImage frame(300, 200, QImage::Format_RGB32);
        // The copy's index goes with the bitmap, so tiles kept from one copy are not mistaken for
        // another's.
        tiles.Fill(frame, copy, step.copy, step.left, step.top);
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                const int cx = step.left + x;
                const int cy = step.top + y;
                // Outside the copy the frame must be plain black, which is not passed through the
                // transform.
                std::uint32_t expected = qRgb(0, 0, 0);
                if (cx < copy.Width() && cy < copy.Height()) {
                    const std::uint8_t* bgr = copy.ScanLine(cy) + 3 * cx;
                    // The copy's blue, green, red bytes are turned into a red, green, blue value
                    // before the one-pixel transform, as in the band test above.
                    expected = qRgb(bgr[2], bgr[1], bgr[0]);
                    transform.ApplyBgra(&expected, 1);
                }
                ASSERT_EQ(frame.pixel(x, y), expected)
                    << "step at " << step.left << ", " << step.top << " copy " << step.copy
                    << " pixel " << x << ", " << y;
            }
        }
    }
}

}  // namespace
