#pragma once

// The targets that read a picture through its open descriptor are given the
// input as a file in memory (memfd), opened as the program opens a file: no
// name, no disk, nothing shared between fuzzers running side by side.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "picture/QivPictureFile.h"

namespace qivfuzz {

[[noreturn]] inline void Promise(const char* promise) {
    std::fprintf(stderr, "a reader broke its promise: %s\n", promise);
    std::abort();
}

// The input as an open file; the name gives no format, so only the content
// decides, as it does for any picture that has one.
inline QivPictureFile MemoryFile(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("qivfuzz", MFD_CLOEXEC);
    if (fd < 0) {
        Promise("the fuzz input cannot be put in memory");  // a harness fault
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = write(fd, data + done, size - done);
        if (wrote <= 0) {
            Promise("the fuzz input cannot be put in memory");
        }
        done += static_cast<std::size_t>(wrote);
    }
    lseek(fd, 0, SEEK_SET);
    return QivPictureFile::Adopt(fd, "input");
}

}  // namespace qivfuzz
