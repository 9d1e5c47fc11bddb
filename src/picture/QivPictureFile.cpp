/*
 * Opens a picture file for reading and owns the one descriptor that every reader of it shares.
 * Open sorts a missing file or folder from other non-regular files by the name's stat, then opens
 * without blocking and lets the descriptor's own fstat decide whether it is a regular file. Moves
 * hand the descriptor on and leave -1 behind, so only one object closes it. ReadAt uses pread, so
 * readers never depend on the shared offset.
 */
#include "picture/QivPictureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace {

// Counted before open is called, so a failed open still counts.
std::atomic<std::uint64_t> gOpens{0};

constexpr const char* kNotARegularFile = "is not a regular file";

}  // namespace

QivPictureFile::~QivPictureFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

QivPictureFile::QivPictureFile(QivPictureFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      refusal_(std::move(other.refusal_)) {}

// The self check keeps a self-move from closing the descriptor it would then keep.
QivPictureFile& QivPictureFile::operator=(QivPictureFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
        refusal_ = std::move(other.refusal_);
    }
    return *this;
}

QivPictureFile QivPictureFile::Open(const std::string& fileName) {
    QivPictureFile file;
    file.name_ = fileName;
    // The name is looked at first only to tell a missing file and a folder
    // from the rest; what is read is decided by the descriptor's fstat.
    struct stat named {};
    if (stat(fileName.c_str(), &named) != 0) {
        file.refusal_ = {(errno == ENOENT || errno == ENOTDIR) ? kQivNoSuchFile : kQivLoadFailed,
                         {}};
        return file;
    }
    if (S_ISDIR(named.st_mode)) {
        file.refusal_ = {kQivNoSuchFile, {}};
        return file;
    }
    if (!S_ISREG(named.st_mode)) {
        file.refusal_ = {kQivLoadFailed, kNotARegularFile};
        return file;
    }
    ++gOpens;
    // O_NONBLOCK keeps a named pipe swapped in after stat from holding open until a writer
    // appears.
    const int fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file.refusal_ = {kQivLoadFailed, kNotARegularFile};
        return file;
    }
    struct stat opened {};
    // The name may have been replaced since stat; only the opened descriptor's type counts.
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);
        file.refusal_ = {kQivLoadFailed, kNotARegularFile};
        return file;
    }
    // Reads from here on wait for their bytes as usual.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.fd_ = fd;
    file.refusal_ = {kQivLoaded, {}};
    return file;
}

QivPictureFile QivPictureFile::Adopt(int fd, const std::string& fileName) {
    QivPictureFile file;
    file.fd_ = fd;
    file.name_ = fileName;
    // Nothing here checks that fd is a regular file.
    file.refusal_ = {fd >= 0 ? kQivLoaded : kQivLoadFailed, {}};
    return file;
}

std::uint64_t QivPictureFile::Size() const {
    struct stat info {};
    // A closed file, a failed fstat and an empty file all give 0.
    return fd_ >= 0 && fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::size_t QivPictureFile::ReadAt(void* data, std::size_t size, std::uint64_t offset) const {
    auto* bytes = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    // With 100 bytes left and size 300, pread gives 100, then 0, and 100 is returned; an error
    // returns 0 even after a partial read.
    while (done < size) {
        const ssize_t got =
            pread(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return 0;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::uint64_t QivPictureFile::OpenCount() {
    return gOpens.load();
}
