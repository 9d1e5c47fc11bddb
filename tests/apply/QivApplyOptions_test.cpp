/*
 * Tests the argument parser of the apply command: QivParseApplyArguments turns a list of strings
 * into a QivApplyParse, which holds either the filled-in options or a non-empty error message. One
 * test passes every option at once and checks each field, and another checks the defaults. A
 * parameterised suite passes refused argument lists and checks that the error contains a given
 * phrase. A last test checks that the help text mentions every name from QivApplyOptionNames.
 */
#include "apply/QivApplyOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

TEST(QivApplyOptions, ReadsABatchWithEveryValue) {
    // Pictures are mixed in among options, and short, long and "--name=value" forms all appear.
    // "--map" is given twice with three numbers each, and the "-odd.jpg" after "--" must be read
    // as a picture rather than as an option.
    const QivApplyParse parsed = QivParseApplyArguments({"a.jpg",     "-d",
                                                         "look.qvp",  "--quality=75",
                                                         "b.bmp",     "-o",
                                                         "out",       "--bits",
                                                         "6",         "--format",
                                                         "BMP",       "-f",
                                                         "-q",        "--export-cube",
                                                         "look.cube", "--cube-size",
                                                         "17",        "--export-hald",
                                                         "hald.BMP",  "--hald-level",
                                                         "4",         "--map",
                                                         "1",         "2",
                                                         "3",         "--map",
                                                         "0",         "0",
                                                         "255",       "--report",
                                                         "--",        "-odd.jpg"});
    ASSERT_EQ(parsed.error, "");
    const QivApplyOptions& o = parsed.options;
    EXPECT_EQ(o.definition, "look.qvp");
    // Pictures keep their command-line order, and the name after "--" joins them with its leading
    // dash intact.
    EXPECT_EQ(o.pictures, (Arguments{"a.jpg", "b.bmp", "-odd.jpg"}));
    EXPECT_EQ(o.outputFolder, "out");
    EXPECT_EQ(o.quality, 75);
    EXPECT_EQ(o.bits, 6);
    // The capital "BMP" given to --format still yields QivFileFormat::Bmp, so format names are
    // matched regardless of case.
    EXPECT_EQ(o.format, QivFileFormat::Bmp);
    EXPECT_TRUE(o.force);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.cubeFile, "look.cube");
    EXPECT_EQ(o.cubeSize, 17);
    // The file name keeps its capital extension, and the .bmp/.png/.tif check accepts "hald.BMP".
    EXPECT_EQ(o.haldFile, "hald.BMP");
    EXPECT_EQ(o.haldLevel, 4);
    // Each --map adds one entry, in the order given.
    ASSERT_EQ(o.mapColors.size(), 2u);
    EXPECT_EQ(o.mapColors[0], (std::array<std::int32_t, 3>{1, 2, 3}));
    EXPECT_EQ(o.mapColors[1], (std::array<std::int32_t, 3>{0, 0, 255}));
    EXPECT_TRUE(o.report);
}

