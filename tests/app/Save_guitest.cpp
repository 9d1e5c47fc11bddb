/*
 * Tests the save path. QivChooseSaveTarget turns a typed name and the chosen filter into a file
 * name and format. TSaveJpeg::WritePicture writes a picture but refuses targets that are neither
 * regular files nor new names. The TSaveJpeg dialog keeps its scroll bar and quality edit in step.
 * QivProposedSaveName turns a window caption into a suggested file name.
 */
#include "app/Save.h"

#include "picture/QivFileFormat.h"
#include "picture/QivPictureCompanions.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "base/QivBitmap.h"

namespace {

TEST(QivChooseSaveTarget, TheExtensionDecidesElseTheFilter) {
    struct Case {
        const char* name;
        QivFileFormat filter;
        const char* fileName;
        QivFileFormat format;
    };
    // A known extension wins in any case and is kept as typed. Without one, the filter's extension
    // is appended (.bmp, .jpg, .png, .tif). An unknown extension stays and gets the filter's after
    // it, so a.gif under Jpeg becomes a.gif.jpg.
    const Case cases[] = {
        {"a.bmp", QivFileFormat::Jpeg, "a.bmp", QivFileFormat::Bmp},
        {"a.BMP", QivFileFormat::Jpeg, "a.BMP", QivFileFormat::Bmp},
        {"a.JPG", QivFileFormat::Bmp, "a.JPG", QivFileFormat::Jpeg},
        {"a.jpeg", QivFileFormat::Bmp, "a.jpeg", QivFileFormat::Jpeg},
        {"a", QivFileFormat::Bmp, "a.bmp", QivFileFormat::Bmp},
        {"a", QivFileFormat::Jpeg, "a.jpg", QivFileFormat::Jpeg},
        {"a.png", QivFileFormat::Jpeg, "a.png", QivFileFormat::Png},
        {"a.TIFF", QivFileFormat::Bmp, "a.TIFF", QivFileFormat::Tiff},
        {"a.tif", QivFileFormat::Jpeg, "a.tif", QivFileFormat::Tiff},
        {"a", QivFileFormat::Png, "a.png", QivFileFormat::Png},
        {"a", QivFileFormat::Tiff, "a.tif", QivFileFormat::Tiff},
        {"a.gif", QivFileFormat::Jpeg, "a.gif.jpg", QivFileFormat::Jpeg},
    };
    for (const Case& c : cases) {
        const QivSaveTarget target = QivChooseSaveTarget(QString::fromLatin1(c.name), c.filter);
        EXPECT_EQ(target.fileName, QString::fromLatin1(c.fileName)) << c.name;
        EXPECT_EQ(target.format, c.format) << c.name;
    }
}

// The application's Save goes through the same safe save as everything:
// a named pipe or a link to a device is refused, in either format, and
// stays what it was.
TEST(TSaveJpeg, WritesNothingButARegularFileOrANewName) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString pipe = folder.filePath(QStringLiteral("pipe.jpg"));
    const QString link = folder.filePath(QStringLiteral("null.bmp"));
    // mkfifo makes a POSIX named pipe that only the owner can read and write (0600).
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A symbolic link to /dev/null, named as a BMP, serves as the link to a device.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), link));
    const QivBitmap picture(4, 4);
    // The pipe is tried as JPEG and the link as BMP, so each format meets one refused target.
    const QivSaveTarget targets[] = {{pipe, QivFileFormat::Jpeg}, {link, QivFileFormat::Bmp}};
    for (const QivSaveTarget& target : targets) {
        try {
            TSaveJpeg::WritePicture(picture, target, 90, QivChroma::k420, {});
            ADD_FAILURE() << target.fileName.toStdString() << " was written";
        } catch (const std::exception& error) {
            // The check matches part of the exception message, so rewording that message breaks
            // this test.
            EXPECT_NE(std::string(error.what()).find("only a regular file or a new name"),
                      std::string::npos)
                << error.what();
        }
    }
    // Afterwards the pipe is still a pipe and the link still a link; neither was replaced by a
    // file.
    EXPECT_TRUE(QFileInfo(pipe).exists());
    EXPECT_FALSE(QFileInfo(pipe).isFile());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    const QString saved = folder.filePath(QStringLiteral("new.bmp"));
    // A name that does not exist yet is written as a regular file.
    TSaveJpeg::WritePicture(picture, {saved, QivFileFormat::Bmp}, 90, QivChroma::k420, {});
    EXPECT_TRUE(QFileInfo(saved).isFile());
}

