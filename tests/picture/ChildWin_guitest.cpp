#include "picture/ChildWin.h"

#include <gtest/gtest.h>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "../app/GuiTestSupport.h"
#include "app/Main.h"
#include "widgets/PaintBox.h"
#include "widgets/Resources.h"
#include "picture/QivImageShow.h"
#include "picture/QivPickGeometry.h"
#include "picture/QivPictureBitmap.h"

using qivtest::MakeBitmap;
using qivtest::MakeGradient;

namespace {

// Pixel (x, y) is red x * 8, green y * 8, blue 100: every pixel of a 32 x 32
// picture differs, so any mistake in the picked area shows in the mean.
QivBitmap Checker(int width, int height) {
    return MakeBitmap(width, height, [](int x, int y, std::uint8_t* bgr) {
        bgr[2] = static_cast<std::uint8_t>(x * 8 % 256);
        bgr[1] = static_cast<std::uint8_t>(y * 8 % 256);
        bgr[0] = 100;
    });
}

class ChildWinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form = std::make_unique<TMainForm>();
        form->resize(1200, 900);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override {
        form->CloseAllPictures();
        form.reset();
    }

    TMDIChild* Open(const QString& name, QivBitmap bitmap) {
        TMDIChild* child = form->OpenPictureWindow(name, std::move(bitmap), 0);
        Settle();
        return child;
    }

    static void Settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }

    static QMdiSubWindow* Frame(TMDIChild* child) {
        return qobject_cast<QMdiSubWindow*>(child->parentWidget());
    }

    void Activate(TMDIChild* child) {
        form->MdiArea()->setActiveSubWindow(Frame(child));
        Settle();
    }

    // A drag with the left button over a window's picture box.
    static void Drag(TMDIChild* child, QPoint from, QPoint to) {
        QTest::mousePress(child->PaintBox1, Qt::LeftButton, {}, from);
        QTest::mouseMove(child->PaintBox1, to);
        QTest::mouseRelease(child->PaintBox1, Qt::LeftButton, {}, to);
        Settle();
    }

    // The mean colour of picture pixels x0..x1, y0..y1 of a window.
    static QivRGB Mean(TMDIChild* child, QivPickArea area) {
        return QivMeanColour(child->View->Ladder().Copy(0).Bitmap(), area);
    }

    static QImage ListImage(TMDIChild* child) { return child->PaintBox2->grab().toImage(); }

    std::unique_ptr<TMainForm> form;
};

bool PairEnabled(const TVCLNotify* pair) {
    return pair->ToolButton->isEnabled() && pair->MenuItem->isEnabled();
}
bool PairDisabled(const TVCLNotify* pair) {
    return !pair->ToolButton->isEnabled() && !pair->MenuItem->isEnabled();
}

QColor Rgb(const QivRGB& c) {
    return QColor(c[0], c[1], c[2]);
}

