/*
 * Tests for LoadPicture and QivReadProgress. The fixture saves one 40 x 64 test picture as both
 * JPEG and BMP in a temporary folder. As copies a source under other names, and Recorder turns the
 * progress callbacks into counts, the last maximum and caption, and the positions set. The cases
 * check that file content chooses the reader and what note or reason is given. They also check
 * that missing paths and folders give kQivNoSuchFile without opening progress, and that the
 * progress scope opens once, rises and closes after failures, throwing callbacks and stops.
 */
#include "picture/QivLoadPicture.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "QivPictureFiles.h"
#include "picture/QivReadProgress.h"
#include "picture/QivSavePicture.h"

namespace {

using namespace qivtest;

class LoadPictureTest : public ::testing::Test {
  protected:
    // Both sources come from the same picture, so every successful load, whichever reader it uses,
    // must yield 40 x 64.
    void SetUp() override {
        const QivBitmap picture = TestPicture(40, 64);
        SavePictureJpeg(picture, jpeg_, 90);
        SavePictureBmp(picture, bmp_);
    }

    // Copies a file under another name in the folder.
    std::string As(const std::string& source, const std::string& name) {
        // Overwriting lets a name be copied again within one test, and the returned path is what
        // LoadPicture gets.
        const std::string path = dir_ / name;
        std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
        return path;
    }

    // Records every call of the progress scope.
    struct Calls {
        int opened = 0;
        int closed = 0;
        std::int32_t maximum = 0;
        std::string caption;
        std::vector<std::int32_t> positions;
    };
    static QivProgressCallbacks Recorder(Calls& calls) {
        QivProgressCallbacks progress;
        // The lambdas capture calls by reference, so the Calls must outlive every load that uses
        // the returned callbacks; each test keeps its Calls in the same loop body as the load.
        progress.open = [&calls](std::int32_t maximum, const std::string& caption) {
            ++calls.opened;
            calls.maximum = maximum;
            calls.caption = caption;
        };
        progress.setPosition = [&calls](std::int32_t p) {
            // A position set while no scope is open, or while two are open, fails the test at that
            // call rather than after the load.
            EXPECT_EQ(calls.opened - calls.closed, 1) << "position outside the scope";
            calls.positions.push_back(p);
        };
        progress.close = [&calls] { ++calls.closed; };
        return progress;
    }

