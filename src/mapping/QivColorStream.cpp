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
    : splines_(splines),
      gammas_(gammas),
      bits_(CheckedBits(bits)),
      shift_(8 - bits),
      coordinate_(std::size_t{1} << bits),
      seen_(std::max<std::size_t>(1, (std::size_t{1} << (3 * bits)) / 64)),
      cube_(3 * (std::size_t{1} << (3 * bits))) {
    for (const long double gamma : gammas) {
        QivCheckDivisor(gamma);
    }
    for (std::size_t v = 0; v < coordinate_.size(); ++v) {
        coordinate_[v] = QivColorCoordinate(static_cast<std::int32_t>(v << shift_));
    }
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
    const std::uint32_t mask = (std::uint32_t{1} << bits_) - 1;
    QivFloatScope scope;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t entry = entries[i];
        long double value[3];  // red, green, blue spline values
        splines_.Evaluate(coordinate_[entry & mask], coordinate_[(entry >> bits_) & mask],
                          coordinate_[entry >> (2 * bits_)], value);
        std::uint8_t* out = cube_.Bytes() + 3 * static_cast<std::size_t>(entry);
        out[0] = QivUnshapeGamma(value[2], gammas_[2]);
        out[1] = QivUnshapeGamma(value[1], gammas_[1]);
        out[2] = QivUnshapeGamma(value[0], gammas_[0]);
    }
    scope.Check();
    evaluated_ += static_cast<std::int64_t>(count);
}

void QivColorStream::Map(const QivPixel* in, QivPixel* out, std::size_t count) const {
    const std::uint8_t* const cube = cube_.Bytes();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = cube + 3 * static_cast<std::size_t>(EntryOf(in[i]));
        out[i] = QivPixel{entry[0], entry[1], entry[2]};
    }
}
