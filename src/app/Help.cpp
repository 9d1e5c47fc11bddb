#include "app/Help.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

THelpForm::THelpForm(QWidget* parent) : QWidget(parent, Qt::Window), Browser(new QTextBrowser) {
    setWindowTitle(QStringLiteral("Qiv Color Help"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Browser);
    Browser->setOpenExternalLinks(true);
    resize(720, 640);
}

bool THelpForm::ShowTopic(const QString& fileName, const QString& topic) {
    const QFileInfo file(fileName);
    if (!file.isReadable()) {
        return false;
    }
    QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
    url.setFragment(topic);
    Browser->setSource(url);
    Browser->scrollToAnchor(topic);
    show();
    raise();
    activateWindow();
    return true;
}
