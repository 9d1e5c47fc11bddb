// Undo and Redo of every kind of change to a picture window's colour list and
// gammas: each puts back the list, the selection, the gamma texts and what
// the commands' enabling shows, exactly.

#include <gtest/gtest.h>
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUndoGroup>
#include <QUndoStack>

#include "GuiTestSupport.h"
#include "app/Color.h"
#include "app/Main.h"
#include "app/WindowHistory.h"
#include "levels/Hyst.h"
#include "picture/ChildWin.h"
#include "profile/QivColorDefinition.h"
#include "widgets/PaintBox.h"

using qivtest::MakeGradient;
using qivtest::OnNextModal;

namespace {

// What a user sees of a window's colours: the list, the selection, the
// stored gammas and the edits, and which colour commands are enabled.
struct Seen {
    QivPointsState points;
    std::array<QString, 3> gammas;
    std::array<QString, 3> edits;
    bool pick = false;
    bool edit = false;
    bool del = false;

    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    out << "selected " << seen.points.selected << ", " << seen.points.points.size() << " points [";
    for (const QivPointValue& p : seen.points.points) {
        out << " (" << p.source[0] << "," << p.source[1] << "," << p.source[2] << "->"
            << p.destination[0] << "," << p.destination[1] << "," << p.destination[2]
            << (p.pair ? " pair" : " flat") << ")";
    }
    out << " ] gammas";
    for (const QString& g : seen.gammas) {
        out << " " << g.toStdString();
    }
    out << " edits";
    for (const QString& e : seen.edits) {
        out << " " << e.toStdString();
    }
    return out << " pick " << seen.pick << " edit " << seen.edit << " delete " << seen.del;
}

// Public, so that the table's steps can reach it.
class MainUndoTest : public ::testing::Test {
  public:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    void TearDown() override { Finish(); }

    void Prepare() {
        form = std::make_unique<TMainForm>();
        form->resize(1000, 800);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        child = form->OpenPictureWindow(QStringLiteral("a.bmp"), MakeGradient(60, 40), 0);
        QCoreApplication::processEvents();
        // Two user colours, the second selected, and a red gamma: a state
        // that every kind of change can alter.
        QivPoint* a = child->Points.Add();
        a->source = {10, 20, 30};
        a->destination = {40, 50, 60};
        QivPoint* b = child->Points.Add();
        b->source = {70, 80, 90};
        b->pair = false;
        b->destination = b->source;
        child->EditGammaR->setText(QStringLiteral("1.5"));
        child->Points.Select(6);
        // The set-up is no step of its own.
        History()->CommitPending();
        History()->Stack()->clear();
    }
    void Finish() {
        if (form) {
            form->CloseAllPictures();
            form.reset();
        }
    }

    TWindowHistory* History() const { return TWindowHistory::Of(child); }

    Seen Look() const {
        Seen seen;
        seen.points = QivCapturePoints(child->Points);
        seen.gammas = {child->GammaR, child->GammaG, child->GammaB};
        seen.edits = {child->EditGammaR->text(), child->EditGammaG->text(),
                      child->EditGammaB->text()};
        seen.pick = form->ToolButtonSour->isEnabled() && form->Selectsourcecolor1->isEnabled();
        seen.edit = form->ToolButtonEdit->isEnabled();
        seen.del = form->ToolButtonDel->isEnabled() && form->Deletecolor1->isEnabled();
        return seen;
    }

