#include "picture/QivBitmap.h"

#include <cstring>
#include <stdexcept>

std::size_t QivBitmap::StrideFor(std::int32_t width) {
    return (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
}

QivBitmap::QivBitmap(std::int32_t width, std::int32_t height) {
    if (width < 0 || height < 0) {
        throw std::length_error("QivBitmap: negative size");
    }
    if (width == 0 || height == 0) {
        return;
    }
    width_ = width;
    height_ = height;
    stride_ = StrideFor(width);
    bits_ = std::make_unique<std::uint8_t[]>(ByteSize());
}

QivBitmap QivBitmap::Clone() const {
    QivBitmap copy(width_, height_);
    if (!Empty()) {
        std::memcpy(copy.bits_.get(), bits_.get(), ByteSize());
    }
    return copy;
}
