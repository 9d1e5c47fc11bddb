#include "picture/QivLoadPicture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "picture/QivBmpFile.h"
#include "picture/QivJpegFile.h"
#include "picture/QivReadProgress.h"

namespace {

enum class Format { Unknown, Jpeg, Bmp };

// The extension is the last dot of the name's last part and what follows.
Format FormatOf(const std::string& fileName) {
    const auto slash = fileName.rfind('/');
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return Format::Unknown;
    }
    std::string extension = fileName.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (extension == ".JPG" || extension == ".JPEG") {
        return Format::Jpeg;
    }
    if (extension == ".BMP") {
        return Format::Bmp;
    }
    return Format::Unknown;
}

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

QivLoadResult Read(Format format, const std::string& fileName, QivBitmap& bitmap,
                   QivReadProgress& progress) {
    const Descriptor file(OpenRegularFile(fileName));
    if (file.Get() < 0) {
        return kQivLoadFailed;
    }
    return static_cast<QivLoadResult>(format == Format::Jpeg
                                          ? QivReadJpeg(file.Get(), bitmap, progress)
                                          : QivReadBmp(file.Get(), bitmap, progress));
}

}  // namespace

QivLoadResult LoadPicture(QivBitmap& bitmap, const std::string& fileName,
                          const QivProgressCallbacks& progress) {
    bitmap = QivBitmap();
    struct stat info {};
    if (stat(fileName.c_str(), &info) != 0) {
        return (errno == ENOENT || errno == ENOTDIR) ? kQivNoSuchFile : kQivLoadFailed;
    }
    if (S_ISDIR(info.st_mode)) {
        return kQivNoSuchFile;
    }
    const Format format = FormatOf(fileName);
    if (format == Format::Unknown) {
        return kQivLoadFailed;
    }

    try {
        if (progress.open) {
            progress.open(QivReadProgress::kMaximum,
                          format == Format::Jpeg ? "Opening JPEG file" : "Opening BMP file");
        }
    } catch (...) {
        return kQivLoadFailed;
    }
    QivLoadResult result = kQivLoadFailed;
    try {
        QivReadProgress reporter(progress);
        result = Read(format, fileName, bitmap, reporter);
        if (reporter.Failed()) {
            result = kQivLoadFailed;
        }
    } catch (...) {
        result = kQivLoadFailed;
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
