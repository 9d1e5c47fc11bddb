#include "picture/QivLoadPicture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "picture/QivBmpFile.h"
#include "picture/QivFileFormat.h"
#include "picture/QivJpegFile.h"
#include "picture/QivPngFile.h"
#include "picture/QivReadProgress.h"
#include "picture/QivTiffFile.h"

namespace {

using Format = QivFileFormat;

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

// Opens a regular file for reading. Opening does not wait: a named pipe or
// a device that happens to carry a picture's name must not hang the reader.
int OpenRegularFile(const std::string& fileName) {
    const int fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

constexpr const char* kNotARegularFile = "is not a regular file";
constexpr const char* kFormatNotRead =
    "is a format Qiv Color does not read (it reads JPEG, PNG, TIFF and BMP)";

QivReadStatus Read(Format format, const std::string& fileName, QivBitmap& bitmap,
                   QivReadProgress& progress) {
    const Descriptor file(OpenRegularFile(fileName));
    if (file.Get() < 0) {
        return {kQivLoadFailed, kNotARegularFile};
    }
    switch (format) {
        case Format::Jpeg:
            return QivReadJpeg(file.Get(), bitmap, progress);
        case Format::Png:
            return QivReadPng(file.Get(), bitmap, progress);
        case Format::Tiff:
            return QivReadTiff(file.Get(), bitmap, progress);
        default:
            return {QivReadBmp(file.Get(), bitmap, progress), {}};
    }
}

// What a name gives before any reading: a missing file or a folder, or a
// name no reader takes; nothing when a reader may try.
std::optional<QivReadStatus> RefusedBeforeReading(const std::string& fileName) {
    struct stat info {};
    if (stat(fileName.c_str(), &info) != 0) {
        return QivReadStatus{
            (errno == ENOENT || errno == ENOTDIR) ? kQivNoSuchFile : kQivLoadFailed, {}};
    }
    if (S_ISDIR(info.st_mode)) {
        return QivReadStatus{kQivNoSuchFile, {}};
    }
    if (QivFileFormatOf(fileName) == Format::Unknown) {
        return QivReadStatus{kQivLoadFailed, kFormatNotRead};
    }
    if (!S_ISREG(info.st_mode)) {
        return QivReadStatus{kQivLoadFailed, kNotARegularFile};
    }
    return std::nullopt;
}

const char* CaptionOf(Format format) {
    switch (format) {
        case Format::Jpeg:
            return "Opening JPEG file";
        case Format::Png:
            return "Opening PNG file";
        case Format::Tiff:
            return "Opening TIFF file";
        default:
            return "Opening BMP file";
    }
}

}  // namespace

QivLoadResult LoadPicture(QivBitmap& bitmap, const std::string& fileName,
                          const QivProgressCallbacks& progress) {
    std::string reason;
    return LoadPicture(bitmap, fileName, progress, reason);
}

QivLoadResult LoadPicture(QivBitmap& bitmap, const std::string& fileName,
                          const QivProgressCallbacks& progress, std::string& reason) {
    bitmap = QivBitmap();
    reason.clear();
    if (const std::optional<QivReadStatus> refused = RefusedBeforeReading(fileName)) {
        reason = refused->reason;
        return static_cast<QivLoadResult>(refused->result);
    }
    const Format format = QivFileFormatOf(fileName);

    try {
        if (progress.open) {
            progress.open(QivReadProgress::kMaximum, CaptionOf(format));
        }
    } catch (...) {
        return kQivLoadFailed;
    }
    QivLoadResult result = kQivLoadFailed;
    try {
        QivReadProgress reporter(progress);
        QivReadStatus status = Read(format, fileName, bitmap, reporter);
        result = static_cast<QivLoadResult>(status.result);
        reason = std::move(status.reason);
        if (reporter.Cancelled()) {
            result = kQivCancelled;
            reason.clear();
        } else if (reporter.Failed()) {
            result = kQivLoadFailed;
            reason.clear();
        }
    } catch (...) {
        result = kQivLoadFailed;
        reason.clear();
    }
    if (result != kQivLoaded && result != kQivDataEndsEarly) {
        bitmap = QivBitmap();
    }
    try {
        if (progress.close) {
            progress.close();
        }
    } catch (...) {
        // The picture is read or not either way; a failing display must not
        // turn one result into another.
    }
    return result;
}

QivLoadResult LoadJpegRows(const std::string& fileName, QivJpegRowSink& sink, std::string* reason) {
    std::string ignored;
    std::string& why = reason != nullptr ? *reason : ignored;
    why.clear();
    if (const std::optional<QivReadStatus> refused = RefusedBeforeReading(fileName)) {
        why = refused->reason;
        return static_cast<QivLoadResult>(refused->result);
    }
    if (QivFileFormatOf(fileName) != Format::Jpeg) {
        return kQivLoadFailed;
    }
    const QivProgressCallbacks none;
    QivReadProgress reporter(none);
    try {
        const Descriptor file(OpenRegularFile(fileName));
        if (file.Get() < 0) {
            why = kNotARegularFile;
            return kQivLoadFailed;
        }
        QivReadStatus status = QivReadJpegRows(file.Get(), sink, reporter);
        why = std::move(status.reason);
        return static_cast<QivLoadResult>(status.result);
    } catch (...) {
        why.clear();
        return kQivLoadFailed;
    }
}

std::string QivUnreadableReason(const std::string& fileName) {
    struct stat info {};
    if (stat(fileName.c_str(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? "does not exist" : "";
    }
    if (S_ISDIR(info.st_mode)) {
        return "is a folder";
    }
    if (access(fileName.c_str(), R_OK) != 0 && errno == EACCES) {
        return "cannot be read: permission denied";
    }
    return {};
}

std::string QivLoadFailureReason(int result, const std::string& fileName,
                                 const std::string& reason) {
    if (result == kQivLoaded || result == kQivDataEndsEarly || result == kQivCancelled) {
        return {};
    }
    if (std::string unreadable = QivUnreadableReason(fileName); !unreadable.empty()) {
        return unreadable;
    }
    if (result == kQivNoSuchFile) {
        // Gone between the reading and this look.
        return "does not exist";
    }
    if (!reason.empty()) {
        return reason;
    }
    return result == kQivNot24Bit ? "is not a 24-bit picture"
                                  : "is not a picture Qiv Color can read";
}

std::string QivDamageNote(const std::string& reason) {
    return reason.empty() ? std::string(kQivDataEndsEarlyText)
                          : std::string(kQivDataEndsEarlyText) + " (" + reason + ")";
}
