#pragma once

// A photograph of the collection enlarged by nearest neighbour to any size:
// real picture content at the sizes the goals are stated for.

#include <stdexcept>
#include <string>

#include "base/QivBitmap.h"
#include "picture/QivLoadPicture.h"

inline QivBitmap QivEnlargedPhoto(int width, int height) {
    QivBitmap photo;
    const std::string source = std::string(QIV_PHOTOS_DIR) + "/dragonfly.jpg";
    if (LoadPicture(photo, source) != 0) {
        throw std::runtime_error("cannot read " + source);
    }
    QivBitmap big = QivBitmap::ForOverwrite(width, height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = photo.ScanLine(
            static_cast<int>(static_cast<std::int64_t>(y) * photo.Height() / height));
        std::uint8_t* out = big.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p =
                in + 3 * static_cast<int>(static_cast<std::int64_t>(x) * photo.Width() / width);
            out[3 * x] = p[0];
            out[3 * x + 1] = p[1];
            out[3 * x + 2] = p[2];
        }
    }
    return big;
}
