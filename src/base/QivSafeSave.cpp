#include "base/QivSafeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
    throw QivSaveError(what + " \"" + path + "\": " + std::strerror(error));
}

// Follows a chain of symbolic links to the file that is really replaced, so
// that the link itself survives the save.
std::string ResolveLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        std::vector<char> buffer(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) +
                                 1);
        const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) {
            return path;
        }
        std::string link(buffer.data(), static_cast<std::size_t>(length));
        if (!link.empty() && link.front() != '/') {
            const auto slash = path.rfind('/');
            link = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
        path = link;
    }
    return path;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

QivSafeSave::QivSafeSave(const std::string& target) : final_(ResolveLinks(target)) {
    std::string pattern = final_ + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        Fail("Cannot create a file in", FolderOf(final_), errno);
    }
    temporary_ = name.data();

    struct stat existing {};
    if (stat(final_.c_str(), &existing) == 0) {
        // Ownership may only be kept by a privileged process; the mode always.
        if (fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
            errno = 0;
        }
        fchmod(fd_, existing.st_mode & 07777);
    } else {
        fchmod(fd_, NewFileMode());
    }
}

QivSafeSave::~QivSafeSave() {
    if (!committed_) {
        Discard();
    }
}

void QivSafeSave::Discard() noexcept {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
    }
}

void QivSafeSave::Write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("Cannot write", final_, errno);
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void QivSafeSave::Commit() {
    if (fsync(fd_) != 0) {
        Fail("Cannot write", final_, errno);
    }
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
        Fail("Cannot write", final_, errno);
    }
    if (rename(temporary_.c_str(), final_.c_str()) != 0) {
        Fail("Cannot replace", final_, errno);
    }
    committed_ = true;
    temporary_.clear();
    // Make the rename itself durable; the new file is complete either way.
    const int folder = open(FolderOf(final_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}
