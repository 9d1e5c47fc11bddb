// What users of other photo programs expect of the main window: recent
// files, kept settings, drag and drop, the Window and View menus, wheel zoom
// and the keys of picking.

#include <gtest/gtest.h>
#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>

#include <QFileDialog>
#include <QPushButton>
#include <QTimer>

#include "GuiTestSupport.h"
#include "MainTestSupport.h"
#include "app/Help.h"
#include "app/KeptSettings.h"
#include "app/Main.h"
#include "app/Preview.h"
#include "app/ProgressHooks.h"
#include "app/RecentFiles.h"
#include "app/Save.h"
#include "app/UnsavedWindows.h"
#include "picture/ChildWin.h"
#include "picture/QivImageShow.h"
#include "picture/QivLoadPicture.h"
#include "picture/QivPictureBitmap.h"
#include "picture/QivSavePicture.h"
#include "profile/QivColorDefinition.h"
#include "widgets/PaintBox.h"

using qivtest::MakeGradient;
using qivtest::Settle;

namespace {

// Fixture: a temporary folder for the files a test writes, and a shown main form that starts from
// no settings.
class MainConventionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // LastFolder is static and outlives a test, so it is cleared here. Otherwise one test's
        // save folder would become the next test's starting folder.
        TSaveJpeg::LastFolder.clear();
        // Each test starts from no settings at all.
        form = qivtest::MakeShownMainForm();
    }
    void TearDown() override {
        // form may already be reset by a test that ends without making a new one.
        if (form != nullptr) {
            form->CloseAllPictures();
        }
        form.reset();
    }

    // Opens a picture window straight from a bitmap, with no file behind it, and lets pending
    // events run before the window is used.
    TMDIChild* Open(const QString& name, QivBitmap bitmap) {
        TMDIChild* child = form->OpenPictureWindow(name, std::move(bitmap), 0);
        Settle();
        return child;
    }

    // A picture file of the given size in the test's folder.
    QString PictureFile(const QString& name, int width = 40, int height = 30) {
        const QString path = folder.filePath(name);
        // The file is always written as BMP, whatever the name's extension. encodeName gives the
        // path in the file system's encoding.
        SavePictureBmp(MakeGradient(width, height), QFile::encodeName(path).toStdString());
        return path;
    }

    // A colour definition with one user colour and gammas 1.5, 1, 1.
    QString DefinitionFile(const QString& name) {
        QivPoints points;
        // The new point follows the built-in colours, so a window with five colours has six once
        // this definition is applied.
        QivPoint* point = points.Add();
        point->source = {10, 20, 30};
        point->destination = {40, 50, 60};
        const QString path = folder.filePath(name);
        QivSaveColorDefinition(QFile::encodeName(path).toStdString(), points, {1.5L, 1.0L, 1.0L},
                               '.');
        return path;
    }

    int WindowCount() const { return static_cast<int>(form->MdiArea()->subWindowList().size()); }

    // Gives the picture widget in the index-th sub-window, in the MDI area's own order.
    // qobject_cast gives null for a sub-window that holds something else, such as a preview.
    TMDIChild* Child(int index) const {
        return qobject_cast<TMDIChild*>(form->MdiArea()->subWindowList().at(index)->widget());
    }

    // Returns the menu's action texts with separators left out and & marks kept as they stand, so
    // mnemonics and escaped ampersands can be compared.
    static QStringList Texts(const QMenu* menu) {
        QStringList texts;
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                texts.append(action->text());
            }
        }
        return texts;
    }

    // Keys reach the window's shortcuts only once it is the active window;
    // the progress window shown while a picture opens can hold that place.
    void MakeActive() {
        form->activateWindow();
        // Waits at most two seconds.
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return QApplication::activeWindow() == form.get(); }, 2000));
    }

    QTemporaryDir folder;
    std::unique_ptr<TMainForm> form;
};

