#pragma once

#include <cstdint>

// Result codes of LoadPicture and of the readers behind it.
enum QivLoadResult : int {
    kQivLoaded = 0,      // the picture was read and is 24 bits per pixel
    kQivLoadFailed = 1,  // reading or decoding failed, or the file was refused
    kQivNot24Bit = 2,    // the file was read, but its picture is not 24-bit colour
    kQivNoSuchFile = 3,  // no file of that name exists
};

// Pictures larger than this are refused before anything is allocated: JPEG
// cannot go beyond 65,500 on a side, and no camera comes near 2^28 pixels.
inline constexpr std::int64_t kQivMaxPictureSide = 65500;
inline constexpr std::int64_t kQivMaxPicturePixels = std::int64_t{1} << 28;
