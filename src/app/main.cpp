#include <QFile>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/Application.h"
#include "app/Main.h"
#include "apply/QivApplyText.h"
#include "widgets/Progr.h"

int main(int argc, char* argv[]) {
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
    // chosen in the Open dialog.
    const QStringList files = QCoreApplication::arguments().mid(1);
    // One that does not open leaves the screen as it was and says why on
    // standard error, in the words qivcolor-apply uses.
    QTimer::singleShot(0, &mainForm, [&mainForm, files] {
        for (const QString& file : files) {
            std::string reason;
            if (!mainForm.OpenPictureFile(file, &reason)) {
                std::fprintf(stderr, "%s: %s\n",
                             QivPrintable(QFile::encodeName(file).toStdString()).c_str(),
                             reason.c_str());
            }
        }
    });
    const int result = QApplication::exec();
    return result;
}
