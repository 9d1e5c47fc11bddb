#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "color/QivIccTransform.h"

// Where the monitor's profile comes from.
enum class QivMonitorSource {
    System,  // what a colour daemon set on the X11 root window, else sRGB
    Srgb,    // an sRGB screen: nothing is transformed for it
    File,    // a profile file the user chose
};

// Whether a picture with a profile other than sRGB has its numbers converted
// to sRGB when it opens.
enum class QivToSrgbChoice { Ask, Always, Never };

// The colour settings of Preferences.
struct QivDisplaySettings {
    QivMonitorSource source = QivMonitorSource::System;
    QString file;
    QivIntent intent = QivIntent::RelativeColorimetric;
    QivToSrgbChoice toSrgb = QivToSrgbChoice::Ask;

    // A file source without a file is the display's own.
    QivDisplaySettings Normalised() const {
        QivDisplaySettings settings = *this;
        if (settings.source == QivMonitorSource::File && settings.file.isEmpty()) {
            settings.source = QivMonitorSource::System;
        }
        return settings;
    }

    bool operator==(const QivDisplaySettings&) const = default;
};

// What the screen shows colours through: the monitor's profile and the
// transforms from a picture's profile, or from sRGB, to it. Everything drawn
// from a picture's numbers goes through ForPicture; what is drawn from sRGB
// numbers (swatches, the colour editor's planes, the level dialog's strips)
// through ForSrgb. Only what is drawn is transformed, never the numbers.
class QivDisplayColors : public QObject {
    Q_OBJECT

  public:
    // The one the program's windows share.
    static QivDisplayColors& Shared();

    // Takes new settings and reads the monitor's profile again; announces
    // Changed.
    void Use(const QivDisplaySettings& settings);
    const QivDisplaySettings& Settings() const { return settings_; }

    // The monitor's profile as it is used (sRGB when none could be had).
    const QivIccProfile& Monitor() const { return *monitor_; }
    // Why the profile asked for is not used ("The monitor profile wide.icc
    // cannot be used: is not an ICC profile that can be read; an sRGB screen
    // is assumed."), else empty.
    const QString& MonitorProblem() const { return monitorProblem_; }

    // The transform from a picture carrying this ICC profile (none: sRGB) to
    // the monitor; null when nothing changes. A profile that cannot be used
    // is taken as sRGB, and problem (when given) says why.
    std::shared_ptr<const QivColorTransform> ForPicture(const std::vector<std::uint8_t>& icc,
                                                        QString* problem = nullptr) const;
    std::shared_ptr<const QivColorTransform> ForSrgb() const;

    // The picture's profile itself, null for none or one that cannot be used.
    std::shared_ptr<const QivIccProfile> ProfileOf(const std::vector<std::uint8_t>& icc,
                                                   QString* problem = nullptr) const;

    // Draws an RGB32 (or ARGB32) image's pixels through the transform, in
    // place; nothing for a null transform.
    static void Transform(const QivColorTransform* transform, QImage& image);
    // The image as the screen is to be given it: the image itself for a null
    // transform, else a transformed RGB32 copy, so that an image over a
    // bitmap's numbers never has them changed.
    static QImage Shown(const QivColorTransform* transform, const QImage& image);
    // One colour through the transform: a swatch costs one pixel, not an
    // image. The alpha is kept.
    static QColor Shown(const QivColorTransform* transform, const QColor& colour);

    // The profile set on the X11 root window (_ICC_PROFILE), or empty when
    // there is none or the display is not X11.
    static std::vector<std::uint8_t> SystemMonitorProfile();

  signals:
    void Changed();

  private:
    QivDisplayColors();
    QivDisplaySettings settings_;
    std::shared_ptr<const QivIccProfile> monitor_;
    QString monitorProblem_;
    // Pictures' profiles by their bytes, read once.
    mutable std::map<QByteArray, std::shared_ptr<const QivIccProfile>> read_;
    mutable std::map<QByteArray, QString> refused_;
};
