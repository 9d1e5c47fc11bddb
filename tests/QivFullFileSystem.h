#pragma once

// A file system that fills up, for the tests of saves that must lose nothing:
// a child process gets a mount namespace of its own with a small tmpfs over a
// folder, so the test needs no privilege beyond what a user namespace gives,
// and the file system vanishes with the child. Where neither namespace can be
// made (a locked-down container), the test is skipped with the reason.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace qivtest {

struct ChildResult {
    bool skipped = false;
    std::string text;  // the reason of a skip, or the failures found, "" if none
};

namespace detail {

inline bool WriteProcFile(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

// Enters a mount namespace of our own: directly as root, else inside a new
// user namespace where this user is root. "" on success, else the reason.
inline std::string EnterOwnMountNamespace() {
    if (unshare(CLONE_NEWNS) == 0) {
        return "";
    }
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return std::string("no mount namespace can be made: ") + std::strerror(errno);
    }
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return "the user namespace cannot map this user";
    }
    return "";
}

}  // namespace detail

// Runs body in a child process in which folder is a new, empty tmpfs of the
// given size. body returns the failures it found ("" for none); they come
// back in ChildResult.
inline ChildResult OnSmallFileSystem(const std::string& folder, std::size_t bytes,
                                     const std::function<std::string()>& body) {
    int channel[2];
    if (pipe(channel) != 0) {
        return {false, "no pipe to the child"};
    }
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return {false, "the child cannot be started"};
    }
    if (child == 0) {
        close(channel[0]);
        std::string text;
        std::string why = detail::EnterOwnMountNamespace();
        if (why.empty() && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = std::string("mounts cannot be made private: ") + std::strerror(errno);
        }
        const std::string options = "size=" + std::to_string(bytes);
        if (why.empty() &&
            mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why = std::string("no tmpfs can be mounted: ") + std::strerror(errno);
        }
        text = why.empty() ? "R" + body() : "S" + why;
        const char* data = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t written = write(channel[1], data, left);
            if (written <= 0) {
                break;
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
        return {false, "the child process ended abnormally"};
    }
    return {text[0] == 'S', text.substr(1)};
}

// Fills the file system holding folder with a file named filler until
// writing fails, then gives back `room` bytes: the next save gets that far.
// Returns "" or what went wrong.
inline std::string FillLeaving(const std::string& folder, std::size_t room) {
    const std::string path = folder + "/filler";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return "the filler cannot be created";
    }
    const std::vector<char> block(4096, 'f');
    off_t size = 0;
    ssize_t written;
    while ((written = write(fd, block.data(), block.size())) > 0) {
        size += written;
    }
    const int error = errno;
    const bool shrunk = ftruncate(fd, size > static_cast<off_t>(room) ? size - room : 0) == 0;
    close(fd);
    if (error != ENOSPC) {
        return std::string("filling stopped with: ") + std::strerror(error);
    }
    return shrunk ? "" : "the filler cannot be shrunk";
}

}  // namespace qivtest
