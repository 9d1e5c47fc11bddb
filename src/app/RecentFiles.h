#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QMenu;

// How many files a recent list keeps.
constexpr int kQivRecentCount = 8;

// The list with the file put first: as an absolute path, once, and at most
// kQivRecentCount entries.
QStringList QivAddRecent(const QStringList& list, const QString& fileName);
// The list without empty or repeated entries and cut to kQivRecentCount.
QStringList QivTrimRecent(const QStringList& list);

// A "Recent ..." submenu: the files newest first, each opening its file.
class TRecentFiles : public QObject {
    Q_OBJECT

  public:
    TRecentFiles(QMenu* menu, std::function<void(const QString&)> open, QObject* parent = nullptr);

    void SetFiles(const QStringList& files);
    const QStringList& Files() const { return files_; }
    void Add(const QString& fileName);
    void Remove(const QString& fileName);
    // What choosing the entry does; public so that the menu and the tests
    // take the same path.
    void Choose(const QString& fileName);

    QMenu* Menu() const { return menu_; }

  private:
    void Rebuild();

    QMenu* menu_;
    std::function<void(const QString&)> open_;
    QStringList files_;
};
