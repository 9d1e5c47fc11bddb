/*
 * Tests QivFile, a cache of fixed-size clusters over an open file descriptor, using only its
 * public calls. Each test makes a file in a fresh temporary folder, opens a descriptor to it and
 * passes that to Open. It then checks the bytes read, the cluster positions in the cache's list
 * order, and what reaches the disk after an eviction or Close. The later tests use a write-only
 * descriptor and /dev/full to check that failures throw QivFileError, keep dirty data, and never
 * mask an exception already in flight.
 */
#include "profile/QivFile.h"

#include <fcntl.h>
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

// Every test gets its own folder from mkdtemp, and TearDown removes it with everything in it, so
// tests never see each other's files.
class QivFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qivfile.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Make(const std::string& name, const std::string& contents) const {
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
    // O_CLOEXEC is added to every open; a failed open is reported as a test failure but the
    // descriptor is still returned.
    static int OpenFd(const fs::path& path, int flags = O_RDWR) {
        const int fd = open(path.c_str(), flags | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        return fd;
    }
    // Collects cluster positions in the order Clusters() lists them, which the LRU test shows is
    // most recently used first.
    static std::vector<std::int64_t> Positions(const QivFile& file) {
        std::vector<std::int64_t> positions;
        for (const QivFileCluster& c : file.Clusters()) {
            positions.push_back(c.position);
        }
        return positions;
    }

    fs::path dir_;
};

TEST_F(QivFileTest, EmptyFileHasNoBytes) {
    QivFile file;
    file.Open(OpenFd(Make("empty", "")), 16, 3);
    EXPECT_EQ(file.FileSize(), 0);
    // 256 is outside every byte value, so ByteAt uses it to mean there is no byte at that offset,
    // as at offset 0 of an empty file.
    EXPECT_EQ(file.ByteAt(0), 256);
    EXPECT_EQ(file.ReadString(10, 0), "");
}

TEST_F(QivFileTest, ClusterHoldsOnlyTheFilesBytes) {
    std::string contents(100, 'x');
    contents[99] = 'z';
    QivFile file;
    file.Open(OpenFd(Make("hundred", contents)), 16, 3);
    EXPECT_EQ(file.ByteAt(99), 'z');
    // Only 100 bytes exist, so the first cluster's validCount stops at the end of the file rather
    // than the end of the cluster.
    EXPECT_EQ(file.Clusters().front().validCount, 100);
    EXPECT_EQ(file.ByteAt(100), 256);
    EXPECT_EQ(file.ByteAt(-1), 256);
    std::int64_t position = 98;
    EXPECT_EQ(file.ReadByte(position), 'x');
    EXPECT_EQ(position, 99);
    EXPECT_EQ(file.ReadByte(position), 'z');
    // At the end of the file ReadByte returns 256 but still advances position, from 100 to 101.
    EXPECT_EQ(file.ReadByte(position), 256);
    EXPECT_EQ(position, 101);
}

TEST_F(QivFileTest, ReadStringStopsAtZeroByteLengthOrEnd) {
    QivFile file;
    // The text has a NUL at index 7, so its length of 12 must be given explicitly to keep "tail".
    file.Open(OpenFd(Make("text", std::string("Gamma=1\0tail", 12))), 4, 3);
    EXPECT_EQ(file.ReadString(100, 0), "Gamma=1");
    EXPECT_EQ(file.ReadString(5, 0), "Gamma");
    // Offset 8 is just past the NUL, so reading resumes at "tail"; offset 12 is the end of the
    // file and gives an empty string.
    EXPECT_EQ(file.ReadString(100, 8), "tail");
    EXPECT_EQ(file.ReadString(100, 12), "");
}

TEST_F(QivFileTest, WriteAcrossAClusterBoundaryGrowsTheFile) {
    const fs::path path = Make("abc", "abcdefghijklmnopqrstuvwxyz");
    QivFile file;
    // With a second argument of 4 the clusters start at multiples of 16, as the positions checked
    // below show; the third argument lets three clusters be cached.
    file.Open(OpenFd(path), 4, 3);
    std::int64_t position = 14;
    // Bytes 14 to 18 span the clusters at 0 and 16, and position advances by the five bytes
    // written.
    file.WriteString(position, "XYZW#");
    EXPECT_EQ(position, 19);
    // Bytes 24 to 33 run past the 26-byte file into a new cluster at 32, so the size becomes 34.
    file.Write("0123456789", 10, 24);
    EXPECT_EQ(file.FileSize(), 34);
    EXPECT_EQ(Positions(file), (std::vector<std::int64_t>{32, 16, 0}));
    EXPECT_TRUE(file.Clusters().front().Dirty());
    // From offset 12: "mn" is unchanged, "XYZW#" was written at 14, "tuvwx" at 19 to 23 is
    // unchanged, and the digits start at 24.
    EXPECT_EQ(file.ReadString(100, 12), "mnXYZW#tuvwx0123456789");
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Read(path), "abcdefghijklmnXYZW#tuvwx0123456789");
}

