#include "app/Application.h"

#include <QMessageBox>

#include "app/Main.h"
#include "widgets/Resources.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Only the name: a display name would be appended to every window's
    // caption by some window systems.
    setApplicationName(QStringLiteral("Qiv Color"));
    setDesktopFileName(QStringLiteral("qivcolor"));
    setWindowIcon(QivProgramIcon());
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The message box runs its own event loop; an error raised while it
        // is up must not open a second one.
        if (!failing_) {
            failing_ = true;
            QivReportUncaughtError(TMainForm::Instance());
        }
        return false;
    }
}

void QivReportUncaughtError(QWidget* parent, const std::function<void()>& terminate) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                    QStringLiteral("Out of system resources"), QMessageBox::Abort, parent);
    box.exec();
    if (terminate) {
        terminate();
    } else {
        QCoreApplication::exit(1);
    }
}
