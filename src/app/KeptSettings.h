#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

#include "widgets/QivDisplayColors.h"

class QSettings;

// What the program remembers from one run to the next. Every field has a
// default that a missing, unreadable or corrupt settings file gives.
struct QivKeptSettings {
    QStringList recentPictures;
    QStringList recentDefinitions;
    // The folders the open and save dialogs start in; empty for the
    // dialog's own choice.
    QString pictureFolder;
    QString definitionFolder;
    QString saveFolder;
    int jpegQuality = 90;
    // Render > Live preview.
    bool livePreview = true;
    // Preferences: the monitor's profile, the intent, converting to sRGB.
    QivDisplaySettings display;
    // The main window's saveGeometry() and saveState().
    QByteArray geometry;
    QByteArray state;

    bool operator==(const QivKeptSettings&) const = default;
};

// The user's settings file.
std::unique_ptr<QSettings> QivOpenUserSettings();

// The settings kept in the file. A file that cannot be read or parsed gives
// every default; a single value of the wrong kind gives its own default.
QivKeptSettings QivReadKeptSettings(QSettings& file);

// Replaces the file's contents with these settings. A file that could not
// be read is removed first, so that it is written afresh.
void QivWriteKeptSettings(QSettings& file, const QivKeptSettings& settings);
