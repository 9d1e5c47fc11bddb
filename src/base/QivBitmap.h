#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A 24-bit picture in memory: blue-green-red bytes, rows padded to a multiple
// of 4 bytes, top row first. The application shows it through a QImage over
// the same memory, so the layout must stay exactly this.
class QivBitmap {
  public:
    QivBitmap() = default;
    // Allocates width x height pixels, zero-filled (black). Throws
    // std::length_error for sizes outside what a picture may have.
    QivBitmap(std::int32_t width, std::int32_t height);
    // Allocates width x height pixels without clearing them, for a writer that
    // fills every pixel anyway (decoders, reductions): clearing a 24-megapixel
    // picture first costs a noticeable share of decoding it. The padding bytes
    // at the row ends are cleared, so the rows never carry stale memory.
    static QivBitmap ForOverwrite(std::int32_t width, std::int32_t height);

    QivBitmap(const QivBitmap&) = delete;
    QivBitmap& operator=(const QivBitmap&) = delete;
    QivBitmap(QivBitmap&&) noexcept = default;
    QivBitmap& operator=(QivBitmap&&) noexcept = default;

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    std::size_t Stride() const { return stride_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    std::size_t ByteSize() const { return stride_ * static_cast<std::size_t>(height_); }

    std::uint8_t* Bits() { return bits_.get(); }
    const std::uint8_t* Bits() const { return bits_.get(); }
    std::uint8_t* ScanLine(std::int32_t row) { return bits_.get() + stride_ * row; }
    const std::uint8_t* ScanLine(std::int32_t row) const { return bits_.get() + stride_ * row; }

    QivBitmap Clone() const;

    // Bytes of one padded row of a 24-bit picture of this width.
    static std::size_t StrideFor(std::int32_t width);

  private:
    struct NoFill {};
    QivBitmap(std::int32_t width, std::int32_t height, NoFill);
    void SetSize(std::int32_t width, std::int32_t height);

    struct FreeBits {
        void operator()(std::uint8_t* bits) const noexcept;
    };
    static std::uint8_t* AllocateBits(std::size_t size);

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::size_t stride_ = 0;
    std::unique_ptr<std::uint8_t[], FreeBits> bits_;
};
