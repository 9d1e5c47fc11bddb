#include "app/RecentFiles.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

QStringList QivAddRecent(const QStringList& list, const QString& fileName) {
    QStringList result{QDir::cleanPath(QFileInfo(fileName).absoluteFilePath())};
    result.append(list);
    return QivTrimRecent(result);
}

QStringList QivTrimRecent(const QStringList& list) {
    QStringList result;
    for (const QString& file : list) {
        if (!file.isEmpty() && !result.contains(file)) {
            result.append(file);
        }
        if (result.size() == kQivRecentCount) {
            break;
        }
    }
    return result;
}

TRecentFiles::TRecentFiles(QMenu* menu, std::function<void(const QString&)> open, QObject* parent)
    : QObject(parent), menu_(menu), open_(std::move(open)) {
    Rebuild();
}

void TRecentFiles::SetFiles(const QStringList& files) {
    files_ = QivTrimRecent(files);
    Rebuild();
}

void TRecentFiles::Add(const QString& fileName) {
    files_ = QivAddRecent(files_, fileName);
    Rebuild();
}

void TRecentFiles::Remove(const QString& fileName) {
    files_.removeAll(fileName);
    Rebuild();
}

// A file that has gone is opened all the same: the one who opens it says
// why it cannot be, and removes the entry after.
void TRecentFiles::Choose(const QString& fileName) {
    open_(fileName);
}

// Numbered for the keyboard; the folder is shown too, since photographs from
// different cards often share a name.
void TRecentFiles::Rebuild() {
    menu_->clear();
    for (int i = 0; i < files_.size(); ++i) {
        const QFileInfo file(files_.at(i));
        QString name = file.fileName();
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QString folder = QDir::toNativeSeparators(file.absolutePath());
        folder.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action =
            menu_->addAction(QStringLiteral("&%1 %2  (%3)").arg(i + 1).arg(name, folder));
        action->setStatusTip(QDir::toNativeSeparators(files_.at(i)));
        const QString path = files_.at(i);
        // Queued: choosing rebuilds the menu, which must not delete the
        // action while it is still announcing its trigger.
        connect(
            action, &QAction::triggered, this, [this, path] { Choose(path); },
            Qt::QueuedConnection);
    }
    menu_->setEnabled(!files_.isEmpty());
}
