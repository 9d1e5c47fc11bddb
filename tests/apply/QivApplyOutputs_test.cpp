/*
 * Tests output naming and the guard that decides whether a path may be written. QivOutputName
 * drops the folder part of a picture path and keeps its name when the format is Unknown or already
 * matches the extension; otherwise it puts the format's extension on the name. QivOutputGuard is
 * built from the input paths and a force flag. Check returns an empty string when a path may be
 * written, or a message saying why not. Written records a path, so that a later Check on it is
 * refused.
 */
#include "apply/QivApplyOutputs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "../picture/QivPictureFiles.h"

namespace {

using qivtest::TempFolder;

struct NameCase {
    const char* picture;
    QivFileFormat format;
    const char* output;
};

class QivOutputNames : public testing::TestWithParam<NameCase> {};

// "x.y/c.jpg" shows that a dot in a folder name is not taken for an extension. ".hidden" counts as
// having none, so it becomes ".hidden.png". "e.tiff" is kept for Tiff, but "g.png" becomes
// "g.tif".
TEST_P(QivOutputNames, KeepTheNameOrChangeTheExtension) {
    EXPECT_EQ(QivOutputName(GetParam().picture, GetParam().format), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Cases, QivOutputNames,
                         testing::Values(NameCase{"photos/a.jpg", QivFileFormat::Unknown, "a.jpg"},
                                         NameCase{"b.bmp", QivFileFormat::Unknown, "b.bmp"},
                                         NameCase{"x/c.JPEG", QivFileFormat::Jpeg, "c.JPEG"},
                                         NameCase{"x/c.bmp", QivFileFormat::Jpeg, "c.jpg"},
                                         NameCase{"x.y/c.jpg", QivFileFormat::Bmp, "c.bmp"},
                                         NameCase{"d.BMP", QivFileFormat::Bmp, "d.BMP"},
                                         NameCase{"noextension", QivFileFormat::Jpeg,
                                                  "noextension.jpg"},
                                         NameCase{"e.tiff", QivFileFormat::Tiff, "e.tiff"},
                                         NameCase{"f.Png", QivFileFormat::Png, "f.Png"},
                                         NameCase{"g.png", QivFileFormat::Tiff, "g.tif"},
                                         NameCase{".hidden", QivFileFormat::Png, ".hidden.png"}));

TEST(QivOutputGuard, RefusesInputsExistingFilesAndRepeats) {
    TempFolder folder;
    const std::string input = folder / "in.jpg";
    const std::string existing = folder / "old.jpg";
    const std::string fresh = folder / "new.jpg";
    qivtest::WriteBytes(input, {1});
    qivtest::WriteBytes(existing, {2});
    // The link leads to the input, so the guard must resolve links to recognise it.
    ASSERT_EQ(symlink(input.c_str(), (folder / "link.jpg").c_str()), 0);

    // Without force, an existing file is refused, and the message points to --force.
    QivOutputGuard careful({input}, false);
    EXPECT_EQ(careful.Check(fresh), "");
    EXPECT_NE(careful.Check(existing).find("already exists (--force replaces it)"),
              std::string::npos);
    EXPECT_NE(careful.Check(input).find("one of the inputs"), std::string::npos);

    QivOutputGuard forced({input}, true);
    EXPECT_EQ(forced.Check(existing), "");
    // Neither --force nor a link leading to it lets an input be replaced.
    EXPECT_NE(forced.Check(input).find("one of the inputs"), std::string::npos);
    EXPECT_NE(forced.Check(folder / "link.jpg").find("one of the inputs"), std::string::npos);
    // A folder is refused even when force is on.
    EXPECT_NE(forced.Check(folder.Path().string()).find("is a folder"), std::string::npos);
    // Two pictures of the same name would end in one output.
    qivtest::WriteBytes(fresh, {3});
    // The file now exists and force would allow replacing it, so only the record made by Written
    // causes the refusal below.
    forced.Written(fresh);
    EXPECT_NE(forced.Check(fresh).find("already written by this run"), std::string::npos);
}

}  // namespace
