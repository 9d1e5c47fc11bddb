#include "picture/QivPictureMetadata.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <vector>

#include "base/QivSafeSave.h"

struct QivPictureMetadata::Data {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
};

namespace {

// Exiv2 registers the XMP namespaces it meets in a file in tables shared by
// the whole process; a picture may be read on one thread while another
// writes metadata, so every use of it takes turns.
std::mutex& Exiv2Turn() {
    static std::mutex turn;
    return turn;
}

void InitialiseExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Exiv2 talks on stderr about every oddity it meets in a file; a
        // picture that opens anyway has nothing to tell the user.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

// Tags of the first directory that describe how a TIFF file stores its
// pixels, or that point at other parts of the file: a saved file writes its
// own, and a JPEG or PNG has no use for them.
bool IsLayoutTag(std::uint16_t tag) {
    static constexpr std::uint16_t kTags[] = {
        0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x010A,
        0x0111, 0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011C, 0x0122, 0x0123, 0x0124, 0x0125,
        0x013D, 0x0140, 0x0142, 0x0143, 0x0144, 0x0145, 0x014A, 0x0152, 0x0153, 0x0154, 0x0155,
        0x015B, 0x0200, 0x0201, 0x0202, 0x0203, 0x0205, 0x0206, 0x0207, 0x0208, 0x0209, 0x0211,
        0x0212, 0x0213, 0x0214, 0x02BC, 0x83BB, 0x8649, 0x8769, 0x8773, 0x8825, 0xA005,
    };
    return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// EXIF entries that belong to the picture's meaning (camera, exposure,
// date, place, maker notes) rather than to the file it came in.
bool IsKept(const Exiv2::Exifdatum& datum) {
    const std::string group = datum.groupName();
    if (group == "Image") {
        return !IsLayoutTag(datum.tag());
    }
    const bool otherImage = group.size() > 5 && StartsWith(group, "Image") &&
                            std::isdigit(static_cast<unsigned char>(group[5])) != 0;
    return !(otherImage || StartsWith(group, "SubImage") || StartsWith(group, "Thumbnail") ||
             StartsWith(group, "SubThumb"));
}

std::vector<Exiv2::byte> ReadAll(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        throw QivSaveError(std::string("Cannot read back the picture: ") + std::strerror(errno));
    }
    std::vector<Exiv2::byte> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            throw QivSaveError(std::string("Cannot read back the picture: ") +
                               (got < 0 ? std::strerror(errno) : "it is shorter than written"));
        }
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

void SetIfPresent(Exiv2::ExifData& exif, const char* key, std::uint32_t value) {
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found != exif.end()) {
        found->setValue(std::to_string(value));
    }
}

void SetIfPresent(Exiv2::XmpData& xmp, const char* key, std::uint32_t value) {
    const auto found = xmp.findKey(Exiv2::XmpKey(key));
    if (found != xmp.end()) {
        found->setValue(std::to_string(value));
    }
}

}  // namespace

QivPictureMetadata::QivPictureMetadata(std::unique_ptr<Data> data) : data_(std::move(data)) {}
QivPictureMetadata::~QivPictureMetadata() = default;

std::shared_ptr<const QivPictureMetadata> QivPictureMetadata::Read(const std::string& fileName) {
    InitialiseExiv2();
    auto data = std::make_unique<Data>();
    const std::lock_guard<std::mutex> turn(Exiv2Turn());
    try {
        auto image = Exiv2::ImageFactory::open(fileName, false);
        if (image.get() == nullptr) {
            return nullptr;
        }
        image->readMetadata();
        for (const Exiv2::Exifdatum& datum : image->exifData()) {
            if (IsKept(datum)) {
                data->exif.add(datum);
            }
        }
        // Many TIFF writers state the orientation of every file, which says
        // nothing about the picture.
        if (data->exif.count() == 1 && data->exif.begin()->key() == "Exif.Image.Orientation" &&
            data->exif.begin()->toLong() == 1) {
            data->exif.clear();
        }
        data->xmp = image->xmpData();
        data->iptc = image->iptcData();
    } catch (const std::exception&) {
        return nullptr;
    }
    if (data->exif.empty() && data->xmp.empty() && data->iptc.empty()) {
        return nullptr;
    }
    return std::shared_ptr<const QivPictureMetadata>(new QivPictureMetadata(std::move(data)));
}

int QivPictureMetadata::Orientation() const {
    const auto found = data_->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (found == data_->exif.end() || found->count() == 0) {
        return 1;
    }
    const long value = found->toLong();
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

bool QivPictureMetadata::HasExif() const {
    return !data_->exif.empty();
}
bool QivPictureMetadata::HasXmp() const {
    return !data_->xmp.empty();
}
bool QivPictureMetadata::HasIptc() const {
    return !data_->iptc.empty();
}

void QivPictureMetadata::WriteInto(QivSafeSave& save, std::int32_t width,
                                   std::int32_t height) const {
    InitialiseExiv2();
    const int fd = save.Descriptor();
    const std::lock_guard<std::mutex> turn(Exiv2Turn());
    try {
        std::vector<Exiv2::byte> written = ReadAll(fd);
        auto image = Exiv2::ImageFactory::open(written.data(), static_cast<long>(written.size()));
        image->readMetadata();
        // The file's own entries (a TIFF's layout) stay; the source's join them.
        Exiv2::ExifData exif = image->exifData();
        for (const Exiv2::Exifdatum& datum : data_->exif) {
            const auto same = exif.findKey(Exiv2::ExifKey(datum.key()));
            if (same != exif.end()) {
                exif.erase(same);
            }
            exif.add(datum);
        }
        Exiv2::ExifThumb(exif).erase();
        SetIfPresent(exif, "Exif.Image.Orientation", 1);
        SetIfPresent(exif, "Exif.Photo.PixelXDimension", static_cast<std::uint32_t>(width));
        SetIfPresent(exif, "Exif.Photo.PixelYDimension", static_cast<std::uint32_t>(height));
        Exiv2::XmpData xmp = data_->xmp;
        SetIfPresent(xmp, "Xmp.tiff.Orientation", 1);
        SetIfPresent(xmp, "Xmp.exif.PixelXDimension", static_cast<std::uint32_t>(width));
        SetIfPresent(xmp, "Xmp.exif.PixelYDimension", static_cast<std::uint32_t>(height));
        image->setExifData(exif);
        image->setXmpData(xmp);
        image->setIptcData(data_->iptc);
        image->writeMetadata();

        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0) {
            throw QivSaveError("Cannot write the picture's metadata");
        }
        const Exiv2::DataBuf result = io.read(io.size());
        io.close();
        written.clear();
        written.shrink_to_fit();
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
            throw QivSaveError(std::string("Cannot write the picture's metadata: ") +
                               std::strerror(errno));
        }
        save.Write(result.pData_, static_cast<std::size_t>(result.size_));
    } catch (const QivSaveError&) {
        throw;
    } catch (const std::exception& error) {
        throw QivSaveError(std::string("Cannot write the picture's metadata: ") + error.what());
    }
}
