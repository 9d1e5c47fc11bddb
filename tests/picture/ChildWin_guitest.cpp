#include "picture/ChildWin.h"
#include "picture/ColourList.h"

#include <gtest/gtest.h>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <vector>

#include "../app/GuiTestSupport.h"
#include "picture/QivImageShow.h"
#include "picture/QivPickGeometry.h"
#include "picture/QivPictureBitmap.h"
#include "widgets/PaintBox.h"
#include "widgets/Resources.h"

using qivtest::Frame;
using qivtest::MakeBitmap;
using qivtest::MakeChecker;
using qivtest::MakeGradient;
using qivtest::OnScreen;
using qivtest::Settle;

namespace {

// What a window asked of whoever made it.
struct Request {
    TMDIChild* window;
    QivCommandGroup group;
    bool on;
    TMDIChild::LeaveAction leave;
};
struct EditDelete {
    bool edit;
    bool del;
    bool operator==(const EditDelete&) const = default;
};

// Picture windows on their own, in a bare multiple-document area: the pick
// mode is the test's, and what the windows say is recorded.
class ChildWinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        area.resize(1200, 900);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    }
    void TearDown() override { area.closeAllSubWindows(); }

    TMDIChild* Open(QivBitmap bitmap) {
        auto* child = new TMDIChild(std::move(bitmap));
        child->PickMode = [this] { return pickMode; };
        QObject::connect(child, &TMDIChild::ActivePictureRequested,
                         [this](TMDIChild* window, QivCommandGroup group, bool on,
                                TMDIChild::LeaveAction leave) {
                             requests.push_back({window, group, on, std::move(leave)});
                         });
        QObject::connect(child, &TMDIChild::EditDeleteEnabled, [this](bool edit, bool del) {
            editDelete.push_back({edit, del});
        });
        QObject::connect(child, &TMDIChild::PickFinished,
                         [this](const QivRGB& mean) { picks.push_back(mean); });
        QMdiSubWindow* window = area.addSubWindow(child);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->resize(window->sizeHint().boundedTo(area.viewport()->size()));
        window->show();
        Settle();
        return child;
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

    // The colour of the last pick, or unpicked when there was none.
    QivRGB LastPick() const { return picks.empty() ? QivRGB{-1, -1, -1} : picks.back(); }

    static QImage ListImage(TMDIChild* child) { return child->colourList->grab().toImage(); }

    QMdiArea area;
    QivPickMode pickMode = QivPickMode::None;
    std::vector<Request> requests;
    std::vector<EditDelete> editDelete;
    std::vector<QivRGB> picks;
};

QColor Rgb(const QivRGB& c) {
    return QColor(c[0], c[1], c[2]);
}