TEST_F(ChildWinTest, ANewWindowShowsFiveFlatSwatchesAndGammaOne) {
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(300, 200));
    EXPECT_EQ(child->PaintBox2->height(), 164);
    EXPECT_EQ(child->PaintBox2->width(), 124);
    const QImage list = ListImage(child);
    const QColor face = child->palette().color(QPalette::Button);
    const QColor highlight = child->palette().color(QPalette::Highlight);
    for (int i = 0; i < 5; ++i) {
        const int y = 33 * i + 16;
        const QColor colour = Rgb(QivPoints::kBuiltInColors[i]);
        EXPECT_EQ(list.pixelColor(6, y), colour) << i;
        EXPECT_EQ(list.pixelColor(97, y), colour) << i;
        EXPECT_EQ(list.pixelColor(5, y), QColor(Qt::white)) << i;
        EXPECT_EQ(list.pixelColor(98, y), QColor(Qt::white)) << i;
        EXPECT_EQ(list.pixelColor(4, y), QColor(Qt::black)) << i;
        EXPECT_EQ(list.pixelColor(99, y), QColor(Qt::black)) << i;
        EXPECT_EQ(list.pixelColor(50, 33 * i + 5), QColor(Qt::white)) << i;
        EXPECT_EQ(list.pixelColor(50, 33 * i + 25), colour) << i;
        EXPECT_EQ(list.pixelColor(50, 33 * i + 26), QColor(Qt::white)) << i;
        EXPECT_EQ(list.pixelColor(2, y), face) << i;
        EXPECT_EQ(list.pixelColor(110, y), face) << i;
        if (i < 4) {
            EXPECT_EQ(list.pixelColor(60, 33 * i + 32), highlight) << i;
        }
    }
    for (QLineEdit* edit : {child->EditGammaR, child->EditGammaG, child->EditGammaB}) {
        EXPECT_EQ(edit->text(), QStringLiteral("1.00"));
    }
    EXPECT_EQ(child->GammaR, QStringLiteral("1.00"));
    EXPECT_EQ(child->TrackBar1->value(), child->View->Zoom());
}

TEST_F(ChildWinTest, TheWindowFitsThePictureAndTheSliderZoomsFromTheKeyboard) {
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(300, 200));
    const QSize box = child->ScrollBox1->size();
    // The zoomed picture with the margin that the fit zoom asks for.
    EXPECT_EQ(box.width(), child->View->ZoomedWidth() + 6);
    EXPECT_EQ(box.height(), child->View->ZoomedHeight() + 6);
    EXPECT_EQ(child->View->FitZoom(), child->View->Zoom());
    EXPECT_FALSE(child->ScrollBox1->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(child->ScrollBox1->verticalScrollBar()->isVisible());
    // The slider is the window's focus widget, so the arrow keys zoom once
    // the frame is the active window.
    EXPECT_EQ(child->focusWidget(), child->TrackBar1);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_TRUE(QTest::qWaitFor([child] { return child->TrackBar1->hasFocus(); }, 2000));
    const int zoom = child->View->Zoom();
    QTest::keyClick(child->TrackBar1, Qt::Key_Left);
    EXPECT_EQ(child->View->Zoom(), zoom - 1);
    EXPECT_EQ(child->PaintBox1->width(), QivZoomedSize(300, zoom - 1));
    child->BitBtn1->click();
    EXPECT_EQ(child->View->Zoom(), zoom);
    EXPECT_EQ(child->TrackBar1->value(), zoom);
}

TEST_F(ChildWinTest, PairSwatchesFlankTheArrowAndUnpickedOnesAreCrossed) {
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(300, 200));
    QivPoint* pair = child->Points.Add();
    pair->source = {200, 10, 20};
    pair->destination = {30, 40, 250};
    child->Points.Add();  // nothing picked yet, and selected
    child->PaintBox2->repaint();
    const QImage list = ListImage(child);
    const int top = 33 * 5;
    const int y = top + 16;
    EXPECT_EQ(list.pixelColor(6, y), QColor(200, 10, 20));
    EXPECT_EQ(list.pixelColor(40, y), QColor(200, 10, 20));
    EXPECT_EQ(list.pixelColor(41, y), QColor(Qt::white));
    EXPECT_EQ(list.pixelColor(63, y), QColor(30, 40, 250));
    EXPECT_EQ(list.pixelColor(97, y), QColor(30, 40, 250));
    EXPECT_EQ(list.pixelColor(62, y), QColor(Qt::white));
    EXPECT_EQ(list.pixelColor(61, y), QColor(Qt::black));
    // The arrow is drawn at x 44 with its transparent pixels left out.
    const QImage arrow = QivBitmapResource(1000);
    ASSERT_FALSE(arrow.isNull());
    const QColor face = child->palette().color(QPalette::Button);
    int opaque = 0;
    for (int ay = 0; ay < arrow.height(); ++ay) {
        for (int ax = 0; ax < arrow.width(); ++ax) {
            const QColor shown = list.pixelColor(44 + ax, top + 6 + ay);
            if (arrow.pixel(ax, ay) == arrow.pixel(0, 0)) {
                EXPECT_EQ(shown, face) << ax << "," << ay;
            } else {
                EXPECT_EQ(shown, arrow.pixelColor(ax, ay)) << ax << "," << ay;
                ++opaque;
            }
        }
    }
    EXPECT_GT(opaque, 20);
    // The unpicked pair on a highlighted row: black swatches with a red
    // cross, red at the middle and black beside it.
    const int row = 33 * 6;
    EXPECT_EQ(list.pixelColor(2, row + 16), child->palette().color(QPalette::Highlight));
    EXPECT_EQ(list.pixelColor(7, row + 7), QColor(255, 0, 0));
    EXPECT_EQ(list.pixelColor(23, row + 7), QColor(Qt::black));
    EXPECT_EQ(list.pixelColor(80, row + 7), QColor(Qt::black));
    EXPECT_EQ(list.pixelColor(96, row + 24), QColor(255, 0, 0));
}

