#pragma once

// LoadPicture takes a file name, so each input is written to a file in a
// folder in memory (/dev/shm where there is one) and loaded from there. The
// file is named after the process, so that fuzzers running side by side do
// not share it, and removed after each input.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "picture/QivLoadPicture.h"

namespace qivfuzz {

// Where the pixel sums go, so that reading the pixels is not optimised away.
inline volatile unsigned gSink = 0;

[[noreturn]] inline void Broken(const char* promise) {
    std::fprintf(stderr, "LoadPicture broke its promise: %s\n", promise);
    std::abort();
}

inline std::string InputPath(const char* extension) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder = "/dev/shm";
    if (!fs::is_directory(folder, error) || access(folder.c_str(), W_OK) != 0) {
        folder = fs::temp_directory_path();
    }
    return (folder / ("qivfuzz-" + std::to_string(getpid()) + extension)).string();
}

// Loads data as a file with the given extension and checks what LoadPicture
// promises whatever the bytes: one of its result codes, a picture exactly
// when it says loaded (whole or with data that ends early), within the size
// limits, and every pixel readable.
inline void LoadAndCheck(const std::uint8_t* data, std::size_t size, const char* extension) {
    static const std::string path = InputPath(extension);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        Broken("the fuzz input cannot be written");  // a harness fault, not a finding
    }
    if (size > 0 && std::fwrite(data, 1, size, file) != size) {
        Broken("the fuzz input cannot be written");
    }
    std::fclose(file);

    QivBitmap bitmap(1, 1);
    const int result = LoadPicture(bitmap, path);
    std::remove(path.c_str());

    if (result != kQivLoaded && result != kQivLoadFailed && result != kQivNot24Bit &&
        result != kQivDataEndsEarly) {
        Broken("a result code outside loaded, failed, not 24-bit and ends early");
    }
    const bool loaded = result == kQivLoaded || result == kQivDataEndsEarly;
    if (bitmap.Empty() != !loaded) {
        Broken("a picture exactly when loaded");
    }
    if (!loaded) {
        return;
    }
    if (bitmap.Width() > kQivMaxPictureSide || bitmap.Height() > kQivMaxPictureSide ||
        std::int64_t{bitmap.Width()} * bitmap.Height() > kQivMaxPicturePixels) {
        Broken("no picture beyond the size limits");
    }
    // The first and the last row are read whole, so that the sanitizers see
    // a picture smaller than its size says; reading every byte of a picture
    // at the size limit would slow the fuzzing down a hundredfold. The row
    // padding must be clear in every row, whatever the file held.
    const std::size_t used = 3 * static_cast<std::size_t>(bitmap.Width());
    unsigned sum = 0;
    for (const std::int32_t row : {0, bitmap.Height() - 1}) {
        const std::uint8_t* line = bitmap.ScanLine(row);
        for (std::size_t i = 0; i < used; ++i) {
            sum += line[i];
        }
    }
    for (std::int32_t row = 0; row < bitmap.Height(); ++row) {
        const std::uint8_t* line = bitmap.ScanLine(row);
        for (std::size_t i = used; i < bitmap.Stride(); ++i) {
            if (line[i] != 0) {
                Broken("row padding left clear");
            }
        }
    }
    gSink = sum;
}

}  // namespace qivfuzz