TEST_F(ChildWinTest, ANewWindowShowsFiveFlatSwatchesAndGammaOne) {
    TMDIChild* child = Open(MakeGradient(300, 200));
    EXPECT_EQ(child->colourList->height(), 164);
    EXPECT_EQ(child->colourList->width(), 124);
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
    TMDIChild* child = Open(MakeGradient(300, 200));
    // A small picture opens at 1:1, the scroll box's client area just the
    // picture, so that the fit button keeps this zoom.
    EXPECT_EQ(child->View->Zoom(), kQivZoomOneToOne);
    EXPECT_EQ(child->ScrollBox1->viewport()->size(), QSize(300, 200));
    EXPECT_EQ(child->View->FitZoom(), child->View->Zoom());
    EXPECT_FALSE(child->ScrollBox1->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(child->ScrollBox1->verticalScrollBar()->isVisible());
    // The slider is the window's focus widget, so the arrow keys zoom once
    // the frame is the active window.
    EXPECT_EQ(child->focusWidget(), child->TrackBar1);
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    EXPECT_TRUE(QTest::qWaitFor([child] { return child->TrackBar1->hasFocus(); }, 2000));
    const int zoom = child->View->Zoom();
    QTest::keyClick(child->TrackBar1, Qt::Key_Left);
    EXPECT_EQ(child->View->Zoom(), zoom - 1);
    EXPECT_EQ(child->PaintBox1->width(), QivZoomedSize(300, zoom - 1));
    child->BitBtn1->click();
    EXPECT_EQ(child->View->Zoom(), zoom);
    EXPECT_EQ(child->TrackBar1->value(), zoom);
}

// The signal a timing of the opening waits for: once, when the picture is
// first drawn, not again when it is drawn anew.
TEST_F(ChildWinTest, TheFirstDrawingOfThePictureIsAnnouncedOnce) {
    auto* child = new TMDIChild(MakeGradient(300, 200));
    QSignalSpy painted(child, &TMDIChild::PictureFirstPainted);
    QMdiSubWindow* window = area.addSubWindow(child);
    window->setAttribute(Qt::WA_DeleteOnClose);
    EXPECT_EQ(painted.count(), 0);
    window->show();
    ASSERT_TRUE(painted.wait(5000));
    EXPECT_GT(child->View->FramesMade(), 0);
    child->View->SetZoom(child->View->Zoom() - 1);
    child->PaintBox1->repaint();
    EXPECT_EQ(painted.count(), 1);
}

TEST_F(ChildWinTest, PairSwatchesFlankTheArrowAndUnpickedOnesAreCrossed) {
    TMDIChild* child = Open(MakeGradient(300, 200));
    QivPoint* pair = child->Points.Add();
    pair->source = {200, 10, 20};
    pair->destination = {30, 40, 250};
    child->Points.Add();  // nothing picked yet, and selected
    child->colourList->repaint();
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
    TMDIChild* child = Open(MakeGradient(300, 200));
    std::vector<TMDIChild*> pressed;
    QObject::connect(child, &TMDIChild::ListPressed,
                     [&pressed](TMDIChild* window) { pressed.push_back(window); });
    QTest::mouseClick(child->colourList, Qt::LeftButton, {}, QPoint(50, 32));
    EXPECT_EQ(child->Points.SelectedIndex(), -1);  // a separator
    EXPECT_EQ(pressed, std::vector<TMDIChild*>{child});
    EXPECT_TRUE(requests.empty());

    // A built-in colour: group 2 on, Edit but not Delete.
    QTest::mouseClick(child->colourList, Qt::LeftButton, {}, QPoint(50, 33 * 2 + 3));
    EXPECT_EQ(child->Points.SelectedIndex(), 2);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].window, child);
    EXPECT_EQ(requests[0].group, kQivColourGroup);
    EXPECT_TRUE(requests[0].on);
    EXPECT_EQ(editDelete.back(), (EditDelete{true, false}));
    child->Points.Add();
    EXPECT_EQ(editDelete.back(), (EditDelete{true, true}));

    // The leave action clears the selection, which switches group 2 off.
    ASSERT_TRUE(requests.back().leave);
    const TMDIChild::LeaveAction leave = requests.back().leave;
    leave();
    EXPECT_EQ(child->Points.SelectedIndex(), -1);
    EXPECT_EQ(requests.back().group, kQivColourGroup);
    EXPECT_FALSE(requests.back().on);
    EXPECT_FALSE(requests.back().leave);
    EXPECT_EQ(editDelete.back(), (EditDelete{false, false}));

    child->Points.Select(1);
    const std::size_t before = requests.size();
    QTest::mouseClick(child->colourList, Qt::RightButton, {}, QPoint(50, 10));
    EXPECT_EQ(child->Points.SelectedIndex(), -1);
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_FALSE(requests.back().on);
    EXPECT_EQ(editDelete.back(), (EditDelete{false, false}));
    EXPECT_EQ(pressed.size(), 3u);
}

TEST_F(ChildWinTest, ADoubleClickAsksForTheEditorAndClosingGivesUpTheActivePicture) {
    TMDIChild* child = Open(MakeGradient(60, 40));
    int edits = 0;
    QObject::connect(child, &TMDIChild::EditRequested, [&edits] { ++edits; });
    QTest::mouseDClick(child->colourList, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(edits, 1);
    QTest::mouseDClick(child->colourList, Qt::RightButton, {}, QPoint(50, 10));
    EXPECT_EQ(edits, 1);

    requests.clear();
    Frame(child)->close();
    Settle();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].window, nullptr);
    EXPECT_EQ(requests[0].group, kQivPictureGroup);
    EXPECT_FALSE(requests[0].on);
}