TEST(QivApplyOptions, DefaultsWhenOnlyPicturesAreGiven) {
    // Only a definition, one picture and an output folder are set, so every checked field shows
    // its default: quality 90, 8 bits, format Unknown, no force, no quiet and cube size 33.
    const QivApplyParse parsed = QivParseApplyArguments({"-d", "x.qvp", "p.jpg", "-o", "out"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.quality, 90);
    EXPECT_EQ(parsed.options.bits, 8);
    EXPECT_EQ(parsed.options.format, QivFileFormat::Unknown);
    EXPECT_FALSE(parsed.options.force);
    EXPECT_FALSE(parsed.options.quiet);
    EXPECT_EQ(parsed.options.cubeSize, 33);
}

// Neither help form asks for a definition, pictures or an output folder: "--help" sets help, and
// "-h" parses with an empty error.
TEST(QivApplyOptions, HelpNeedsNothingElse) {
    EXPECT_TRUE(QivParseApplyArguments({"--help"}).options.help);
    EXPECT_EQ(QivParseApplyArguments({"-h"}).error, "");
}

// The message is matched as a substring of the error, so it names the fault without fixing the
// whole wording.
struct BadCase {
    Arguments arguments;
    const char* message;
};

class QivApplyOptionsRefuse : public testing::TestWithParam<BadCase> {};

TEST_P(QivApplyOptionsRefuse, WithAMessageNamingTheProblem) {
    const QivApplyParse parsed = QivParseApplyArguments(GetParam().arguments);
    // On failure the actual error is printed, so a changed wording shows at once.
    EXPECT_NE(parsed.error.find(GetParam().message), std::string::npos) << parsed.error;
}

// Most cases add "--report" or pictures with an output folder so that the list has work to do and
// only the tested fault is refused. They fix the accepted ranges: quality 0 to 100, bits 1 to 8,
// cube size 2 to 256 and hald level 2 to 16. Each --map value must fit in 0 to 255, so 256 is
// refused. "9O", with a letter O, is refused as a number, and plain flags refuse "=value".
INSTANTIATE_TEST_SUITE_P(
    Cases, QivApplyOptionsRefuse,
    testing::Values(
        BadCase{{"-d", "x.qvp", "--report", "--bogus"}, "unknown option '--bogus'"},
        BadCase{{"-d", "x.qvp", "--report", "-x"}, "unknown option '-x'"},
        BadCase{{"-d", "x.qvp", "p.jpg"}, "no output folder"},
        BadCase{{"p.jpg", "-o", "out"}, "no colour definition"},
        BadCase{{"-d", "x.qvp"}, "nothing to do"},
        BadCase{{"-d", "x.qvp", "-d", "y.qvp", "--report"}, "'--definition' is given twice"},
        BadCase{{"-d", "x.qvp", "--report", "--quality", "101"}, "from 0 to 100, not '101'"},
        BadCase{{"-d", "x.qvp", "--report", "--quality", "-1"}, "from 0 to 100, not '-1'"},
        BadCase{{"-d", "x.qvp", "--report", "--quality", "9O"}, "not '9O'"},
        BadCase{{"-d", "x.qvp", "--report", "--quality"}, "'--quality' needs a value"},
        BadCase{{"-d", "x.qvp", "--report", "--bits", "0"}, "from 1 to 8"},
        BadCase{{"-d", "x.qvp", "--report", "--bits", "9"}, "from 1 to 8"},
        BadCase{{"-d", "x.qvp", "--export-cube", "c", "--cube-size", "1"}, "from 2 to 256"},
        BadCase{{"-d", "x.qvp", "--export-cube", "c", "--cube-size", "257"}, "from 2 to 256"},
        BadCase{{"-d", "x.qvp", "--report", "--cube-size", "17"}, "needs '--export-cube'"},
        BadCase{{"-d", "x.qvp", "--export-hald", "h.bmp", "--hald-level", "17"}, "from 2 to 16"},
        BadCase{{"-d", "x.qvp", "--report", "--hald-level", "4"}, "needs '--export-hald'"},
        BadCase{{"-d", "x.qvp", "--export-hald", "h.jpg"}, "must end in .bmp, .png or .tif"},
        BadCase{{"-d", "x.qvp", "--export-hald", "png"}, "must end in .bmp, .png or .tif"},
        // Formats read but never written are no output format.
        BadCase{{"-d", "x.qvp", "p.jpg", "-o", "o", "--format", "heic"},
                "option '--format' needs jpeg, png, tiff or bmp, not 'heic'"},
        BadCase{{"-d", "x.qvp", "p.jpg", "-o", "o", "--format", "raw"},
                "option '--format' needs jpeg, png, tiff or bmp, not 'raw'"},
        BadCase{{"-d", "x.qvp", "--map", "1", "2"}, "'--map' needs three values"},
        BadCase{{"-d", "x.qvp", "--map", "1", "2", "256"}, "not '256'"},
        BadCase{{"-d", "x.qvp", "--report", "--format", "gif"},
                "jpeg, png, tiff or bmp, not 'gif'"},
        BadCase{{"-d", "x.qvp", "--report", "--chroma", "4:2:2"}, "444, 422 or 420, not '4:2:2'"},
        BadCase{{"-d", "x.qvp", "--report", "--strip-metadata=yes"}, "takes no value"},
        BadCase{{"-d", "x.qvp", "--report", "--force=yes"}, "takes no value"},
        BadCase{{"-d", "x.qvp", "p.jpg", "-o", "out", "-f", "--skip-existing"},
                "'--force' and '--skip-existing' cannot be given together"},
        BadCase{{"--chart", "c.jpg", "--corners", "1,2,3,4,5,6,7,8", "--save-definition", "d.qvp",
                 "--skip-existing"},
                "'--chart' renders none"},
        BadCase{{"-d", "", "--report"}, "'-d' needs a file name"}));

// A name found only at the very end of a line also passes, through the "\n" check.
TEST(QivApplyOptions, HelpListsEveryOption) {
    const std::string help = QivApplyHelpText();
    for (const std::string& name : QivApplyOptionNames()) {
        // Followed by a blank or a comma, so that --export-cube does not pass
        // for --export.
        EXPECT_TRUE(help.find(name + " ") != std::string::npos ||
                    help.find(name + ",") != std::string::npos ||
                    help.find(name + "\n") != std::string::npos)
            << name;
    }
}

}  // namespace