TEST_F(ChildWinTest, TheListSelectsWithTheLeftButtonAndClearsWithTheRight) {
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(300, 200));
    QTest::mouseClick(child->PaintBox2, Qt::LeftButton, {}, QPoint(50, 32));
    EXPECT_EQ(child->Points.SelectedIndex(), -1);  // a separator
    EXPECT_TRUE(PairDisabled(form->NotifySour));
    QTest::mouseClick(child->PaintBox2, Qt::LeftButton, {}, QPoint(50, 33 * 2 + 3));
    EXPECT_EQ(child->Points.SelectedIndex(), 2);
    for (const TVCLNotify* pair : {form->NotifySour, form->NotifyDest, form->NotifyEdit}) {
        EXPECT_TRUE(PairEnabled(pair));
    }
    EXPECT_TRUE(PairDisabled(form->NotifyDel));  // a built-in colour
    form->ToolButtonAddColorClick();
    EXPECT_TRUE(PairEnabled(form->NotifyDel));
    form->ToolButtonDest->click();
    ASSERT_TRUE(form->ToolButtonDest->isChecked());

    QTest::mouseClick(child->PaintBox2, Qt::RightButton, {}, QPoint(50, 10));
    EXPECT_EQ(child->Points.SelectedIndex(), -1);
    for (const TVCLNotify* pair :
         {form->NotifySour, form->NotifyDest, form->NotifyEdit, form->NotifyDel}) {
        EXPECT_TRUE(PairDisabled(pair));
    }
    EXPECT_FALSE(form->ToolButtonDest->isChecked());
}

TEST_F(ChildWinTest, AClickInAnInactiveWindowsListMakesItTheActivePicture) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), MakeGradient(60, 40));
    TMDIChild* b = Open(QStringLiteral("b.jpg"), MakeGradient(40, 60));
    Activate(a);
    QTest::mouseClick(a->PaintBox2, Qt::LeftButton, {}, QPoint(50, 10));
    form->ToolButtonSour->click();
    Activate(b);  // picking keeps A active
    ASSERT_EQ(form->ActivePicture(), a);
    QTest::mouseClick(b->PaintBox2, Qt::LeftButton, {}, QPoint(50, 33 + 10));
    EXPECT_EQ(form->ActivePicture(), b);
    EXPECT_EQ(b->Points.SelectedIndex(), 1);
    // At most one window has a selected colour.
    EXPECT_EQ(a->Points.SelectedIndex(), -1);
}