TEST_F(QivFileTest, LeastRecentlyUsedClusterIsEvictedAndWrittenBack) {
    const fs::path path = Make("lru", std::string(64, '.'));
    QivFile file;
    file.Open(OpenFd(path), 4, 3);
    // Dirties the clusters at 0 and 16 without writing them to disk; the read at 33 then fills the
    // third and last slot.
    file.Write("A", 1, 1);
    file.Write("B", 1, 17);
    EXPECT_EQ(file.ByteAt(33), '.');
    EXPECT_EQ(Positions(file), (std::vector<std::int64_t>{32, 16, 0}));
    EXPECT_EQ(file.ByteAt(2), '.');  // a cached cluster only moves to the front
    EXPECT_EQ(Positions(file), (std::vector<std::int64_t>{0, 32, 16}));
    // Nothing is on disk yet, because moving a cluster to the front writes nothing back.
    EXPECT_EQ(Read(path), std::string(64, '.'));

    // A fourth cluster evicts the least recently used one, at 16, and its 'B' is written to disk;
    // the 'A' at 1 stays only in memory until Close.
    EXPECT_EQ(file.ByteAt(49), '.');
    EXPECT_EQ(Positions(file), (std::vector<std::int64_t>{48, 0, 32}));
    std::string expected(64, '.');
    expected[17] = 'B';
    EXPECT_EQ(Read(path), expected);
    EXPECT_EQ(file.ByteAt(17), 'B');  // read back from the disk

    file.Close();
    expected[1] = 'A';
    EXPECT_EQ(Read(path), expected);
}

TEST_F(QivFileTest, OnlyTheChangedRangeIsWrittenBack) {
    const fs::path path = Make("range", "0123456789");
    QivFile file;
    file.Open(OpenFd(path), 16, 3);
    EXPECT_EQ(file.ByteAt(0), '0');
    // Someone else changes the first byte after the cluster was read.
    const int other = OpenFd(path);
    // pwrite on a second descriptor changes byte 0 behind the cache, which still holds '0' there.
    ASSERT_EQ(pwrite(other, "*", 1, 0), 1);
    close(other);
    file.Write("ab", 2, 5);
    file.Close();
    // Byte 0 keeps '*', so the write-back covered only bytes 5 and 6, not the whole cached
    // cluster.
    EXPECT_EQ(Read(path), "*1234ab789");
}

