// What qivcolor answers on its command line before it needs a display.

#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

// Pairs an option with the exact first line it must print; the version case expects the name
// followed by the build's QIV_VERSION string.
struct InformationCase {
    const char* option;
    const char* firstLine;
};

// Shows each parameterised case by its option in test names and failures, not as the struct's raw
// bytes.
void PrintTo(const InformationCase& c, std::ostream* out) {
    *out << c.option;
}

class CommandLineTest : public ::testing::TestWithParam<InformationCase> {};

TEST_P(CommandLineTest, PrintsAndExitsWithoutADisplay) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // As in a terminal without any graphical session.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    program.setProcessEnvironment(environment);
    // QIV_APP_EXECUTABLE is a path fixed at build time; the program gets just the one option as
    // its argument.
    program.start(QStringLiteral(QIV_APP_EXECUTABLE), {QString::fromLatin1(GetParam().option)});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    // On a non-zero exit, standard error is printed so the reason shows in the failure.
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    // section with 0, 0 keeps the text before the first newline, so only the first line is
    // compared; the whole output is printed when it differs.
    EXPECT_EQ(out.section(QLatin1Char('\n'), 0, 0), QString::fromLatin1(GetParam().firstLine))
        << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineTest,
    ::testing::Values(InformationCase{"--help", "Usage: qivcolor [PICTURE...]"},
                      InformationCase{"-h", "Usage: qivcolor [PICTURE...]"},
                      InformationCase{"--version", "qivcolor " QIV_VERSION}));

}  // namespace