    // dir_ is declared before jpeg_ and bmp_, so it is built first; their initializers depend on
    // that order.
    TempFolder dir_;
    const std::string jpeg_ = dir_ / "source.jpg";
    const std::string bmp_ = dir_ / "source.bmp";
};

// The content chooses the reader, whatever the name says; a name that says
// otherwise is noted. Content no reader knows goes to the reader the name
// gives, which says what is wrong, and is refused when the name gives none.
TEST_F(LoadPictureTest, ContentChoosesTheReaderWhateverTheName) {
    const std::string text = dir_ / "notes.txt";
    const std::string words = "Not a picture at all, just a line of text.\n";
    WriteBytes(text, Bytes(words.begin(), words.end()));
    struct Case {
        const char* name;
        // A reference to a fixture member or to the local text, all of which outlive cases.
        const std::string& source;
        int expected;
        const char* note;
        const char* reason;
    };
    // For example, photo.jpg.txt with JPEG content loads, and its note names only the last
    // extension, .txt. Text named .jpg or .bmp fails with an empty reason, while .ppm, an
    // extension no reader takes, gives the unsupported-format reason.
    const Case cases[] = {
        {"photo.jpg", jpeg_, kQivLoaded, "", ""},
        {"PHOTO.JPG", jpeg_, kQivLoaded, "", ""},
        {"Photo.JpEg", jpeg_, kQivLoaded, "", ""},
        {"PICTURE.BMP", bmp_, kQivLoaded, "", ""},
        {"a.b.c.jpg", jpeg_, kQivLoaded, "", ""},
        {"photo.png", jpeg_, kQivLoaded, "is a JPEG picture named .png (opened as JPEG)", ""},
        {"photo", jpeg_, kQivLoaded, "is a JPEG picture without extension (opened as JPEG)", ""},
        {"photo.jpg.txt", jpeg_, kQivLoaded, "is a JPEG picture named .txt (opened as JPEG)", ""},
        {"bmp-in.jpg", bmp_, kQivLoaded, "is a BMP picture named .jpg (opened as BMP)", ""},
        {"text-in.bmp", text, kQivLoadFailed, "", ""},
        {"text-in.jpg", text, kQivLoadFailed, "", ""},
        {"text-in.ppm", text, kQivLoadFailed, "",
         "is a format Qiv Color does not read (it reads JPEG, PNG, TIFF, BMP, HEIF and RAW)"},
    };
    for (const Case& c : cases) {
        const std::string path = As(c.source, c.name);
        QivBitmap bitmap;
        QivLoadDetails details;
        EXPECT_EQ(LoadPicture(bitmap, path, {}, details), c.expected) << c.name;
        EXPECT_EQ(details.note, c.note) << c.name;
        EXPECT_EQ(details.reason, c.reason) << c.name;
        // A failed load must leave the bitmap empty, and a successful one must not.
        EXPECT_EQ(bitmap.Empty(), c.expected != kQivLoaded) << c.name;
        if (c.expected == kQivLoaded) {
            EXPECT_EQ(bitmap.Width(), 40);
            EXPECT_EQ(bitmap.Height(), 64);
        }
    }
}

TEST_F(LoadPictureTest, ExtensionOfAFolderDoesNotCount) {
    // The file inside has no extension of its own, so the note must call it extensionless rather
    // than take .jpg from the folder's name.
    std::filesystem::create_directory(dir_ / "album.jpg");
    const std::string inside = As(jpeg_, "album.jpg/photo");
    QivBitmap bitmap;
    QivLoadDetails details;
    EXPECT_EQ(LoadPicture(bitmap, inside, {}, details), kQivLoaded);
    EXPECT_EQ(details.note, "is a JPEG picture without extension (opened as JPEG)");
}

TEST_F(LoadPictureTest, MissingFilesAndFoldersAreNoFile) {
    std::filesystem::create_directory(dir_ / "folder.jpg");
    // source.jpg/inside.jpg puts a regular file where a folder should be; it counts as missing,
    // just like the absent files.
    for (const std::string& path : {dir_ / "missing.jpg", dir_ / "missing.bmp", dir_ / "folder.jpg",
                                    dir_ / "source.jpg/inside.jpg"}) {
        Calls calls;
        // The bitmap starts at 4 x 4, so its being empty afterwards shows that LoadPicture clears
        // its output even when no file is found.
        QivBitmap bitmap(4, 4);
        EXPECT_EQ(LoadPicture(bitmap, path, Recorder(calls)), kQivNoSuchFile) << path;
        EXPECT_TRUE(bitmap.Empty());
        EXPECT_EQ(calls.opened, 0);
    }
}

// Both programs print these after the file's name.
TEST_F(LoadPictureTest, AFailedLoadSaysWhy) {
    std::filesystem::create_directory(dir_ / "photo.jpg");
    WriteBytes(dir_ / "notes.jpg", {'h', 'e', 'l', 'l', 'o', '\n'});
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {{dir_ / "missing.jpg", "does not exist"},
                 {dir_ / "source.jpg/inside.jpg", "does not exist"},
                 {dir_ / "photo.jpg", "is a folder"},
                 {dir_ / "notes.jpg", "is not a picture Qiv Color can read"},
                 {As(dir_ / "notes.jpg", "notes.gif"),
                  "is a format Qiv Color does not read (it reads JPEG, PNG, TIFF, BMP, HEIF and RAW)"},
                 {As(jpeg_, "source.gif"), ""},
                 {jpeg_, ""}};
    for (const auto& c : cases) {
        QivBitmap bitmap;
        std::string reason;
        // This overload fills a reason string, and QivLoadFailureReason combines it with the
        // result and path. Successful loads, such as source.gif holding JPEG data, must give an
        // empty reason.
        const int result = LoadPicture(bitmap, c.path, {}, reason);
        EXPECT_EQ(QivLoadFailureReason(result, c.path, reason), c.reason) << c.path;
    }
    // The reader's verdict on a file it read but cannot show.
    EXPECT_EQ(QivLoadFailureReason(kQivNot24Bit, jpeg_), "is not a 24-bit picture");
    // Data that ends early has no reason text of its own.
    EXPECT_EQ(QivLoadFailureReason(kQivDataEndsEarly, jpeg_), "");
    // QivUnreadableReason judges only the path: a folder gives a reason, while a file whose
    // content is unreadable gives none.
    EXPECT_EQ(QivUnreadableReason(dir_ / "photo.jpg"), "is a folder");
    EXPECT_EQ(QivUnreadableReason(dir_ / "notes.jpg"), "");
}

TEST_F(LoadPictureTest, NamedPipeFailsWithoutWaiting) {
    const std::string pipe = dir_ / "pipe.jpg";
    // A named pipe with no writer would block a plain open for reading. The test returning at all
    // shows that the loader does not wait, and it must report kQivLoadFailed rather than
    // kQivNoSuchFile.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    QivBitmap bitmap;
    EXPECT_EQ(LoadPicture(bitmap, pipe), kQivLoadFailed);
}

TEST_F(LoadPictureTest, ProgressScopeOpensMovesAndCloses) {
    struct Case {
        std::string path;
        const char* caption;
    };
    for (const Case& c : {Case{jpeg_, "Opening JPEG file"}, Case{bmp_, "Opening BMP file"}}) {
        Calls calls;
        QivBitmap bitmap;
        ASSERT_EQ(LoadPicture(bitmap, c.path, Recorder(calls)), kQivLoaded);
        EXPECT_EQ(calls.opened, 1);
        EXPECT_EQ(calls.closed, 1);
        // The maximum is 256 for both formats. At least two positions must be set, each strictly
        // above the one before, starting above 0 and never past 256.
        EXPECT_EQ(calls.maximum, 256);
        EXPECT_EQ(calls.caption, c.caption);
        ASSERT_GE(calls.positions.size(), 2u) << c.caption;
        for (std::size_t i = 0; i < calls.positions.size(); ++i) {
            EXPECT_GT(calls.positions[i], i == 0 ? 0 : calls.positions[i - 1]);
            EXPECT_LE(calls.positions[i], 256);
        }
    }
}

TEST_F(LoadPictureTest, ProgressScopeClosesAfterAFailure) {
    const std::string broken = dir_ / "broken.jpg";
    // A truncated JPEG header and a BMP cut at half its length both reach a reader, which opens
    // the scope before the read fails. The scope must still be closed exactly once.
    WriteBytes(broken, {0xFF, 0xD8, 0xFF, 0xC0, 0x00});
    Bytes cut = ReadBytes(bmp_);
    cut.erase(cut.begin() + static_cast<std::ptrdiff_t>(cut.size() / 2), cut.end());
    const std::string cutBmp = dir_ / "cut.bmp";
    WriteBytes(cutBmp, cut);
    for (const std::string& path : {broken, cutBmp}) {
        Calls calls;
        QivBitmap bitmap;
        EXPECT_EQ(LoadPicture(bitmap, path, Recorder(calls)), kQivLoadFailed);
        EXPECT_EQ(calls.opened, 1);
        EXPECT_EQ(calls.closed, 1);
    }
}

TEST_F(LoadPictureTest, ThrowingProgressFailsTheReadAndStillCloses) {
    for (const std::string& path : {jpeg_, bmp_}) {
        Calls calls;
        QivProgressCallbacks progress = Recorder(calls);
        // The first position set throws. The load must turn this into kQivLoadFailed rather than
        // let it escape, leave the bitmap empty and still close the scope.
        progress.setPosition = [](std::int32_t) { throw std::runtime_error("window gone"); };
        QivBitmap bitmap;
        EXPECT_EQ(LoadPicture(bitmap, path, progress), kQivLoadFailed) << path;
        EXPECT_TRUE(bitmap.Empty());
        EXPECT_EQ(calls.closed, 1);

        Calls refused;
        progress = Recorder(refused);
        // When open itself throws, no scope was opened, so close must not be called.
        progress.open = [](std::int32_t, const std::string&) { throw std::runtime_error("no"); };
        EXPECT_EQ(LoadPicture(bitmap, path, progress), kQivLoadFailed) << path;
        EXPECT_EQ(refused.closed, 0);  // never opened
    }
}

// A stop asked for while a picture is read, in every format: the reading
// ends at once with kQivCancelled, keeps nothing and closes its scope.
TEST_F(LoadPictureTest, AStopEndsTheReadingWithCancelled) {
    const QivBitmap picture = TestPicture(40, 64);
    const std::string png = dir_ / "source.png";
    const std::string tiff = dir_ / "source.tif";
    SavePicture(picture, png, {QivFileFormat::Png});
    SavePicture(picture, tiff, {QivFileFormat::Tiff});
    for (const std::string& path : {jpeg_, bmp_, png, tiff}) {
        // With stopAt 1 the first ask stops the read, and with 3 the third does. asked must equal
        // stopAt exactly, so the reader never asks again after being told to stop.
        for (const int stopAt : {1, 3}) {
            Calls calls;
            QivProgressCallbacks progress = Recorder(calls);
            int asked = 0;
            progress.cancelled = [&asked, stopAt] { return ++asked >= stopAt; };
            QivBitmap bitmap;
            EXPECT_EQ(LoadPicture(bitmap, path, progress), kQivCancelled) << path << stopAt;
            EXPECT_TRUE(bitmap.Empty()) << path;
            EXPECT_EQ(asked, stopAt) << path;
            EXPECT_EQ(calls.closed, 1) << path;
            // A stopped read never reaches the full 256.
            EXPECT_TRUE(calls.positions.empty() || calls.positions.back() < 256) << path;
            EXPECT_EQ(QivLoadFailureReason(kQivCancelled, path), "") << path;
        }
        // Asked and never told to stop, the reading is whole.
        QivProgressCallbacks progress;
        int asked = 0;
        progress.cancelled = [&asked] {
            ++asked;
            return false;
        };
        QivBitmap bitmap;
        EXPECT_EQ(LoadPicture(bitmap, path, progress), kQivLoaded) << path;
        // At least two asks in a whole read shows the reader checks during the read, not only
        // once.
        EXPECT_GE(asked, 2) << path;
    }
}

TEST(QivReadProgress, PositionIsMaximumTimesPercentDiv100) {
    std::vector<std::int32_t> positions;
    QivProgressCallbacks hooks;
    hooks.setPosition = [&](std::int32_t p) { positions.push_back(p); };
    QivReadProgress progress(hooks);
    // Report returns true each time because no cancelled hook is set.
    for (const int percent : {0, 1, 50, 50, 99, 100, 130}) {
        EXPECT_TRUE(progress.Report(percent));
    }
    // 0 is where the scope starts; repeats are not reported again.
    EXPECT_EQ(positions, (std::vector<std::int32_t>{2, 128, 253, 256}));
}

}  // namespace
