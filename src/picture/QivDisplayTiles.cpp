/*
 * Caches a reduced copy as display-ready tiles. Prepare turns each 256-pixel square of the 24-bit
 * BGR copy that a frame touches, and that is not kept yet, into an RGB32 tile run through the
 * colour transform. Copy then builds output rows from kept tiles alone. Each Prepare advances a
 * clock that stamps the tiles it touches, and Forget drops the least recently stamped tiles once
 * the byte budget is passed. Copy needs Prepare for the same frame first, since its at() lookup
 * throws on a missing tile.
 */
#include "picture/QivDisplayTiles.h"

#include <algorithm>
#include <vector>

#include "mapping/QivWorkers.h"

void QivDisplayTiles::Use(std::shared_ptr<const QivColorTransform> transform, const void* owner) {
    // Compared by pointer: the same transform object and owner keep the tiles, and any change
    // drops them along with their byte count.
    if (transform == transform_ && owner == owner_) {
        return;
    }
    transform_ = std::move(transform);
    owner_ = owner;
    tiles_.clear();
    bytes_ = 0;
}

void QivDisplayTiles::Fill(QImage& out, const QivBitmap& copy, std::int32_t k, std::int32_t left,
                           std::int32_t top) {
    Prepare(copy, k, left, top, out.width(), out.height());
    Copy(out, copy, k, left, top, 0, out.height());
}

void QivDisplayTiles::Prepare(const QivBitmap& copy, std::int32_t k, std::int32_t left,
                              std::int32_t top, std::int32_t width, std::int32_t height) {
    // Clipped to the copy: a frame 600 wide at left 900 of a copy 1000 wide gives right 1000.
    // Nothing is made when no transform is set or the clipped area is empty.
    const std::int32_t right = std::min(left + width, copy.Width());
    const std::int32_t bottom = std::min(top + height, copy.Height());
    if (transform_ == nullptr || right <= left || bottom <= top) {
        return;
    }
    const std::uint64_t now = ++clock_;
    // The tiles this frame needs that are not kept yet, made together so
    // that the cores share their transform.
    std::vector<std::pair<Key, QImage>> fresh;
    // Starts at the tile holding left or top and stops at the first tile that starts at or past
    // right or bottom: left 300 with right 900 gives columns 1, 2 and 3, starting at 256, 512 and
    // 768.
    for (std::int32_t row = top / kSide; row * kSide < bottom; ++row) {
        for (std::int32_t column = left / kSide; column * kSide < right; ++column) {
            const Key key{k, column, row};
            const auto found = tiles_.find(key);
            if (found != tiles_.end()) {
                found->second.used = now;
                continue;
            }
            const std::int32_t x0 = column * kSide;
            const std::int32_t y0 = row * kSide;
            // Tiles on the right and bottom edges are cut to the copy: column 3 of a copy 1000
            // wide is 232 pixels wide.
            QImage tile(std::min(kSide, copy.Width() - x0), std::min(kSide, copy.Height() - y0),
                        QImage::Format_RGB32);
            fresh.emplace_back(key, std::move(tile));
        }
    }
    const QivColorTransform* transform = transform_.get();
    const QivWorkers workers(fresh.size() > 1 ? 0 : 1);
    workers.Run(
        static_cast<std::int32_t>(fresh.size()),
        [&](std::int32_t i) {
            QImage& tile = fresh[static_cast<std::size_t>(i)].second;
            const auto& [unused, column, row] = fresh[static_cast<std::size_t>(i)].first;
            for (std::int32_t y = 0; y < tile.height(); ++y) {
                const std::uint8_t* in = copy.ScanLine(row * kSide + y) + 3 * column * kSide;
                auto* pixel = reinterpret_cast<QRgb*>(tile.scanLine(y));
                for (std::int32_t x = 0; x < tile.width(); ++x, in += 3) {
                    // The copy's bytes are blue, green, red; qRgb takes red first.
                    pixel[x] = qRgb(in[2], in[1], in[0]);
                }
            }
            // A tile's rows follow each other in memory.
            transform->ApplyBgra(reinterpret_cast<std::uint32_t*>(tile.bits()),
                                 static_cast<std::size_t>(tile.width()) * tile.height());
        },
        [](std::int32_t) {});
    // Tiles enter the map only after the parallel run, so the workers never touch it.
    for (auto& [key, image] : fresh) {
        bytes_ += static_cast<std::size_t>(image.sizeInBytes());
        tiles_[key] = Tile{std::move(image), now};
    }
    Forget(now);
}

void QivDisplayTiles::Copy(QImage& out, const QivBitmap& copy, std::int32_t k, std::int32_t left,
                           std::int32_t top, std::int32_t first, std::int32_t last) const {
    const std::int32_t width = out.width();
    const std::int32_t height = out.height();
    const std::int32_t right = std::min(left + width, copy.Width());
    const std::int32_t bottom = std::min(top + height, copy.Height());
    for (std::int32_t y = top + first; y < top + last; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y - top));
        // Rows below the copy, and every row when no transform is set, are black. Otherwise only
        // the part right of the copy is black, and the rest comes from line y % kSide of the tiles
        // in row y / kSide.
        if (transform_ == nullptr || right <= left || y >= bottom) {
            std::fill(line, line + width, qRgb(0, 0, 0));
            continue;
        }
        std::fill(line + (right - left), line + width, qRgb(0, 0, 0));
        for (std::int32_t column = left / kSide; column * kSide < right; ++column) {
            const QImage& tile = tiles_.at(Key{k, column, y / kSide}).image;
            // The part of this tile inside the frame: with left 300, column 1 covers x 300 to 511,
            // copied from tile offset 44 to out offset 0.
            const std::int32_t x0 = std::max(left, column * kSide);
            const std::int32_t x1 = std::min(right, (column + 1) * kSide);
            const auto* from = reinterpret_cast<const QRgb*>(tile.constScanLine(y % kSide));
            std::copy(from + (x0 - column * kSide), from + (x1 - column * kSide),
                      line + (x0 - left));
        }
    }
}

// The tiles least recently in view go first; those of the frame just made
// stay, whatever they weigh.
void QivDisplayTiles::Forget(std::uint64_t keepFrom) {
    // Each pass scans every tile for the oldest stamp below keepFrom. Because the frame's own
    // tiles are never chosen, bytes can stay above the budget when no older tile is left.
    while (bytes_ > keptBytes_) {
        auto oldest = tiles_.end();
        for (auto it = tiles_.begin(); it != tiles_.end(); ++it) {
            if (it->second.used < keepFrom &&
                (oldest == tiles_.end() || it->second.used < oldest->second.used)) {
                oldest = it;
            }
        }
        if (oldest == tiles_.end()) {
            return;
        }
        bytes_ -= static_cast<std::size_t>(oldest->second.image.sizeInBytes());
        tiles_.erase(oldest);
    }
}
