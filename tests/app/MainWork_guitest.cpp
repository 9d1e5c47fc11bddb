// The user's work is never lost without a word: files that cannot be opened
// are named with why, changed colour lists are not closed unasked, and the
// session file brings them back after the program was killed.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "GuiTestSupport.h"
#include "MainTestSupport.h"
#include "app/KeptSettings.h"
#include "app/Main.h"
#include "app/RecentFiles.h"
#include "picture/ChildWin.h"
#include "picture/QivSavePicture.h"
#include "profile/QivSession.h"

using qivtest::AnswerWith;
using qivtest::Frame;
using qivtest::MakeGradient;
using qivtest::OnNextModal;
using qivtest::Settle;

namespace {

// Types a file name into the next file dialog and accepts it.
void ChooseFile(const QString& path) {
    // The handler is armed before the command that opens the dialog, because that dialog runs its
    // own modal loop and the test cannot act until it returns.
    OnNextModal<QFileDialog>([path](QFileDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        static_cast<QDialog*>(dialog)->accept();
    });
}

// Each test gets its own temporary folder for the files it writes, and a main form shown by the
// shared helper. The form is held by pointer so that a test can replace it with a fresh one, as
// the session test does to act out the next start.
class MainWorkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An ASSERT here ends SetUp before the form is made, which is why TearDown must cope with
        // a null form.
        ASSERT_TRUE(folder.isValid());
        form = qivtest::MakeShownMainForm();
    }
    void TearDown() override {
        // Pictures are closed through the form first, and then the form is destroyed. The null
        // check covers a SetUp that stopped at the folder check.
        if (form != nullptr) {
            form->CloseAllPictures();
        }
        form.reset();
    }

    // Writes a 40 by 30 gradient as BMP under the given name in the test folder and returns the
    // full path. encodeName turns the path into the local 8-bit file name that the std::string
    // writer takes.
    QString PictureFile(const QString& name) {
        const QString path = folder.filePath(name);
        SavePictureBmp(MakeGradient(40, 30), QFile::encodeName(path).toStdString());
        return path;
    }

    // Opening is expected to succeed. After the events settle, the newest window is taken to be
    // the last in subWindowList, which lists windows in the order they were created.
    TMDIChild* OpenFile(const QString& path) {
        EXPECT_TRUE(form->OpenPictureFile(path));
        Settle();
        return Child(WindowCount() - 1);
    }

    int WindowCount() const { return static_cast<int>(form->MdiArea()->subWindowList().size()); }
    // qobject_cast yields null when the sub-window's widget is not a picture window.
    TMDIChild* Child(int index) const {
        return qobject_cast<TMDIChild*>(form->MdiArea()->subWindowList().at(index)->widget());
    }

    // The folder and every file in it are removed when the fixture is destroyed, after TearDown.
    QTemporaryDir folder;
    std::unique_ptr<TMainForm> form;
};

// --- Files that cannot be opened -------------------------------------------

struct UnreadableCase {
    // what labels the case in test output, and name is the file made inside the test folder. make
    // writes that file, or nothing for a file that must be missing. reason is the text the message
    // must show after the path and a colon.
    const char* what;
    const char* name;
    std::function<void(const QString& path)> make;
    const char* reason;
};

// Lets googletest name a case by its label instead of dumping the struct's bytes, which include a
// std::function.
void PrintTo(const UnreadableCase& c, std::ostream* out) {
    *out << c.what;
}

class MainUnreadableTest : public MainWorkTest,
                           public ::testing::WithParamInterface<UnreadableCase> {};