TEST_F(MainConventionsTest, RecentPicturesAreListedNewestFirstAndKeptForTheNextRun) {
    EXPECT_FALSE(form->RecentPictures1->isEnabled());
    const QString a = PictureFile(QStringLiteral("a.bmp"));
    // The & in this name checks that a menu entry doubles it to &&, so it shows as a character and
    // not as a mnemonic.
    const QString b = PictureFile(QStringLiteral("b & c.bmp"));
    ASSERT_TRUE(form->OpenPictureFile(a));
    ASSERT_TRUE(form->OpenPictureFile(b));
    // Opening a a second time moves it to the front instead of listing it twice, which gives a,
    // then b.
    ASSERT_TRUE(form->OpenPictureFile(a));
    EXPECT_EQ(form->RecentPictures->Files(), (QStringList{a, b}));
    EXPECT_TRUE(form->RecentPictures1->isEnabled());
    const QStringList texts = Texts(form->RecentPictures1);
    ASSERT_EQ(texts.size(), 2);
    // startsWith is used because an entry's text may go on past the number and the name.
    EXPECT_TRUE(texts.at(0).startsWith(QStringLiteral("&1 a.bmp")));
    EXPECT_TRUE(texts.at(1).startsWith(QStringLiteral("&2 b && c.bmp")));

    // The next run, with the list and the folder it was opened from.
    form->CloseAllPictures();
    // The settings are written before the form goes. The new form reads them while it is being
    // built, with no call needed.
    form->SaveSettings();
    form.reset();
    form = std::make_unique<TMainForm>();
    EXPECT_EQ(form->RecentPictures->Files(), (QStringList{a, b}));
    EXPECT_EQ(form->CurrentSettings().pictureFolder, QFileInfo(a).absolutePath());

    // Choosing an entry opens it; choosing one whose file has gone says so,
    // then removes it.
    form->RecentPictures1->actions().at(1)->trigger();
    Settle();
    ASSERT_EQ(WindowCount(), 1);
    EXPECT_EQ(Child(0)->windowTitle(), QStringLiteral("b & c.bmp"));
    EXPECT_EQ(form->RecentPictures->Files(), (QStringList{b, a}));
    ASSERT_TRUE(QFile::remove(a));
    QString message;
    // The coming message box is answered and its text stored in message. The wait below allows up
    // to five seconds for that to happen.
    qivtest::AnswerNextMessageBox(&message);
    form->RecentPictures1->actions().at(1)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&message] { return !message.isEmpty(); }, 5000));
    Settle();
    EXPECT_TRUE(message.contains(QStringLiteral("a.bmp: does not exist")));
    EXPECT_EQ(WindowCount(), 1);
    // The missing file leaves the list, and no second window opens.
    EXPECT_EQ(form->RecentPictures->Files(), QStringList{b});
}

TEST_F(MainConventionsTest, RecentColorDefinitionsApplyToTheActiveWindow) {
    const QString skin = DefinitionFile(QStringLiteral("skin.qvp"));
    // Without a picture window there is nothing to apply it to.
    std::string reason;
    EXPECT_FALSE(form->OpenColorDefinitionFile(skin, &reason));
    EXPECT_EQ(reason, "there is no picture window to apply it to");
    // A definition that could not be applied is not added to the recent list.
    EXPECT_TRUE(form->RecentDefinitions->Files().isEmpty());
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(40, 30));
    ASSERT_TRUE(form->OpenColorDefinitionFile(skin));
    EXPECT_EQ(form->RecentDefinitions->Files(), QStringList{skin});
    // The definition's one colour joins the five built-in ones, and gamma 1.5 is shown with two
    // decimals.
    EXPECT_EQ(child->Points.Count(), 6);
    EXPECT_EQ(child->GammaR, QStringLiteral("1.50"));

    // The window is reset before the recent entry is chosen, so the count of six checked
    // afterwards comes from that choice.
    form->ToolButtonResetClick();
    form->RecentDefinitions1->actions().at(0)->trigger();
    Settle();
    EXPECT_EQ(child->Points.Count(), 6);
    // Choosing the entry also records the definition's folder as the folder for the next
    // definition dialog.
    EXPECT_EQ(form->CurrentSettings().definitionFolder, QFileInfo(skin).absolutePath());
}

TEST_F(MainConventionsTest, ExitWritesTheSettingsAndTheNextRunReadsThem) {
    TSaveJpeg::LastQuality = 64;
    TSaveJpeg::LastFolder = folder.path();
    form->RecentPictures->Add(PictureFile(QStringLiteral("a.bmp")));
    // Exit hides the form and writes the settings file.
    form->Exit1->trigger();
    EXPECT_FALSE(form->isVisible());
    // The statics are then changed so that building the next form can be seen to bring the kept
    // values back.
    TSaveJpeg::LastQuality = 90;
    TSaveJpeg::LastFolder.clear();

    // The file is also read directly, apart from any form, to check what was written.
    std::unique_ptr<QSettings> file = QivOpenUserSettings();
    const QivKeptSettings kept = QivReadKeptSettings(*file);
    EXPECT_EQ(kept.jpegQuality, 64);
    EXPECT_EQ(kept.saveFolder, folder.path());
    EXPECT_FALSE(kept.geometry.isEmpty());
    form = std::make_unique<TMainForm>();
    EXPECT_EQ(TSaveJpeg::LastQuality, 64);
    EXPECT_EQ(TSaveJpeg::LastFolder, folder.path());
    EXPECT_EQ(form->RecentPictures->Files().size(), 1);
    EXPECT_TRUE(form->RestoreWindowLayout());
}