    // A drag over the picture with the given pick button pressed.
    void Pick(QToolButton* button) {
        button->click();
        QTest::mousePress(child->PaintBox1, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseMove(child->PaintBox1, QPoint(30, 20));
        QTest::mouseRelease(child->PaintBox1, Qt::LeftButton, {}, QPoint(30, 20));
        QCoreApplication::processEvents();
    }

    QString DefinitionFile() {
        QivPoints points;
        QivPoint* point = points.Add();
        point->source = {1, 2, 3};
        point->destination = {4, 5, 6};
        const QString path = folder.filePath(QStringLiteral("d.qvp"));
        QivSaveColorDefinition(QFile::encodeName(path).toStdString(), points, {1.0L, 2.0L, 0.5L},
                               '.');
        return path;
    }

    QTemporaryDir folder;
    std::unique_ptr<TMainForm> form;
    TMDIChild* child = nullptr;
};

TEST_F(MainUndoTest, EachKindOfChangeUndoesAndRedoesExactlyInOneStep) {
    using Step = std::function<void(MainUndoTest&)>;
    struct Case {
        const char* text;  // the step's name
        Step prepare;
        Step change;
    };
    const Step none = [](MainUndoTest&) {};
    const Case cases[] = {
        {"Add color", none, [](MainUndoTest& t) { t.form->ToolButtonAddColorClick(); }},
        {"Add flat color", none, [](MainUndoTest& t) { t.form->ToolButtonAddFixClick(); }},
        {"Delete color", none, [](MainUndoTest& t) { t.form->ToolButtonDelClick(); }},
        // The follower takes the selection of a deleted colour; here there is
        // none, and the one before takes it.
        {"Delete color", [](MainUndoTest& t) { t.child->Points.Select(5); },
         [](MainUndoTest& t) { t.form->ToolButtonDelClick(); }},
        {"Pick source color", none, [](MainUndoTest& t) { t.Pick(t.form->ToolButtonSour); }},
        {"Pick destination color", none, [](MainUndoTest& t) { t.Pick(t.form->ToolButtonDest); }},
        {"Edit color", none,
         [](MainUndoTest& t) {
             OnNextModal<TEditColor>([](TEditColor* dialog) {
                 dialog->findChild<QLineEdit*>(QStringLiteral("EditDR"))
                     ->setText(QStringLiteral("200"));
                 dialog->findChild<QPushButton*>(QStringLiteral("Button2"))->click();
             });
             t.form->ToolButtonEditClick();
         }},
        {"Init color table", none, [](MainUndoTest& t) { t.form->ToolButtonResetClick(); }},
        {"Gamma", none,
         [](MainUndoTest& t) {
             t.child->EditGammaG->setFocus();
             t.child->EditGammaG->selectAll();
             QTest::keyClicks(t.child->EditGammaG, QStringLiteral("2.345"));
             QTest::keyClick(t.child->EditGammaG, Qt::Key_Return);
         }},
        {"Level and gamma correction", none,
         [](MainUndoTest& t) {
             OnNextModal<THystogram>([](THystogram* dialog) {
                 auto* max = dialog->findChild<QLineEdit*>(QStringLiteral("EditMaxR"));
                 max->selectAll();
                 QTest::keyClicks(max, QStringLiteral("200"));
                 auto* gamma = dialog->findChild<QLineEdit*>(QStringLiteral("EditGammaB"));
                 gamma->selectAll();
                 QTest::keyClicks(gamma, QStringLiteral("2"));
                 dialog->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
             });
             t.form->ToolButtonHistogClick();
         }},
        {"Open color definition", none,
         [](MainUndoTest& t) { ASSERT_TRUE(t.form->OpenColorDefinitionFile(t.DefinitionFile())); }},
        // Changes of the list outside any command, as the list announces
        // them: those of one event are one step.
        {"Change colors", none,
         [](MainUndoTest& t) {
             t.child->Points.SetColours(5, {1, 2, 3}, {4, 5, 6}, true);
             t.child->Points.SetColours(1, {250, 0, 0}, {255, 0, 0}, true);
         }},
    };
    for (const Case& c : cases) {
        Prepare();
        c.prepare(*this);
        const Seen before = Look();
        c.change(*this);
        QCoreApplication::processEvents();
        const Seen after = Look();
        EXPECT_NE(after, before) << c.text;
        EXPECT_EQ(History()->Stack()->count(), 1) << c.text;
        EXPECT_EQ(form->UndoGroup->undoText(), QString::fromLatin1(c.text));
        EXPECT_TRUE(form->Undo1->isEnabled()) << c.text;
        EXPECT_FALSE(form->Redo1->isEnabled()) << c.text;

        form->Undo1->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(Look(), before) << c.text;
        EXPECT_FALSE(form->Undo1->isEnabled()) << c.text;
        EXPECT_TRUE(form->Redo1->isEnabled()) << c.text;

        form->Redo1->trigger();
        QCoreApplication::processEvents();
        Seen expected = after;
        // Init color table moves the selection from a deleted colour to the
        // last built-in one without announcing it, so Delete color stays
        // enabled; put back, the selection is announced and Delete color
        // follows it.
        if (c.text == std::string("Init color table")) {
            expected.del = false;
        }
        EXPECT_EQ(Look(), expected) << c.text;
        Finish();
    }
}

TEST_F(MainUndoTest, UndoFollowsTheActivePictureWindow) {
    Prepare();
    TMDIChild* a = child;
    TMDIChild* b = form->OpenPictureWindow(QStringLiteral("b.bmp"), MakeGradient(60, 40), 0);
    QCoreApplication::processEvents();
    form->ToolButtonAddColorClick();  // on b, the active one
    ASSERT_EQ(b->Points.Count(), 6);
    b->Points.Select(-1);  // which ends the pick sequence
    form->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(a->parentWidget()));
    QCoreApplication::processEvents();
    ASSERT_EQ(form->ActivePicture(), a);
    EXPECT_FALSE(form->Undo1->isEnabled());
    a->Points.Select(6);
    form->ToolButtonDelClick();
    ASSERT_EQ(a->Points.Count(), 6);
    form->Undo1->trigger();
    EXPECT_EQ(a->Points.Count(), 7);
    EXPECT_EQ(b->Points.Count(), 6);

