#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "picture/QivBitmap.h"

// Result codes of LoadPicture.
enum QivLoadResult : int {
    kQivLoaded = 0,      // the picture was read and is 24 bits per pixel
    kQivLoadFailed = 1,  // reading or decoding failed, or the file was refused
    kQivNot24Bit = 2,    // the file was read, but its picture is not 24-bit colour
    kQivNoSuchFile = 3,  // no file of that name exists
    // The picture was read, but its data ends early: the file was cut short,
    // and what is missing is filled in. The bitmap holds what there is.
    kQivDataEndsEarly = 4,
};

// What a program says of kQivDataEndsEarly.
inline constexpr const char* kQivDataEndsEarlyText = "the picture data ends early";

// How a reader shows its progress to the caller, as a scope: open(maximum,
// caption) starts it, setPosition(p) moves it (0 to maximum), close() ends it.
// A reader that called open calls close exactly once before it returns, on
// success, on failure and when a callback throws, so the caller may hold a
// scope object that open creates and close destroys. close is not called
// when open itself throws. Any of the three may be left empty.
struct QivLoadProgress {
    std::function<void(std::int32_t maximum, const std::string& caption)> open;
    std::function<void(std::int32_t position)> setPosition;
    std::function<void()> close;
};

// Pictures larger than this are refused before anything is allocated: JPEG
// cannot go beyond 65,500 on a side, and no camera comes near 2^28 pixels.
inline constexpr std::int64_t kQivMaxPictureSide = 65500;
inline constexpr std::int64_t kQivMaxPicturePixels = std::int64_t{1} << 28;
// A Huffman-coded JPEG spends at least this many bits on every 8 x 8 block of
// every component (after sampling) in the block's first scan, so a file
// shorter than that cannot hold the picture its header claims: it is refused
// as damaged before anything is allocated. Genuine files are far above it (a
// flat grey block still costs a few bits); a tiny file claiming 16384 x 16384
// would otherwise cost gigabytes and seconds to show a flat grey.
inline constexpr std::int64_t kQivMinJpegBitsPerBlock = 1;

// Reads a JPEG (extension .jpg or .jpeg) or 24-bit BMP (.bmp) file into
// bitmap; the extension alone, in any case, chooses the reader. Any other
// extension gives kQivLoadFailed. On success, and with kQivDataEndsEarly,
// bitmap holds the picture; on any other result it is empty. Never throws:
// every error becomes a result code.
//
// The progress scope is opened with maximum 256 and the caption "Opening JPEG
// file" or "Opening BMP file"; the position is 256 x (percent done) div 100.
int LoadPicture(QivBitmap& bitmap, const std::string& fileName,
                const QivLoadProgress& progress = {});