TEST_F(QivFileTest, EmptyWriteStringWritesNothing) {
    const fs::path path = Make("nothing", "");
    QivFile file;
    file.Open(OpenFd(path), 16, 3);
    std::int64_t position = 0;
    file.WriteString(position, "");
    EXPECT_EQ(position, 0);
    EXPECT_EQ(file.FileSize(), 0);
    file.Close();
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(QivFileTest, OpeningAgainClosesTheEarlierFileFirst) {
    const fs::path first = Make("first", "");
    const fs::path second = Make("second", "22");
    QivFile file;
    file.Open(OpenFd(first), 16, 3);
    std::int64_t position = 0;
    file.WriteString(position, "Gamma=1 1 1\r\n");
    file.Open(OpenFd(second), 16, 3);
    // The second Open flushed the first file's cached write before taking the new descriptor.
    EXPECT_EQ(Read(first), "Gamma=1 1 1\r\n");
    EXPECT_EQ(file.ByteAt(1), '2');
}

TEST_F(QivFileTest, EveryFailureThrowsTheFileErrorWithCode1) {
    QivFile closed;
    std::int64_t position = 0;
    try {
        closed.ByteAt(0);
        FAIL() << "no error";
    } catch (const QivFileError& e) {
        EXPECT_EQ(e.Code(), 1);
    }
    EXPECT_THROW(closed.WriteString(position, "x"), QivFileError);
    EXPECT_NO_THROW(closed.Close());

    QivFile badSizes;
    const int fd = OpenFd(Make("sizes", "abc"));
    // A second argument of 31 and a cluster count of 0 are both refused, and the object stays
    // closed.
    EXPECT_THROW(badSizes.Open(fd, 31, 3), QivFileError);
    EXPECT_THROW(badSizes.Open(fd, 16, 0), QivFileError);
    EXPECT_FALSE(badSizes.IsOpen());
    close(fd);
}

TEST_F(QivFileTest, FailedReadLeavesNoStaleCluster) {
    QivFile file;
    // A write-only descriptor makes reading a cluster fail.
    file.Open(OpenFd(Make("writeonly", "some bytes"), O_WRONLY), 16, 3);
    EXPECT_THROW(file.ByteAt(0), QivFileError);
    // The failed read leaves the slot marked empty with position -1, so the next ByteAt fails
    // again instead of returning bytes from a cluster that was never filled.
    EXPECT_EQ(file.Clusters().front().position, -1);
    EXPECT_THROW(file.ByteAt(0), QivFileError);
}

TEST_F(QivFileTest, FullDiskFailsTheCloseAndStillReleasesTheFile) {
    QivFile file;
    // Writes to /dev/full fail for lack of space, so data accepted by WriteString can never be
    // flushed.
    file.Open(OpenFd("/dev/full", O_WRONLY), 16, 3);
    std::int64_t position = 0;
    file.WriteString(position, "Gamma=1 1 1\r\n");
    EXPECT_THROW(file.Close(), QivFileError);
    EXPECT_FALSE(file.IsOpen());
    // Even though the flush throws, Close drops the descriptor and every cluster.
    EXPECT_TRUE(file.Clusters().empty());
}

TEST_F(QivFileTest, FailedEvictionKeepsTheClusterAndItsChanges) {
    QivFile file;
    // With one cluster slot, writing at 16 must first evict the dirty cluster at 0.
    file.Open(OpenFd("/dev/full", O_WRONLY), 4, 1);
    file.Write("abc", 3, 2);
    EXPECT_THROW(file.Write("d", 1, 16), QivFileError);
    const QivFileCluster& cluster = file.Clusters().front();
    // After the failed eviction the cluster keeps its data and its dirty range of 2 to 5, end
    // exclusive, which covers "abc".
    EXPECT_EQ(cluster.position, 0);
    EXPECT_EQ(cluster.dirtyStart, 2);
    EXPECT_EQ(cluster.dirtyEnd, 5);
}

TEST_F(QivFileTest, FailureWhileCleaningUpNeverHidesTheFirstError) {
    // The QivFile is destroyed while "first" unwinds, with data for /dev/full still unflushed. If
    // its destructor threw, std::terminate would end the run, so catching "first" shows the failed
    // flush did not escape.
    const auto save = [] {
        QivFile file;
        file.Open(open("/dev/full", O_WRONLY | O_CLOEXEC), 16, 3);
        std::int64_t position = 0;
        file.WriteString(position, "12 34 56 -> 200 100 0\r\n");
        throw std::runtime_error("first");
    };
    try {
        save();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
}

}  // namespace
