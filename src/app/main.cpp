#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Application.h"
#include "app/Main.h"
#include "widgets/Progr.h"

namespace {
// Asked for before any window exists, so that both work in a terminal
// without a display. Only the first argument counts: a picture may well be
// called "--help" further on.
bool AnswerInformationOption(int argc, char* argv[]) {
    if (argc < 2) {
        return false;
    }
    const char* option = argv[1];
    if (std::strcmp(option, "--version") == 0) {
        std::printf("qivcolor %s\n", QIV_VERSION);
        return true;
    }
    if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
        std::printf(
            "Usage: qivcolor [PICTURE...]\n"
            "Corrects the colours of photographs by example colours.\n"
            "\n"
            "Each PICTURE (JPEG, PNG, TIFF or BMP) opens in its own window. A picture\n"
            "that cannot be opened is named with the reason, on standard error and\n"
            "in a message.\n"
            "\n"
            "  --help     show this help and exit\n"
            "  --version  show the version and exit\n"
            "\n"
            "Qt's own options, such as -platform NAME, are accepted too.\n"
            "See qivcolor(1) and, for correcting many pictures at once,\n"
            "qivcolor-apply(1).\n");
        return true;
    }
    return false;
}
// A picture is read on the GUI thread: opened before the frame is drawn, it
// would keep a blank frame on the screen while it is read. Bounded, as
// without a window system's answer there is nothing to wait for.
void WaitUntilPainted(QWidget& window) {
    constexpr qint64 kLongestWaitMs = 1000;
    QElapsedTimer waited;
    waited.start();
    while (window.isVisible() && window.windowHandle() != nullptr &&
           !window.windowHandle()->isExposed() && waited.elapsed() < kLongestWaitMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(2);
    }
    // Its paint, which the expose has asked for.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (AnswerInformationOption(argc, argv)) {
        return 0;
    }
    TApplication app(argc, argv);
    TMainForm mainForm;
    TProgress::Instance();
    // The window starts maximised; the size it had when last restored comes
    // back when it is restored. Without a window manager nothing maximises
    // the window: the first time, it is given the whole screen, so that it
    // fills it either way.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!mainForm.RestoreWindowLayout() && screen != nullptr) {
        mainForm.setGeometry(screen->availableGeometry());
    }
    mainForm.showMaximized();
    // Pictures named on the command line (what a desktop's "Open with"
    // passes) open once the frame has its final size, as if each had been
    // chosen in the Open dialog, after the work of a run that crashed has
    // been offered back.
    const QStringList files = QCoreApplication::arguments().mid(1);
    // One that does not open is named with why, on standard error in the
    // words qivcolor-apply uses, and in a message.
    QTimer::singleShot(0, &mainForm, [&mainForm, files] {
        WaitUntilPainted(mainForm);
        mainForm.OfferSessionRestore();
        const QStringList failures = mainForm.OpenPictureFiles(files);
        for (const QString& failure : failures) {
            std::fprintf(stderr, "%s\n", failure.toLocal8Bit().constData());
        }
        mainForm.ShowOpenFailures(failures);
    });
    const int result = QApplication::exec();
    return result;
}