TEST(TSaveJpeg, TheBarAndTheEditKeepInStep) {
    TSaveJpeg dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("JPEG Compression Quality"));
    // Every text shows whole, and nothing covers another.
    const QList<QWidget*> parts = {
        dialog.Label1,  dialog.Label2,         dialog.ScrollBar1,     dialog.Edit1,
        dialog.Label3,  dialog.RadioButton444, dialog.RadioButton422, dialog.RadioButton420,
        dialog.Button1, dialog.Button2};
    // A label at least as wide as its text's horizontal advance shows that text without clipping.
    for (QLabel* label : {dialog.Label1, dialog.Label2, dialog.Label3}) {
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
    }
    for (QWidget* part : parts) {
        // geometry() is relative to the parent, so these comparisons hold in dialog coordinates
        // only for direct children of the dialog.
        EXPECT_TRUE(dialog.rect().contains(part->geometry())) << part->metaObject()->className();
        for (QWidget* other : parts) {
            EXPECT_TRUE(part == other || !part->geometry().intersects(other->geometry()))
                << part->metaObject()->className() << " and " << other->metaObject()->className();
        }
    }
    EXPECT_GE(dialog.ScrollBar1->width(), 200);
    // Equal minimum and maximum sizes make the dialog fixed-size.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());

    dialog.SetQuality(40);
    EXPECT_EQ(dialog.Edit1->text(), QStringLiteral("40"));
    // One single step moves the bar from 40 to 41, and the edit follows it.
    dialog.ScrollBar1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(dialog.Edit1->text(), QStringLiteral("41"));

    dialog.Edit1->setFocus();
    // Selecting everything first makes the typed 75 replace the text instead of being added to it.
    dialog.Edit1->selectAll();
    QTest::keyClicks(dialog.Edit1, QStringLiteral("75"));
    EXPECT_EQ(dialog.ScrollBar1->value(), 75);
    EXPECT_EQ(dialog.Quality(), 75);

    // Text that is not a quality leaves the bar alone and gives way to it
    // when the edit is left.
    dialog.Edit1->setText(QStringLiteral("150"));
    EXPECT_EQ(dialog.ScrollBar1->value(), 75);
    // Moving focus to the bar and processing events delivers the edit's focus-out, which puts back
    // the bar's 75.
    dialog.ScrollBar1->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.Edit1->text(), QStringLiteral("75"));
    dialog.Edit1->setText(QStringLiteral("abc"));
    // Button2 accepts the dialog, and the unparsable edit is again replaced by the bar's value.
    dialog.Button2->click();
    EXPECT_EQ(dialog.Edit1->text(), QStringLiteral("75"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(QivProposedSaveName, ARenderKeepsItsNumberBeforeTheExtension) {
    const struct {
        const char* caption;
        const char* proposed;
    } cases[] = {
        {"kleiber.jpg - 1", "kleiber - 1.jpg"},
        {"kleiber.JPEG - 12", "kleiber - 12.JPEG"},
        {"a.b.tif - 3", "a.b - 3.tif"},
        {"kleiber.jpg", "kleiber.jpg"},      // the opened picture itself
        {"Result 2", "Result 2"},            // a preview: the filter adds one
        {"notes.txt - 1", "notes.txt - 1"},  // not a picture's extension
        {"kleiber.jpg - one", "kleiber.jpg - one"},
        // Read but never written: the filter gives the extension.
        {"IMG_0001.HEIC - 2", "IMG_0001 - 2"},
        {"DSC_7.nef", "DSC_7"},
    };
    // A trailing " - N" with N a number moves before the last extension when the program writes
    // that extension, with its case kept. A read-only extension such as HEIC or nef is dropped
    // instead. Any other caption stays as it is.
    for (const auto& c : cases) {
        EXPECT_EQ(QivProposedSaveName(QString::fromUtf8(c.caption)), QString::fromUtf8(c.proposed))
            << c.caption;
    }
}

}  // namespace
