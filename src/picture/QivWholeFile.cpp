/*
 * Reads a whole file into a byte vector sized from fstat, filling it with pread at growing
 * offsets, retrying on EINTR, and shrinking it to what was read when the file turns out shorter.
 */
#include "picture/QivWholeFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

bool QivReadWholeFile(int fd, std::vector<std::uint8_t>& bytes) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size < 0) {
        return false;
    }
    try {
        bytes.resize(static_cast<std::size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // Shorter than it said a moment ago: what was read is the file.
            bytes.resize(done);
            // A read error gives false; an early end of file gives true.
            return got == 0;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}
