#pragma once

#include <QImage>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

#include "base/QivBitmap.h"
#include "color/QivIccTransform.h"

// A reduced copy of a picture as the monitor shows it, in square tiles made
// the first time they come into view and kept for the next frames: zooming
// back, or scrolling over what was seen, then costs a copy of pixels instead
// of a colour transform. Only what has been in view is transformed, never the
// whole picture, and what is kept is bounded.
class QivDisplayTiles {
  public:
    static constexpr std::int32_t kSide = 256;
    // What is kept beyond the tiles of the frame being made.
    static constexpr std::size_t kKeptBytes = std::size_t{64} << 20;

    explicit QivDisplayTiles(std::size_t keptBytes = kKeptBytes) : keptBytes_(keptBytes) {}

    // Forgets every tile when the transform or the copies change: owner
    // names the ladder the copies belong to.
    void Use(std::shared_ptr<const QivColorTransform> transform, const void* owner);
    bool Active() const { return transform_ != nullptr; }

    // Fills out (32-bit) with copy k's pixels from (left, top) on, through
    // the transform; black beyond the copy, as the frame is. The same as
    // Prepare and then Copy.
    void Fill(QImage& out, const QivBitmap& copy, std::int32_t k, std::int32_t left,
              std::int32_t top);
    // Makes the tiles a frame of width x height at (left, top) of copy k
    // needs, sharing their transform among the cores.
    void Prepare(const QivBitmap& copy, std::int32_t k, std::int32_t left, std::int32_t top,
                 std::int32_t width, std::int32_t height);
    // Fills rows first to last - 1 of out from the tiles Prepare made for
    // it; touches nothing else, so that rows may be filled on several
    // threads at once.
    void Copy(QImage& out, const QivBitmap& copy, std::int32_t k, std::int32_t left,
              std::int32_t top, std::int32_t first, std::int32_t last) const;

    std::size_t TileCount() const { return tiles_.size(); }

  private:
    using Key = std::tuple<std::int32_t, std::int32_t, std::int32_t>;  // copy, column, row
    struct Tile {
        QImage image;
        std::uint64_t used = 0;
    };
    void Forget(std::uint64_t keepFrom);

    std::shared_ptr<const QivColorTransform> transform_;
    const void* owner_ = nullptr;
    std::map<Key, Tile> tiles_;
    std::size_t keptBytes_;
    std::size_t bytes_ = 0;
    std::uint64_t clock_ = 0;
};