TEST_F(ChildWinTest, PickingOverAnotherWindowSetsTheActiveWindowsColour) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), MakeGradient(60, 40));
    TMDIChild* b = Open(QStringLiteral("b.jpg"), Checker(32, 32));
    Activate(a);
    QivPoint* point = a->Points.Add();
    form->ToolButtonSour->click();
    Activate(b);
    ASSERT_EQ(form->ActivePicture(), a);
    b->TrackBar1->setValue(10);  // 2:1
    Settle();
    Drag(b, QPoint(5, 9), QPoint(20, 30));
    // Screen 5..20 x 9..30 at 2:1 is picture 2.5..10 x 4.5..15.
    EXPECT_EQ(point->source, Mean(b, {2, 4, 10, 15}));
    EXPECT_EQ(b->Points.Count(), 5);
    EXPECT_EQ(b->Points.Find(0)->source, (QivRGB{0, 0, 0}));
    // Not in a pick sequence: the mode stays on.
    EXPECT_TRUE(form->ToolButtonSour->isChecked());
}

TEST_F(ChildWinTest, AddColorPicksSourceThenDestinationAndReturnsToItsWindow) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), MakeGradient(60, 40));
    TMDIChild* b = Open(QStringLiteral("b.jpg"), Checker(32, 32));
    Activate(a);
    form->ToolButtonAddColorClick();
    QivPoint* point = a->Points.Find(5);
    ASSERT_NE(point, nullptr);
    Activate(b);
    b->TrackBar1->setValue(10);
    Settle();
    // (A null point would mean the middle of the box to QTest.)
    Drag(b, QPoint(1, 1), QPoint(8, 8));
    EXPECT_EQ(point->source, Mean(b, {0, 0, 4, 4}));
    EXPECT_TRUE(point->pair);
    EXPECT_FALSE(form->ToolButtonSour->isChecked());
    EXPECT_TRUE(form->ToolButtonDest->isChecked());
    EXPECT_EQ(form->MdiArea()->activeSubWindow(), Frame(b));

    Drag(b, QPoint(40, 40), QPoint(60, 50));
    EXPECT_EQ(point->destination, Mean(b, {20, 20, 30, 25}));
    EXPECT_TRUE(point->pair);
    EXPECT_FALSE(form->ToolButtonDest->isChecked());
    EXPECT_EQ(form->MdiArea()->activeSubWindow(), Frame(a));
    EXPECT_EQ(form->ActivePicture(), a);
    EXPECT_EQ(form->FocusedPicture(), a);
}

TEST_F(ChildWinTest, AddFlatColorPicksOnlyTheSource) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), Checker(32, 32));
    a->TrackBar1->setValue(10);
    Settle();
    form->ToolButtonAddFixClick();
    QivPoint* point = a->Points.Find(5);
    Drag(a, QPoint(10, 10), QPoint(30, 20));
    EXPECT_EQ(point->source, Mean(a, {5, 5, 15, 10}));
    EXPECT_EQ(point->destination, point->source);
    EXPECT_FALSE(point->pair);
    EXPECT_FALSE(form->ToolButtonSour->isChecked());
    EXPECT_FALSE(form->ToolButtonDest->isChecked());
}

TEST_F(ChildWinTest, EveryDirectionOfADragPicksTheSameArea) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), Checker(32, 32));
    a->TrackBar1->setValue(10);
    Settle();
    QivPoint* point = a->Points.Add();
    form->ToolButtonSour->click();
    const QivRGB expected = Mean(a, {3, 2, 11, 9});
    struct Corners {
        QPoint from;
        QPoint to;
    };
    const Corners drags[] = {
        {{7, 5}, {22, 17}}, {{22, 17}, {7, 5}}, {{22, 5}, {7, 17}}, {{7, 17}, {22, 5}}};
    for (const Corners& d : drags) {
        point->source = {-1, -1, -1};
        Drag(a, d.from, d.to);
        EXPECT_EQ(point->source, expected) << d.from.x() << "," << d.from.y();
    }
}

