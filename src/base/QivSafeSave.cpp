#include "base/QivSafeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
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

std::atomic<bool> anonymousTemporaries{true};

// ---- removal of named temporary files when the process is told to end

// The names live in fixed slots, since the signal handler may only read
// memory and call unlink: a slot is taken (1), filled, then published (2).
constexpr int kCleanupSlots = 64;
struct CleanupSlot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
CleanupSlot cleanupSlots[kCleanupSlots];

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

void RemoveTemporariesAndExit(int signal) {
    for (CleanupSlot& slot : cleanupSlots) {
        if (slot.state.load() == 2) {
            unlink(slot.path);
        }
    }
    _exit(128 + signal);
}

// The handler is in place only while some save is under way, and only for
// the signals that would otherwise end the process at once: one that the
// program ignores or handles itself is left alone.
class EndingSignals {
  public:
    static void Enter() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (active_++ > 0) {
            return;
        }
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            installed_[i] = false;
            struct sigaction current {};
            if (sigaction(kEndingSignals[i], nullptr, &current) != 0 ||
                (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) {
                continue;
            }
            struct sigaction handler {};
            handler.sa_handler = RemoveTemporariesAndExit;
            sigfillset(&handler.sa_mask);
            installed_[i] = sigaction(kEndingSignals[i], &handler, &previous_[i]) == 0;
        }
    }

    static void Leave() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (--active_ > 0) {
            return;
        }
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            if (installed_[i]) {
                sigaction(kEndingSignals[i], &previous_[i], nullptr);
                installed_[i] = false;
            }
        }
    }

  private:
    static inline std::mutex mutex_;
    static inline int active_ = 0;
    static inline bool installed_[std::size(kEndingSignals)] = {};
    static inline struct sigaction previous_[std::size(kEndingSignals)] = {};
};

// -1 when every slot is taken or the name is too long: the file is then
// removed on every way out but a signal.
int PublishForCleanup(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (int i = 0; i < kCleanupSlots; ++i) {
        int free = 0;
        if (cleanupSlots[i].state.compare_exchange_strong(free, 1)) {
            std::memcpy(cleanupSlots[i].path, path.c_str(), path.size() + 1);
            cleanupSlots[i].state.store(2);
            return i;
        }
    }
    return -1;
}

void Withdraw(int slot) {
    if (slot >= 0) {
        cleanupSlots[slot].state.store(0);
    }
}

// A short hidden name in the folder, new at each call: ".qiv" and six
// letters or digits, so that the longest legal target name still has a
// temporary beside it.
std::string TemporaryName(const std::string& folder) {
    static std::atomic<std::uint64_t> counter{0};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uint64_t mixed =
        (static_cast<std::uint64_t>(getpid()) << 32) ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    std::string name = ".qiv";
    for (int i = 0; i < 6; ++i) {
        mixed ^= mixed >> 29;
        mixed *= 0xBF58476D1CE4E5B9ULL;
        name += kLetters[mixed % 36];
    }
    return (folder == "/" ? folder : folder + "/") + name;
}

}  // namespace

std::string QivSaveTargetProblem(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return {};  // a new name, or a link to one
    }
    if (S_ISREG(info.st_mode)) {
        return {};
    }
    if (S_ISDIR(info.st_mode)) {
        return "a folder";
    }
    if (S_ISCHR(info.st_mode)) {
        return "a character device";
    }
    if (S_ISBLK(info.st_mode)) {
        return "a block device";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "a named pipe";
    }
    if (S_ISSOCK(info.st_mode)) {
        return "a socket";
    }
    return "not a regular file";
}

QivSafeSave::QivSafeSave(const std::string& target) : final_(ResolveLinks(target)) {
    if (const std::string problem = QivSaveTargetProblem(final_); !problem.empty()) {
        throw QivSaveError("Cannot replace \"" + target + "\": it is " + problem +
                           "; only a regular file or a new name can be written");
    }
    EndingSignals::Enter();
    if (anonymousTemporaries.load()) {
        fd_ = open(FolderOf(final_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    }
    try {
        if (fd_ < 0) {
            // No anonymous files here (or not allowed): a named one, and
            // when that fails too, its reason is the one that tells.
            OpenNamedTemporary();
        }
    } catch (...) {
        EndingSignals::Leave();
        throw;
    }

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

void QivSafeSave::SetAnonymousTemporaries(bool allowed) {
    anonymousTemporaries.store(allowed);
}

void QivSafeSave::ClaimTemporaryName(const std::function<bool(const std::string&)>& create,
                                     const char* what, const std::string& subject) {
    const std::string folder = FolderOf(final_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TemporaryName(folder);
        // Published before it exists, so that no moment is left uncovered.
        cleanupSlot_ = PublishForCleanup(name);
        if (create(name)) {
            temporary_ = name;
            return;
        }
        const int error = errno;
        Withdraw(cleanupSlot_);
        cleanupSlot_ = -1;
        if (error != EEXIST) {
            Fail(what, subject, error);
        }
    }
    Fail(what, subject, EEXIST);
}

void QivSafeSave::OpenNamedTemporary() {
    ClaimTemporaryName(
        [this](const std::string& name) {
            fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            return fd_ >= 0;
        },
        "Cannot create a file in", FolderOf(final_));
}

// Gives the anonymous temporary a name beside the target, for the rename.
void QivSafeSave::NameTheTemporary() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    ClaimTemporaryName(
        [this, &self](const std::string& name) {
            // Linking a descriptor directly needs a privilege; through /proc
            // it does not.
            return linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
                   linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        },
        "Cannot write", final_);
}

QivSafeSave::~QivSafeSave() {
    if (!committed_) {
        Discard();
    }
    EndingSignals::Leave();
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
    Withdraw(cleanupSlot_);
    cleanupSlot_ = -1;
}

void QivSafeSave::Write(const void* data, std::size_t size) {
    WriteAll(data, size, -1);
}

void QivSafeSave::WriteAt(const void* data, std::size_t size, std::uint64_t offset) {
    WriteAll(data, size, static_cast<std::int64_t>(offset));
}

// At the file's own position when offset is negative, else from offset on.
void QivSafeSave::WriteAll(const void* data, std::size_t size, std::int64_t offset) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = offset < 0 ? ::write(fd_, bytes, size)
                                           : ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("Cannot write", final_, errno);
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        if (offset >= 0) {
            offset += written;
        }
    }
}

void QivSafeSave::Commit() {
    if (fsync(fd_) != 0) {
        Fail("Cannot write", final_, errno);
    }
    if (temporary_.empty()) {
        NameTheTemporary();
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
    Withdraw(cleanupSlot_);
    cleanupSlot_ = -1;
    // Make the rename itself durable; the new file is complete either way.
    const int folder = open(FolderOf(final_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}
