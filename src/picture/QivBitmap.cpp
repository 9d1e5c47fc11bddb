/*
 * Sizes and allocates a 24-bit, three-bytes-per-pixel bitmap whose rows are padded to a multiple
 * of four bytes. Both constructors go through SetSize. ForOverwrite skips clearing the pixels but
 * still zeroes each row's padding, and Clone builds on it because its memcpy then overwrites every
 * byte.
 */
#include "picture/QivBitmap.h"

#include <cstring>
#include <stdexcept>

std::size_t QivBitmap::StrideFor(std::int32_t width) {
    // Rounds width * 3 up to a multiple of four: width 5 gives 15 bytes, and (15 + 3) & ~3 is 16.
    return (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
}

void QivBitmap::SetSize(std::int32_t width, std::int32_t height) {
    if (width < 0 || height < 0) {
        throw std::length_error("QivBitmap: negative size");
    }
    // A zero side returns before width_, height_ and stride_ are set, so they keep their initial
    // values.
    if (width == 0 || height == 0) {
        return;
    }
    width_ = width;
    height_ = height;
    stride_ = StrideFor(width);
}

QivBitmap::QivBitmap(std::int32_t width, std::int32_t height) {
    SetSize(width, height);
    if (!Empty()) {
        bits_ = std::make_unique<std::uint8_t[]>(ByteSize());
    }
}

QivBitmap::QivBitmap(std::int32_t width, std::int32_t height, NoFill) {
    SetSize(width, height);
    if (Empty()) {
        return;
    }
    bits_ = std::make_unique_for_overwrite<std::uint8_t[]>(ByteSize());
    const std::size_t used = static_cast<std::size_t>(width_) * 3;
    if (used != stride_) {
        for (std::int32_t row = 0; row < height_; ++row) {
            std::memset(ScanLine(row) + used, 0, stride_ - used);
        }
    }
}

QivBitmap QivBitmap::ForOverwrite(std::int32_t width, std::int32_t height) {
    return QivBitmap(width, height, NoFill{});
}

QivBitmap QivBitmap::Clone() const {
    QivBitmap copy = ForOverwrite(width_, height_);
    if (!Empty()) {
        std::memcpy(copy.bits_.get(), bits_.get(), ByteSize());
    }
    return copy;
}
