#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTest>

#include "GuiTestSupport.h"
#include "MainTestSupport.h"
#include "app/Main.h"
#include "picture/ChildWin.h"
#include "picture/QivImageShow.h"
#include "widgets/PaintBox.h"

using qivtest::Settle;

namespace {

constexpr int kWait = 10000;
const QColor kMagenta(255, 0, 255);

// Greys: with the list below, 184 is pushed far past white and 24 past
// black; 96 stays inside, 249 rounds to white, 255 and 40 are colours of the
// list at white and black. None of the last four is clipped.
QivBitmap Greys() {
    const int greys[2][3] = {{184, 96, 249}, {24, 255, 40}};
    return qivtest::MakeBitmap(3, 2, [&greys](int x, int y, std::uint8_t* bgr) {
        bgr[0] = bgr[1] = bgr[2] = static_cast<std::uint8_t>(greys[y][x]);
    });
}
constexpr bool kClipped[2][3] = {{true, false, false}, {true, false, false}};

class MainClipMarksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form = qivtest::MakeShownMainForm();
        if (!form->Livepreview1->isChecked()) {
            form->Livepreview1->trigger();
        }
        ASSERT_FALSE(form->Markoutsidesrgb1->isChecked());
    }
    void TearDown() override {
        form->CloseAllPictures();
        form.reset();
    }

    // Mid-grey lifted hard, a dark grey pushed to black.
    TMDIChild* OpenStronglyCorrected() {
        TMDIChild* child = form->OpenPictureWindow(QStringLiteral("greys.bmp"), Greys(), 0);
        Settle();
        for (const auto& [source, destination] :
             {std::pair{QivRGB{128, 128, 128}, QivRGB{230, 230, 230}},
              std::pair{QivRGB{40, 40, 40}, QivRGB{0, 0, 0}}}) {
            QivPoint* point = child->Points.Add();
            child->Points.SetColours(point->index, source, destination, true);
        }
        return child;
    }

    // The colour drawn at the middle of each picture pixel.
    static std::array<std::array<QColor, 3>, 2> Drawn(TMDIChild* child) {
        child->PaintBox1->repaint();
        const QImage image = child->PaintBox1->grab().toImage();
        std::array<std::array<QColor, 3>, 2> colours;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                colours[y][x] = image.pixelColor((2 * x + 1) * image.width() / 6,
                                                 (2 * y + 1) * image.height() / 4);
            }
        }
        return colours;
    }

    // Marks on: clipped pixels in magenta, the others as they were drawn.
    static void ExpectMarked(const std::array<std::array<QColor, 3>, 2>& marked,
                             const std::array<std::array<QColor, 3>, 2>& unmarked) {
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                EXPECT_NE(unmarked[y][x], kMagenta) << x << ", " << y;
                EXPECT_EQ(marked[y][x], kClipped[y][x] ? kMagenta : unmarked[y][x])
                    << x << ", " << y;
            }
        }
    }

    std::unique_ptr<TMainForm> form;
};

TEST_F(MainClipMarksTest, TheLivePreviewMarksWhatItsCorrectionClipped) {
    TMDIChild* child = OpenStronglyCorrected();
    EXPECT_TRUE(QTest::qWaitFor([&] { return child->ShowsCorrected(); }, kWait));
    QTest::qWait(50);  // the last change's frame
    const auto corrected = Drawn(child);
    // The correction itself: 184 shows white, 24 black.
    EXPECT_EQ(corrected[0][0], QColor(255, 255, 255));
    EXPECT_EQ(corrected[1][0], QColor(0, 0, 0));

    QSignalSpy shown(child, &TMDIChild::PreviewShown);
    form->Markoutsidesrgb1->trigger();
    ASSERT_TRUE(shown.wait(kWait));
    ExpectMarked(Drawn(child), corrected);

    // Left of the divider is the original, never marked.
    form->Compare1->trigger();
    child->View->SetDivider(0.5);
    const auto split = Drawn(child);
    EXPECT_EQ(split[0][0], QColor(184, 184, 184));
    EXPECT_EQ(split[1][0], QColor(24, 24, 24));
    form->Compare1->trigger();

    form->Markoutsidesrgb1->trigger();
    EXPECT_EQ(Drawn(child), corrected);
}

TEST_F(MainClipMarksTest, ARenderIsMarkedFromItsSourceAndItsFit) {
    TMDIChild* source = OpenStronglyCorrected();
    form->ToolButtonRenderClick();
    Settle();
    TMDIChild* render = form->ActivePicture();
    ASSERT_NE(render, source);
    ASSERT_EQ(render->RenderedFrom, source);
    const auto unmarked = Drawn(render);
    EXPECT_EQ(unmarked[0][0], QColor(255, 255, 255));

    form->Markoutsidesrgb1->trigger();
    ExpectMarked(Drawn(render), unmarked);

    // Held backslash shows the source in the render's place, unmarked.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backslash, Qt::NoModifier, QStringLiteral("\\"));
    QCoreApplication::sendEvent(render, &press);
    const auto before = Drawn(render);
    EXPECT_EQ(before[0][0], QColor(184, 184, 184));
    EXPECT_EQ(before[1][0], QColor(24, 24, 24));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Backslash, Qt::NoModifier, QStringLiteral("\\"));
    QCoreApplication::sendEvent(render, &release);

    // A render made while marks are on is marked at once.
    form->MdiArea()->setActiveSubWindow(qivtest::Frame(source));
    Settle();
    form->ToolButtonRenderClick();
    Settle();
    TMDIChild* second = form->ActivePicture();
    ASSERT_NE(second, render);
    ASSERT_EQ(second->RenderedFrom, source);
    ExpectMarked(Drawn(second), unmarked);
}

}  // namespace
