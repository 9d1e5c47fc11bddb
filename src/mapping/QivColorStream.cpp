#include "mapping/QivColorStream.h"

#include <algorithm>
#include <string>

#include "math/QivError.h"

namespace {

std::int32_t CheckedBits(std::int32_t bits) {
    if (bits < 1 || bits > 8) {
        throw QivError("Render/Bits must be from 1 to 8, not " + std::to_string(bits));
    }
    return bits;
}

}  // namespace

QivColorStream::QivColorStream(const QivColorSplines& splines, const QivGammas& gammas,
                               std::int32_t bits)
    : splines_(splines, gammas),
      bits_(CheckedBits(bits)),
      edge_(std::min<std::uint32_t>(4, std::uint32_t{1} << bits)),
      tiles_((std::uint32_t{1} << bits) / edge_),
      seen_(std::max<std::size_t>(1, (std::size_t{1} << (3 * bits)) / 64)),
      cube_(3 * (std::size_t{1} << (3 * bits))) {
    const std::int32_t shift = 8 - bits;
    const std::uint32_t tileCells = edge_ * edge_ * edge_;
    for (std::uint32_t v = 0; v < 256; ++v) {
        const std::uint32_t cell = v >> shift;
        const std::uint32_t tile = cell / edge_;
        const std::uint32_t within = cell % edge_;
        red_[v] = tile * tileCells + within;
        green_[v] = tile * tiles_ * tileCells + within * edge_;
        blue_[v] = tile * tiles_ * tiles_ * tileCells + within * edge_ * edge_;
    }
}

void QivColorStream::CellOf(std::uint32_t entry, std::uint32_t cell[3]) const {
    const std::uint32_t tileCells = edge_ * edge_ * edge_;
    const std::uint32_t tile = entry / tileCells;
    const std::uint32_t within = entry % tileCells;
    cell[0] = (tile % tiles_) * edge_ + within % edge_;
    cell[1] = (tile / tiles_ % tiles_) * edge_ + within / edge_ % edge_;
    cell[2] = (tile / (tiles_ * tiles_)) * edge_ + within / (edge_ * edge_);
}

void QivColorStream::Mark(const QivPixel* pixels, std::size_t count,
                          std::vector<std::uint32_t>& fresh) {
    std::uint64_t* const seen = seen_.data();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t entry = EntryOf(pixels[i]);
        std::uint64_t& word = seen[entry >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (entry & 63);
        // After the first rows nearly every colour has been seen: the branch
        // is well predicted.
        if ((word & bit) == 0) {
            word |= bit;
            fresh.push_back(entry);
        }
    }
}

void QivColorStream::Evaluate(const std::uint32_t* entries, std::size_t count) {
    const std::int32_t shift = 8 - bits_;
    QivFloatScope scope;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t entry = entries[i];
        std::uint32_t cell[3];
        CellOf(entry, cell);
        // At the lower corner of the cell, as the render evaluates it.
        splines_.MapToBgr(static_cast<std::int32_t>(cell[0] << shift),
                          static_cast<std::int32_t>(cell[1] << shift),
                          static_cast<std::int32_t>(cell[2] << shift),
                          cube_.Bytes() + 3 * static_cast<std::size_t>(entry));
    }
    scope.Check();
    evaluated_ += static_cast<std::int64_t>(count);
}

void QivColorStream::Map(const QivPixel* in, QivPixel* out, std::size_t count) const {
    const std::uint8_t* const cube = cube_.Bytes();
    // A picture's colours are spread over far more memory than the caches
    // hold, so each pixel's entry is asked for well before it is needed.
    constexpr std::size_t kAhead = 24;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) {
            __builtin_prefetch(cube + 3 * static_cast<std::size_t>(EntryOf(in[i + kAhead])));
        }
        const std::uint8_t* entry = cube + 3 * static_cast<std::size_t>(EntryOf(in[i]));
        out[i] = QivPixel{entry[0], entry[1], entry[2]};
    }
}
