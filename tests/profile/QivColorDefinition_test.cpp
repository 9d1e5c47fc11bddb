/*
 * Tests the colour definition format in both directions: the number formatting and token parsers,
 * the text that QivSaveColorDefinition writes, and what QivLoadColorDefinition and
 * QivReadColorDefinition read back. Each test gets a fresh temporary folder. Load writes the text
 * to load.qvp and stores any gammas handed to its callback in gammas_. ReadItems reads a file
 * through QivFile and returns the colour lines as read, without a QivPoints. The last test lowers
 * RLIMIT_FSIZE so that a save fails partway.
 */
#include "profile/QivColorDefinition.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "math/QivError.h"
#include "profile/QivFile.h"

namespace fs = std::filesystem;

namespace {

class QivColorDefinitionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qivqvp.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writing to an existing name truncates it, so helpers that reuse a name always start from new
    // contents.
    fs::path Make(const std::string& contents, const std::string& name = "a.qvp") const {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Loads text into points; records the gammas handed over, if any.
    QivColorDefinitionResult Load(const std::string& text, QivPoints& points,
                                  char separator = '.') {
        // gammas_ is cleared first, so a load that never calls the callback leaves std::nullopt.
        gammas_.reset();
        return QivLoadColorDefinition(Make(text, "load.qvp").string(), points, separator,
                                      [this](const QivGammas& g) { gammas_ = g; });
    }
    QivReadColors ReadItems(const std::string& text) {
        const int fd = open(Make(text, "items.qvp").c_str(), O_RDONLY | O_CLOEXEC);
        QivFile file;
        file.Open(fd, 16, 3);
        QivReadColors colors;
        QivReadColorDefinition(file, '.', colors, {});
        return colors;
    }

    fs::path dir_;
    std::optional<QivGammas> gammas_;
};

// These are the five colours a fresh QivPoints starts with, in order. The save writes them
// straight after the gamma line.
const std::string kBuiltInLines =
    "0 0 0 -> 0 0 0\r\n255 0 0 -> 255 0 0\r\n0 255 0 -> 0 255 0\r\n"
    "0 0 255 -> 0 0 255\r\n255 255 255 -> 255 255 255\r\n";

struct GammaFormat {
    long double value;
    char separator;
    const char* text;
};

TEST(QivColorDefinitionFormat, GammasUseTheGeneral15DigitFormat) {
    const GammaFormat cases[] = {
        {1.0L, '.', "1"},
        {2.2L, '.', "2.2"},
        {0.8L, '.', "0.8"},
        {2.2L, ',', "2,2"},
        {1.0L / 3, '.', "0.333333333333333"},
        {10.0L, '.', "10"},
        {1e20L, '.', "1e+20"},
        {0.01L, ',', "0,01"},
    };
    for (const GammaFormat& c : cases) {
        EXPECT_EQ(QivFormatGeneral15(c.value, c.separator), c.text);
    }
}

TEST(QivColorDefinitionFormat, TokensConvertLikeTheReaderNeeds) {
    // '.' is accepted whatever the separator: "2.2" parses with ','. A ',' is refused when the
    // separator is '.'.
    EXPECT_EQ(QivParseReal("2.2", ','), 2.2L);
    EXPECT_EQ(QivParseReal("2,2", ','), 2.2L);
    EXPECT_EQ(QivParseReal("2,2", '.'), std::nullopt);
    EXPECT_EQ(QivParseReal("-1.5e1", '.'), -15.0L);
    EXPECT_EQ(QivParseReal("+.5", '.'), 0.5L);
    // inf, nan, hexadecimal and a trailing space are all refused, so the whole token must be a
    // plain decimal number.
    for (const char* bad : {"", ".", "abc", "1.2.3", "1e", "inf", "nan", "0x10", "1 "}) {
        EXPECT_EQ(QivParseReal(bad, '.'), std::nullopt) << bad;
    }
    EXPECT_EQ(QivParseInteger("300"), 300);
    EXPECT_EQ(QivParseInteger("-5"), -5);
    EXPECT_EQ(QivParseInteger("+7"), 7);
    // Values above the int32 range saturate at 2147483647. The -1 returned for unreadable tokens
    // is clamped to 0 when colours are read.
    EXPECT_EQ(QivParseInteger("99999999999"), 2147483647);
    for (const char* bad : {"", "-", "abc", "1.5", "->", "12a"}) {
        EXPECT_EQ(QivParseInteger(bad), -1) << bad;
    }
}

TEST_F(QivColorDefinitionTest, SaveWritesGammaAndPickedColours) {
    QivPoints points;
    QivPoint* pair = points.Add();
    pair->source = {12, 34, 56};
    pair->destination = {200, 100, 0};
    QivPoint* unpickedDestination = points.Add();
    unpickedDestination->source = {1, 2, 3};
    // A -1 channel marks a colour as not picked. An unpicked destination is saved as a copy of its
    // source (1 2 3 -> 1 2 3), and a point with an unpicked source is not written at all.
    unpickedDestination->destination = {4, -1, 6};
    QivPoint* unpickedSource = points.Add();
    unpickedSource->source = {7, -1, 9};
    unpickedSource->destination = {10, 11, 12};
    // pair = false saves the source as the destination as well.
    QivPoint* flat = points.Add();
    flat->pair = false;
    flat->source = {90, 80, 70};
    flat->destination = {1, 1, 1};

    const fs::path path = dir_ / "saved.qvp";
    QivSaveColorDefinition(path.string(), points, {2.2L, 1.5L, 0.8L}, '.');
    EXPECT_EQ(Read(path),
              "Gamma=2.2 1.5 0.8\r\n" + kBuiltInLines +
                  "12 34 56 -> 200 100 0\r\n1 2 3 -> 1 2 3\r\n90 80 70 -> 90 80 70\r\n");
}

TEST_F(QivColorDefinitionTest, SavedDefinitionLoadsBack) {
    QivPoints saved;
    saved.Find(1)->destination = {200, 10, 10};
    saved.Find(1)->pair = true;
    QivPoint* pair = saved.Add();
    pair->source = {12, 34, 56};
    pair->destination = {200, 100, 0};
    QivPoint* same = saved.Add();
    same->source = {5, 6, 7};
    same->destination = {5, 6, 7};
    const fs::path path = dir_ / "round.qvp";
    // Saved with ',' and loaded with ',', so the gammas come back exactly.
    QivSaveColorDefinition(path.string(), saved, {2.2L, 1.5L, 0.8L}, ',');
    EXPECT_EQ(Read(path).substr(0, 19), "Gamma=2,2 1,5 0,8\r\n");

    QivPoints loaded;
    QivPoint* extra = loaded.Add();
    extra->source = {1, 1, 1};
    int changes = 0;
    // The subscription is held through the load, and at least one notice with changed points is
    // expected.
    const QivPointsSubscription heard = loaded.Subscribe(
        [&changes](const QivPointsChange& change) { changes += change.PointsChanged() ? 1 : 0; });
    std::optional<QivGammas> gammas;
    ASSERT_EQ(QivLoadColorDefinition(path.string(), loaded, ',',
                                     [&gammas](const QivGammas& g) { gammas = g; }),
              QivColorDefinitionResult::Loaded);
    ASSERT_TRUE(gammas);
    EXPECT_EQ(*gammas, (QivGammas{2.2L, 1.5L, 0.8L}));
    ASSERT_EQ(loaded.Count(), saved.Count());
    for (std::int32_t i = 0; i < saved.Count(); ++i) {
        EXPECT_EQ(loaded.Find(i)->source, saved.Find(i)->source) << i;
        EXPECT_EQ(loaded.Find(i)->destination, saved.Find(i)->destination) << i;
    }
    // Point 1's destination was edited, so it returns as a pair. Point 2 is a built-in with equal
    // colours.
    EXPECT_TRUE(loaded.Find(1)->pair);
    EXPECT_FALSE(loaded.Find(2)->pair);
    EXPECT_TRUE(loaded.Find(5)->pair);
    EXPECT_FALSE(loaded.Find(6)->pair);  // equal colours come back flat
    EXPECT_GE(changes, 1);
}

TEST_F(QivColorDefinitionTest, OutOfRangeAndUnreadableNumbersAreClamped) {
    // Clamping to 0 to 255 turns 300 into 255, -5 into 0, and abc (parsed as -1) into 0.
    const QivReadColors colors = ReadItems("Gamma=1 1 1\n300 -5 abc -> 1 2 3\n");
    ASSERT_EQ(colors.Count(), 1);
    EXPECT_EQ(colors.Item(0).source, (QivRGB{255, 0, 0}));
    EXPECT_EQ(colors.Item(0).destination, (QivRGB{1, 2, 3}));
}

TEST_F(QivColorDefinitionTest, LinesAreSplitAtLineFeedsWithAnySpacing) {
    // A colour line needs at least seven tokens. The fourth token ("=>" or "x") is not checked,
    // and tokens after the seventh are ignored. "7 8 9 -> 10 11" has six tokens and is dropped.
    // Blank and whitespace-only lines are skipped. index counts kept colours, not file lines.
    const QivReadColors colors = ReadItems(
        "Gamma=1 1 1\n\n  1\t2  3 => 4 5\t6 extra tokens\n\r\n\t\n7 8 9 -> 10 11\n"
        "12 13 14 x 15 16 17");
    ASSERT_EQ(colors.Count(), 2);
    EXPECT_EQ(colors.Item(0).source, (QivRGB{1, 2, 3}));
    EXPECT_EQ(colors.Item(0).destination, (QivRGB{4, 5, 6}));
    EXPECT_EQ(colors.Item(1).source, (QivRGB{12, 13, 14}));
    EXPECT_EQ(colors.Item(1).destination, (QivRGB{15, 16, 17}));
    EXPECT_EQ(colors.Item(1).index, 1);
}

TEST_F(QivColorDefinitionTest, FirstLineIsNeverAColourLine) {
    // The first line is always taken as the gamma line, even when it holds a valid colour.
    const QivReadColors colors = ReadItems("1 2 3 -> 4 5 6\n7 8 9 -> 10 11 12\n");
    ASSERT_EQ(colors.Count(), 1);
    EXPECT_EQ(colors.Item(0).source, (QivRGB{7, 8, 9}));
}

struct GammaLine {
    const char* line;
    char separator;
    std::optional<QivGammas> gammas;
};

TEST_F(QivColorDefinitionTest, GammaLineIsReadClampedOrIgnored) {
    const GammaLine cases[] = {
        {"Gamma=2.2 1.5 0.8", '.', QivGammas{2.2L, 1.5L, 0.8L}},
        {"Gamma= 0.001\t25 1 more", '.', QivGammas{0.01L, 10.0L, 1.0L}},
        {"Gamma=2,2 1.5 0,8", ',', QivGammas{2.2L, 1.5L, 0.8L}},
        {"Gamma=2,2 1.5 0,8", '.', std::nullopt},
        {"Gamma=1 1", '.', std::nullopt},
        {"Gamma=1 x 1", '.', std::nullopt},
        {"gamma=1 1 1", '.', std::nullopt},
        {"Gamma=", '.', std::nullopt},
    };
    for (const GammaLine& c : cases) {
        QivPoints points;
        Load(std::string(c.line) + "\r\n" + kBuiltInLines, points, c.separator);
        EXPECT_EQ(gammas_, c.gammas) << c.line;
    }
}

TEST_F(QivColorDefinitionTest, FewerThanFiveColoursLeaveTheListAlone) {
    QivPoints points;
    points.Add()->source = {1, 2, 3};
    points.Find(0)->source = {9, 9, 9};
    // Cuts kBuiltInLines just before its fifth line, leaving four colour lines.
    const std::string fourLines = kBuiltInLines.substr(0, kBuiltInLines.rfind("255 255 255"));
    for (const std::string& text :
         {"Gamma=2 2 2\r\n" + fourLines, std::string(), std::string("Gamma=1 1 1\r\n")}) {
        EXPECT_EQ(Load(text, points), QivColorDefinitionResult::Corrupted) << text;
        EXPECT_EQ(points.Count(), 6);
        EXPECT_EQ(points.Find(0)->source, (QivRGB{9, 9, 9}));
    }
    // The gamma line of a corrupted file has been handed over all the same.
    Load("Gamma=2 2 2\r\n" + fourLines, points);
    EXPECT_EQ(gammas_, (QivGammas{2, 2, 2}));
}

TEST_F(QivColorDefinitionTest, FiveColoursReplaceTheBuiltInsAndNothingElse) {
    QivPoints points;
    points.Add()->source = {1, 2, 3};
    points.Add()->source = {4, 5, 6};
    ASSERT_EQ(Load("Gamma=1 1 1\n1 1 1 -> 2 2 2\n3 3 3 -> 3 3 3\n4 4 4 -> 4 4 4\n"
                   "5 5 5 -> 5 5 5\n6 6 6 -> 7 7 7\n",
                   points),
              QivColorDefinitionResult::Loaded);
    ASSERT_EQ(points.Count(), 5);
    EXPECT_EQ(points.Find(0)->destination, (QivRGB{2, 2, 2}));
    EXPECT_TRUE(points.Find(0)->pair);
    EXPECT_FALSE(points.Find(1)->pair);
    EXPECT_EQ(points.Find(4)->source, (QivRGB{6, 6, 6}));
}

TEST_F(QivColorDefinitionTest, ZeroByteCuttingALineShortFailsTheLoad) {
    QivPoints points;
    // A zero byte inside a colour line throws, and the list keeps its five built-ins.
    const std::string cut = std::string("Gamma=1 1 1\r\n") + kBuiltInLines + "1 2" +
                            std::string(1, '\0') + " 3 -> 4 5 6\r\n";
    EXPECT_THROW(Load(cut, points), QivError);
    EXPECT_EQ(points.Count(), 5);
    EXPECT_EQ(points.Find(0)->source, (QivRGB{0, 0, 0}));

    // A zero byte before the gamma line's marker only makes it no gamma line.
    const std::string notGamma = std::string("Gam") + std::string(1, '\0') + "ma=2 2 2\r\n";
    EXPECT_EQ(Load(notGamma + kBuiltInLines, points), QivColorDefinitionResult::Loaded);
    EXPECT_EQ(gammas_, std::nullopt);
}

TEST_F(QivColorDefinitionTest, MoreThanAThousandColoursAreRefused) {
    std::string text = "Gamma=1 1 1\r\n";
    for (int i = 0; i < kQivMaxColorLines; ++i) {
        // i % 256 keeps each source in range. Exactly kQivMaxColorLines lines load, and one line
        // more throws before untouched is changed.
        text += std::to_string(i % 256) + " 1 2 -> 3 4 5\r\n";
    }
    QivPoints points;
    EXPECT_EQ(Load(text, points), QivColorDefinitionResult::Loaded);
    EXPECT_EQ(points.Count(), kQivMaxColorLines);
    QivPoints untouched;
    EXPECT_THROW(Load(text + "1 1 1 -> 1 1 1\r\n", untouched), QivError);
    EXPECT_EQ(untouched.Count(), 5);
}

TEST_F(QivColorDefinitionTest, MissingFileFailsTheLoad) {
    QivPoints points;
    EXPECT_THROW(QivLoadColorDefinition((dir_ / "none.qvp").string(), points, '.', {}),
                 QivFileError);
}

// A disk that fills up during the save: writes past a file size limit fail
// as they would on a full disk. The old definition must survive intact.
TEST_F(QivColorDefinitionTest, FailedSaveLeavesTheOldFileIntact) {
    const fs::path path = Make("Gamma=1 1 1\r\n" + kBuiltInLines, "keep.qvp");
    const std::string before = Read(path);
    QivPoints points;
    for (int i = 0; i < 20; ++i) {
        points.Add()->source = {i, i, i};
    }

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored, so a write past the limit returns an error instead of ending the
    // process.
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Any write past byte 64 now fails, as if the disk were full.
    limited.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    EXPECT_THROW(QivSaveColorDefinition(path.string(), points, {2, 2, 2}, '.'), QivFileError);
    // The limit and the handler are restored before the checks, so reading the file and any later
    // test are not held to 64 bytes.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(Read(path), before);
    // Only keep.qvp remains, so the failed save left nothing else behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