TEST_F(ChildWinTest, AClickPicksTheFourPixelsAroundItOrNothingOnACorner) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), Checker(32, 32));
    a->TrackBar1->setValue(10);  // every picture pixel is 2 x 2 on screen
    Settle();
    QivPoint* point = a->Points.Add();
    point->pair = false;
    form->ToolButtonSour->click();
    QTest::mouseClick(a->PaintBox1, Qt::LeftButton, {}, QPoint(9, 13));
    EXPECT_EQ(point->source, Mean(a, {4, 6, 5, 7}));
    EXPECT_NE(Mean(a, {4, 6, 5, 7}), Mean(a, {4, 6, 4, 6}));
    point->source = {-1, -1, -1};
    QTest::mouseClick(a->PaintBox1, Qt::LeftButton, {}, QPoint(8, 12));
    EXPECT_EQ(point->source, (QivRGB{-1, -1, -1}));
}

TEST_F(ChildWinTest, ADragBeyondTheEdgesIsHeldThereAndDrawnInRed) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), Checker(32, 32));
    a->TrackBar1->setValue(10);
    Settle();
    QivPoint* point = a->Points.Add();
    form->ToolButtonSour->click();

    // Left and above: the rectangle stops at the near edges.
    QTest::mousePress(a->PaintBox1, Qt::LeftButton, {}, QPoint(21, 15));
    QTest::mouseMove(a->PaintBox1, QPoint(-40, -25));
    Settle();
    ASSERT_TRUE(a->Dragging());
    EXPECT_EQ(a->DragEndX(), 0.0L);
    EXPECT_EQ(a->DragEndY(), 0.0L);
    const QImage shown = a->PaintBox1->grab().toImage();
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(21, 15), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(10, 15), QColor(255, 0, 0));
    EXPECT_NE(shown.pixelColor(10, 8), QColor(255, 0, 0));
    QTest::mouseRelease(a->PaintBox1, Qt::LeftButton, {}, QPoint(-40, -25));
    Settle();
    EXPECT_FALSE(a->Dragging());
    EXPECT_EQ(point->source, Mean(a, {0, 0, 11, 8}));
    EXPECT_NE(a->PaintBox1->grab().toImage().pixelColor(10, 15), QColor(255, 0, 0));

    // Right and below: to the last pixels.
    Drag(a, QPoint(41, 33), QPoint(500, 400));
    EXPECT_EQ(point->source, Mean(a, {20, 16, 31, 31}));
}

TEST_F(ChildWinTest, SourcePicksKeepFlatColoursFlatAndTurnEqualPairsFlat) {
    TMDIChild* a =
        Open(QStringLiteral("a.jpg"), MakeBitmap(16, 16, [](int, int, std::uint8_t* bgr) {
                 bgr[0] = 30;
                 bgr[1] = 20;
                 bgr[2] = 10;
             }));
    QivPoint* flat = a->Points.Add();
    flat->pair = false;
    flat->destination = {1, 2, 3};
    form->ToolButtonSour->click();
    Drag(a, QPoint(1, 1), QPoint(12, 12));
    EXPECT_EQ(flat->source, (QivRGB{10, 20, 30}));
    EXPECT_EQ(flat->destination, (QivRGB{10, 20, 30}));
    EXPECT_FALSE(flat->pair);

    QivPoint* pair = a->Points.Add();
    pair->destination = {10, 20, 30};
    form->ToolButtonSour->click();
    Drag(a, QPoint(1, 1), QPoint(12, 12));
    EXPECT_FALSE(pair->pair);

    // A destination pick makes a pair, unless it equals the source.
    QivPoint* other = a->Points.Add();
    other->pair = false;
    other->source = other->destination = {10, 20, 31};
    form->ToolButtonDest->click();
    Drag(a, QPoint(1, 1), QPoint(12, 12));
    EXPECT_TRUE(other->pair);
    EXPECT_EQ(other->destination, (QivRGB{10, 20, 30}));
    other->source = {10, 20, 30};
    Drag(a, QPoint(1, 1), QPoint(12, 12));
    EXPECT_FALSE(other->pair);
}

