/*
 * Tests QivSafeSave, which writes new contents away from the target and puts them in place only on
 * Commit. The tests check that the old file survives until the commit and after an abandoned save.
 * They also check that the commit keeps permissions and symbolic links and leaves no extra file in
 * the folder. Any target other than a regular file or a new name must be refused with QivSaveError
 * before anything changes.
 */
#include "profile/QivSafeSave.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class QivSafeSaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qivsave.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void WriteFile(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    // Counts the entries in the test folder; a count of one means no temporary file was left
    // behind.
    int FileCount() const {
        return static_cast<int>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

TEST_F(QivSafeSaveTest, CommitReplacesAndKeepsPermissions) {
    const fs::path target = dir_ / "a.qvp";
    WriteFile(target, "old");
    // 0640 is owner read and write plus group read, the same set checked after the commit.
    chmod(target.c_str(), 0640);
    {
        QivSafeSave save(target.string());
        save.Write("new contents", 12);
        EXPECT_EQ(Read(target), "old");  // untouched until the commit
        save.Commit();
    }
    EXPECT_EQ(Read(target), "new contents");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(FileCount(), 1);
}

TEST_F(QivSafeSaveTest, AbandonedSaveLeavesOldFileAndNoTemporary) {
    const fs::path target = dir_ / "b.bmp";
    WriteFile(target, "precious");
    try {
        QivSafeSave save(target.string());
        save.Write("half", 4);
        // Leaving the scope by exception without Commit destroys the save, and the test expects
        // the half-written data to be discarded.
        throw std::runtime_error("encoder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Read(target), "precious");
    EXPECT_EQ(FileCount(), 1);
}

TEST_F(QivSafeSaveTest, SymbolicLinkStaysALink) {
    const fs::path real = dir_ / "real.jpg";
    const fs::path link = dir_ / "link.jpg";
    WriteFile(real, "old");
    // The link holds a relative name, resolved against the folder it sits in, so it points at
    // real.jpg.
    fs::create_symlink("real.jpg", link);
    QivSafeSave save(link.string());
    save.Write("xyz", 3);
    save.Commit();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(real), "xyz");
}

// A device, a named pipe or a link to either is never replaced by a file:
// run as root with /dev/null as the target, that would break the system.
TEST_F(QivSafeSaveTest, NothingButARegularFileOrANewNameIsReplaced) {
    // Each case gives the target kind, its path, and the words the error message must contain
    // after "it is ".
    struct Case {
        const char* name;
        fs::path path;
        const char* says;
    };
    std::vector<Case> cases;
    const fs::path pipe = dir_ / "pipe.jpg";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    cases.push_back({"named pipe", pipe, "a named pipe"});
    cases.push_back({"link to a named pipe", dir_ / "to-pipe.jpg", "a named pipe"});
    fs::create_symlink(pipe, cases.back().path);
    cases.push_back({"link to /dev/null", dir_ / "to-null.cube", "a character device"});
    fs::create_symlink("/dev/null", cases.back().path);
    const fs::path device = dir_ / "device.bmp";
    // Making a device node needs privilege; without it, this case is not added.
    if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        cases.push_back({"character device", device, "a character device"});
    }  // else no privilege to make one: the link to /dev/null stands for it
    // The test folder itself is used as the folder target.
    cases.push_back({"folder", dir_, "a folder"});
    for (const Case& c : cases) {
        // lstat rather than stat, so for a link the link itself is recorded and compared
        // afterwards.
        struct stat before {};
        ASSERT_EQ(lstat(c.path.c_str(), &before), 0) << c.name;
        try {
            QivSafeSave save(c.path.string());
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const QivSaveError& error) {
            EXPECT_NE(std::string(error.what()).find(std::string("it is ") + c.says),
                      std::string::npos)
                << c.name << ": " << error.what();
        }
        struct stat after {};
        ASSERT_EQ(lstat(c.path.c_str(), &after), 0) << c.name;
        // An unchanged mode and inode show the path was neither replaced nor turned into another
        // kind of file.
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    }
    // A name that does not exist yet yields an empty problem text, so saving to it is allowed.
    EXPECT_EQ(QivSaveTargetProblem((dir_ / "new.jpg").string()), "");
    struct stat null {};
    // Confirms that /dev/null is still a character device after all the cases, including the link
    // to it.
    ASSERT_EQ(stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
}

TEST_F(QivSafeSaveTest, UnwritableFolderIsAnError) {
    EXPECT_THROW(QivSafeSave((dir_ / "missing" / "c.bmp").string()), QivSaveError);
}

}  // namespace
