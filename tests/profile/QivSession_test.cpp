/*
 * Tests the session text format and session files of QivSession. Windows are built with the
 * built-in colours, written with QivSessionText and read back with QivReadSessionText to check
 * that every field survives the round trip, including file names that hold a newline or a
 * backslash. Parameterised cases feed in damaged text and check which windows are kept and how the
 * first problem begins. File tests cover naming session files by process id, which files
 * QivAbandonedSessions offers, and how the folder is chosen from XDG_STATE_HOME or HOME.
 */
#include "profile/QivSession.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives the window one point per entry of QivPoints::kBuiltInColors, each with its source equal to
// its target and its last field false.
QivSessionWindow Window(const std::string& picture) {
    QivSessionWindow window;
    window.picture = picture;
    for (const auto& rgb : QivPoints::kBuiltInColors) {
        window.points.points.push_back({{rgb[0], rgb[1], rgb[2]}, {rgb[0], rgb[1], rgb[2]}, false});
    }
    return window;
}

TEST(QivSessionText, EveryValueOfAWindowComesBack) {
    QivSession session;
    QivSessionWindow a = Window("/photos/a b.jpg");
    a.points.points.push_back({{200, 180, 150}, {255, 255, 255}, true});
    // -1 marks components not yet chosen, so a pair picked only half way must also survive the
    // text.
    a.points.points.push_back({{10, -1, -1}, {-1, -1, -1}, true});  // picked half way
    a.points.points.push_back({{40, 50, 60}, {40, 50, 60}, false});
    a.points.points[1] = {{255, 0, 0}, {230, 10, 5}, true};  // a built-in turned pair by levels
    a.points.selected = 6;
    // "0,80" uses a comma as the decimal mark; the gammas are kept as strings and must come back
    // unchanged.
    a.gammas = {"1.50", "0,80", "2.00"};  // gamma texts in the user's own format
    a.scale = 16;
    a.centreX = 0.25;
    a.centreY = 0.8125;
    a.frame = {10, 20, 640, 480};
    // Any byte but NUL may be in a file name.
    QivSessionWindow b = Window("/photos/new\nline \\ back.tif");
    session.windows = {a, b};

    std::vector<std::string> problems;
    // The round trip parses the written text again, and it must produce no problems.
    const QivSession read = QivReadSessionText(QivSessionText(session), &problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(read.windows.size(), 2u);
    EXPECT_EQ(read.windows[0], a);
    EXPECT_EQ(read.windows[1], b);
}

struct DamagedCase {
    const char* what;
    std::string text;
    std::vector<std::string> kept;  // the pictures of the windows read
    std::string problem;            // the start of the first problem, "" for none
};

// Lets googletest print a case by its description instead of its raw bytes.
void PrintTo(const DamagedCase& c, std::ostream* out) {
    *out << c.what;
}

class QivSessionDamaged : public ::testing::TestWithParam<DamagedCase> {};

// Five flat colour lines, one per built-in colour; the "fewer than" case shows a window with fewer
// is rejected.
const std::string kColours =
    "color flat 0 0 0\ncolor flat 255 0 0\ncolor flat 0 255 0\ncolor flat 0 0 255\n"
    "color flat 255 255 255\n";

TEST_P(QivSessionDamaged, KeepsTheWindowsThatAreWhole) {
    const DamagedCase& c = GetParam();
    std::vector<std::string> problems;
    const QivSession session = QivReadSessionText(c.text, &problems);
    std::vector<std::string> kept;
    for (const auto& window : session.windows) {
        kept.push_back(window.picture);
    }
    EXPECT_EQ(kept, c.kept) << c.what;
    if (c.problem.empty()) {
        EXPECT_TRUE(problems.empty()) << c.what;
    } else {
        ASSERT_FALSE(problems.empty()) << c.what;
        // rfind with a start of 0 can only match at position 0, so this checks that the first
        // problem begins with the expected text.
        EXPECT_EQ(problems[0].rfind(c.problem, 0), 0u) << c.what << ": " << problems[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QivSessionDamaged,
    ::testing::Values(
        DamagedCase{
            "whole", "Qiv Color session 1\npicture /a.jpg\n" + kColours + "end\n", {"/a.jpg"}, ""},
        DamagedCase{"not a session", "Gamma=1 1 1\n", {}, "the session file is not one"},
        DamagedCase{"empty", "", {}, "the session file is not one"},
        DamagedCase{"a colour out of range, then a whole window",
                    "Qiv Color session 1\npicture /a.jpg\n" + kColours +
                        "color pair 1 2 300 -> 4 5 6\nend\npicture /b.jpg\n" + kColours + "end\n",
                    {"/b.jpg"},
                    "window 1 of the session is damaged at line 8"},
        DamagedCase{"an unknown line",
                    "Qiv Color session 1\npicture /a.jpg\nzoom 3\n" + kColours + "end\n",
                    {},
                    "window 1 of the session is damaged at line 3"},
        DamagedCase{"fewer than the five built-in colours",
                    "Qiv Color session 1\npicture /a.jpg\ncolor flat 0 0 0\nend\n",
                    {},
                    "window 1 of the session is damaged"},
        DamagedCase{"cut short after a whole window",
                    "Qiv Color session 1\npicture /a.jpg\n" + kColours + "end\npicture /b.jpg\n" +
                        "color flat 0 0",
                    {"/a.jpg"},
                    "window 2 of the session is damaged"},
        DamagedCase{"a bad escape in the name",
                    "Qiv Color session 1\npicture /a\\q.jpg\n" + kColours + "end\n",
                    {},
                    "window 1 of the session is damaged at line 2"},
        DamagedCase{"trailing words on a line",
                    "Qiv Color session 1\npicture /a.jpg\nscale 12 13\n" + kColours + "end\n",
                    {},
                    "window 1 of the session is damaged at line 3"}));

class QivSessionFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qivsession.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The id of a process that has ended.
    static long EndedProcess() {
        // The child exits at once with _exit, and waitpid reaps it, so its id names no running
        // process.
        const pid_t child = fork();
        if (child == 0) {
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return child;
    }

    fs::path dir_;
};

TEST_F(QivSessionFiles, OnlyTheFilesOfEndedProcessesAreOffered) {
    QivSession session;
    session.windows.push_back(Window("/a.jpg"));
    // The file named with the test's own id belongs to a live process and must not be offered.
    const std::string mine = QivSessionFile(dir_.string(), getpid());
    const std::string ended = QivSessionFile(dir_.string(), EndedProcess());
    QivWriteSession(mine, session);
    QivWriteSession(ended, session);
    // Neither a name with a non-numeric id nor an unrelated name counts as a session file.
    std::ofstream(dir_ / "session-x1.txt") << "not a process";
    std::ofstream(dir_ / "notes.txt") << "other";

    EXPECT_EQ(QivAbandonedSessions(dir_.string()), std::vector<std::string>{ended});
    std::vector<std::string> problems;
    const QivSession read = QivReadSessionFile(ended, &problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(read.windows.size(), 1u);
    EXPECT_EQ(read.windows[0], session.windows[0]);
}

TEST_F(QivSessionFiles, TheFolderIsMadeAndAMissingOneHasNoSessions) {
    const fs::path nested = dir_ / "state" / "qivcolor";
    EXPECT_TRUE(QivAbandonedSessions(nested.string()).empty());
    // Writing creates the missing nested folder, and the file is named session- plus the id plus
    // .txt.
    QivWriteSession(QivSessionFile(nested.string(), 7), QivSession{});
    EXPECT_TRUE(fs::is_regular_file(nested / "session-7.txt"));
    std::vector<std::string> problems;
    EXPECT_TRUE(QivReadSessionFile((nested / "missing.txt").string(), &problems).windows.empty());
    // A file that cannot be read yields no windows and exactly this one problem.
    EXPECT_EQ(problems, std::vector<std::string>{"the session file cannot be read"});
}

TEST(QivSessionFolder, FollowsTheStateHomeOfTheDesktop) {
    // Both variables are saved first and restored at the end, since setenv changes the environment
    // of the whole test process.
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const std::string keep = savedState != nullptr ? savedState : "";
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    setenv("XDG_STATE_HOME", "/tmp/state", 1);
    EXPECT_EQ(QivSessionFolder(), "/tmp/state/qivcolor");
    // A relative value is not a valid XDG folder and is ignored.
    setenv("XDG_STATE_HOME", "state", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(QivSessionFolder(), "/home/someone/.local/state/qivcolor");
    setenv("HOME", home.c_str(), 1);
    if (savedState != nullptr) {
        setenv("XDG_STATE_HOME", keep.c_str(), 1);
    } else {
        unsetenv("XDG_STATE_HOME");
    }
}

}  // namespace
