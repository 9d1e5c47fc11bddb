#include <gtest/gtest.h>
#include <QFile>
#include <QFileDialog>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStringList>

#include "app/Main.h"
#include "picture/QivFileFormat.h"

namespace {

// The MIME types of the menu entry's MimeType line.
QStringList DesktopMimeTypes(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ADD_FAILURE() << "cannot read " << fileName.toStdString();
        return {};
    }
    const QString prefix = QStringLiteral("MimeType=");
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        }
    }
    return {};
}

// The MIME types of every pattern that the Open dialog's filters offer.
QStringList OpenDialogMimeTypes(const QFileDialog& dialog) {
    static const QRegularExpression patterns(QStringLiteral("\\(([^)]*)\\)"));
    QStringList types;
    const QMimeDatabase mimes;
    for (const QString& filter : dialog.nameFilters()) {
        const QString inside = patterns.match(filter).captured(1);
        for (const QString& pattern : inside.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QMimeType type = mimes.mimeTypeForFile(QStringLiteral("picture") + pattern.mid(1),
                                                         QMimeDatabase::MatchExtension);
            EXPECT_FALSE(type.isDefault()) << "no MIME type for " << pattern.toStdString();
            if (!types.contains(type.name())) {
                types.append(type.name());
            }
        }
    }
    return types;
}

}  // namespace

// File managers offer Qiv Color for exactly the types listed in its menu
// entry: a type that Open reads but the entry lacks cannot be opened with it
// from there, and a type listed but not read opens nothing.
TEST(DesktopEntryTest, ListsExactlyThePictureTypesThatOpenReads) {
    TMainForm form;
    const QFileDialog* open = nullptr;
    for (const QFileDialog* dialog : form.findChildren<QFileDialog*>()) {
        if (dialog->windowTitle() == QStringLiteral("Open picture")) {
            open = dialog;
        }
    }
    ASSERT_NE(open, nullptr);

    QStringList read = OpenDialogMimeTypes(*open);
    QStringList listed = DesktopMimeTypes(QStringLiteral(QIV_DESKTOP_FILE));
    ASSERT_FALSE(read.isEmpty());
    read.sort();
    listed.sort();
    EXPECT_EQ(listed.join(QLatin1Char(';')).toStdString(),
              read.join(QLatin1Char(';')).toStdString());
    // And the types are the format table's own, so a format added there
    // without its line here fails.
    QStringList table;
    for (const QivFormatInfo& format : QivFormatInfos()) {
        for (const std::string& type : format.mimeTypes) {
            table.append(QString::fromStdString(type));
        }
    }
    table.sort();
    EXPECT_EQ(listed.join(QLatin1Char(';')).toStdString(),
              table.join(QLatin1Char(';')).toStdString());
}
