/*
 * Holds the program's one set of display colour settings and the monitor profile read from them,
 * and hands out transforms to that monitor from a picture's embedded profile or from sRGB. Use
 * reads the monitor profile from a file or the X11 root window. When that fails it falls back to
 * sRGB, records why, and emits Changed. ProfileOf caches each embedded profile by its bytes, both
 * the ones read and the ones refused, so a given profile is parsed once. ForPicture and ForSrgb
 * then ask QivCachedTransform for a transform with the current intent. The static Transform and
 * Shown apply a transform to images or single colours, splitting large images into bands of rows
 * across workers.
 */
#include "widgets/QivDisplayColors.h"

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>

#include "mapping/QivWorkers.h"

namespace {

// Gives the file's bytes, or empty with problem set when the file cannot be opened or exceeds
// kLargest (64 << 20 bytes); the size is checked before readAll, so an oversized file is never
// read.
std::vector<std::uint8_t> FileBytes(const QString& fileName, QString& problem) {
    QFile file(fileName);
    // Profiles are a few kilobytes; a few megabytes is as far as any goes.
    constexpr qint64 kLargest = qint64{64} << 20;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("cannot be read");
        return {};
    }
    if (file.size() > kLargest) {
        problem = QStringLiteral("is too large for an ICC profile");
        return {};
    }
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

}  // namespace

// Starting from sRGB, Monitor() has a profile to return before the first Use.
QivDisplayColors::QivDisplayColors() : monitor_(QivIccProfile::Srgb()) {}

QivDisplayColors& QivDisplayColors::Shared() {
    // Made on the first call and never deleted, so it is not destroyed during static destruction
    // at exit.
    static QivDisplayColors* shared = new QivDisplayColors;
    return *shared;
}

void QivDisplayColors::Use(const QivDisplaySettings& settings) {
    settings_ = settings;
    // Reset before reading, so a failed read below leaves sRGB rather than the previous monitor
    // profile.
    monitor_ = QivIccProfile::Srgb();
    monitorProblem_.clear();
    std::vector<std::uint8_t> bytes;
    QString where;
    QString problem;
    // The Srgb source reads nothing, so bytes stay empty and sRGB stands with no problem; a System
    // source whose display has no profile ends the same way.
    if (settings.source == QivMonitorSource::File) {
        where = QFileInfo(settings.file).fileName();
        bytes = FileBytes(settings.file, problem);
    } else if (settings.source == QivMonitorSource::System) {
        where = QStringLiteral("of the display");
        bytes = SystemMonitorProfile();
    }
    // FromBytes is tried only on bytes that came without a problem; its refusal text becomes the
    // problem.
    if (!bytes.empty() && problem.isEmpty()) {
        std::string refused;
        if (auto profile = QivIccProfile::FromBytes(bytes, refused)) {
            monitor_ = std::move(profile);
        } else {
            problem = QString::fromStdString(refused);
        }
    }
    // A file wide.icc that cannot be opened gives "The monitor profile wide.icc cannot be used:
    // cannot be read; an sRGB screen is assumed."
    if (!problem.isEmpty()) {
        monitorProblem_ = QStringLiteral(
                              "The monitor profile %1 cannot be used: %2; an sRGB "
                              "screen is assumed.")
                              .arg(where, problem);
    }
    // Emitted after every Use, even an unchanged or failed one, so listeners always rebuild what
    // they drew.
    emit Changed();
}

std::shared_ptr<const QivIccProfile> QivDisplayColors::ProfileOf(
    const std::vector<std::uint8_t>& icc, QString* problem) const {
    if (icc.empty()) {
        return nullptr;
    }
    // The whole profile is the key, so pictures with identical embedded bytes share one parsed
    // profile.
    const QByteArray key(reinterpret_cast<const char*>(icc.data()),
                         static_cast<qsizetype>(icc.size()));
    if (const auto found = read_.find(key); found != read_.end()) {
        return found->second;
    }
    if (const auto found = refused_.find(key); found != refused_.end()) {
        if (problem != nullptr) {
            *problem = found->second;
        }
        return nullptr;
    }
    std::string refused;
    auto profile = QivIccProfile::FromBytes(icc, refused);
    if (!profile) {
        const QString why = QStringLiteral("Its colour profile %1; it is shown as sRGB.")
                                .arg(QString::fromStdString(refused));
        // Refusals are kept with their text, so a later picture with the same bytes gets the same
        // problem without another parse.
        refused_.emplace(key, why);
        if (problem != nullptr) {
            *problem = why;
        }
        return nullptr;
    }
    read_.emplace(key, profile);
    return profile;
}

