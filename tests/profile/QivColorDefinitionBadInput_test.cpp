#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "mapping/QivPoints.h"
#include "math/QivError.h"
#include "profile/QivColorDefinition.h"
#include "profile/QivFile.h"

// Colour definitions that no program of ours wrote: each must give what the
// load command documents (loaded, "Color profile is corrupted", or the
// loading error) and nothing else.

namespace {

namespace fs = std::filesystem;

const std::string kFiveColours =
    "0 0 0 -> 0 0 0\r\n255 0 0 -> 255 0 0\r\n0 255 0 -> 0 255 0\r\n"
    "0 0 255 -> 0 0 255\r\n255 255 255 -> 255 255 255\r\n";

enum class Outcome { Loaded, Corrupted, Error };

class BadDefinition : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qivbadqvp.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Loads contents into a window's list of six colours, which a load that
    // fails must leave as it was.
    Outcome Load(const std::string& contents) {
        points_.Reset(true);
        points_.Add()->source = {1, 2, 3};
        points_.Find(0)->destination = {9, 9, 9};
        const fs::path path = dir_ / "bad.qvp";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
        gammas_.reset();
        try {
            const QivColorDefinitionResult result = QivLoadColorDefinition(
                path.string(), points_, '.', [this](const QivGammas& g) { gammas_ = g; });
            return result == QivColorDefinitionResult::Loaded ? Outcome::Loaded
                                                              : Outcome::Corrupted;
        } catch (const QivError&) {
            return Outcome::Error;
        }
    }
    bool ListUntouched() const {
        return points_.Count() == 6 && points_.Find(0)->destination == QivRGB{9, 9, 9} &&
               points_.Find(5)->source == QivRGB{1, 2, 3};
    }

    fs::path dir_;
    QivPoints points_;
    std::optional<QivGammas> gammas_;
};

struct Case {
    const char* name;
    std::string contents;
    Outcome outcome;
    std::optional<QivGammas> gammas;
    std::int32_t colours;  // the list's length after a load
};

