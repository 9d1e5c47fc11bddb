#include <QApplication>

#include <gtest/gtest.h>

// GUI tests need one QApplication for the whole run; QT_QPA_PLATFORM is set
// to offscreen by CTest, and defaulted here for runs by hand.
int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
