#include "mapping/QivColorStream.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <string>

#include "math/QivError.h"

namespace {

std::int32_t CheckedBits(std::int32_t bits) {
    if (bits < 1 || bits > 8) {
        throw QivError("Render/Bits must be from 1 to 8, not " + std::to_string(bits));
    }
    return bits;
}

std::size_t CellCount(std::int32_t bits) {
    return std::size_t{1} << (3 * bits);
}

// Components and writing of the two kinds of pixel the stream maps.
struct Components {
    std::uint32_t r;
    std::uint32_t g;
    std::uint32_t b;
};

Components Of(const QivPixel& p) {
    return {p.r, p.g, p.b};
}

Components Of(std::uint32_t p) {
    return {(p >> 16) & 255U, (p >> 8) & 255U, p & 255U};
}

// entry holds blue, green, red.
void Write(const std::uint8_t* entry, QivPixel& out) {
    out = QivPixel{entry[0], entry[1], entry[2]};
}

void Write(const std::uint8_t* entry, std::uint32_t& out) {
    out = 0xff000000U | (std::uint32_t{entry[2]} << 16) | (std::uint32_t{entry[1]} << 8) |
          std::uint32_t{entry[0]};
}

}  // namespace

QivColorStream::QivColorStream(std::shared_ptr<const QivFit> fit, std::int32_t bits)
    : fit_(std::move(fit)),
      bits_(CheckedBits(bits)),
      edge_(std::min<std::uint32_t>(4, std::uint32_t{1} << bits)),
      tiles_((std::uint32_t{1} << bits) / edge_),
      tileShift_(3 * static_cast<std::uint32_t>(std::countr_zero(edge_))),
      tileMask_((std::uint32_t{1} << tileShift_) - 1),
      seen_(std::max<std::size_t>(8, CellCount(bits) / 8)),
      roomMemory_(sizeof(std::uint32_t) * (CellCount(bits) >> tileShift_)),
      room_(reinterpret_cast<std::uint32_t*>(roomMemory_.Bytes())),
      entries_(3 * (CellCount(bits) + 64)) {  // room 0 is never given
    const std::int32_t shift = 8 - bits;
    const std::uint32_t tileCells = tileMask_ + 1;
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
    const std::uint32_t tile = entry >> tileShift_;
    const std::uint32_t within = entry & tileMask_;
    cell[0] = (tile % tiles_) * edge_ + within % edge_;
    cell[1] = (tile / tiles_ % tiles_) * edge_ + within / edge_ % edge_;
    cell[2] = (tile / (tiles_ * tiles_)) * edge_ + within / (edge_ * edge_);
}

void QivColorStream::Mark(const QivPixel* pixels, std::size_t count,
                          std::vector<std::uint32_t>& fresh) {
    MarkPixels(pixels, count, fresh);
}

void QivColorStream::Mark(const std::uint32_t* pixels, std::size_t count,
                          std::vector<std::uint32_t>& fresh) {
    MarkPixels(pixels, count, fresh);
}

void QivColorStream::Map(const QivPixel* in, QivPixel* out, std::size_t count) const {
    MapPixels(in, out, count);
}

void QivColorStream::Map(const std::uint32_t* in, std::uint32_t* out, std::size_t count) const {
    MapPixels(in, out, count);
}

template <typename Pixel>
void QivColorStream::MarkPixels(const Pixel* pixels, std::size_t count,
                                std::vector<std::uint32_t>& fresh) {
    // Local copies, as in Map; the count of tiles given room goes back at the end.
    auto* const seen = reinterpret_cast<std::uint64_t*>(seen_.Bytes());
    const std::uint32_t* const red = red_;
    const std::uint32_t* const green = green_;
    const std::uint32_t* const blue = blue_;
    std::uint32_t* const room = room_;
    const std::uint32_t tileShift = tileShift_;
    std::uint32_t roomsGiven = roomsGiven_;
    for (std::size_t i = 0; i < count; ++i) {
        const Components p = Of(pixels[i]);
        const std::uint32_t entry = red[p.r] + green[p.g] + blue[p.b];
        std::uint64_t& word = seen[entry >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (entry & 63);
        // After the first rows nearly every colour has been seen: the branch
        // is well predicted.
        if ((word & bit) == 0) {
            if (word == 0 || tileShift < 6) {
                // Possibly the first colour of its tile (a tile's cells share
                // one word from 2 bits on).
                std::uint32_t& place = room[entry >> tileShift];
                if (place == 0) {
                    place = ++roomsGiven;  // 0 means none: the memory starts zeroed
                }
            }
            word |= bit;
            fresh.push_back(entry);
        }
    }
    roomsGiven_ = roomsGiven;
}

namespace {
std::atomic<int> failuresLeft{0};
}  // namespace

void QivColorStream::FailEvaluationsForTests(int count) {
    failuresLeft = count;
}

void QivColorStream::Evaluate(const std::uint32_t* entries, std::size_t count) {
    if (count == 0) {
        return;
    }
    for (int left = failuresLeft.load(); left > 0;) {
        if (failuresLeft.compare_exchange_weak(left, left - 1)) {
            throw QivArithmeticError("a colour could not be evaluated (as a test asked)");
        }
    }
    // Made on first use, on whichever thread evaluates first: its shared
    // table may still be in the making meanwhile.
    const QivFastSplines& splines = fit_->Fast();
    const std::int32_t shift = 8 - bits_;
    QivFloatScope scope;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t entry = entries[i];
        std::uint32_t cell[3];
        CellOf(entry, cell);
        // At the lower corner of the cell, as the render evaluates it.
        splines.MapToBgr(static_cast<std::int32_t>(cell[0] << shift),
                         static_cast<std::int32_t>(cell[1] << shift),
                         static_cast<std::int32_t>(cell[2] << shift),
                         entries_.Bytes() + PlaceOf(entry));
    }
    scope.Check();
}

template <typename Pixel>
void QivColorStream::MapPixels(const Pixel* in, Pixel* out, std::size_t count) const {
    // Local copies: the byte stores below could alias the members, which the
    // compiler would otherwise load again for every pixel.
    const std::uint8_t* const entries = entries_.Bytes();
    const std::uint32_t* const red = red_;
    const std::uint32_t* const green = green_;
    const std::uint32_t* const blue = blue_;
    const std::uint32_t* const room = room_;
    const std::uint32_t tileShift = tileShift_;
    const std::uint32_t tileMask = tileMask_;
    const auto place = [&](const Pixel& pixel) {
        const Components p = Of(pixel);
        const std::uint32_t entry = red[p.r] + green[p.g] + blue[p.b];
        return 3 * ((static_cast<std::size_t>(room[entry >> tileShift]) << tileShift) +
                    (entry & tileMask));
    };
    // A picture's colours are spread over more memory than the caches hold,
    // so each pixel's entry is asked for well before it is needed, and its
    // place kept until then.
    constexpr std::size_t kAhead = 16;
    std::size_t places[kAhead];
    for (std::size_t i = 0; i < std::min(count, kAhead); ++i) {
        places[i] = place(in[i]);
        __builtin_prefetch(entries + places[i]);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = entries + places[i % kAhead];
        if (i + kAhead < count) {
            const std::size_t next = place(in[i + kAhead]);
            __builtin_prefetch(entries + next);
            places[i % kAhead] = next;
        }
        Write(entry, out[i]);
    }
}