// The file is put on the recent list and opened from its menu. The message box is answered OK and
// its text kept. The callback runs while the box is up and records whether the path was still
// listed at that moment, so the list may change only after the reason has been shown.
TEST_P(MainUnreadableTest, ChosenFromRecentItIsNamedWithWhyAndThenLeavesTheList) {
    const UnreadableCase& c = GetParam();
    const QString path = folder.filePath(QString::fromLatin1(c.name));
    c.make(path);
    // The test takes the entry just added to be the first action of the recent menu.
    form->RecentPictures->Add(path);
    QString text;
    bool listedDuringMessage = false;
    AnswerWith(QStringLiteral("OK"), &text, [this, path, &listedDuringMessage] {
        listedDuringMessage = form->RecentPictures->Files().contains(path);
    });
    form->RecentPictures->Menu()->actions().at(0)->trigger();
    // The message may come from the event loop after trigger returns, so the test waits up to five
    // seconds for its text. The label names the case if the message never comes.
    ASSERT_TRUE(QTest::qWaitFor([&text] { return !text.isEmpty(); }, 5000)) << c.what;
    Settle();
    EXPECT_TRUE(text.contains(path + QStringLiteral(": ") + QString::fromLatin1(c.reason)))
        << c.what << ": " << text.toStdString();
    EXPECT_EQ(WindowCount(), 0);
    EXPECT_TRUE(listedDuringMessage) << c.what;
    // Only a file that has gone leaves the list.
    EXPECT_EQ(form->RecentPictures->Files().contains(path), QFileInfo(path).isFile()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MainUnreadableTest,
    ::testing::Values(UnreadableCase{"text under a JPEG name", "x.jpg",
                                     [](const QString& path) {
                                         // The QFile closes when it goes out of scope at the end
                                         // of the lambda, before the test reads the file. Plain
                                         // text under a .jpg name must give the "not a picture"
                                         // reason.
                                         QFile file(path);
                                         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                         file.write("just some text\n");
                                     },
                                     "is not a picture Qiv Color can read"},
                      UnreadableCase{"a palette BMP", "palette.bmp",
                                     [](const QString& path) {
                                         // An indexed 8 by 8 image with a two-entry colour table,
                                         // every pixel set to entry 1. The BMP written therefore
                                         // holds a palette rather than 24-bit pixels, and the
                                         // reader must refuse it with the "not a 24-bit picture"
                                         // reason.
                                         QImage image(8, 8, QImage::Format_Indexed8);
                                         image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
                                         image.fill(1);
                                         ASSERT_TRUE(image.save(path, "BMP"));
                                     },
                                     "is not a 24-bit picture"},
                      UnreadableCase{"a deleted file", "gone.jpg", [](const QString&) {},
                                     "does not exist"}));

// Three files are dropped at once: a good BMP, text under a .jpg name, and a colour definition
// path that does not exist. Only the BMP opens. One message names both bad files, each with its
// own reason, and does not mention the good one. The definition's reason reads "file does not
// exist", unlike the picture wording.
TEST_F(MainWorkTest, ADropOfSeveralBadFilesGivesOneMessageNamingEach) {
    const QString good = PictureFile(QStringLiteral("good.bmp"));
    const QString text = folder.filePath(QStringLiteral("notes.jpg"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("text");
    file.close();
    const QString missingDefinition = folder.filePath(QStringLiteral("look.qvp"));

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(good), QUrl::fromLocalFile(text),
                  QUrl::fromLocalFile(missingDefinition)});
    const QPoint at = form->rect().center();
    // The enter event is sent before the drop, as in a real drag, so the form has taken the drag
    // before the drop arrives.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &drop);
    QString message;
    // The answer is armed only after both events were sent. The test therefore relies on the
    // message being shown later, from the event loop that qWaitFor runs; a message shown inside
    // sendEvent would find no answer waiting.
    AnswerWith(QStringLiteral("OK"), &message);
    ASSERT_TRUE(QTest::qWaitFor([&message] { return !message.isEmpty(); }, 5000));
    EXPECT_EQ(WindowCount(), 1);
    EXPECT_TRUE(message.contains(text + QStringLiteral(": is not a picture Qiv Color can read")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(missingDefinition + QStringLiteral(": file does not exist")))
        << message.toStdString();
    EXPECT_FALSE(message.contains(good));
}

// Both definition commands act on a picture window. They are off with none open, on while one is
// open, and off again once its frame is closed and the close has been processed.
TEST_F(MainWorkTest, DefinitionCommandsNeedAPictureWindow) {
    EXPECT_FALSE(form->Opencolordefinition1->isEnabled());
    EXPECT_FALSE(form->Savecolorprofile1->isEnabled());
    TMDIChild* child = OpenFile(PictureFile(QStringLiteral("a.bmp")));
    EXPECT_TRUE(form->Opencolordefinition1->isEnabled());
    EXPECT_TRUE(form->Savecolorprofile1->isEnabled());
    Frame(child)->close();
    Settle();
    EXPECT_FALSE(form->Opencolordefinition1->isEnabled());
    EXPECT_FALSE(form->Savecolorprofile1->isEnabled());
}

// --- Changed colours are not closed without a word ---------------------------

void ChangeColours(TMDIChild* child) {
    // One pair from 200 180 150 to white, plus a red gamma of 1.5. The session test looks for
    // exactly this pair line in the session file and expects the gamma back as 1.50.
    QivPoint* point = child->Points.Add();
    point->source = {200, 180, 150};
    point->destination = {255, 255, 255};
    child->SetGammaTexts({1.5L, 1.0L, 1.0L});
}

// answer is the button text pressed in the close question. closes says whether the window must be
// gone afterwards, and writesDefinition whether the .qvp file must exist.
struct CloseCase {
    const char* answer;
    bool closes;
    bool writesDefinition;
};

void PrintTo(const CloseCase& c, std::ostream* out) {
    *out << c.answer;
}

class MainCloseQuestionTest : public MainWorkTest,
                              public ::testing::WithParamInterface<CloseCase> {};

// Closing the frame of a window with changed colours raises a question that names the picture.
// Only the save answer leads on to a file dialog, so its file name is armed from inside the
// question's callback while the question is still up. Cancel keeps the window and writes nothing.
TEST_P(MainCloseQuestionTest, ClosingAWindowWithChangedColoursAsks) {
    const CloseCase& c = GetParam();
    TMDIChild* child = OpenFile(PictureFile(QStringLiteral("kleiber.bmp")));
    ChangeColours(child);
    const QString definition = folder.filePath(QStringLiteral("kleiber.qvp"));
    QString text;
    const QString answer = QString::fromLatin1(c.answer);
    AnswerWith(answer, &text, [answer, definition] {
        if (answer == QStringLiteral("Save color definition")) {
            ChooseFile(definition);
        }
    });
    Frame(child)->close();
    Settle();
    EXPECT_TRUE(text.contains(QStringLiteral("kleiber.bmp"))) << text.toStdString();
    EXPECT_EQ(WindowCount(), c.closes ? 0 : 1) << c.answer;
    EXPECT_EQ(QFileInfo::exists(definition), c.writesDefinition) << c.answer;
}

INSTANTIATE_TEST_SUITE_P(Answers, MainCloseQuestionTest,
                         ::testing::Values(CloseCase{"Save color definition", true, true},
                                           CloseCase{"Discard", true, false},
                                           CloseCase{"Cancel", false, false}));

// Three ways a window counts as unchanged: never touched, saved to a definition after a change,
// and a change taken back by Undo. Close all must then close every window without a question; no
// answer is armed, and a null activeModalWidget confirms that no question stayed open.
TEST_F(MainWorkTest, UnchangedSavedOrUndoneColoursCloseWithoutAQuestion) {
    TMDIChild* unchanged = OpenFile(PictureFile(QStringLiteral("a.bmp")));
    TMDIChild* saved = OpenFile(PictureFile(QStringLiteral("b.bmp")));
    TMDIChild* undone = OpenFile(PictureFile(QStringLiteral("c.bmp")));
    EXPECT_FALSE(form->ColoursChanged(unchanged));

    ChangeColours(saved);
    EXPECT_TRUE(form->ColoursChanged(saved));
    ChooseFile(folder.filePath(QStringLiteral("b.qvp")));
    // Saving marks the list as unchanged. The ChooseFile call above answers the file dialog that
    // the save opens.
    ASSERT_TRUE(form->SaveColorDefinitionOf(saved));
    EXPECT_FALSE(form->ColoursChanged(saved));

    // A change taken back by Undo leaves the list as it was opened.
    form->SetActivePicture(undone, kQivPictureGroup, true);
    // The toolbar command acts on the window made active just above. Its flat colour counts as a
    // change until Undo takes it back.
    form->ToolButtonAddFixClick();
    EXPECT_TRUE(form->ColoursChanged(undone));
    form->Undo1->trigger();
    EXPECT_FALSE(form->ColoursChanged(undone));

    form->Closeall1->trigger();
    Settle();
    EXPECT_EQ(WindowCount(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Three changed windows and one Exit give a single question that names all three pictures. After
// Cancel, the form stays shown with its three windows. A second Exit answered Discard closes them
// all and hides the form.
TEST_F(MainWorkTest, ExitAsksOnceAboutEveryChangedWindow) {
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
        ChangeColours(OpenFile(PictureFile(QString::fromLatin1(name))));
    }
    QString text;
    AnswerWith(QStringLiteral("Cancel"), &text);
    form->Exit1->trigger();
    Settle();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(WindowCount(), 3);
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
        EXPECT_TRUE(text.contains(QString::fromLatin1(name))) << text.toStdString();
    }

    int questions = 0;
    // The handler clicks the button whose text is Discard and counts each message box it sees. A
    // count of one proves that a single question covers every changed window, rather than one
    // question per window.
    OnNextModal<QMessageBox>([&questions](QMessageBox* box) {
        ++questions;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Discard")) {
                button->click();
            }
        }
    });
    form->Exit1->trigger();
    Settle();
    EXPECT_EQ(questions, 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(WindowCount(), 0);
}

// --- The session file ---------------------------------------------------------

// Holds one environment variable at a value for a test's time.
class EnvironmentValue {
  public:
    // Records whether the variable was set, and its old value, before overwriting it. The
    // destructor puts the old value back or unsets the variable, so later tests see the
    // environment as before. name_ keeps the pointer it was given, so the name must outlive the
    // object, as a string literal does.
    EnvironmentValue(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~EnvironmentValue() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Run only as the child of the test below, which kills it: a program at
// work, with a changed colour list, that never gets to end normally.
TEST(SessionChild, WorksUntilKilled) {
    // The picture path comes from the parent's environment. In an ordinary run the variable is
    // unset and the test is skipped.
    const QByteArray picture = qgetenv("QIV_SESSION_CHILD_PICTURE");
    if (picture.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of a session test";
    }
    TMainForm form;
    form.resize(900, 700);
    form.show();
    ASSERT_TRUE(form.OpenPictureFile(QFile::decodeName(picture)));
    auto* child = qobject_cast<TMDIChild*>(form.ActivePicture());
    ASSERT_NE(child, nullptr);
    ChangeColours(child);
    // Waits with the event loop running so that the form can write its session file. The parent
    // kills the process well before the minute ends.
    QTest::qWait(60000);
    ADD_FAILURE() << "the child was never killed";
}

// Runs this same test binary again, filtered to the child test above. The child gets the picture
// path, a state folder inside the temporary folder, and the offscreen platform so it needs no
// display. Once the session file named after the child's process id holds the changed pair, the
// child gets SIGKILL, so it never ends normally and cannot remove the file. A new form, pointed at
// the same state folder, is then offered the session.
TEST_F(MainWorkTest, ColourListsComeBackAfterTheProgramIsKilled) {
    const QString picture = PictureFile(QStringLiteral("kleiber.bmp"));
    const QString state = folder.filePath(QStringLiteral("state"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QIV_SESSION_CHILD_PICTURE"), picture);
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
    environment.insert(QStringLiteral("QIV_TEST_KEEP_STATE_HOME"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SessionChild.WorksUntilKilled")});
    ASSERT_TRUE(child.waitForStarted());

    const QString sessionFile =
        state + QStringLiteral("/qivcolor/session-%1.txt").arg(child.processId());
    // Polled by qWaitFor. It returns true once the file can be read and already holds the pair
    // line for the colour set by ChangeColours.
    const auto written = [&sessionFile] {
        QFile file(sessionFile);
        return file.open(QIODevice::ReadOnly) &&
               file.readAll().contains("color pair 200 180 150 -> 255 255 255");
    };
    ASSERT_TRUE(QTest::qWaitFor(written, 30000));
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    // A SIGKILL ending shows up in QProcess as a crash exit, which confirms that the child did not
    // end on its own.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // The next start, in the same state folder.
    const EnvironmentValue stateHome("XDG_STATE_HOME", QFile::encodeName(state));
    // The old form and its windows go first, so WindowCount below sees only the windows of the new
    // form.
    form->CloseAllPictures();
    form.reset();
    // The new form is made only after XDG_STATE_HOME points at the child's state folder.
    form = std::make_unique<TMainForm>();
    form->resize(1000, 800);
    form->show();
    QString question;
    AnswerWith(QStringLiteral("Yes"), &question);
    // Answered Yes, the call returns 1 here, for the one picture the question names.
    EXPECT_EQ(form->OfferSessionRestore(), 1);
    EXPECT_TRUE(question.contains(
        QStringLiteral("Restore the colour lists of 1 picture from the last session?")));
    ASSERT_EQ(WindowCount(), 1);
    TMDIChild* restored = Child(0);
    EXPECT_EQ(restored->windowTitle(), QStringLiteral("kleiber.bmp"));
    // The five built-in colours plus the restored pair, which sits at index 5.
    ASSERT_EQ(restored->Points.Count(), 6);
    EXPECT_EQ(restored->Points.Find(5)->source, (QivRGB{200, 180, 150}));
    EXPECT_EQ(restored->Points.Find(5)->destination, (QivRGB{255, 255, 255}));
    EXPECT_EQ(restored->GammaR, QStringLiteral("1.50"));
    // Restored work is work not saved yet; the old file is gone.
    EXPECT_TRUE(form->ColoursChanged(restored));
    EXPECT_FALSE(QFileInfo::exists(sessionFile));
}

// A child that is forked and waited for gives a process id that has already ended, and the session
// file is named after it. The file holds two windows written by QivSessionText, one of whose
// pictures is missing. A third window is typed by hand, and its colour pair has only two numbers.
// The question counts the two written windows, one window opens, one report names the missing
// picture and the damaged window 3, and the file is removed.
TEST_F(MainWorkTest, ADamagedSessionRestoresWhatItCanAndSaysWhatItCouldNot) {
    const QString picture = PictureFile(QStringLiteral("a.bmp"));
    const QString state = folder.filePath(QStringLiteral("state"));
    const pid_t ended = fork();
    if (ended == 0) {
        _exit(0);
    }
    int status = 0;
    waitpid(ended, &status, 0);
    QivSessionWindow good;
    good.picture = QFile::encodeName(picture).toStdString();
    // Each built-in colour is stored as a flat entry mapping to itself. One pair from 1 2 3 to 4 5
    // 6 follows, giving the six points that the restored window must hold.
    for (const auto& rgb : QivPoints::kBuiltInColors) {
        good.points.points.push_back({{rgb[0], rgb[1], rgb[2]}, {rgb[0], rgb[1], rgb[2]}, false});
    }
    good.points.points.push_back({{1, 2, 3}, {4, 5, 6}, true});
    QivSessionWindow missing = good;
    missing.picture = QFile::encodeName(folder.filePath(QStringLiteral("gone.bmp"))).toStdString();
    QivSession session;
    session.windows = {good, missing};
    const std::string text = QivSessionText(session) + "picture /x.jpg\ncolor pair 1 2\nend\n";
    const QString file = state + QStringLiteral("/qivcolor/session-%1.txt").arg(ended);
    ASSERT_TRUE(QDir().mkpath(state + QStringLiteral("/qivcolor")));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.c_str());
    out.close();

    const EnvironmentValue stateHome("XDG_STATE_HOME", QFile::encodeName(state));
    QString question;
    QString report;
    AnswerWith(QStringLiteral("Yes"), &question,
               [&report] { AnswerWith(QStringLiteral("OK"), &report); });
    EXPECT_EQ(form->OfferSessionRestore(), 1);
    EXPECT_TRUE(question.contains(QStringLiteral("of 2 pictures"))) << question.toStdString();
    ASSERT_EQ(WindowCount(), 1);
    EXPECT_EQ(Child(0)->Points.Count(), 6);
    EXPECT_TRUE(report.contains(folder.filePath(QStringLiteral("gone.bmp")) +
                                QStringLiteral(": does not exist")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("window 3 of the session is damaged")))
        << report.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
}

// After a change, the session file appears on its own within five seconds. A normal exit, with the
// change discarded, removes it.
TEST_F(MainWorkTest, ANormalEndLeavesNoSession) {
    ChangeColours(OpenFile(PictureFile(QStringLiteral("a.bmp"))));
    const QString session = form->SessionFileName();
    ASSERT_TRUE(QTest::qWaitFor([&session] { return QFileInfo::exists(session); }, 5000));
    AnswerWith(QStringLiteral("Discard"));
    form->Exit1->trigger();
    Settle();
    EXPECT_FALSE(QFileInfo::exists(session));
}

}  // namespace

namespace {

// Many windows tiled or cascaded in a small frame must not push the frame
// beyond the screen: the workspace shrinks them, or lets them overlap.
TEST_F(MainWorkTest, TileAndCascadeKeepTheFrameItsSize) {
    // The form is put in its normal state before the resize, so the size set is the one the frame
    // shows.
    form->showNormal();
    form->resize(900, 640);
    Settle();
    const QSize before = form->size();
    for (int i = 0; i < 9; ++i) {
        // Each 700 by 500 picture is larger than the room inside a 900 by 640 frame. After each
        // opening, the frame must keep its size.
        form->OpenPictureWindow(QStringLiteral("p%1.bmp").arg(i), MakeGradient(700, 500), 0);
        Settle();
        EXPECT_EQ(form->size(), before) << "opening " << i;
    }
    // Tile runs twice, the second time after Cascade, so arranging from a cascaded layout is
    // checked as well.
    for (QAction* arrange : {form->Tile1, form->Cascade1, form->Tile1}) {
        arrange->trigger();
        Settle();
        EXPECT_EQ(form->size(), before) << arrange->text().toStdString();
    }
}

}  // namespace
