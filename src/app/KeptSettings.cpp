/*
 * Keeps the program's settings between runs in a per-user INI file, one key per field. Reading is
 * forgiving: each value must be of the kind an INI file gives back, or in range, or it falls back
 * to the default of a freshly made QivKeptSettings. Enumerations are stored as words, and each
 * word list is indexed by the enum's value, so the order of the words must match the enums.
 * Writing clears the file and puts every key back.
 */
#include "app/KeptSettings.h"

#include <QFile>
#include <QSettings>
#include <QVariant>

#include "app/RecentFiles.h"

namespace {
// Keys with a slash become INI sections, so these fall into the sections recent, folders, save,
// view, colour and window.
const QString kRecentPictures = QStringLiteral("recent/pictures");
const QString kRecentDefinitions = QStringLiteral("recent/definitions");
const QString kPictureFolder = QStringLiteral("folders/pictures");
const QString kDefinitionFolder = QStringLiteral("folders/definitions");
const QString kSaveFolder = QStringLiteral("folders/save");
const QString kJpegQuality = QStringLiteral("save/jpegQuality");
const QString kLivePreview = QStringLiteral("view/livePreview");
const QString kMonitor = QStringLiteral("colour/monitor");
const QString kMonitorFile = QStringLiteral("colour/monitorFile");
const QString kIntent = QStringLiteral("colour/intent");
const QString kToSrgb = QStringLiteral("colour/toSrgb");
const QString kGeometry = QStringLiteral("window/geometry");
const QString kState = QStringLiteral("window/state");

// A string list as written by QSettings: a list, or a single string when it
// had one entry. Anything else is not a list of file names.
QStringList StringList(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList();
    }
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        // An empty string gives an empty list, not a list holding one blank name.
        return text.isEmpty() ? QStringList() : QStringList{text};
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList list;
        for (const QVariant& item : value.toList()) {
            // One entry of another kind rejects the whole list, so the recent list comes back
            // empty rather than partly kept.
            if (item.typeId() != QMetaType::QString) {
                return {};
            }
            list.append(item.toString());
        }
        return list;
    }
    return {};
}

QString Text(const QVariant& value) {
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QByteArray Bytes(const QVariant& value) {
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

bool Flag(const QVariant& value, bool fallback) {
    // Only the exact words true and false count, after trimming. This is how QSettings writes a
    // bool, so a value such as 1 or yes keeps the fallback.
    const QString text = value.toString().trimmed();
    return text == QStringLiteral("true")    ? true
           : text == QStringLiteral("false") ? false
                                             : fallback;
}

// One of the words, as its index; fallback for anything else.
int Choice(const QVariant& value, const QStringList& words, int fallback) {
    // indexOf gives -1 for a word not in the list, and the match is case sensitive, so SRGB falls
    // back.
    const int index = words.indexOf(value.toString().trimmed());
    return index < 0 ? fallback : index;
}

const QStringList kMonitorWords{QStringLiteral("system"), QStringLiteral("srgb"),
                                QStringLiteral("file")};
const QStringList kIntentWords{QStringLiteral("relative"), QStringLiteral("perceptual")};
const QStringList kToSrgbWords{QStringLiteral("ask"), QStringLiteral("always"),
                               QStringLiteral("never")};

int Quality(const QVariant& value, int fallback) {
    bool ok = false;
    // For example " 85 " gives 85, while "101", "-5" or "85.5" fail and keep the fallback.
    const int quality = value.toString().trimmed().toInt(&ok);
    return ok && quality >= 0 && quality <= 100 ? quality : fallback;
}
}  // namespace

std::unique_ptr<QSettings> QivOpenUserSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("qivcolor"), QStringLiteral("qivcolor"));
}

QivKeptSettings QivReadKeptSettings(QSettings& file) {
    QivKeptSettings settings;
    if (file.status() != QSettings::NoError) {
        return settings;
    }
    settings.recentPictures = QivTrimRecent(StringList(file.value(kRecentPictures)));
    settings.recentDefinitions = QivTrimRecent(StringList(file.value(kRecentDefinitions)));
    settings.pictureFolder = Text(file.value(kPictureFolder));
    settings.definitionFolder = Text(file.value(kDefinitionFolder));
    settings.saveFolder = Text(file.value(kSaveFolder));
    settings.jpegQuality = Quality(file.value(kJpegQuality), settings.jpegQuality);
    settings.livePreview = Flag(file.value(kLivePreview), settings.livePreview);
    QivDisplaySettings& display = settings.display;
    display.source = static_cast<QivMonitorSource>(
        Choice(file.value(kMonitor), kMonitorWords, static_cast<int>(display.source)));
    display.file = Text(file.value(kMonitorFile));
    display.intent = static_cast<QivIntent>(
        Choice(file.value(kIntent), kIntentWords, static_cast<int>(display.intent)));
    display.toSrgb = static_cast<QivToSrgbChoice>(
        Choice(file.value(kToSrgb), kToSrgbWords, static_cast<int>(display.toSrgb)));
    display = display.Normalised();
    // QSettings stores byte arrays in its @ByteArray form, and plain text found under these keys
    // gives empty arrays.
    settings.geometry = Bytes(file.value(kGeometry));
    settings.state = Bytes(file.value(kState));
    return settings;
}

void QivWriteKeptSettings(QSettings& file, const QivKeptSettings& settings) {
    if (file.status() != QSettings::NoError) {
        QFile::remove(file.fileName());
    }
    // clear drops every key, including any the program no longer uses, so the file ends up holding
    // only what follows.
    file.clear();
    file.setValue(kRecentPictures, settings.recentPictures);
    file.setValue(kRecentDefinitions, settings.recentDefinitions);
    file.setValue(kPictureFolder, settings.pictureFolder);
    file.setValue(kDefinitionFolder, settings.definitionFolder);
    file.setValue(kSaveFolder, settings.saveFolder);
    file.setValue(kJpegQuality, settings.jpegQuality);
    file.setValue(kLivePreview, settings.livePreview);
    // Each enum is written as the word at its index, the same word Choice looks up on the next
    // read.
    file.setValue(kMonitor, kMonitorWords[static_cast<int>(settings.display.source)]);
    file.setValue(kMonitorFile, settings.display.file);
    file.setValue(kIntent, kIntentWords[static_cast<int>(settings.display.intent)]);
    file.setValue(kToSrgb, kToSrgbWords[static_cast<int>(settings.display.toSrgb)]);
    file.setValue(kGeometry, settings.geometry);
    file.setValue(kState, settings.state);
    // sync writes to disk now rather than when the QSettings object is destroyed.
    file.sync();
}