TEST_F(ChildWinTest, EveryDirectionOfADragPicksTheSameArea) {
    TMDIChild* a = Open(MakeChecker(32, 32));
    a->TrackBar1->setValue(10);
    Settle();
    pickMode = QivPickMode::Source;
    const QivRGB expected = Mean(a, {3, 2, 11, 9});
    struct Corners {
        QPoint from;
        QPoint to;
    };
    const Corners drags[] = {
        {{7, 5}, {22, 17}}, {{22, 17}, {7, 5}}, {{22, 5}, {7, 17}}, {{7, 17}, {22, 5}}};
    for (const Corners& d : drags) {
        picks.clear();
        Drag(a, d.from, d.to);
        EXPECT_EQ(picks.size(), 1u);
        EXPECT_EQ(LastPick(), expected) << d.from.x() << "," << d.from.y();
    }
    // Either pick mode; the window does not decide where the colour goes.
    pickMode = QivPickMode::Destination;
    Drag(a, drags[0].from, drags[0].to);
    EXPECT_EQ(LastPick(), expected);
}

TEST_F(ChildWinTest, AClickPicksTheFourPixelsAroundItOrNothingOnACorner) {
    TMDIChild* a = Open(MakeChecker(32, 32));
    a->TrackBar1->setValue(10);  // every picture pixel is 2 x 2 on screen
    Settle();
    pickMode = QivPickMode::Source;
    QTest::mouseClick(a->PaintBox1, Qt::LeftButton, {}, QPoint(9, 13));
    EXPECT_EQ(LastPick(), Mean(a, {4, 6, 5, 7}));
    EXPECT_NE(Mean(a, {4, 6, 5, 7}), Mean(a, {4, 6, 4, 6}));
    picks.clear();
    QTest::mouseClick(a->PaintBox1, Qt::LeftButton, {}, QPoint(8, 12));
    EXPECT_TRUE(picks.empty());
}

TEST_F(ChildWinTest, ADragBeyondTheEdgesIsHeldThereAndDrawnInRed) {
    TMDIChild* a = Open(MakeChecker(32, 32));
    a->TrackBar1->setValue(10);
    Settle();
    pickMode = QivPickMode::Source;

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
    EXPECT_EQ(LastPick(), Mean(a, {0, 0, 11, 8}));
    EXPECT_NE(a->PaintBox1->grab().toImage().pixelColor(10, 15), QColor(255, 0, 0));

    // Right and below: to the last pixels.
    Drag(a, QPoint(41, 33), QPoint(500, 400));
    EXPECT_EQ(LastPick(), Mean(a, {20, 16, 31, 31}));
}