TEST_F(MainConventionsTest, ACorruptSettingsFileStartsWithDefaultsAndIsRewrittenAtExit) {
    // The form is destroyed first so it cannot write the file while the test is spoiling it.
    form.reset();
    const QString path = QivOpenUserSettings()->fileName();
    // A settings file that was cleared before it was ever written has no
    // folder yet.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The section header lacks its closing bracket, so the file is not well formed. None of
        // its values may be taken: the quality stays at 90 and the recent list stays empty.
        file.write("[save\njpegQuality=12\n[recent]\npictures=/x/y.jpg\n");
    }
    form = std::make_unique<TMainForm>();
    EXPECT_EQ(TSaveJpeg::LastQuality, 90);
    EXPECT_TRUE(form->RecentPictures->Files().isEmpty());
    EXPECT_FALSE(form->RestoreWindowLayout());
    // Closing the shown form writes its settings. The rewritten file must then read without error
    // and match the form's settings.
    form->show();
    form->close();

    std::unique_ptr<QSettings> file = QivOpenUserSettings();
    EXPECT_EQ(file->status(), QSettings::NoError);
    EXPECT_EQ(QivReadKeptSettings(*file), form->CurrentSettings());
}

// A drop as a file manager makes it: file URLs, announced by a drag enter.
bool Drop(QWidget* target, const QStringList& files) {
    // The mime data lives on the stack and is used only while both events are being sent.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files) {
        urls.append(QUrl::fromLocalFile(file));
    }
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // A refused drag enter means the drop is never sent, just as in a real drag.
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // Three passes over the event queue give work posted by the drop a chance to run before the
    // caller checks the windows.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    return drop.isAccepted();
}