TEST_F(ChildWinTest, NothingIsPickedWithoutASelectedColourOrAPickMode) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), Checker(32, 32));
    QivPoint* point = a->Points.Add();
    Drag(a, QPoint(1, 1), QPoint(12, 12));  // no pick mode
    EXPECT_EQ(point->source, (QivRGB{-1, -1, -1}));
    EXPECT_FALSE(a->Dragging());
    form->ToolButtonSour->click();
    QTest::mousePress(a->PaintBox1, Qt::LeftButton, {}, QPoint(1, 1));
    a->Points.Select(-1);  // which also ends the pick mode
    QTest::mouseRelease(a->PaintBox1, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(point->source, (QivRGB{-1, -1, -1}));
}

void TypeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

void Leave(QLineEdit* edit) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
}

TEST_F(ChildWinTest, GammaEditsRefuseTheLimitsAndKeepValidEntriesAsTyped) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), Checker(32, 32));
    struct Case {
        QLineEdit* edit;
        QString* gamma;
    };
    for (const Case& c : {Case{a->EditGammaR, &a->GammaR}, Case{a->EditGammaG, &a->GammaG},
                          Case{a->EditGammaB, &a->GammaB}}) {
        for (const QString& refused : {QStringLiteral("0.01"), QStringLiteral("10"),
                                       QStringLiteral("abc"), QStringLiteral("-2")}) {
            TypeInto(c.edit, refused);
            EXPECT_EQ(*c.gamma, QStringLiteral("1.00")) << refused.toStdString();
            Leave(c.edit);
            EXPECT_EQ(c.edit->text(), QStringLiteral("1.00")) << refused.toStdString();
        }
        TypeInto(c.edit, QStringLiteral("3"));
        EXPECT_EQ(*c.gamma, QStringLiteral("3.00"));
        Leave(c.edit);
        EXPECT_EQ(c.edit->text(), QStringLiteral("3"));
        TypeInto(c.edit, QStringLiteral(" 9.999 "));
        EXPECT_EQ(*c.gamma, QStringLiteral("10.00"));
        TypeInto(c.edit, QStringLiteral("0.011"));
        EXPECT_EQ(*c.gamma, QStringLiteral("0.01"));
    }
}

TEST_F(ChildWinTest, SelectingTheLastOfALongListScrollsItsBottomEdgeIntoView) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), Checker(32, 32));
    for (int i = 0; i < 20; ++i) {
        a->Points.Add();
    }
    Settle();
    QScrollBar* bar = a->ScrollBox2->verticalScrollBar();
    const int client = a->ScrollBox2->viewport()->height();
    ASSERT_GT(bar->maximum(), 0);
    const int last = a->Points.Count() - 1;
    const int bottom = 33 * last + 32 - client;
    const auto scrolledTo = [bar](int value) {
        return QTest::qWaitFor([bar, value] { return bar->value() == value; }, 2000);
    };
    EXPECT_TRUE(scrolledTo(bottom)) << bar->value() << " for " << bottom;
    a->Points.Select(0);
    EXPECT_TRUE(scrolledTo(0)) << bar->value();
    a->Points.Select(last);
    EXPECT_TRUE(scrolledTo(bottom)) << bar->value() << " for " << bottom;
    // A row in view leaves the list where it is.
    a->Points.Select(last - 1);
    Settle();
    EXPECT_EQ(bar->value(), bottom);
}

TEST_F(ChildWinTest, MinimisingAndRestoringGivesBackTheSize) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), MakeGradient(300, 200));
    QMdiSubWindow* frame = Frame(a);
    frame->resize(500, 420);
    Settle();
    const QSize size = frame->size();
    frame->showMinimized();
    Settle();
    EXPECT_NE(frame->size(), size);
    frame->showNormal();
    Settle();
    EXPECT_EQ(frame->size(), size);
}

}  // namespace