TEST_F(ChildWinTest, WithoutAPickModeADragDrawsAndPicksNothing) {
    TMDIChild* a = Open(MakeChecker(32, 32));
    Drag(a, QPoint(1, 1), QPoint(12, 12));
    EXPECT_FALSE(a->Dragging());
    EXPECT_TRUE(picks.empty());
    // A mode that ends during the drag: the release still ends it.
    pickMode = QivPickMode::Source;
    QTest::mousePress(a->PaintBox1, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(a->Dragging());
    pickMode = QivPickMode::None;
    QTest::mouseMove(a->PaintBox1, QPoint(12, 12));
    QTest::mouseRelease(a->PaintBox1, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_FALSE(a->Dragging());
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
    TMDIChild* a = Open(MakeChecker(32, 32));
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

TEST_F(ChildWinTest, SetGammaTextsWritesTheEditsAsTypingWould) {
    TMDIChild* a = Open(MakeChecker(32, 32));
    a->SetGammaTexts({1.5L, 0.456L, 2.0L});
    EXPECT_EQ(a->EditGammaR->text(), QStringLiteral("1.50"));
    EXPECT_EQ(a->EditGammaG->text(), QStringLiteral("0.46"));
    EXPECT_EQ(a->EditGammaB->text(), QStringLiteral("2.00"));
    EXPECT_EQ(a->GammaR, QStringLiteral("1.50"));
    EXPECT_EQ(a->GammaG, QStringLiteral("0.46"));
    EXPECT_EQ(a->GammaB, QStringLiteral("2.00"));
}

TEST_F(ChildWinTest, SelectingTheLastOfALongListScrollsItsBottomEdgeIntoView) {
    TMDIChild* a = Open(MakeChecker(32, 32));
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

// What a scrolled list shows from its scroll position down: a separator in
// the highlight colour under every row, and every swatch's black outline
// whole on both sides and along its top and bottom edges. Torn painting puts
// rows at other offsets and breaks the outlines. Empty when all holds, else
// the first list line that does not.
std::string TornListLine(const QImage& shown, int scroll, int count, const QColor& highlight) {
    const QColor black(Qt::black);
    for (int y = 0; y < shown.height(); ++y) {
        const int line = y + scroll;
        if (line >= count * 33 - 1) {
            break;
        }
        const int inRow = line % 33;
        bool whole = true;
        if (inRow == 32) {
            whole = shown.pixelColor(2, y) == highlight && shown.pixelColor(60, y) == highlight &&
                    shown.pixelColor(95, y) == highlight;
        } else if (inRow == 4 || inRow == 27) {
            whole = shown.pixelColor(4, y) == black && shown.pixelColor(50, y) == black &&
                    shown.pixelColor(99, y) == black;
        } else if (inRow > 4 && inRow < 27) {
            whole = shown.pixelColor(4, y) == black && shown.pixelColor(99, y) == black;
        }
        if (!whole) {
            return "list line " + std::to_string(line) + " (row " + std::to_string(line / 33) +
                   ", line " + std::to_string(inRow) + " of it)";
        }
    }
    return "";
}

TEST_F(ChildWinTest, AListThatScrollsToANewColourStaysWhole) {
    TMDIChild* a = Open(MakeChecker(32, 32));
    // Through the frame, so that the window stays whole inside it.
    Frame(a)->resize(Frame(a)->width(), Frame(a)->height() - a->height() + 330);
    Settle();
    ASSERT_EQ(a->height(), 330);
    const QColor highlight = a->palette().color(QPalette::Highlight);
    QScrollBar* bar = a->ScrollBox2->verticalScrollBar();
    QWidget* viewport = a->ScrollBox2->viewport();
    for (int added = 0; added < 4; ++added) {
        // What Add flat color does to the list: a new colour, selected.
        a->Points.Add(false);
        const int count = a->Points.Count();
        // The first paint after the addition, as the frame would do it.
        const QImage painted = viewport->grab().toImage();
        EXPECT_EQ(TornListLine(painted, bar->value(), count, highlight), "")
            << count << " colours, painted";
        Settle();
        EXPECT_EQ(TornListLine(OnScreen(viewport), bar->value(), count, highlight), "")
            << count << " colours, on screen";
        // The new colour's bottom edge is in view, also when the list could
        // not scroll before it grew.
        EXPECT_EQ(bar->value(), std::max(33 * (count - 1) + 32 - viewport->height(), 0)) << count;
    }
    EXPECT_GT(bar->value(), 0);
}

// Two nearly equal sources going to far apart destinations are marked as
// soon as the list shows them, with what the other colours predict in the
// row's tool tip; taking the pair away takes the marks away.
TEST_F(ChildWinTest, ColoursThatContradictTheOthersAreMarkedLive) {
    TMDIChild* a = Open(MakeChecker(32, 32));
    const struct {
        QivRGB source;
        QivRGB destination;
    } pairs[] = {{{180, 130, 110}, {192, 136, 110}},
                 {{60, 90, 160}, {72, 96, 160}},
                 {{234, 213, 230}, {19, 124, 119}},
                 {{237, 213, 230}, {25, 147, 135}}};
    for (const auto& p : pairs) {
        const QivPoint* point = a->Points.Add();
        a->Points.SetColours(point->index, p.source, p.destination, true);
    }
    a->Points.Select(-1);
    const std::vector<std::int32_t> pairMarked{7, 8};
    ASSERT_TRUE(QTest::qWaitFor(
        [a, &pairMarked] { return a->colourList->MarkedColors() == pairMarked; }, 2000));
    Settle();
    const QImage list = ListImage(a);
    const QColor face = a->palette().color(QPalette::Button);
    for (int row = 0; row < a->Points.Count(); ++row) {
        const bool marked = row == 7 || row == 8;
        // The disc's middle is red beside its white bar; unmarked rows keep
        // the free column empty.
        EXPECT_EQ(list.pixelColor(103, 33 * row + 16), marked ? QColor(210, 0, 0) : face) << row;
        if (marked) {
            EXPECT_EQ(list.pixelColor(105, 33 * row + 13), QColor(Qt::white)) << row;
        }
    }
    const QString tip = a->colourList->ColorWarning(7);
    EXPECT_TRUE(
        tip.startsWith(QStringLiteral("Color 8 contradicts the other colors.\n"
                                      "Requested: 19 124 119\nThe others predict: ")))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("\u0394E "))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("color 9's"))) << tip.toStdString();
    EXPECT_EQ(a->colourList->ColorWarning(5), QString());

    a->Points.Delete(8);
    a->Points.Delete(7);
    EXPECT_TRUE(QTest::qWaitFor([a] { return a->colourList->MarkedColors().empty(); }, 2000));
    EXPECT_EQ(ListImage(a).pixelColor(103, 33 * 6 + 16), face);
}

// The check fits with the window's gammas: a gamma typed checks the list
// again, with nothing else changed and nothing repainted.
TEST_F(ChildWinTest, AGammaTypedChecksTheListAgain) {
    TMDIChild* a = Open(MakeChecker(32, 32));
    for (const auto& [source, destination] :
         {std::pair{QivRGB{180, 130, 110}, QivRGB{192, 136, 110}},
          std::pair{QivRGB{60, 90, 160}, QivRGB{72, 96, 160}}}) {
        a->Points.SetColours(a->Points.Add()->index, source, destination, true);
    }
    const auto predicted = [a] {
        const QivFitCheckRow* row = a->colourList->FitCheck().RowOf(5);
        return row != nullptr && row->checked ? row->predicted : std::array<long double, 3>{};
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return predicted()[0] > 0; }, 2000));
    const std::array<long double, 3> before = predicted();
    a->EditGammaR->setText(QStringLiteral("2.5"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return predicted() != before; }, 2000));
}

