#include "base/QivSafeSave.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
    int FileCount() const {
        return static_cast<int>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

TEST_F(QivSafeSaveTest, CommitReplacesAndKeepsPermissions) {
    const fs::path target = dir_ / "a.qvp";
    WriteFile(target, "old");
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
    fs::create_symlink("real.jpg", link);
    QivSafeSave save(link.string());
    save.Write("xyz", 3);
    save.Commit();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(real), "xyz");
}

TEST_F(QivSafeSaveTest, UnwritableFolderIsAnError) {
    EXPECT_THROW(QivSafeSave((dir_ / "missing" / "c.bmp").string()), QivSaveError);
}

}  // namespace
