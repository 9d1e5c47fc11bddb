/*
 * Checks the table of file formats and the code that tells a format from a name or from a file's
 * first bytes. It then runs every written format through four steps: a save, a whole load, a
 * row-by-row read into a collecting sink, and a row-by-row write whose source throws. Each row
 * read goes through ReadRows, which opens a descriptor, hands it to the format's readRows with a
 * progress object that has no callbacks, and closes it. Rows are compared with the whole load, not
 * with the random source, so lossy formats pass too.
 */
#include "picture/QivFileFormat.h"
#include "QivRowSinkFixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "QivPictureFiles.h"
#include "base/QivSafeSave.h"
#include "picture/QivReadProgress.h"
#include "picture/QivRowSink.h"
#include "picture/QivSavePicture.h"

namespace {

// The table's words are the ones the dialogs show and the messages name.
TEST(FileFormat, TheTableGivesEachFormatsNamesFiltersAndMimeTypes) {
    // One row of the expected table: the format, its dialog filter, its MIME types in order, and
    // the caption shown while it opens.
    struct Case {
        QivFileFormat format;
        const char* filter;
        std::vector<std::string> mimes;
        const char* caption;
    };
    const Case cases[] = {
        {QivFileFormat::Jpeg,
         "JPEG file (*.jpg *.JPG *.jpeg *.JPEG)",
         {"image/jpeg"},
         "Opening JPEG file"},
        {QivFileFormat::Png, "PNG file (*.png *.PNG)", {"image/png"}, "Opening PNG file"},
        {QivFileFormat::Tiff,
         "TIFF file (*.tif *.TIF *.tiff *.TIFF)",
         {"image/tiff"},
         "Opening TIFF file"},
        {QivFileFormat::Bmp, "BMP file (*.bmp *.BMP)", {"image/bmp"}, "Opening BMP file"},
        {QivFileFormat::Heif,
         "HEIF file (*.heic *.HEIC *.heif *.HEIF *.hif *.HIF *.avif *.AVIF)",
         {"image/heif", "image/avif"},
         "Opening HEIF file"},
    };
    for (const Case& c : cases) {
        const QivFormatInfo* info = QivFormatInfoOf(c.format);
        // ASSERT stops the test at a missing entry because the next lines read through the
        // pointer; the filter names the failing row.
        ASSERT_NE(info, nullptr) << c.filter;
        EXPECT_EQ(info->DialogFilter(), c.filter);
        EXPECT_EQ(info->mimeTypes, c.mimes);
        EXPECT_STREQ(info->caption, c.caption);
    }
    // Unknown has no entry, so callers must check for null.
    EXPECT_EQ(QivFormatInfoOf(QivFileFormat::Unknown), nullptr);
    // The names list every format read, RAW included, while QivFormatWords lists only the written
    // ones, joined with "or".
    EXPECT_EQ(QivFormatNames(), "JPEG, PNG, TIFF, BMP, HEIF and RAW");
    // The formats read only are not offered where a format is written.
    EXPECT_EQ(QivFormatWords(), "jpeg, png, tiff or bmp");
    // Heif and Raw are read but not written; Tiff stands for the written ones.
    EXPECT_FALSE(QivIsWritten(QivFormatInfoOf(QivFileFormat::Heif)));
    EXPECT_FALSE(QivIsWritten(QivFormatInfoOf(QivFileFormat::Raw)));
    EXPECT_TRUE(QivIsWritten(QivFormatInfoOf(QivFileFormat::Tiff)));
}

TEST(FileFormat, NamesAndFirstBytesTellTheFormat) {
    struct NameCase {
        const char* name;
        QivFileFormat format;
    };
    for (const NameCase c :
         {NameCase{"a/photo.JPeG", QivFileFormat::Jpeg}, NameCase{"x.tif", QivFileFormat::Tiff},
          NameCase{"album.png/photo", QivFileFormat::Unknown},
          NameCase{"photo.jpg2", QivFileFormat::Unknown},
          NameCase{"IMG_0001.CR2", QivFileFormat::Raw}, NameCase{"a.dng", QivFileFormat::Raw},
          NameCase{"b.HEIC", QivFileFormat::Heif}, NameCase{"c.avif", QivFileFormat::Heif},
          NameCase{"photo", QivFileFormat::Unknown}}) {
        // These cases match the suffix in any case, only after the last path separator, and only
        // as a whole: a dot in a folder name or a longer suffix gives Unknown.
        EXPECT_EQ(QivFileFormatOf(c.name), c.format) << c.name;
    }
    struct ContentCase {
        std::string head;
        QivFileFormat format;
    };
    // Heads holding zero bytes are built with their length given. A plain literal becomes a string
    // that stops at its first zero, so "BM6\0" is three bytes long.
    const ContentCase contents[] = {
        {std::string("\xFF\xD8\xFF\xE0", 4), QivFileFormat::Jpeg},
        {std::string("\x89PNG\r\n\x1A\n\0\0", 10), QivFileFormat::Png},
        {std::string("II*\0\x08\0\0\0", 8), QivFileFormat::Tiff},
        {std::string("MM\0*\0\0\0\x08", 8), QivFileFormat::Tiff},
        {"BM6\0", QivFileFormat::Bmp},
        {std::string("\0\0\0\x18"
                     "ftypheic\0\0\0\0",
                     16),
         QivFileFormat::Heif},
        {std::string("\0\0\0\x1C"
                     "ftypavif\0\0\0\0",
                     16),
         QivFileFormat::Heif},
        {std::string("\0\0\0\x1C"
                     "ftypmif1\0\0\0\0",
                     16),
         QivFileFormat::Heif},
        {std::string("\0\0\0\x18"
                     "ftypcrx \0\0\0\x01",
                     16),
         QivFileFormat::Raw},
        {std::string("\0\0\0\x18"
                     "ftypmp42\0\0\0\0",
                     16),
         QivFileFormat::Unknown},
        {std::string("\0\0\0\x18"
                     "ftyphe",
                     10),
         QivFileFormat::Unknown},  // too short
        {"FUJIFILMCCD-RAW 0201", QivFileFormat::Raw},
        {std::string("IIU\0\x18\0\0\0", 8), QivFileFormat::Raw},
        {"P6\n1 1\n255\n", QivFileFormat::Unknown},
        {std::string("\x89PNG", 4), QivFileFormat::Unknown},  // too short to tell
        {"", QivFileFormat::Unknown},
    };
    for (const ContentCase& c : contents) {
        const QivFormatInfo* info =
            QivFormatOfContent(reinterpret_cast<const std::uint8_t*>(c.head.data()), c.head.size());
        // A null result counts as Unknown so both outcomes are compared in one expectation, and
        // the head is printed on failure.
        EXPECT_EQ(info == nullptr ? QivFileFormat::Unknown : info->format, c.format) << c.head;
    }
}

using qivtest::CollectingSink;

// Returns only the result code of the format's readRows; the other fields of what it returns are
// dropped.
int ReadRows(const QivFormatInfo& format, const std::string& path, QivRowSink& sink) {
    const QivProgressCallbacks none;
    // The progress object gets callbacks that are all empty, so reading reports to nothing.
    QivReadProgress progress(none);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    const int result = format.readRows(fd, sink, progress).result;
    // The descriptor is closed whatever the result.
    close(fd);
    return result;
}

// Every format's rows come from the top, each as the whole picture has it;
// a sink that stops them stops the reading; a row source that fails ends
// the writing with its exception and leaves the target as it was.
TEST(FileFormat, EachFormatReadsRowsIntoASinkAndWritesFromASource) {
    qivtest::TempFolder folder;
    // Seven pixels of three bytes make 21 bytes of data per row, the length each collected row is
    // compared with.
    QivBitmap picture(7, 41);  // rows padded, and more rows than a batch
    // A fixed seed gives the same bytes on every run.
    std::mt19937 random(11);
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        for (std::int32_t x = 0; x < 3 * picture.Width(); ++x) {
            picture.ScanLine(y)[x] = static_cast<std::uint8_t>(random());
        }
    }
    for (const QivFormatInfo& format : QivFormatInfos()) {
        if (!QivIsWritten(&format)) {
            continue;  // read only: their own tests make their files
        }
        // Every file goes into the same temporary folder, and each format's first extension gives
        // it a distinct name.
        const std::string path = folder / (std::string("p") + format.extensions[0]);
        QivSaveSettings settings;
        settings.format = format.format;
        SavePicture(picture, path, settings);
        QivBitmap whole;
        // The whole load is the reference, so a lossy format still compares equal row by row.
        ASSERT_EQ(LoadPicture(whole, path), kQivLoaded) << format.name;

        CollectingSink all;
        ASSERT_EQ(ReadRows(format, path, all), kQivLoaded) << format.name;
        EXPECT_EQ(all.decoded, 41) << format.name;
        for (std::int32_t y = 0; y < 41; ++y) {
            EXPECT_EQ(all.rows[static_cast<std::size_t>(y)],
                      std::vector<std::uint8_t>(whole.ScanLine(y), whole.ScanLine(y) + 21))
                << format.name << " row " << y;
        }
        // Built with 20, this sink is expected to make the read fail after taking no more than 20
        // rows.
        CollectingSink stopping(20);
        EXPECT_EQ(ReadRows(format, path, stopping), kQivLoadFailed) << format.name;
        EXPECT_LE(stopping.decoded, 20) << format.name;

        // The file as saved, kept to show that the failed write leaves it unchanged.
        const qivtest::Bytes before = qivtest::ReadBytes(path);
        std::int32_t asked = 0;
        {
            // The braces end the save object's life before the asked count and the file's bytes
            // are checked.
            QivSafeSave save(path);
            EXPECT_THROW(format.writeRows(
                             picture.Width(), picture.Height(),
                             [&](std::int32_t y) -> const std::uint8_t* {
                                 // Rows must be asked for in order from 0, each once.
                                 EXPECT_EQ(y, asked++) << format.name;
                                 // Row 33 throws after asked is raised, so the count ends at 34:
                                 // rows 0 to 33.
                                 if (y == 33) {
                                     throw std::runtime_error("the source is gone");
                                 }
                                 return picture.ScanLine(y);
                             },
                             settings, {}, save),
                         std::runtime_error)
                << format.name;
        }
        EXPECT_EQ(asked, 34) << format.name;
        // The target still holds the bytes of the earlier save.
        EXPECT_EQ(qivtest::ReadBytes(path), before) << format.name;
    }
}

}  // namespace
