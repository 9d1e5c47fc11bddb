/*
 * Tests the saving of pictures as BMP and JPEG: the exact bytes of a BMP, JPEG pixels close to the
 * original and equal to what djpeg decodes, file size growing with quality, and replacement of an
 * existing file, through a symbolic link or not, keeping its permissions. Each test works in the
 * fixture's temporary folder. FailedSave writes a precious target before each test and ends by
 * checking it byte for byte, with nothing beside it. Writes are made to fail part way in two ways:
 * a process file-size limit, and a small real file system filled to a given room.
 */
#include "picture/QivSavePicture.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "../QivFullFileSystem.h"
#include "QivPictureFiles.h"
#include "picture/QivLoadPicture.h"

namespace {

using namespace qivtest;

// A little-endian 32-bit value at byte offset at: bytes 36 00 00 00 give 54. The top byte is
// widened before its shift so that a byte of 0x80 or more stays out of int's sign bit.
std::uint32_t U32At(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

class SavePictureTest : public ::testing::Test {
  protected:
    // A picture saved as a JPEG in the folder, to stand for a photograph
    // that a save must not destroy.
    std::string SavedOnce(const QivBitmap& picture) {
        const std::string path = dir_ / "previous.jpg";
        SavePictureJpeg(picture, path, 90);
        return path;
    }
    // EXPECT rather than ASSERT, so a failed load is recorded and its empty bitmap still returned
    // for the caller to compare.
    static QivBitmap Load(const std::string& path) {
        QivBitmap bitmap;
        EXPECT_EQ(LoadPicture(bitmap, path), kQivLoaded) << path;
        return bitmap;
    }
    TempFolder dir_;
};

TEST_F(SavePictureTest, BmpIsBottomUp24BitAndReadsBackExactly) {
    // Widths 1 to 4 need 1, 2, 3 and 0 bytes of row padding; 37 is wider than any of them.
    for (const std::int32_t width : {1, 2, 3, 4, 5, 37}) {
        const QivBitmap picture = TestPicture(width, 7, width);
        const std::string path = dir_ / "out.bmp";
        SavePictureBmp(picture, path);
        const Bytes bytes = ReadBytes(path);
        // Rows are padded to a multiple of 4 bytes: width 5 has 15 bytes and (15 + 3) / 4 * 4 =
        // 16; width 37 has 111 and a stride of 112.
        const std::uint32_t stride = (3 * width + 3) / 4 * 4;
        // 54 bytes of headers: the 14-byte file header and the 40-byte info header whose size is
        // checked at offset 14.
        ASSERT_EQ(bytes.size(), 54u + stride * 7) << width;
        EXPECT_EQ(U32At(bytes, 2), bytes.size());  // file size
        EXPECT_EQ(U32At(bytes, 10), 54u);          // pixels follow the headers
        EXPECT_EQ(U32At(bytes, 14), 40u);
        EXPECT_EQ(U32At(bytes, 18), static_cast<std::uint32_t>(width));
        EXPECT_EQ(U32At(bytes, 22), 7u);  // positive: bottom row first
        // Bits per pixel is a 16-bit field; its low byte alone must be 24.
        EXPECT_EQ(bytes[28], 24);
        EXPECT_EQ(U32At(bytes, 30), 0u);  // uncompressed
        // The first row in the file is the picture's bottom row, padded with 0.
        for (std::int32_t i = 0; i < 3 * width; ++i) {
            // ScanLine(6) is the last of the 7 rows, and its bytes are expected in the file as
            // they stand, with no reordering of channels.
            EXPECT_EQ(bytes[54 + i], picture.ScanLine(6)[i]);
        }
        for (std::uint32_t i = 3 * width; i < stride; ++i) {
            EXPECT_EQ(bytes[54 + i], 0);
        }
        EXPECT_TRUE(SamePixels(Load(path), picture)) << width;
    }
}

TEST_F(SavePictureTest, JpegReadsBackAsTheReferenceDecoderSeesIt) {
    // Smooth, so that the chroma subsampling loses next to nothing.
    QivBitmap picture(50, 30);
    for (std::int32_t y = 0; y < 30; ++y) {
        for (std::int32_t x = 0; x < 50; ++x) {
            std::uint8_t* p = picture.ScanLine(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(5 * x);
            p[1] = static_cast<std::uint8_t>(8 * y);
            p[2] = static_cast<std::uint8_t>(100 + 2 * x - y);
        }
    }
    const std::string path = dir_ / "out.jpg";
    SavePictureJpeg(picture, path, 100);
    const QivBitmap loaded = Load(path);
    ASSERT_EQ(loaded.Width(), 50);
    ASSERT_EQ(loaded.Height(), 30);
    // Close to the original at the highest quality.
    long total = 0;
    for (std::int32_t y = 0; y < 30; ++y) {
        for (std::int32_t x = 0; x < 150; ++x) {
            total += std::abs(loaded.ScanLine(y)[x] - picture.ScanLine(y)[x]);
        }
    }
    // Mean absolute error over all 50 x 30 x 3 = 4,500 samples below one level.
    EXPECT_LT(total / (50.0 * 30 * 3), 1.0);
    // The check against the reference decoder runs only where djpeg is installed, and then demands
    // the same pixels exactly.
    if (HaveTool("djpeg")) {
        const std::string pnm = dir_ / "out.pnm";
        ASSERT_TRUE(RunCommand("djpeg -pnm -outfile " + Quoted(pnm) + " " + Quoted(path)));
        EXPECT_TRUE(SamePixels(loaded, ReadPnm(pnm)));
    }
}

TEST_F(SavePictureTest, JpegQualityRunsFromZeroToHundred) {
    const QivBitmap picture = TestPicture(64, 64);
    // Starting at 0, the first size need only be positive; each higher quality must then give a
    // strictly larger file.
    std::uintmax_t previous = 0;
    for (const int quality : {0, 10, 50, 90, 100}) {
        const std::string path = dir_ / ("q" + std::to_string(quality) + ".jpg");
        SavePictureJpeg(picture, path, quality);
        const std::uintmax_t size = std::filesystem::file_size(path);
        EXPECT_GT(size, previous) << quality;
        previous = size;
        Load(path);
    }
}

TEST_F(SavePictureTest, SaveReplacesAnExistingFile) {
    const std::string path = dir_ / "same.bmp";
    WriteBytes(path, {'o', 'l', 'd'});
    SavePictureBmp(TestPicture(8, 8), path);
    EXPECT_TRUE(SamePixels(Load(path), TestPicture(8, 8)));
    // One file only: no temporary file is left beside the replaced one.
    EXPECT_EQ(dir_.FileCount(), 1);
}

// A save through a symbolic link replaces the file it points to and keeps
// the link; restrictive permissions of the file replaced stay as they were.
TEST_F(SavePictureTest, SaveKeepsTheLinkAndThePermissions) {
    namespace fs = std::filesystem;
    fs::create_directory(dir_ / "album");
    const QivBitmap picture = TestPicture(24, 16, 3);
    // Two read-only modes, where the old file cannot be opened for writing, and one writable mode;
    // in each case the new file must carry the old mode.
    for (const fs::perms mode :
         {fs::perms::owner_read, fs::perms::owner_read | fs::perms::group_read,
          fs::perms::owner_read | fs::perms::owner_write}) {
        for (const bool throughLink : {true, false}) {
            const std::string real = dir_ / "album/real.bmp";
            const std::string link = dir_ / "link.bmp";
            // Both are removed each round so that every mode and link case starts fresh; removing
            // a missing path is not an error.
            fs::remove(real);
            fs::remove(link);
            WriteBytes(real, {'o', 'l', 'd'});
            fs::permissions(real, mode);
            if (throughLink) {
                // The link target is relative, resolved from the link's folder, dir_.
                fs::create_symlink("album/real.bmp", link);
            }
            SavePictureBmp(picture, throughLink ? link : real);
            if (throughLink) {
                EXPECT_TRUE(fs::is_symlink(link));
                EXPECT_EQ(fs::read_symlink(link), "album/real.bmp");
            }
            EXPECT_EQ(fs::status(real).permissions(), mode) << static_cast<int>(mode);
            EXPECT_TRUE(SamePixels(Load(real), picture));
            // The album must hold only real.bmp, with no temporary file left beside it.
            EXPECT_EQ(
                std::distance(fs::directory_iterator(dir_ / "album"), fs::directory_iterator()), 1);
        }
    }
}

// Refusals and failures: the old file stays as it was and no temporary file
// is left beside it.
class FailedSave : public SavePictureTest {
  protected:
    // target_ is built from dir_, which the base class constructs before this class's members, so
    // the path is ready here.
    void SetUp() override { WriteBytes(target_, old_); }
    void ExpectOldFileAlone() {
        EXPECT_EQ(ReadBytes(target_), old_);
        EXPECT_EQ(dir_.FileCount(), 1);
    }
    const std::string target_ = dir_ / "keep.jpg";
    const Bytes old_ = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
};

// Qualities outside 0 to 100 and empty pictures of either format must be refused before the target
// is touched.
TEST_F(FailedSave, RefusedPictureOrQuality) {
    EXPECT_THROW(SavePictureJpeg(TestPicture(8, 8), target_, 101), QivSaveError);
    EXPECT_THROW(SavePictureJpeg(TestPicture(8, 8), target_, -1), QivSaveError);
    EXPECT_THROW(SavePictureJpeg(QivBitmap(), target_, 50), QivSaveError);
    EXPECT_THROW(SavePictureBmp(QivBitmap(), target_), QivSaveError);
    ExpectOldFileAlone();
}

TEST_F(FailedSave, MissingFolderIsNamedInTheMessage) {
    // The folder is never created, so the save's message must name it.
    const std::string folder = dir_ / "gone";
    try {
        SavePictureBmp(TestPicture(8, 8), folder + "/x.bmp");
        FAIL() << "saved into a missing folder";
    } catch (const QivSaveError& e) {
        EXPECT_NE(std::string(e.what()).find(folder), std::string::npos) << e.what();
    }
    ExpectOldFileAlone();
}

// The process may not write files beyond 20 KB while a larger picture is
// saved: the write fails part way, as on a full disk.
class FileSizeLimit {
  public:
    // SIGXFSZ is ignored so that passing the limit makes the write fail with an error rather than
    // end the process. Only the soft limit is lowered, so the destructor can raise it back.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is lifted before the signal handler returns, the reverse of the constructor's
    // order.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(FailedSave, WriteFailurePartWay) {
    // 300 x 200 x 3 = 180,000 bytes of BMP pixels; both formats exceed the 20,000-byte limit.
    const QivBitmap picture = TestPicture(300, 200);  // 180 KB as BMP, ~40 KB as JPEG
    for (const bool jpeg : {false, true}) {
        std::string message;
        {
            // The limit lives in this inner block only, so the checks below and the next round
            // write without it.
            FileSizeLimit limit(20000);
            try {
                if (jpeg) {
                    SavePictureJpeg(picture, target_, 100);
                } else {
                    SavePictureBmp(picture, target_);
                }
            } catch (const QivSaveError& e) {
                message = e.what();
            }
        }
        // If nothing is thrown the message stays empty, so a save that reports success fails here
        // too.
        EXPECT_NE(message.find(target_), std::string::npos) << "jpeg " << jpeg << ": " << message;
        ExpectOldFileAlone();
    }
}

// A real file system that fills up, full from the start or part way through
// the save: an error naming the file and the reason, the previous file byte
// for byte, and nothing left beside it.
TEST_F(SavePictureTest, FullFileSystemLosesNothing) {
    const std::string disk = dir_ / "disk";
    std::filesystem::create_directory(disk);
    const QivBitmap picture = TestPicture(300, 200);  // 180 KB as BMP, ~40 KB as JPEG
    const Bytes previous = ReadBytes(SavedOnce(TestPicture(20, 10, 7)));
    // A room of 0 leaves the disk full from the start; 16,384 bytes let the save begin and fail
    // part way.
    for (const std::size_t room : {std::size_t{0}, std::size_t{16384}}) {
        for (const char* name : {"photo.bmp", "photo.jpg"}) {
            // The lambda gathers its failures into text, empty when all holds, since its result
            // comes back only as the returned string.
            const ChildResult result = OnSmallFileSystem(disk, 1 << 20, [&]() -> std::string {
                const std::string target = disk + "/" + name;
                WriteBytes(target, previous);
                if (ReadBytes(target) != previous) {
                    return "the previous file cannot be written";
                }
                const std::string filled = FillLeaving(disk, room);
                if (!filled.empty()) {
                    return filled;
                }
                std::string failures;
                try {
                    if (std::string(name).ends_with(".bmp")) {
                        SavePictureBmp(picture, target);
                    } else {
                        SavePictureJpeg(picture, target, 100);
                    }
                    // Reached only when the save threw nothing.
                    failures += "the save reported success; ";
                } catch (const QivSaveError& e) {
                    const std::string message = e.what();
                    if (message.find(target) == std::string::npos ||
                        message.find(std::strerror(ENOSPC)) == std::string::npos) {
                        failures += "the message lacks the file or the reason: " + message + "; ";
                    }
                }
                if (ReadBytes(target) != previous) {
                    failures += "the previous file changed; ";
                }
                for (const auto& entry : std::filesystem::directory_iterator(disk)) {
                    const std::string left = entry.path().filename().string();
                    // Only the target and the filler that takes up the room may remain.
                    if (left != name && left != "filler") {
                        failures += "left behind: " + left + "; ";
                    }
                }
                return failures;
            });
            // Where no small file system can be made, the test is skipped, not failed.
            if (result.skipped) {
                GTEST_SKIP() << "no small file system for the test: " << result.text;
            }
            EXPECT_EQ(result.text, "") << name << " with " << room << " bytes free";
        }
    }
}

}  // namespace
