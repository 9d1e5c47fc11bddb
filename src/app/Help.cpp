/*
 * A top-level window holding only a text browser; asking for a topic loads a local HTML file at a
 * named anchor and brings the window to the front, and Esc closes it.
 */
#include "app/Help.h"

#include <QFileInfo>
#include <QShortcut>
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
    // A guide window goes away with Esc, as dialogs do.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

bool THelpForm::ShowTopic(const QString& fileName, const QString& topic) {
    const QFileInfo file(fileName);
    // An unreadable file leaves the window as it was, hidden or shown, and only the false return
    // tells the caller.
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
