#pragma once

#include <cstdint>
#include <vector>

// The whole of the file open on fd, read with pread so that the
// descriptor's position is left as it was: for the codecs that take a file
// in memory. False when it cannot be read or memory runs out.
bool QivReadWholeFile(int fd, std::vector<std::uint8_t>& bytes);
