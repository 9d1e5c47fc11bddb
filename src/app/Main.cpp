#include "app/Main.h"

#include <QMdiArea>

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), mdiArea_(new QMdiArea(this)) {
    setWindowTitle(QStringLiteral("Qiv Color"));
    setCentralWidget(mdiArea_);
}
