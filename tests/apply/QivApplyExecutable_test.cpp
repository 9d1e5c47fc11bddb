// Runs the installed-to-be program itself, as a script would: exit statuses,
// what goes to standard output and standard error.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "QivApplyFixtures.h"
#include "apply/QivApplyOptions.h"
#include "picture/QivSavePicture.h"

namespace {

using qivtest::TempFolder;

// The status stays -1 when the process did not end through exit.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Wraps the argument in single quotes for the shell. An embedded quote becomes '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s'.
std::string Quoted(const std::string& argument) {
    std::string quoted = "'";
    for (char c : argument) {
        if (c == '\'') {
            quoted.append("'\\''");
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('\'');
    return quoted;
}

// Standard error goes to a file, so it is not a terminal and no progress bar
// may appear on it.
Outcome Execute(const TempFolder& folder, const std::vector<std::string>& arguments) {
    // Runs the built program at QIV_APPLY_EXECUTABLE through the shell, each argument quoted.
    std::string command = Quoted(QIV_APPLY_EXECUTABLE);
    for (const std::string& argument : arguments) {
        command.append(" ").append(Quoted(argument));
    }
    // Appended piece by piece: GCC 12 warns falsely about "literal" + string.
    command.append(" >").append(Quoted(folder / "stdout"));
    command.append(" 2>").append(Quoted(folder / "stderr"));
    // Standard input comes from /dev/null, so a run can never wait on the test's own input.
    command.append(" </dev/null");
    const int status = std::system(command.c_str());
    Outcome run;
    // A process ended by a signal has no exit status and is reported as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto out = qivtest::ReadBytes(folder / "stdout");
    const auto err = qivtest::ReadBytes(folder / "stderr");
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    return run;
}

// The help must equal QivApplyHelpText exactly and name every option QivApplyOptionNames lists.
TEST(QivApplyExecutable, HelpListsEveryOption) {
    TempFolder folder;
    const Outcome run = Execute(folder, {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, QivApplyHelpText());
    for (const std::string& name : QivApplyOptionNames()) {
        EXPECT_NE(run.out.find(name), std::string::npos) << name;
    }
}

TEST(QivApplyExecutable, ExitStatusesForSuccessFailedPicturesAndUnusableDefinitions) {
    TempFolder folder;
    // A 2 × 2 picture with one byte set to 200 is saved once as BMP and once as JPEG.
    QivBitmap picture(2, 2);
    picture.ScanLine(0)[0] = 200;
    SavePictureBmp(picture, folder / "a.bmp");
    SavePictureJpeg(picture, folder / "b.jpg", 90);
    qivtest::WriteDefinition(folder / "look.qvp", "Gamma=1 1 1", qivtest::SixLines());

    const Outcome good = Execute(folder, {"-d", folder / "look.qvp", folder / "a.bmp",
                                          folder / "b.jpg", "-o", folder / "out"});
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.err, "");  // not a terminal: no progress bar
    EXPECT_TRUE(std::filesystem::exists(folder / "out/a.bmp"));
    EXPECT_TRUE(std::filesystem::exists(folder / "out/b.jpg"));

    // A missing input gives status 1 and one line of error, but a.bmp is still written: one failed
    // picture does not stop the others.
    const Outcome partly = Execute(
        folder, {"-d", folder / "look.qvp", "nothing.jpg", folder / "a.bmp", "-o", folder / "new"});
    EXPECT_EQ(partly.status, 1);
    EXPECT_EQ(partly.err, "nothing.jpg: does not exist\n");
    EXPECT_TRUE(std::filesystem::exists(folder / "new/a.bmp"));

    // The built-in lines less one fall below five. That makes the definition unusable (status 2),
    // and the output folder is never created.
    auto four = qivtest::BuiltInLines();
    four.pop_back();
    qivtest::WriteDefinition(folder / "four.qvp", "Gamma=1 1 1", four);
    const Outcome unusable =
        Execute(folder, {"-d", folder / "four.qvp", folder / "a.bmp", "-o", folder / "other"});
    EXPECT_EQ(unusable.status, 2);
    EXPECT_EQ(unusable.err, folder / "four.qvp" + std::string(": fewer than five colour lines\n"));
    EXPECT_FALSE(std::filesystem::exists(folder / "other"));

    // An unknown option is refused with status 2.
    EXPECT_EQ(Execute(folder, {"--bogus"}).status, 2);
}

}  // namespace
