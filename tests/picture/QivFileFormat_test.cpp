#include "picture/QivFileFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The table's words are the ones the dialogs show and the messages name.
TEST(FileFormat, TheTableGivesEachFormatsNamesFiltersAndMimeTypes) {
    struct Case {
        QivFileFormat format;
        const char* filter;
        const char* mime;
        const char* caption;
    };
    const Case cases[] = {
        {QivFileFormat::Jpeg, "JPEG file (*.jpg *.JPG *.jpeg *.JPEG)", "image/jpeg",
         "Opening JPEG file"},
        {QivFileFormat::Png, "PNG file (*.png *.PNG)", "image/png", "Opening PNG file"},
        {QivFileFormat::Tiff, "TIFF file (*.tif *.TIF *.tiff *.TIFF)", "image/tiff",
         "Opening TIFF file"},
        {QivFileFormat::Bmp, "BMP file (*.bmp *.BMP)", "image/bmp", "Opening BMP file"},
    };
    for (const Case& c : cases) {
        const QivFormatInfo* info = QivFormatInfoOf(c.format);
        ASSERT_NE(info, nullptr) << c.filter;
        EXPECT_EQ(info->DialogFilter(), c.filter);
        EXPECT_STREQ(info->mimeType, c.mime);
        EXPECT_STREQ(info->caption, c.caption);
    }
    EXPECT_EQ(QivFormatInfoOf(QivFileFormat::Unknown), nullptr);
    EXPECT_EQ(QivFormatNames(), "JPEG, PNG, TIFF and BMP");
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
          NameCase{"photo", QivFileFormat::Unknown}}) {
        EXPECT_EQ(QivFileFormatOf(c.name), c.format) << c.name;
    }
    struct ContentCase {
        std::string head;
        QivFileFormat format;
    };
    const ContentCase contents[] = {
        {std::string("\xFF\xD8\xFF\xE0", 4), QivFileFormat::Jpeg},
        {std::string("\x89PNG\r\n\x1A\n\0\0", 10), QivFileFormat::Png},
        {std::string("II*\0\x08\0\0\0", 8), QivFileFormat::Tiff},
        {std::string("MM\0*\0\0\0\x08", 8), QivFileFormat::Tiff},
        {"BM6\0", QivFileFormat::Bmp},
        {"P6\n1 1\n255\n", QivFileFormat::Unknown},
        {std::string("\x89PNG", 4), QivFileFormat::Unknown},  // too short to tell
        {"", QivFileFormat::Unknown},
    };
    for (const ContentCase& c : contents) {
        const QivFormatInfo* info =
            QivFormatOfContent(reinterpret_cast<const std::uint8_t*>(c.head.data()), c.head.size());
        EXPECT_EQ(info == nullptr ? QivFileFormat::Unknown : info->format, c.format) << c.head;
    }
}

}  // namespace