TEST_F(BadDefinition, GivesTheDocumentedResult) {
    const std::string nul(1, '\0');
    const std::string bom = "\xEF\xBB\xBF";
    const QivGammas two{2, 2, 2};
    const Case cases[] = {
        // The first line is never a colour: without a gamma line one is lost.
        {"no gamma line", kFiveColours + "7 7 7 -> 8 8 8\r\n", Outcome::Loaded, std::nullopt, 5},
        {"no gamma line, five colours", kFiveColours, Outcome::Corrupted, std::nullopt, 0},
        {"gamma NaN", "Gamma=nan 2 2\r\n" + kFiveColours, Outcome::Loaded, std::nullopt, 5},
        {"gamma inf", "Gamma=2 inf -inf\r\n" + kFiveColours, Outcome::Loaded, std::nullopt, 5},
        {"gamma overflowing", "Gamma=2 2 1e5000\r\n" + kFiveColours, Outcome::Loaded, std::nullopt,
         5},
        {"line feeds alone",
         "Gamma=2 2 2\n0 0 0 -> 0 0 0\n1 1 1 -> 1 1 1\n2 2 2 -> 2 2 2\n"
         "3 3 3 -> 3 3 3\n4 4 4 -> 4 4 4",
         Outcome::Loaded, two, 5},
        {"carriage returns alone do not end lines", "Gamma=2 2 2\r" + kFiveColours,
         Outcome::Corrupted, two, 0},
        // A byte-order mark makes the first line no gamma line; the colours load.
        {"byte-order mark", bom + "Gamma=2 2 2\r\n" + kFiveColours, Outcome::Loaded, std::nullopt,
         5},
        {"zero byte after the gamma values", "Gamma=2 2 2 " + nul + "junk\r\n" + kFiveColours,
         Outcome::Loaded, two, 5},
        {"zero byte before the gamma values", "Gamma=2 " + nul + "2 2\r\n" + kFiveColours,
         Outcome::Error, std::nullopt, 0},
        {"zero byte after a colour", "Gamma=2 2 2\r\n" + kFiveColours + "1 2 3 -> 4 5 6 " + nul,
         Outcome::Loaded, two, 6},
        {"zero byte opening a colour line", "Gamma=2 2 2\r\n" + nul + kFiveColours, Outcome::Error,
         two, 0},
        {"only zero bytes", std::string(100, '\0'), Outcome::Corrupted, std::nullopt, 0},
        {"empty", "", Outcome::Corrupted, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Load(c.contents);
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(gammas_, c.gammas) << c.name;
        if (c.outcome == Outcome::Loaded) {
            EXPECT_EQ(points_.Count(), c.colours) << c.name;
        } else {
            EXPECT_TRUE(ListUntouched()) << c.name;
        }
    }
}

TEST_F(BadDefinition, TenMegabyteLinesAreReadWhole) {
    const std::string tenMegabytes(10 << 20, ' ');
    // Separators of any length between the gamma values.
    EXPECT_EQ(Load("Gamma=2" + tenMegabytes + "2 2\r\n" + kFiveColours), Outcome::Loaded);
    EXPECT_EQ(gammas_, (QivGammas{2, 2, 2}));
    // A number of ten million digits is clamped like any number above 255.
    EXPECT_EQ(Load("Gamma=1 1 1\r\n" + kFiveColours + std::string(10 << 20, '7') + " 0 1 -> 2 3 4"),
              Outcome::Loaded);
    ASSERT_EQ(points_.Count(), 6);
    EXPECT_EQ(points_.Find(5)->source, (QivRGB{255, 0, 1}));
    // A ten-megabyte token with no line end is one token of a line too short.
    EXPECT_EQ(Load("Gamma=1 1 1\r\n" + kFiveColours.substr(0, 40) + std::string(10 << 20, 'x')),
              Outcome::Corrupted);
    EXPECT_TRUE(ListUntouched());
}

TEST_F(BadDefinition, AMillionColourLinesAreRefusedLeavingTheWindowAlone) {
    std::string text = "Gamma=2 2 2\r\n";
    text.reserve(16 << 20);
    for (int i = 0; i < 1000000; ++i) {
        text += "1 2 3 -> 4 5 6\r\n";
    }
    EXPECT_EQ(Load(text), Outcome::Error);
    EXPECT_TRUE(ListUntouched());
    EXPECT_EQ(gammas_, std::nullopt);
}

// The limit is a thousand colour lines: the thousand-and-first is refused
// with a message that names it, the moment it is read.
TEST_F(BadDefinition, TheColourLineLimitIsNamed) {
    std::string text = "Gamma=2 2 2\r\n";
    for (int i = 0; i < kQivMaxColorLines; ++i) {
        text += std::to_string(i % 256) + " " + std::to_string(i / 256) + " 7 -> 1 2 3\r\n";
    }
    EXPECT_EQ(Load(text), Outcome::Loaded);
    EXPECT_EQ(points_.Count(), kQivMaxColorLines);
    const fs::path path = dir_ / "long.qvp";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text << "9 9 9 -> 1 2 3\r\n";
    try {
        QivLoadColorDefinition(path.string(), points_, '.', {});
        ADD_FAILURE() << "a thousand and one colours were loaded";
    } catch (const QivDefinitionTooLong& error) {
        EXPECT_STREQ(error.what(),
                     "more than 1000 colour lines: a colour definition holds at most 1000");
    }
}

// A file of gigabytes (sparse: it costs no disk) is refused before any of it
// is read, leaving the window alone.
TEST_F(BadDefinition, AHugeFileIsRefusedUnread) {
    const fs::path path = dir_ / "huge.qvp";
    std::ofstream(path, std::ios::binary) << "Gamma=2 2 2\r\n" << kFiveColours;
    ASSERT_EQ(truncate(path.c_str(), std::int64_t{5} << 29), 0);
    points_.Reset(true);
    points_.Add()->source = {1, 2, 3};
    bool gammasApplied = false;
    try {
        QivLoadColorDefinition(path.string(), points_, '.',
                               [&gammasApplied](const QivGammas&) { gammasApplied = true; });
        ADD_FAILURE() << "the file was loaded";
    } catch (const QivDefinitionTooLong& error) {
        EXPECT_NE(std::string(error.what()).find("larger than 64 MB"), std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(gammasApplied);
    EXPECT_EQ(points_.Count(), 6);
    // Just within the bound, the same file is read, and fails as any would
    // on the zero bytes that cut its last line short.
    ASSERT_EQ(truncate(path.c_str(), kQivMaxDefinitionBytes), 0);
    try {
        QivLoadColorDefinition(path.string(), points_, '.', {});
        ADD_FAILURE() << "zero bytes were read as colours";
    } catch (const QivDefinitionTooLong& error) {
        ADD_FAILURE() << error.what();
    } catch (const QivError& error) {
        EXPECT_STREQ(error.what(), "Color definition/Zero byte inside a line");
    }
}

// The file line of each colour, for messages that point the user at it.
TEST_F(BadDefinition, FileLinesOfTheColoursAreGiven) {
    const fs::path path = dir_ / "lines.qvp";
    std::ofstream(path, std::ios::binary)
        << "Gamma=1 1 1\n\n0 0 0 -> 0 0 0\n255 0 0 -> 255 0 0\nnot a colour\n0 255 0 -> 0 255 0\n"
           "0 0 255 -> 0 0 255\n\n255 255 255 -> 255 255 255\n";
    std::vector<std::int32_t> lines;
    ASSERT_EQ(QivLoadColorDefinition(path.string(), points_, '.', {}, &lines),
              QivColorDefinitionResult::Loaded);
    EXPECT_EQ(lines, (std::vector<std::int32_t>{3, 4, 6, 7, 9}));
}

TEST_F(BadDefinition, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    const fs::path pipe = dir_ / "pipe.qvp";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const fs::path folder = dir_ / "folder.qvp";
    fs::create_directory(folder);
    for (const fs::path& path : {pipe, folder, fs::path("/dev/zero")}) {
        points_.Reset(true);
        EXPECT_THROW(QivLoadColorDefinition(path.string(), points_, '.', {}), QivFileError) << path;
        EXPECT_EQ(points_.Count(), 5);
    }
}

}  // namespace
