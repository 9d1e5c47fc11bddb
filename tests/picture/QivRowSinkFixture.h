#pragma once

// A row sink for the tests of the streaming readers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/QivBitmap.h"
#include "picture/QivLoadPicture.h"
#include "picture/QivRowSink.h"

namespace qivtest {

// Rows handed over one by one, each into a place of its own, as a streaming
// reader takes them; it may stop the reading at a given row.
class CollectingSink : public QivRowSink {
  public:
    explicit CollectingSink(std::int32_t stopAt = -1) : stopAt_(stopAt) {}

    bool Begin(std::int32_t width, std::int32_t height) noexcept override {
        width_ = width;
        rows.assign(static_cast<std::size_t>(height), {});
        return true;
    }
    std::uint8_t* Row(std::int32_t y) noexcept override {
        if (y == stopAt_) {
            return nullptr;
        }
        rows[static_cast<std::size_t>(y)].resize(3 * static_cast<std::size_t>(width_));
        return rows[static_cast<std::size_t>(y)].data();
    }
    void Decoded(std::int32_t end) noexcept override {
        EXPECT_GE(end, decoded);
        decoded = end;
    }

    std::vector<std::vector<std::uint8_t>> rows;
    std::int32_t decoded = 0;

  private:
    std::int32_t stopAt_;
    std::int32_t width_ = 0;
};

// The rows a file's reader hands a sink are the whole picture's, from the
// top; a sink that stops them stops the reading.
inline void ExpectRowsAsTheWhole(const std::string& path) {
    QivBitmap whole;
    ASSERT_EQ(LoadPicture(whole, path), kQivLoaded);
    CollectingSink all;
    QivLoadDetails details;
    ASSERT_EQ(LoadPictureRows(path, all, details, nullptr), kQivLoaded) << details.reason;
    ASSERT_EQ(all.decoded, whole.Height());
    for (std::int32_t y = 0; y < whole.Height(); ++y) {
        EXPECT_EQ(
            all.rows[static_cast<std::size_t>(y)],
            std::vector<std::uint8_t>(whole.ScanLine(y), whole.ScanLine(y) + 3 * whole.Width()))
            << "row " << y;
    }
    CollectingSink stopping(10);
    EXPECT_EQ(LoadPictureRows(path, stopping, details, nullptr), kQivLoadFailed);
    EXPECT_LE(stopping.decoded, 10);
}

}  // namespace qivtest