// A list longer than the GUI thread checks is checked on a worker, and its
// marks arrive all the same.
TEST_F(ChildWinTest, ALongListIsCheckedOnAWorker) {
    TMDIChild* a = Open(MakeChecker(32, 32));
    for (int i = 0; a->Points.Count() < static_cast<int>(TColourList::kCheckOnGuiThreadLimit) + 5;
         ++i) {
        const QivPoint* point = a->Points.Add(false);
        const int v = 20 + 5 * i;
        const QivRGB colour{v, 255 - v, (v * 3) % 256};
        a->Points.SetColours(point->index, colour, colour, false);
    }
    // A mid grey said to become saturated green.
    const QivPoint* wrong = a->Points.Add();
    a->Points.SetColours(wrong->index, {128, 120, 118}, {40, 200, 60}, true);
    const std::int32_t last = a->Points.Count() - 1;
    EXPECT_TRUE(QTest::qWaitFor(
        [a, last] {
            return std::find(a->colourList->MarkedColors().begin(),
                             a->colourList->MarkedColors().end(),
                             last) != a->colourList->MarkedColors().end();
        },
        5000));
}

TEST_F(ChildWinTest, MinimisingAndRestoringGivesBackTheSize) {
    TMDIChild* a = Open(MakeGradient(300, 200));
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