std::shared_ptr<const QivColorTransform> QivDisplayColors::ForPicture(
    const std::vector<std::uint8_t>& icc, QString* problem) const {
    // An empty or refused profile gives null here, and the transform is then built from sRGB.
    const auto profile = ProfileOf(icc, problem);
    try {
        return QivCachedTransform(profile ? *profile : *QivIccProfile::Srgb(), *monitor_,
                                  settings_.intent);
    } catch (const std::exception& failure) {
        if (problem != nullptr) {
            *problem =
                QString::fromStdString(failure.what()) + QStringLiteral("; it is shown as sRGB.");
        }
        // When building the transform throws, problem carries the failure text and the picture
        // falls back to the sRGB transform, which may itself be null.
        return ForSrgb();
    }
}

std::shared_ptr<const QivColorTransform> QivDisplayColors::ForSrgb() const {
    try {
        // A failure gives null, which Transform and Shown take as drawing the numbers unchanged.
        return QivCachedTransform(*QivIccProfile::Srgb(), *monitor_, settings_.intent);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void QivDisplayColors::Transform(const QivColorTransform* transform, QImage& image) {
    if (transform == nullptr || image.isNull()) {
        return;
    }
    // Other formats become RGB32 so each pixel is one 32-bit word for ApplyBgra; ARGB32 is left as
    // it is to keep its alpha.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    // A view's frame is a few megapixels and costs Little CMS about ten
    // nanoseconds a pixel: shared among the cores in bands of rows, as the
    // transform keeps no state between calls. Small images stay on this
    // thread, where starting threads would cost more than it saves.
    constexpr std::int64_t kPixelsWorthThreads = std::int64_t{1} << 16;
    constexpr int kBands = 16;
    const auto width = static_cast<std::size_t>(image.width());
    const int height = image.height();
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    // kPixelsWorthThreads is 65536: a 1920 by 1080 image (2,073,600 pixels) gets 16 bands, a 200
    // by 200 image (40,000) gets one, and an image under 16 rows high gets one band per row.
    const int bands = pixels >= kPixelsWorthThreads ? std::min(kBands, height) : 1;
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const QivWorkers workers(bands > 1 ? 0 : 1);
    workers.Run(
        bands,
        [&](std::int32_t band) {
            // Integer division splits the rows with none lost or repeated: height 1080 in 16 bands
            // gives band 0 rows 0 to 66 and band 1 rows 67 to 134.
            const int top = static_cast<int>(std::int64_t{height} * band / bands);
            const int bottom = static_cast<int>(std::int64_t{height} * (band + 1) / bands);
            // Rows without padding make the band one contiguous run, done in one call; otherwise
            // each row goes alone so the padding bytes at its end are skipped.
            if (stride == static_cast<qsizetype>(4 * width)) {
                transform->ApplyBgra(reinterpret_cast<std::uint32_t*>(bits + top * stride),
                                     width * static_cast<std::size_t>(bottom - top));
                return;
            }
            for (int y = top; y < bottom; ++y) {
                transform->ApplyBgra(reinterpret_cast<std::uint32_t*>(bits + y * stride), width);
            }
        },
        [](std::int32_t) {});
}

QImage QivDisplayColors::Shown(const QivColorTransform* transform, const QImage& image) {
    if (transform == nullptr || image.isNull()) {
        return image;
    }
    // Converted to the 32-bit formats Transform takes, so it converts nothing more; an image with
    // alpha keeps ARGB32.
    QImage copy = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                : QImage::Format_RGB32);
    // A format that was RGB32 already comes back sharing the pixels.
    copy.detach();
    Transform(transform, copy);
    return copy;
}

QColor QivDisplayColors::Shown(const QivColorTransform* transform, const QColor& colour) {
    if (transform == nullptr || !colour.isValid()) {
        return colour;
    }
    // QRgb is one 32-bit word in the same layout as an RGB32 pixel, so the colour goes through
    // ApplyBgra as a single pixel.
    std::uint32_t pixel = colour.rgba();
    transform->ApplyBgra(&pixel, 1);
    return QColor::fromRgba(pixel);
}

std::vector<std::uint8_t> QivDisplayColors::SystemMonitorProfile() {
    // Null without a GUI application or off X11, and then no profile is read.
    const auto* x11 = qGuiApp == nullptr
                          ? nullptr
                          : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 == nullptr ? nullptr : x11->connection();
    if (connection == nullptr) {
        return {};
    }
    static const char kName[] = "_ICC_PROFILE";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof kName - 1, kName), nullptr);
    if (atom == nullptr || atom->atom == XCB_ATOM_NONE) {
        // XCB replies are allocated with malloc, so they are released with free, which also
        // accepts null.
        std::free(atom);
        return {};
    }
    // Only the first screen's root window is read.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // In 32-bit units: up to 16 MB of profile.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 22),
        nullptr);
    std::free(atom);
    std::vector<std::uint8_t> bytes;
    // Only 8-bit property data is taken as profile bytes; any other format, or a missing property,
    // gives empty.
    if (reply != nullptr && reply->format == 8) {
        const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
        bytes.assign(data, data + xcb_get_property_value_length(reply));
    }
    std::free(reply);
    return bytes;
}
