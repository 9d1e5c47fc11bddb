#include "app/KeptSettings.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "app/RecentFiles.h"

namespace {

QivKeptSettings Sample() {
    QivKeptSettings settings;
    settings.recentPictures = {QStringLiteral("/photos/a.jpg"), QStringLiteral("/photos/b c.bmp")};
    settings.recentDefinitions = {QStringLiteral("/defs/skin.qvp")};
    settings.pictureFolder = QStringLiteral("/photos");
    settings.definitionFolder = QStringLiteral("/defs");
    settings.saveFolder = QStringLiteral("/out");
    settings.jpegQuality = 73;
    settings.geometry = QByteArray("\x01\x00\xff geometry", 12);
    settings.state = QByteArray("state");
    return settings;
}

void WriteFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

class KeptSettingsTest : public ::testing::Test {
  protected:
    QString Path() const { return folder.filePath(QStringLiteral("qivcolor.ini")); }
    QivKeptSettings Load() {
        QSettings file(Path(), QSettings::IniFormat);
        return QivReadKeptSettings(file);
    }
    void Save(const QivKeptSettings& settings) {
        QSettings file(Path(), QSettings::IniFormat);
        QivWriteKeptSettings(file, settings);
    }
    QTemporaryDir folder;
};

TEST_F(KeptSettingsTest, EverySettingRoundTrips) {
    Save(Sample());
    EXPECT_EQ(Load(), Sample());
    // One recent entry is written as a plain string; it still reads as a list.
    QivKeptSettings one = Sample();
    one.recentPictures = {QStringLiteral("/photos/only.jpg")};
    one.recentDefinitions = {};
    Save(one);
    EXPECT_EQ(Load(), one);
}

TEST_F(KeptSettingsTest, NoFileGivesTheDefaults) {
    EXPECT_EQ(Load(), QivKeptSettings());
    EXPECT_EQ(QivKeptSettings().jpegQuality, 90);
}

// A file the settings reader cannot parse gives every default, whatever
// readable values it also holds; at the end of the run it is written afresh.
TEST_F(KeptSettingsTest, ACorruptFileGivesTheDefaultsAndIsRewritten) {
    const QByteArray corrupt[] = {
        QByteArray("[save\njpegQuality=55\n"),
        QByteArray("\x00\xff\xfe\x01[folders]\npictures=/x\n[save\n", 30),
    };
    for (const QByteArray& contents : corrupt) {
        WriteFile(Path(), contents);
        EXPECT_EQ(Load(), QivKeptSettings()) << contents.toStdString();
        Save(Sample());
        EXPECT_EQ(Load(), Sample()) << contents.toStdString();
    }
}

// A value of the wrong kind gives its own default and leaves the others.
TEST_F(KeptSettingsTest, AWrongValueGivesItsOwnDefault) {
    struct Case {
        const char* line;
        QivKeptSettings expected;
    };
    QivKeptSettings kept = Sample();
    Save(kept);
    QFile file(Path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();

    const auto with = [&kept](auto change) {
        QivKeptSettings s = kept;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"[save]\njpegQuality=banana\n", with([](QivKeptSettings& s) { s.jpegQuality = 90; })},
        {"[save]\njpegQuality=101\n", with([](QivKeptSettings& s) { s.jpegQuality = 90; })},
        {"[save]\njpegQuality=-1\n", with([](QivKeptSettings& s) { s.jpegQuality = 90; })},
        {"[save]\njpegQuality=0\n", with([](QivKeptSettings& s) { s.jpegQuality = 0; })},
        {"[window]\ngeometry=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n",
         with([](QivKeptSettings& s) { s.geometry.clear(); })},
        {"[recent]\npictures=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n",
         with([](QivKeptSettings& s) { s.recentPictures.clear(); })},
    };
    // Each case in a file of its own: QSettings keeps what it read of a file
    // until it sees the file's size or time change, which a busy machine can
    // hide from it.
    int number = 0;
    for (const Case& c : cases) {
        // The later line for a key wins over the one Save wrote.
        const QString path = folder.filePath(QStringLiteral("case%1.ini").arg(++number));
        WriteFile(path, good + "\n" + c.line);
        QSettings settings(path, QSettings::IniFormat);
        EXPECT_EQ(QivReadKeptSettings(settings), c.expected) << c.line;
    }
}

TEST(QivAddRecent, PutsTheFileFirstOnceAndKeepsEight) {
    struct Case {
        QStringList before;
        QString added;
        QStringList after;
    };
    QStringList eight;
    for (int i = 1; i <= 8; ++i) {
        eight.append(QStringLiteral("/p/%1.jpg").arg(i));
    }
    QStringList nineCut = QStringList{QStringLiteral("/p/new.jpg")} + eight.mid(0, 7);
    QStringList fiveFirst = eight;
    fiveFirst.move(4, 0);
    const Case cases[] = {
        {{}, QStringLiteral("/p/a.jpg"), {QStringLiteral("/p/a.jpg")}},
        {{QStringLiteral("/p/a.jpg")},
         QStringLiteral("/p/b.jpg"),
         {QStringLiteral("/p/b.jpg"), QStringLiteral("/p/a.jpg")}},
        {eight, QStringLiteral("/p/new.jpg"), nineCut},
        {eight, QStringLiteral("/p/5.jpg"), fiveFirst},
        {{QStringLiteral("/p/a.jpg")},
         QStringLiteral("/p/sub/../a.jpg"),
         {QStringLiteral("/p/a.jpg")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QivAddRecent(c.before, c.added), c.after) << c.added.toStdString();
    }
}

TEST(QivTrimRecent, DropsEmptyAndRepeatedEntries) {
    EXPECT_EQ(QivTrimRecent(
                  {QStringLiteral("/a"), QString(), QStringLiteral("/b"), QStringLiteral("/a")}),
              (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
}

}  // namespace
