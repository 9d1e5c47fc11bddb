#include "picture/QivLoadPicture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "picture/QivFileFormat.h"
#include "picture/QivJpegFile.h"
#include "picture/QivReadProgress.h"

namespace {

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

std::string FormatNotRead() {
    return "is a format Qiv Color does not read (it reads " + QivFormatNames() + ")";
}

// What a name gives before any reading: a missing file, a folder or no
// regular file; nothing when a reader may try.
std::optional<QivReadStatus> RefusedBeforeReading(const std::string& fileName) {
    struct stat info {};
    if (stat(fileName.c_str(), &info) != 0) {
        return QivReadStatus{
            (errno == ENOENT || errno == ENOTDIR) ? kQivNoSuchFile : kQivLoadFailed, {}};
    }
    if (S_ISDIR(info.st_mode)) {
        return QivReadStatus{kQivNoSuchFile, {}};
    }
    if (!S_ISREG(info.st_mode)) {
        return QivReadStatus{kQivLoadFailed, kNotARegularFile};
    }
    return std::nullopt;
}

// The format to read the open file as: the one its first bytes show, else
// the one its name gives (whose reader then says what is wrong); nullptr
// when neither knows it. note tells of a name that gives another format.
const QivFormatInfo* FormatToRead(int fd, const std::string& fileName, std::string& note) {
    std::uint8_t head[16] = {};
    const ssize_t got = pread(fd, head, sizeof head, 0);
    const QivFormatInfo* byContent =
        got > 0 ? QivFormatOfContent(head, static_cast<std::size_t>(got)) : nullptr;
    const QivFormatInfo* byName = QivFormatOfName(fileName);
    if (byContent == nullptr) {
        return byName;
    }
    if (byName != byContent) {
        const auto dot = fileName.rfind('.');
        const auto slash = fileName.rfind('/');
        const bool hasExtension =
            dot != std::string::npos && (slash == std::string::npos || dot > slash);
        note = std::string("is a ") + byContent->name + " picture " +
               (hasExtension ? "named " + fileName.substr(dot) : std::string("without extension")) +
               " (opened as " + byContent->name + ")";
    }
    return byContent;
}

}  // namespace

QivLoadResult LoadPicture(QivBitmap& bitmap, const std::string& fileName,
                          const QivProgressCallbacks& progress) {
    QivLoadDetails details;
    return LoadPicture(bitmap, fileName, progress, details);
}

QivLoadResult LoadPicture(QivBitmap& bitmap, const std::string& fileName,
                          const QivProgressCallbacks& progress, std::string& reason) {
    QivLoadDetails details;
    const QivLoadResult result = LoadPicture(bitmap, fileName, progress, details);
    reason = std::move(details.reason);
    return result;
}

QivLoadResult LoadPicture(QivBitmap& bitmap, const std::string& fileName,
                          const QivProgressCallbacks& progress, QivLoadDetails& details) {
    bitmap = QivBitmap();
    details = QivLoadDetails();
    if (const std::optional<QivReadStatus> refused = RefusedBeforeReading(fileName)) {
        details.reason = refused->reason;
        return static_cast<QivLoadResult>(refused->result);
    }
    const Descriptor file(OpenRegularFile(fileName));
    if (file.Get() < 0) {
        details.reason = kNotARegularFile;
        return kQivLoadFailed;
    }
    const QivFormatInfo* format = FormatToRead(file.Get(), fileName, details.note);
    if (format == nullptr) {
        details.reason = FormatNotRead();
        return kQivLoadFailed;
    }
    details.format = format->format;

    try {
        if (progress.open) {
            progress.open(QivReadProgress::kMaximum, format->caption);
        }
    } catch (...) {
        return kQivLoadFailed;
    }
    QivLoadResult result = kQivLoadFailed;
    try {
        QivReadProgress reporter(progress);
        QivReadStatus status = format->read(file.Get(), bitmap, reporter);
        result = static_cast<QivLoadResult>(status.result);
        details.reason = std::move(status.reason);
        if (reporter.Cancelled()) {
            result = kQivCancelled;
            details.reason.clear();
        } else if (reporter.Failed()) {
            result = kQivLoadFailed;
            details.reason.clear();
        }
    } catch (...) {
        result = kQivLoadFailed;
        details.reason.clear();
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

QivLoadResult LoadPictureRows(const std::string& fileName, QivRowSink& sink,
                              QivLoadDetails& details) {
    details = QivLoadDetails();
    if (const std::optional<QivReadStatus> refused = RefusedBeforeReading(fileName)) {
        details.reason = refused->reason;
        return static_cast<QivLoadResult>(refused->result);
    }
    const QivProgressCallbacks none;
    QivReadProgress reporter(none);
    try {
        const Descriptor file(OpenRegularFile(fileName));
        if (file.Get() < 0) {
            details.reason = kNotARegularFile;
            return kQivLoadFailed;
        }
        const QivFormatInfo* format = FormatToRead(file.Get(), fileName, details.note);
        if (format == nullptr) {
            details.reason = FormatNotRead();
            return kQivLoadFailed;
        }
        details.format = format->format;
        QivReadStatus status = format->readRows(file.Get(), sink, reporter);
        details.reason = std::move(status.reason);
        return static_cast<QivLoadResult>(status.result);
    } catch (...) {
        details.reason.clear();
        return kQivLoadFailed;
    }
}

QivFileFormat QivFormatOfFile(const std::string& fileName) {
    const Descriptor file(OpenRegularFile(fileName));
    std::string note;
    const QivFormatInfo* format =
        file.Get() < 0 ? nullptr : FormatToRead(file.Get(), fileName, note);
    return format == nullptr ? QivFileFormat::Unknown : format->format;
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
    if (reason.rfind(kQivDataEndsEarlyText, 0) == 0 || reason.rfind(kQivDataDamagedText, 0) == 0) {
        return reason;  // the reader has said it all
    }
    return reason.empty() ? std::string(kQivDataEndsEarlyText)
                          : std::string(kQivDataEndsEarlyText) + " (" + reason + ")";
}
