#include "base/QivBitmap.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Pictures of this size and more go on huge pages where the system offers
// them: a 13-megapixel picture touches 10,000 ordinary pages for the first
// time while it is decoded, and those page faults alone cost about a fifth of
// the decoding time.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugePageThreshold = 4 * kHugePage;

}  // namespace

std::uint8_t* QivBitmap::AllocateBits(std::size_t size) {
    void* bits = nullptr;
    if (size >= kHugePageThreshold) {
        const std::size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
        bits = std::aligned_alloc(kHugePage, rounded);
        if (bits != nullptr) {
            madvise(bits, rounded, MADV_HUGEPAGE);  // only advice: ignore a refusal
        }
    } else {
        bits = std::malloc(size);
    }
    if (bits == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<std::uint8_t*>(bits);
}

void QivBitmap::FreeBits::operator()(std::uint8_t* bits) const noexcept {
    std::free(bits);
}

std::size_t QivBitmap::StrideFor(std::int32_t width) {
    return (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
}

void QivBitmap::SetSize(std::int32_t width, std::int32_t height) {
    if (width < 0 || height < 0) {
        throw std::length_error("QivBitmap: negative size");
    }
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
        bits_.reset(AllocateBits(ByteSize()));
        std::memset(bits_.get(), 0, ByteSize());
    }
}

QivBitmap::QivBitmap(std::int32_t width, std::int32_t height, NoFill) {
    SetSize(width, height);
    if (Empty()) {
        return;
    }
    bits_.reset(AllocateBits(ByteSize()));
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