    // Closing a window takes its history with it. Its list is as the set-up
    // left it (the history's starting point), so closing asks nothing.
    qobject_cast<QMdiSubWindow*>(a->parentWidget())->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QTest::qWaitFor([this] { return form->UndoGroup->stacks().size() == 1; }, 2000));
    EXPECT_EQ(form->ActivePicture(), b);
    form->Undo1->trigger();
    EXPECT_EQ(b->Points.Count(), 5);
}

// A gamma typed and not yet left is a step of its own once anything else is
// done, or the Edit menu is opened.
TEST_F(MainUndoTest, AGammaStillBeingTypedBecomesItsOwnStep) {
    Prepare();
    child->EditGammaB->setText(QStringLiteral("3"));
    form->ToolButtonAddFixClick();
    ASSERT_EQ(History()->Stack()->count(), 2);
    EXPECT_EQ(History()->Stack()->text(0), QStringLiteral("Gamma"));
    form->Undo1->trigger();
    form->Undo1->trigger();
    EXPECT_EQ(child->GammaB, QStringLiteral("1.00"));
    EXPECT_EQ(child->Points.Count(), 7);

    child->EditGammaB->setText(QStringLiteral("0.5"));
    EXPECT_FALSE(form->Undo1->isEnabled());
    emit form->Edit1->aboutToShow();
    EXPECT_TRUE(form->Undo1->isEnabled());
    form->Undo1->trigger();
    EXPECT_EQ(child->GammaB, QStringLiteral("1.00"));
    EXPECT_EQ(child->EditGammaB->text(), QStringLiteral("1.00"));
    form->Redo1->trigger();
    EXPECT_EQ(child->GammaB, QStringLiteral("0.50"));
    EXPECT_EQ(child->EditGammaB->text(), QStringLiteral("0.5"));
}

TEST_F(MainUndoTest, TheEditMenuStartsWithUndoAndRedo) {
    Prepare();
    const QList<QAction*> actions = form->Edit1->actions();
    ASSERT_GE(actions.size(), 3);
    EXPECT_EQ(actions.at(0)->text(), QStringLiteral("Undo"));
    EXPECT_EQ(actions.at(0)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(actions.at(1)->text(), QStringLiteral("Redo"));
    EXPECT_EQ(actions.at(1)->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                                   QKeySequence(Qt::CTRL | Qt::Key_Y)}));
    EXPECT_TRUE(actions.at(2)->isSeparator());
    EXPECT_EQ(actions.at(3), form->Initcolortable1);
}

}  // namespace
