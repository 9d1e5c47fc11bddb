#pragma once

#include <cstdint>
#include <functional>

#include "base/QivBitmap.h"

// Where a reader of any format puts its rows, for a caller that works on
// them while the rest is still being read. The calls come on the reading
// thread, rows in order from the top.
class QivRowSink {
  public:
    virtual ~QivRowSink() = default;
    // Once the picture's size is known and accepted; false stops the reading.
    virtual bool Begin(std::int32_t width, std::int32_t height) noexcept = 0;
    // Where row y (width x 3 bytes, BGR) is to be written; it may wait until
    // such a place is free. nullptr stops the reading. A reader may ask for
    // the same row again until it has said the row is decoded.
    virtual std::uint8_t* Row(std::int32_t y) noexcept = 0;
    // Rows above end are decoded and will not be written again.
    virtual void Decoded(std::int32_t end) noexcept = 0;
};

// Gives row y (width x 3 bytes, BGR) of a picture being written, asked in
// order from the top on the writing thread; it may wait until the row is
// ready. An exception it throws ends the writing and is rethrown.
using QivRowSource = std::function<const std::uint8_t*(std::int32_t)>;

// The whole picture kept in a bitmap: what the readers of whole pictures
// hand their rows to.
class QivBitmapRowSink : public QivRowSink {
  public:
    explicit QivBitmapRowSink(QivBitmap& bitmap) : bitmap_(bitmap) {}

    bool Begin(std::int32_t width, std::int32_t height) noexcept override {
        try {
            bitmap_ = QivBitmap::ForOverwrite(width, height);
        } catch (...) {
            return false;
        }
        return true;
    }
    std::uint8_t* Row(std::int32_t y) noexcept override { return bitmap_.ScanLine(y); }
    void Decoded(std::int32_t) noexcept override {}

  protected:
    QivBitmap& bitmap_;
};

// The rows of bitmap, for a writer of rows.
inline QivRowSource QivRowsOf(const QivBitmap& bitmap) {
    return [&bitmap](std::int32_t y) -> const std::uint8_t* { return bitmap.ScanLine(y); };
}