TEST_F(MainConventionsTest, DroppedPicturesOpenAndADroppedDefinitionAppliesToTheActiveWindow) {
    // The extension is in upper case, and the file must still be taken as a colour definition.
    const QString skin = DefinitionFile(QStringLiteral("skin.QVP"));
    // Without a picture window there is nothing to apply it to, which is
    // said.
    QString message;
    qivtest::AnswerNextMessageBox(&message);
    // The drop is accepted even though applying the definition fails. The failure is reported in a
    // message box, and no modal window stays open afterwards.
    EXPECT_TRUE(Drop(form.get(), {skin}));
    ASSERT_TRUE(QTest::qWaitFor([&message] { return !message.isEmpty(); }, 5000));
    EXPECT_TRUE(
        message.contains(QStringLiteral("skin.QVP: there is no picture window to apply it to")));
    EXPECT_EQ(WindowCount(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    const QString a = PictureFile(QStringLiteral("a.bmp"), 50, 40);
    // A dropped picture opens like one chosen from a file, with five colours, and joins the recent
    // list.
    EXPECT_TRUE(Drop(form.get(), {a}));
    ASSERT_EQ(WindowCount(), 1);
    EXPECT_EQ(Child(0)->windowTitle(), QStringLiteral("a.bmp"));
    EXPECT_EQ(Child(0)->Points.Count(), 5);
    EXPECT_EQ(form->RecentPictures->Files(), QStringList{a});

    // Dropped together, the definition goes to the picture dropped with it.
    const QString b = PictureFile(QStringLiteral("b.bmp"));
    // The definition is listed first, yet it is applied to b, which opens from the same drop. a
    // keeps its five colours.
    EXPECT_TRUE(Drop(form.get(), {skin, b}));
    ASSERT_EQ(WindowCount(), 2);
    EXPECT_EQ(form->ActivePicture()->windowTitle(), QStringLiteral("b.bmp"));
    EXPECT_EQ(form->ActivePicture()->Points.Count(), 6);
    EXPECT_EQ(form->ActivePicture()->GammaR, QStringLiteral("1.50"));
    EXPECT_EQ(Child(0)->Points.Count(), 5);

    // Text that is not a file is refused at the door.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Text that is not a file is refused at the drag enter, so no drop follows.
    QCoreApplication::sendEvent(form.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(MainConventionsTest, TheWindowMenuListsTheWindowsAndMovesBetweenThem) {
    // With no windows, all five window commands are off.
    for (QAction* action :
         {form->Tile1, form->Cascade1, form->Closeall1, form->Nextwindow1, form->Previouswindow1}) {
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    }
    Open(QStringLiteral("a.jpg"), MakeGradient(40, 30));
    Open(QStringLiteral("b&w.jpg"), MakeGradient(40, 30));
    Open(QStringLiteral("c.jpg"), MakeGradient(40, 30));
    EXPECT_TRUE(form->Tile1->isEnabled());
    // The list of windows in the menu is built when the menu is about to show, so the signal is
    // emitted by hand.
    emit form->Window1->aboutToShow();
    const QStringList texts = Texts(form->Window1);
    const QStringList expected = {QStringLiteral("Tile"),
                                  QStringLiteral("Cascade"),
                                  QStringLiteral("Close all"),
                                  QStringLiteral("Next window"),
                                  QStringLiteral("Previous window"),
                                  QStringLiteral("&1 a.jpg"),
                                  QStringLiteral("&2 b&&w.jpg"),
                                  QStringLiteral("&3 c.jpg")};
    EXPECT_EQ(texts, expected);
    const QList<QAction*> actions = form->Window1->actions();
    // The window entries are the last three. Only the last opened, c, is checked.
    QAction* first = actions.at(actions.size() - 3);
    EXPECT_FALSE(first->isChecked());
    EXPECT_TRUE(actions.last()->isChecked());
    first->trigger();
    Settle();
    EXPECT_EQ(form->CurrentPicture(), Child(0));

    EXPECT_EQ(form->Nextwindow1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Tab));
    // From a, Next goes to b. Previous twice then goes to a and wraps round to c.
    form->Nextwindow1->trigger();
    EXPECT_EQ(form->CurrentPicture(), Child(1));
    form->Previouswindow1->trigger();
    form->Previouswindow1->trigger();
    EXPECT_EQ(form->CurrentPicture(), Child(2));

    // Close all empties the area and then switches itself off.
    form->Closeall1->trigger();
    Settle();
    EXPECT_EQ(WindowCount(), 0);
    EXPECT_FALSE(form->Closeall1->isEnabled());
}

TEST_F(MainConventionsTest, TheViewKeysZoomTheCurrentPictureAndTheScaleIsShown) {
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(300, 200));
    MakeActive();
    // fit is the zoom chosen on opening the 300 by 200 picture. A lower index is a larger scale:
    // index 0 is 64:1 and index 24 is 1:64. So Ctrl+= lowers the index by one, and Ctrl+- raises
    // it.
    const int fit = child->View->Zoom();
    const auto scale = [child] { return child->ScaleLabel->text(); };
    QTest::keyClick(child->TrackBar1, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(child->View->Zoom(), fit - 1);
    QTest::keyClick(child->TrackBar1, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(child->TrackBar1, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(child->View->Zoom(), fit + 1);
    // Ctrl+1 goes to 1:1, and Ctrl+0 goes back to the fitting zoom.
    QTest::keyClick(child->TrackBar1, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(child->View->Zoom(), kQivZoomOneToOne);
    EXPECT_EQ(scale(), QStringLiteral("1:1"));
    QTest::keyClick(child->TrackBar1, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(child->View->Zoom(), fit);

    const struct {
        int zoom;
        const char* text;
    } labels[] = {{0, "64:1"}, {9, "3:1"}, {11, "3:2"}, {16, "1:4"}, {24, "1:64"}};
    for (const auto& label : labels) {
        child->TrackBar1->setValue(label.zoom);
        EXPECT_EQ(scale(), QString::fromLatin1(label.text));
    }
}

// Where on the picture, in picture pixels, a point of the scroll box's
// client area is.
QPointF PicturePoint(TMDIChild* child, QPoint pointer) {
    // A step is screen pixels to picture pixels as numerator to denominator. Scroll offset plus
    // pointer, times denominator over numerator, gives the picture point. For example, at 2:1 a
    // point 100 screen pixels in is picture pixel 50.
    const QivZoomStep step = kQivZoomSteps[child->View->Zoom()];
    const double h = child->ScrollBox1->horizontalScrollBar()->value();
    const double v = child->ScrollBox1->verticalScrollBar()->value();
    return {(h + pointer.x()) * step.denominator / step.numerator,
            (v + pointer.y()) * step.denominator / step.numerator};
}

void Wheel(QWidget* target, QPoint at, int delta, Qt::KeyboardModifiers modifiers) {
    // Sends a vertical angle delta with no pixel delta. Qt counts 120 as one notch of the wheel.
    QWheelEvent event(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
    QCoreApplication::processEvents();
}

TEST_F(MainConventionsTest, CtrlWheelZoomsAboutThePointerAndThePlainWheelScrolls) {
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(600, 400));
    child->TrackBar1->setValue(10);  // 2:1, larger than the view
    child->View->CentreOn(0.5L, 0.5L);
    Settle();
    QWidget* viewport = child->ScrollBox1->viewport();
    // The pointer is off centre, so zooming about it gives a different result from zooming about
    // the middle of the view.
    const QPoint pointer(viewport->width() / 3, viewport->height() / 4);
    // The wheel turns over the picture box, which moves as the view scrolls.
    const auto onBox = [child, viewport, pointer] {
        // The point is mapped again for each step because the picture box moves as the view
        // scrolls.
        return child->PaintBox1->mapFrom(viewport, pointer);
    };

    struct Step {
        int delta;
        int zoom;
    };
    // In (a notch away from the user), in again, then out twice, and a half
    // notch that does nothing until its second half comes.
    const Step steps[] = {{120, 9}, {120, 8}, {-240, 10}, {-60, 10}, {-60, 11}};
    for (const Step& step : steps) {
        const QPointF before = PicturePoint(child, pointer);
        Wheel(child->PaintBox1, onBox(), step.delta, Qt::ControlModifier);
        EXPECT_EQ(child->View->Zoom(), step.zoom) << step.delta;
        EXPECT_EQ(child->TrackBar1->value(), step.zoom);
        const QPointF after = PicturePoint(child, pointer);
        // Within one screen pixel of the coarser of the two zooms.
        EXPECT_NEAR(after.x(), before.x(), 1.0) << step.delta;
        EXPECT_NEAR(after.y(), before.y(), 1.0) << step.delta;
    }

    // The scroll position and the zoom are taken before the plain turn, to show that it scrolls
    // down and does not zoom.
    const int v = child->ScrollBox1->verticalScrollBar()->value();
    const int zoom = child->View->Zoom();
    // Qt hands a wheel turn that the picture box leaves on to the scroll
    // box's client area, which scrolls.
    Wheel(viewport, pointer, -120, Qt::NoModifier);
    EXPECT_EQ(child->View->Zoom(), zoom);
    EXPECT_GT(child->ScrollBox1->verticalScrollBar()->value(), v);
}

TEST_F(MainConventionsTest, PickingShowsACrosshairAndEscapeLeavesItAsARightClickDoes) {
    TMDIChild* a = Open(QStringLiteral("a.jpg"), MakeGradient(60, 40));
    TMDIChild* b = Open(QStringLiteral("b.jpg"), MakeGradient(60, 40));
    MakeActive();
    // With a colour selected, the Sour button starts picking, and every picture window shows the
    // crosshair, not just the active one.
    b->Points.Select(2);
    form->ToolButtonSour->click();
    for (TMDIChild* child : {a, b}) {
        EXPECT_EQ(child->PaintBox1->cursor().shape(), Qt::CrossCursor);
    }
    // Escape ends picking and clears the selection. With no colour selected, the button is
    // switched off as well.
    QTest::keyClick(b->TrackBar1, Qt::Key_Escape);
    EXPECT_FALSE(form->ToolButtonSour->isChecked());
    EXPECT_FALSE(form->ToolButtonSour->isEnabled());
    EXPECT_EQ(b->Points.SelectedIndex(), -1);
    for (TMDIChild* child : {a, b}) {
        EXPECT_EQ(child->PaintBox1->cursor().shape(), Qt::ArrowCursor);
    }

    // Add color's sequence ends the same way; Esc outside a mode does nothing.
    form->ToolButtonAddColorClick();
    EXPECT_TRUE(form->ToolButtonSour->isChecked());
    QTest::keyClick(b->TrackBar1, Qt::Key_Escape);
    // A null PickSequence means Add color's sequence has ended.
    EXPECT_EQ(form->PickSequence(), nullptr);
    EXPECT_FALSE(form->ToolButtonSour->isChecked());
    b->Points.Select(0);
    // With no pick mode running, Escape leaves colour 0 selected.
    QTest::keyClick(b->TrackBar1, Qt::Key_Escape);
    EXPECT_EQ(b->Points.SelectedIndex(), 0);
}

TEST_F(MainConventionsTest, TheDeleteKeyDeletesAsDeleteColorDoes) {
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(60, 40));
    MakeActive();
    child->Points.Add();
    ASSERT_EQ(child->Points.Count(), 6);
    // Delete, sent to the window, removes the user colour just added.
    QTest::keyClick(child->TrackBar1, Qt::Key_Delete);
    EXPECT_EQ(child->Points.Count(), 5);
    // Built-in colours stay, as with the command.
    child->Points.Select(1);
    QTest::keyClick(child->TrackBar1, Qt::Key_Delete);
    EXPECT_EQ(child->Points.Count(), 5);
    // In a gamma edit the key edits the text.
    child->Points.Add();
    child->EditGammaR->setFocus();
    child->EditGammaR->setCursorPosition(0);
    QTest::keyClick(child->EditGammaR, Qt::Key_Delete);
    EXPECT_EQ(child->EditGammaR->text(), QStringLiteral(".00"));
    EXPECT_EQ(child->Points.Count(), 6);
    // The command's own shortcut is Ctrl+Delete. The plain Delete key is handled separately, as
    // shown above.
    EXPECT_EQ(form->Deletecolor1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
}

// Answers the coming "has not been saved" questions in turn with the named
// buttons, and keeps the questions.
void Answer(const QStringList& buttons, QStringList* questions = nullptr) {
    // The timer checks every 5 ms for the active modal box and deletes itself when it stops.
    auto* timer = new QTimer;
    // next and ticks are shared pointers, so every call of the lambda sees the same counts.
    auto next = std::make_shared<int>(0);
    auto ticks = std::make_shared<int>(0);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, next, ticks, buttons, questions] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->isVisible()) {
            if (questions != nullptr) {
                questions->append(box->text());
            }
            // Each visible box takes the next button name in turn. A name that matches no button
            // leaves the box open.
            const QString wanted = buttons.at((*next)++);
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == wanted) {
                    b->click();
                    break;
                }
            }
        }
        // The timer stops once every answer is given, or after 1000 ticks, about five seconds, so
        // a box that never comes does not leave it running.
        if (*next == buttons.size() || ++*ticks > 1000) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Types a file name into the next file dialog and accepts it, or cancels it
// for an empty name; keeps the folder and the name it proposed.
void AnswerFileDialog(const QString& path, QString* folder = nullptr, QString* name = nullptr) {
    qivtest::OnNextModal<QFileDialog>([path, folder, name](QFileDialog* dialog) {
        // The file name edit is found by its object name. The folder and the proposed name are
        // read before anything is typed.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (folder != nullptr) {
            *folder = dialog->directory().absolutePath();
        }
        if (name != nullptr) {
            *name = edit->text();
        }
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        edit->setText(path);
        static_cast<QDialog*>(dialog)->accept();
    });
}

// Returns the MDI sub-window that holds a window's content, which is its parent widget.
QMdiSubWindow* Frame(QWidget* content) {
    return qobject_cast<QMdiSubWindow*>(content->parentWidget());
}

TEST_F(MainConventionsTest, ClosingAnUnsavedRenderAsksToSaveIt) {
    const QString picture = PictureFile(QStringLiteral("a.bmp"), 30, 20);
    ASSERT_TRUE(form->OpenPictureFile(picture));
    TMDIChild* source = form->ActivePicture();
    // Render opens a second window, which starts unsaved. The picture opened from a file does not.
    form->ToolButtonRenderClick();
    ASSERT_EQ(WindowCount(), 2);
    TMDIChild* render = Child(1);
    EXPECT_TRUE(form->Unsaved->IsUnsaved(Frame(render)));
    EXPECT_FALSE(form->Unsaved->IsUnsaved(Frame(source)));

    // Cancel, and Save with the file dialog cancelled, keep the window.
    QStringList questions;
    Answer({QStringLiteral("Cancel")}, &questions);
    Frame(render)->close();
    Settle();
    EXPECT_EQ(questions, QStringList{QStringLiteral("\"a.bmp - 1\" has not been saved.")});
    ASSERT_EQ(WindowCount(), 2);
    Answer({QStringLiteral("Save")});
    // An empty path cancels the file dialog, so the save does not happen and the window stays open
    // and unsaved.
    AnswerFileDialog(QString());
    Frame(render)->close();
    Settle();
    ASSERT_EQ(WindowCount(), 2);
    EXPECT_TRUE(form->Unsaved->IsUnsaved(Frame(render)));

    // Save writes the picture and then the window closes.
    const QString saved = folder.filePath(QStringLiteral("render.bmp"));
    QivBitmap expected;
    {
        // The rendered pixels are copied row by row, three bytes a pixel, before the window closes
        // and takes its bitmap with it.
        const QivBitmap& shown = render->View->Ladder().Copy(0).Bitmap();
        expected = QivBitmap(shown.Width(), shown.Height());
        for (int y = 0; y < shown.Height(); ++y) {
            std::copy_n(shown.ScanLine(y), 3 * shown.Width(), expected.ScanLine(y));
        }
    }
    Answer({QStringLiteral("Save")});
    AnswerFileDialog(saved);
    Frame(render)->close();
    Settle();
    EXPECT_EQ(WindowCount(), 1);
    QivBitmap back;
    ASSERT_EQ(QivLoadPictureFile(back, saved), kQivLoaded);
    // The saved file, read back, must hold the same pixels the render showed.
    EXPECT_TRUE(qivtest::SamePixels(back, expected));

    // Discard closes without saving; an opened picture closes without a word.
    form->MdiArea()->setActiveSubWindow(Frame(source));
    form->ToolButtonRenderClick();
    ASSERT_EQ(WindowCount(), 2);
    Answer({QStringLiteral("Discard")});
    Frame(Child(1))->close();
    Settle();
    EXPECT_EQ(WindowCount(), 1);
    Frame(source)->close();
    Settle();
    EXPECT_EQ(WindowCount(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainConventionsTest, ASavedRenderClosesWithoutAWord) {
    Open(QStringLiteral("a.jpg"), MakeGradient(30, 20));
    form->ToolButtonRenderClick();
    ASSERT_EQ(WindowCount(), 2);
    // The dialog's answer is set up before Save, which is the call that shows the dialog.
    AnswerFileDialog(folder.filePath(QStringLiteral("r.bmp")));
    form->ToolButtonSaveClick();
    EXPECT_FALSE(form->Unsaved->IsUnsaved(Frame(Child(1))));
    Frame(Child(1))->close();
    Settle();
    EXPECT_EQ(WindowCount(), 1);
}

TEST_F(MainConventionsTest, ExitAsksAboutEachUnsavedWindowAndCancelKeepsEverything) {
    TMDIChild* child = Open(QStringLiteral("a.jpg"), MakeGradient(40, 30));
    form->ToolButtonPreviewClick();
    form->MdiArea()->setActiveSubWindow(Frame(child));
    form->ToolButtonRenderClick();
    // Three windows: the picture, its preview and the render.
    ASSERT_EQ(WindowCount(), 3);

    // The first answer is Discard, the second Cancel: nothing closes.
    QStringList questions;
    Answer({QStringLiteral("Discard"), QStringLiteral("Cancel")}, &questions);
    form->Exit1->trigger();
    Settle();
    // The questions come in window order, the preview ("Result 2") first. Cancel on the second
    // question keeps even the preview that was answered Discard.
    EXPECT_EQ(questions, (QStringList{QStringLiteral("\"Result 2\" has not been saved."),
                                      QStringLiteral("\"a.jpg - 1\" has not been saved.")}));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(WindowCount(), 3);

    // The preview is asked about again; now it is saved from the question
    // and the render discarded.
    const QString previewFile = folder.filePath(QStringLiteral("preview.bmp"));
    auto* preview = qobject_cast<TMDIPreview*>(form->MdiArea()->subWindowList().at(1)->widget());
    ASSERT_NE(preview, nullptr);
    // The preview's shown image is kept to compare with the file it is saved to.
    const QImage shown = preview->Image1->pixmap().toImage();
    questions.clear();
    Answer({QStringLiteral("Save"), QStringLiteral("Discard")}, &questions);
    AnswerFileDialog(previewFile);
    form->Exit1->trigger();
    Settle();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(WindowCount(), 0);
    QivBitmap back;
    ASSERT_EQ(QivLoadPictureFile(back, previewFile), kQivLoaded);
    ASSERT_EQ(back.Width(), shown.width());
    ASSERT_EQ(back.Height(), shown.height());
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const std::uint8_t* bgr = back.ScanLine(y) + 3 * x;
            // The file holds bytes in blue, green, red order, and qRgb makes an opaque colour.
            // Alpha is forced on the shown pixel so that both compare as opaque.
            ASSERT_EQ(qRgb(bgr[2], bgr[1], bgr[0]), shown.pixel(x, y) | 0xff000000u)
                << x << " " << y;
        }
    }
}

TEST_F(MainConventionsTest, TheSaveDialogStartsInTheLastSaveFolderElseThePicturesOwn) {
    const QString picture = PictureFile(QStringLiteral("a.bmp"), 30, 20);
    ASSERT_TRUE(form->OpenPictureFile(picture));
    form->ToolButtonRenderClick();
    QString startFolder;
    QString name;
    AnswerFileDialog(QString(), &startFolder, &name);
    form->ToolButtonSaveClick();
    // With nothing saved yet, the dialog starts in the picture's own folder.
    EXPECT_EQ(startFolder, QFileInfo(picture).absolutePath());
    // The render's number goes before the extension, which still says BMP.
    EXPECT_EQ(name, QStringLiteral("a - 1.bmp"));

    QTemporaryDir other;
    // Saving into other makes it the last save folder, so Save as starts there and proposes the
    // same name.
    AnswerFileDialog(other.filePath(QStringLiteral("out.bmp")));
    form->ToolButtonSaveClick();
    AnswerFileDialog(QString(), &startFolder, &name);
    form->Saveas1->trigger();
    EXPECT_EQ(startFolder, QFileInfo(other.path()).absoluteFilePath());
    EXPECT_EQ(name, QStringLiteral("a - 1.bmp"));
}

TEST_F(MainConventionsTest, TheHelpWindowClosesWithEscape) {
    const QString guide = folder.filePath(QStringLiteral("QivColor.html"));
    QFile file(guide);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><body><a name=\"Contents\"></a><h1>Contents</h1></body></html>");
    file.close();
    // A small guide file with a Contents anchor is written and set as the form's help file.
    form->SetHelpFile(guide);
    form->Conten1Click();
    auto* help = form->findChild<THelpForm*>();
    ASSERT_NE(help, nullptr);
    help->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([help] { return QApplication::activeWindow() == help; }, 2000));
    // Escape in the browser hides the help window and leaves the main form visible.
    QTest::keyClick(help->Browser, Qt::Key_Escape);
    EXPECT_FALSE(help->isVisible());
    EXPECT_TRUE(form->isVisible());
}

// The picture pixel at (x, y) of a view at 1:1 scrolled to its origin, as
// it is on screen.
QRgb Shown(TMDIChild* window, int x, int y) {
    // The box is repainted at once so the view's frame is up to date before the pixel is read.
    window->PaintBox1->repaint();
    return window->View->Frame().pixel(x, y);
}

QRgb PicturePixel(TMDIChild* window, int x, int y) {
    // Reads the first copy in the view's ladder, three bytes a pixel in blue, green, red order.
    const std::uint8_t* bgr = window->View->Ladder().Copy(0).Bitmap().ScanLine(y) + 3 * x;
    return qRgb(bgr[2], bgr[1], bgr[0]);
}

TEST_F(MainConventionsTest, HoldingBackslashShowsThePictureARenderWasMadeFrom) {
    TMDIChild* source = Open(QStringLiteral("a.jpg"), MakeGradient(80, 60));
    // A user colour that maps mid grey to another colour makes the render differ from the source
    // at the pixel tested.
    QivPoint* point = source->Points.Add();
    point->source = {128, 128, 128};
    point->destination = {220, 90, 40};
    form->ToolButtonRenderClick();
    ASSERT_EQ(WindowCount(), 2);
    TMDIChild* render = Child(1);
    ASSERT_EQ(render->RenderedFrom, source);
    // At 1:1, with the view scrolled to its origin, a pixel of the frame is the picture pixel at
    // the same place.
    render->TrackBar1->setValue(kQivZoomOneToOne);
    Settle();
    const QPoint at(40, 30);
    ASSERT_NE(PicturePixel(render, at.x(), at.y()), PicturePixel(source, at.x(), at.y()));
    EXPECT_EQ(Shown(render, at.x(), at.y()), PicturePixel(render, at.x(), at.y()));

    // Held (with the key's own repeats), then let go.
    QTest::keyPress(render->TrackBar1, Qt::Key_Backslash);
    EXPECT_EQ(Shown(render, at.x(), at.y()), PicturePixel(source, at.x(), at.y()));
    EXPECT_TRUE(render->View->ShowsStandIn());
    EXPECT_EQ(render->View->Zoom(), kQivZoomOneToOne);
    QTest::keyRelease(render->TrackBar1, Qt::Key_Backslash);
    EXPECT_EQ(Shown(render, at.x(), at.y()), PicturePixel(render, at.x(), at.y()));
    EXPECT_FALSE(render->View->ShowsStandIn());

    // A picture opened from a file has nothing to show; nor has a render
    // whose source has been closed.
    const QRgb own = Shown(source, at.x(), at.y());
    QTest::keyPress(source->TrackBar1, Qt::Key_Backslash);
    EXPECT_EQ(Shown(source, at.x(), at.y()), own);
    QTest::keyRelease(source->TrackBar1, Qt::Key_Backslash);
    QTest::keyPress(render->TrackBar1, Qt::Key_Backslash);
    qivtest::AnswerWith(QStringLiteral("Discard"));
    Frame(source)->close();
    Settle();
    // Once the source is closed, the held key shows the render's own pixels.
    EXPECT_EQ(Shown(render, at.x(), at.y()), PicturePixel(render, at.x(), at.y()));
    QTest::keyRelease(render->TrackBar1, Qt::Key_Backslash);
}

}  // namespace
