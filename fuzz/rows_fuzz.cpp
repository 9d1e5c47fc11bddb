// The pixel readers as the program reaches them: a file opened once, read
// through LoadPicture's entry for an open file, and its rows handed to
// a sink as they are decoded, as qivcolor-apply takes them, with the
// companions read from the same descriptor before the first row. The sink
// checks the order it is promised; the last input byte may make it stop the
// decoding at a row, as the encoding side does when it gives up.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "QivFuzzMemory.h"
#include "picture/QivFileFormat.h"
#include "picture/QivLoadPicture.h"

namespace {

volatile unsigned gSink = 0;

class CheckingSink : public QivRowSink {
  public:
    explicit CheckingSink(std::int32_t stopAt) : stopAt_(stopAt) {}

    bool Begin(std::int32_t width, std::int32_t height) noexcept override {
        if (begun_) {
            qivfuzz::Promise("Begin once");
        }
        begun_ = true;
        if (width <= 0 || height <= 0 || width > kQivMaxPictureSide ||
            height > kQivMaxPictureSide || std::int64_t{width} * height > kQivMaxPicturePixels) {
            qivfuzz::Promise("a size within the limits");
        }
        width_ = width;
        height_ = height;
        // Rows of their own, each exactly one row long, so that the
        // sanitizer sees a row written past its end.
        for (auto& row : rows_) {
            row = std::make_unique<std::uint8_t[]>(3 * static_cast<std::size_t>(width));
        }
        return true;
    }

    std::uint8_t* Row(std::int32_t y) noexcept override {
        // A row libjpeg did not fill is asked for again with the next
        // batch; none is skipped, and none asked again once decoded.
        if (!begun_ || y < decoded_ || y > next_ || y >= height_) {
            qivfuzz::Promise("rows asked in order from the top, after Begin");
        }
        next_ = std::max(next_, y + 1);
        if (y == stopAt_) {
            return nullptr;
        }
        return rows_[static_cast<std::size_t>(y) % kRows].get();
    }

    void Decoded(std::int32_t end) noexcept override {
        if (end < decoded_ || end > next_) {
            qivfuzz::Promise("decoded rows only grow, and only over rows asked for");
        }
        for (std::int32_t y = decoded_; y < end; ++y) {
            const std::uint8_t* row = rows_[static_cast<std::size_t>(y) % kRows].get();
            gSink = gSink + row[0] + row[3 * static_cast<std::size_t>(width_) - 1];
        }
        decoded_ = end;
    }

    bool Begun() const { return begun_; }
    std::int32_t DecodedRows() const { return decoded_; }
    std::int32_t Height() const { return height_; }

  private:
    // A reader hands out a few rows (libjpeg's batch, a TIFF strip's) before
    // it says they are decoded; the ring only needs to tell rows apart.
    static constexpr std::size_t kRows = 32;
    std::unique_ptr<std::uint8_t[]> rows_[kRows];
    std::int32_t stopAt_;
    bool begun_ = false;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t next_ = 0;
    std::int32_t decoded_ = 0;
};

void CheckRows(const QivPictureFile& file, std::int32_t stopAt) {
    CheckingSink sink(stopAt);
    QivLoadDetails details;
    QivPictureCompanions companions;
    const int result = LoadPictureRows(file, sink, details, &companions);
    if (result != kQivLoaded && result != kQivLoadFailed && result != kQivNot24Bit &&
        result != kQivDataEndsEarly) {
        qivfuzz::Promise("a result code outside loaded, failed, not 24-bit and ends early");
    }
    const bool loaded = result == kQivLoaded || result == kQivDataEndsEarly;
    if (loaded && (!sink.Begun() || sink.DecodedRows() != sink.Height())) {
        qivfuzz::Promise("every row handed over when the picture is read");
    }
    if (loaded && stopAt < sink.Height()) {
        qivfuzz::Promise("a sink that stops the rows stops the reading");
    }
}

void CheckPicture(const QivPictureFile& file) {
    QivBitmap bitmap(1, 1);
    QivLoadDetails details;
    const int result = LoadPicture(bitmap, file, {}, details);
    const bool loaded = result == kQivLoaded || result == kQivDataEndsEarly;
    if (bitmap.Empty() == loaded) {
        qivfuzz::Promise("a picture exactly when loaded");
    }
    if (loaded) {
        const std::uint8_t* last = bitmap.ScanLine(bitmap.Height() - 1);
        gSink = gSink + last[3 * static_cast<std::size_t>(bitmap.Width()) - 1];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QivPictureFile file = qivfuzz::MemoryFile(data, size);
    if (QivFormatOfFile(file) != QivFileFormat::Jpeg) {
        CheckPicture(file);
        return 0;
    }
    // A last byte below 64 stops the rows at that row; the rest let them all
    // through.
    const std::int32_t stopAt = size > 0 && data[size - 1] < 64 ? data[size - 1] : INT32_MAX;
    CheckRows(file, stopAt);
    return 0;
}
