/*
 * Tests QivSafeSave, which writes into a temporary and puts it in place of the target only on
 * Commit. Each test works in its own fresh temporary folder, and afterwards it checks the target's
 * contents, its permissions or link, and that the folder holds exactly the expected entries, so
 * that no temporary is left behind. The cases cover a commit, a save abandoned by an exception,
 * symbolic links, targets that must be refused, saves ended by signals in a forked child, handlers
 * the program already has, names at the length limit and a missing folder. SetAnonymousTemporaries
 * affects the whole process, so the test that changes it sets it back to true at its end.
 */
#include "base/QivSafeSave.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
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
        // mkdtemp rewrites the XXXXXX in the buffer it is given, so the string's own buffer is
        // passed and afterwards holds the name of the folder it created.
        std::string pattern = (fs::temp_directory_path() / "qivsave.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // remove_all also clears whatever a failed test left here, including pipes, links and device
    // nodes.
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
    // This counts every entry in the folder, so a count above the expected one means a temporary
    // was left beside the target.
    int FileCount() const {
        return static_cast<int>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

TEST_F(QivSafeSaveTest, CommitReplacesAndKeepsPermissions) {
    const fs::path target = dir_ / "a.qvp";
    WriteFile(target, "old");
    // 0640 is owner read-write plus group read, and the check after the commit expects exactly
    // these bits on the replacement.
    chmod(target.c_str(), 0640);
    {
        QivSafeSave save(target.string());
        save.Write("new contents", 12);
        // The target still reads "old" here, so the written bytes went somewhere else until the
        // commit.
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
    // The exception unwinds through the save's destructor without a Commit, and that destructor
    // must take the temporary away and leave the target as it was.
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
    // The link's text is the relative name "real.jpg", so it resolves inside the link's own
    // folder.
    fs::create_symlink("real.jpg", link);
    QivSafeSave save(link.string());
    save.Write("xyz", 3);
    save.Commit();
    // The save wrote through the link into the real file, and the link itself was not replaced by
    // a regular file.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(real), "xyz");
}

// A device, a named pipe or a link to either is never replaced by a file:
// run as root with /dev/null as the target, that would break the system.
TEST_F(QivSafeSaveTest, NothingButARegularFileOrANewNameIsReplaced) {
    // says is the phrase that must follow "it is " in the refusal message.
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
    // mknod needs privilege; when it fails, this case is simply not added.
    if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        cases.push_back({"character device", device, "a character device"});
    }  // else no privilege to make one: the link to /dev/null stands for it
    // The temporary folder itself serves as a target that is a folder.
    cases.push_back({"folder", dir_, "a folder"});
    for (const Case& c : cases) {
        struct stat before {};
        // lstat does not follow links, so a link is compared as itself; if the inode or the mode
        // changes, the node was replaced.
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
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    }
    // An empty problem string means a name that does not exist yet is accepted.
    EXPECT_EQ(QivSaveTargetProblem((dir_ / "new.jpg").string()), "");
    struct stat null {};
    // /dev/null must still be a character device after every refusal above.
    ASSERT_EQ(stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
}

// Runs a save in a child process that stops halfway and is then ended by
// signal; returns the child's wait status, or -1.
int SaveKilledHalfway(const fs::path& target, int signal, bool anonymous) {
    // The pipe makes the parent wait until the child has written half of the data and reported
    // whether its temporary matches the chosen mode.
    int ready[2];
    if (pipe(ready) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        QivSafeSave::SetAnonymousTemporaries(anonymous);
        QivSafeSave save(target.string());
        // That is 1 << 20 = 1,048,576 bytes.
        const std::string half(1 << 20, 'h');
        save.Write(half.data(), half.size());
        // The result is 'y' only when the path is empty exactly when temporaries are anonymous;
        // for example, anonymous with an empty path gives true == true, so 'y'.
        const char byte = anonymous == save.TemporaryPath().empty() ? 'y' : 'n';
        if (write(ready[1], &byte, 1) != 1) {
            _exit(99);
        }
        for (;;) {
            pause();
        }
    }
    // The child also holds a write end, but if it dies before writing, all write ends are closed
    // and the read below sees end of file instead of blocking.
    close(ready[1]);
    char byte = 0;
    const bool started = child > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (child <= 0) {
        return -1;
    }
    // On any failure the child is killed and reaped so that no process outlives the test.
    if (!started || byte != 'y') {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// An interrupted save leaves nothing: an anonymous temporary vanishes with
// the process whatever ends it, and a named one is removed on the signals
// that end a process politely, which then exits with 128 + the signal.
TEST_F(QivSafeSaveTest, SaveEndedBySignalLeavesNothingBehind) {
    const fs::path target = dir_ / "photo.bmp";
    WriteFile(target, "precious");
    struct Case {
        int signal;
        bool anonymous;
    };
    // Every case uses the same target, so "precious" must survive all five saves in turn.
    for (const Case c : {Case{SIGTERM, true}, Case{SIGKILL, true}, Case{SIGTERM, false},
                         Case{SIGHUP, false}, Case{SIGINT, false}}) {
        const int status = SaveKilledHalfway(target, c.signal, c.anonymous);
        ASSERT_NE(status, -1) << c.signal << (c.anonymous ? " anonymous" : " named");
        if (c.signal == SIGKILL) {
            EXPECT_TRUE(WIFSIGNALED(status));
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << c.signal;
            // For example, SIGTERM (15) must end in exit status 143.
            EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
        }
        EXPECT_EQ(FileCount(), 1) << c.signal << (c.anonymous ? " anonymous" : " named");
        EXPECT_EQ(Read(target), "precious");
    }
}

// A handler of the program's own, or an ignored signal, is left as it is.
TEST_F(QivSafeSaveTest, SignalsTheProgramHandlesAreLeftAlone) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    // The earlier disposition is saved so that it can be restored once the save is over.
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &previous), 0);
    {
        QivSafeSave save((dir_ / "x.qvp").string());
        struct sigaction during {};
        sigaction(SIGHUP, nullptr, &during);
        EXPECT_EQ(during.sa_handler, SIG_IGN);
        sigaction(SIGTERM, nullptr, &during);
        // A save installs its own handler for SIGTERM but leaves the ignored SIGHUP alone.
        EXPECT_NE(during.sa_handler, SIG_DFL);  // ours, for the save
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    // When the save is destroyed, SIGTERM goes back to the default disposition it had before.
    EXPECT_EQ(after.sa_handler, SIG_DFL);
    sigaction(SIGHUP, &previous, nullptr);
}

// A name of up to 255 bytes is legal; the temporary beside it must not be
// what makes it fail.
TEST_F(QivSafeSaveTest, NamesOfTheLongestLegalLengthAreWritten) {
    for (const bool anonymous : {true, false}) {
        QivSafeSave::SetAnonymousTemporaries(anonymous);
        for (const std::size_t length : {249u, 250u, 255u}) {
            // length - 4 letters plus ".bmp" gives exactly length bytes; for example, 251 + 4 =
            // 255.
            const fs::path target = dir_ / (std::string(length - 4, 'n') + ".bmp");
            WriteFile(target, "old");
            QivSafeSave save(target.string());
            save.Write("new", 3);
            save.Commit();
            EXPECT_EQ(Read(target), "new") << length;
            EXPECT_EQ(FileCount(), 1) << length;
            // The target is removed so that the next length starts from an empty folder and
            // FileCount still expects 1.
            fs::remove(target);
        }
    }
    QivSafeSave::SetAnonymousTemporaries(true);
}

TEST_F(QivSafeSaveTest, UnwritableFolderIsAnError) {
    // The parent folder does not exist, so the constructor itself throws.
    EXPECT_THROW(QivSafeSave((dir_ / "missing" / "c.bmp").string()), QivSaveError);
}

}  // namespace
