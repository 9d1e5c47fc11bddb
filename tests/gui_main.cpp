#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// GUI tests need one QApplication for the whole run; QT_QPA_PLATFORM is set
// to offscreen by CTest, and defaulted here for runs by hand.
int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // The windows read and write the user's settings: a run of the tests
    // keeps them in a folder of its own, never in the user's.
    QTemporaryDir settingsFolder;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    // So are the session files of the windows, unless a test (or the test
    // that started this one as its child) chose a folder.
    if (qEnvironmentVariableIsEmpty("QIV_TEST_KEEP_STATE_HOME")) {
        qputenv("XDG_STATE_HOME", QFile::encodeName(settingsFolder.path()));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
