#include <QApplication>

#include "app/Main.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Qiv Color"));
    TMainForm mainForm;
    mainForm.showMaximized();
    return QApplication::exec();
}
