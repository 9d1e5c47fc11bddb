/*
 * Checks that a colour definition save which fails keeps the file the user already had, and that a
 * save keeps a symbolic link and the file's mode. Each fixture test works in a fresh folder that
 * mkdtemp makes in SetUp and TearDown removes whole. A full device is simulated by writing to
 * /dev/full through a QivFile. A full file system comes from qivtest::OnSmallFileSystem, whose
 * callback returns an empty string when every check passes and a list of failures otherwise. After
 * each save the tests compare the target's bytes with kPrevious and look for anything else left in
 * the folder.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "../QivFullFileSystem.h"
#include "mapping/QivPoints.h"
#include "profile/QivColorDefinition.h"
#include "profile/QivFile.h"

// Saves of colour definitions that fail, and saves over files that are not
// plain: nothing the user had may be lost.

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so \r\n line ends are compared byte for byte.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The default open mode of ofstream truncates an existing file, and binary mode stops any
// translation of line ends.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Enough colours for a file of several kilobytes.
void AddManyColours(QivPoints& points) {
    // i % 256 keeps every channel in range. For example, i = 300 gives the source 44 100 200 and
    // the destination 211 10 20.
    for (int i = 0; i < 400; ++i) {
        QivPoint* point = points.Add();
        point->source = {i % 256, 100, 200};
        point->destination = {255 - i % 256, 10, 20};
    }
}

// These are the bytes on disk before each save, and a save that fails must leave them exactly as
// they are.
const std::string kPrevious =
    "Gamma=2.2 1.5 0.8\r\n0 0 0 -> 0 0 0\r\n255 0 0 -> 255 0 0\r\n0 255 0 -> 0 255 0\r\n"
    "0 0 255 -> 0 0 255\r\n255 255 255 -> 255 255 255\r\n12 34 56 -> 200 100 0\r\n";

class DefinitionFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qivqvpfault.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

// The cluster file on a device that is always full: the failure comes out
// of the write-back, whether at an eviction or at the close, and the
// descriptor is closed all the same.
TEST_F(DefinitionFaults, ClusterFileOnAFullDeviceReportsTheFailure) {
    // Runs once with three clusters and once with one. In either run the failure must come out of
    // the write-back, and the descriptor must end up closed.
    for (const int clusters : {3, 1}) {
        const int fd = open("/dev/full", O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            GTEST_SKIP() << "/dev/full cannot be opened: " << std::strerror(errno);
        }
        QivFile file;
        file.Open(fd, 12, clusters);
        const std::string line(1000, 'x');
        std::int64_t position = 0;
        bool failed = false;
        try {
            for (int i = 0; i < 10; ++i) {  // ten kilobytes through 4 KB clusters
                file.WriteString(position, line);
            }
            file.Close();
        } catch (const QivFileError& e) {
            failed = true;
            EXPECT_EQ(e.Code(), 1);
        }
        EXPECT_TRUE(failed) << clusters << " clusters";
        // After a failure at an eviction the caller closes, and that fails too.
        if (file.IsOpen()) {
            EXPECT_THROW(file.Close(), QivFileError);
        }
        EXPECT_FALSE(file.IsOpen());
        // errno is cleared so the EBADF check below reflects only this fcntl call. -1 with EBADF
        // shows that QivFile closed fd.
        errno = 0;
        EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor stayed open";
        EXPECT_EQ(errno, EBADF);
    }
}

TEST_F(DefinitionFaults, FullFileSystemLosesNothing) {
    const fs::path disk = dir_ / "disk";
    fs::create_directory(disk);
    QivPoints points;
    AddManyColours(points);
    // The save runs with no free space and again with 4096 bytes free. Both times it must throw,
    // keep kPrevious and leave only colours.qvp and filler.
    for (const std::size_t room : {std::size_t{0}, std::size_t{4096}}) {
        const qivtest::ChildResult result =
            qivtest::OnSmallFileSystem(disk.string(), 1 << 20, [&]() -> std::string {
                const fs::path target = disk / "colours.qvp";
                WriteText(target, kPrevious);
                if (ReadText(target) != kPrevious) {
                    return "the previous file cannot be written";
                }
                // FillLeaving returns a non-empty message when it cannot fill the disk, and that
                // message becomes the test's failure.
                const std::string filled = qivtest::FillLeaving(disk.string(), room);
                if (!filled.empty()) {
                    return filled;
                }
                std::string failures;
                try {
                    QivSaveColorDefinition(target.string(), points, {1, 1, 1}, '.');
                    failures += "the save reported success; ";
                } catch (const std::exception&) {
                }
                if (ReadText(target) != kPrevious) {
                    failures += "the previous file changed; ";
                }
                // Any name other than the target or the filler counts as left behind.
                for (const auto& entry : fs::directory_iterator(disk)) {
                    const std::string left = entry.path().filename().string();
                    if (left != "colours.qvp" && left != "filler") {
                        failures += "left behind: " + left + "; ";
                    }
                }
                return failures;
            });
        // The result is marked as skipped when no small file system could be made, so the test is
        // skipped rather than failed.
        if (result.skipped) {
            GTEST_SKIP() << "no small file system for the test: " << result.text;
        }
        EXPECT_EQ(result.text, "") << room << " bytes free";
    }
}

TEST_F(DefinitionFaults, SaveKeepsTheLinkAndThePermissions) {
    fs::create_directory(dir_ / "profiles");
    const fs::path real = dir_ / "profiles/skin.qvp";
    const fs::path link = dir_ / "skin.qvp";
    QivPoints points;
    points.Add()->source = {10, 20, 30};
    // Find(5) is the point just added, because a fresh QivPoints holds five built-in colours at 0
    // to 4.
    points.Find(5)->destination = {40, 50, 60};
    // Two of the modes forbid the owner to write. The save must still succeed and leave exactly
    // that mode on the real file.
    for (const fs::perms mode :
         {fs::perms::owner_read, fs::perms::owner_read | fs::perms::group_read,
          fs::perms::owner_read | fs::perms::owner_write}) {
        for (const bool throughLink : {true, false}) {
            fs::remove(real);
            fs::remove(link);
            WriteText(real, kPrevious);
            fs::permissions(real, mode);
            if (throughLink) {
                fs::create_symlink("profiles/skin.qvp", link);
            }
            QivSaveColorDefinition((throughLink ? link : real).string(), points, {2, 2, 2}, '.');
            if (throughLink) {
                EXPECT_TRUE(fs::is_symlink(link));
                EXPECT_EQ(fs::read_symlink(link), "profiles/skin.qvp");
            }
            EXPECT_EQ(fs::status(real).permissions(), mode) << static_cast<int>(mode);
            EXPECT_NE(ReadText(real).find("10 20 30 -> 40 50 60\r\n"), std::string::npos);
            // Exactly one entry may remain in profiles, so a save through the link must not put a
            // new file beside skin.qvp.
            EXPECT_EQ(
                std::distance(fs::directory_iterator(dir_ / "profiles"), fs::directory_iterator()),
                1);
        }
    }
}

}  // namespace
