/*
 * Builds and caches reduced copies of a mark map that match the picture ladder size for size. Copy
 * 1 is the two-thirds copy of copy 0. Every higher copy k is a block reduction by 2^(k/2) of copy
 * k mod 2, so even copies come from the marks and odd ones from the two-thirds copy. In every
 * reduction a destination pixel is marked when any source pixel it covers is marked.
 */
#include "picture/QivMarkLadder.h"

#include <algorithm>
#include <string>

#include "math/QivError.h"
#include "picture/QivPictureBitmap.h"
#include "picture/QivPictureReduction.h"

namespace {

// The source indexes the two-thirds filter reads for destination index i
// of n samples, as QivReduceTwoThirds places its taps.
std::pair<std::int32_t, std::int32_t> TwoThirdsSpan(std::int32_t i, std::int32_t n) {
    // floor(3i/2), clamped to the last sample. With n = 10 and i = 3 the span is {4, 5}; with i =
    // 6 it is {9, 9}.
    const auto first = static_cast<std::int32_t>(3 * static_cast<std::int64_t>(i) / 2);
    // Happens when kQivMinimumCopySide makes the copy larger than two thirds of a tiny source.
    if (first >= n) {
        return {n - 1, n - 1};
    }
    return {first, std::min(first + 1, n - 1)};
}

QivMarkLadder::Copy TwoThirds(const QivMarkLadder::Copy& source) {
    QivMarkLadder::Copy copy;
    // (2w + 2) / 3 rounds 2w/3 up: w = 10 gives 7, w = 9 gives 6.
    copy.width = std::max(static_cast<std::int32_t>((2 * std::int64_t{source.width} + 2) / 3),
                          kQivMinimumCopySide);
    copy.height = std::max(static_cast<std::int32_t>((2 * std::int64_t{source.height} + 2) / 3),
                           kQivMinimumCopySide);
    copy.marks.assign(static_cast<std::size_t>(copy.width) * copy.height, 0);
    for (std::int32_t y = 0; y < copy.height; ++y) {
        const auto rows = TwoThirdsSpan(y, source.height);
        const std::uint8_t* upper = source.Row(rows.first);
        const std::uint8_t* lower = source.Row(rows.second);
        std::uint8_t* out = copy.marks.data() + static_cast<std::size_t>(y) * copy.width;
        for (std::int32_t x = 0; x < copy.width; ++x) {
            const auto columns = TwoThirdsSpan(x, source.width);
            out[x] = (upper[columns.first] | upper[columns.second] | lower[columns.first] |
                      lower[columns.second]) != 0
                         ? 1
                         : 0;
        }
    }
    return copy;
}

// Blocks of the size QivReduceBlocks chooses for the target the picture
// ladder gives it.
QivMarkLadder::Copy Blocks(const QivMarkLadder::Copy& source, std::int64_t factor) {
    const std::int64_t sw = source.width;
    const std::int64_t sh = source.height;
    const std::int64_t targetWidth = (sw + factor - 1) / factor;
    const std::int64_t targetHeight = (sh + factor - 1) / factor;
    // One divisor d serves both axes, taken as the larger rounded-up ratio. For 1000 x 999 with
    // factor 4 the targets are 250 x 250, and d = 4 gives a 250 x 250 copy.
    const std::int64_t d = std::max<std::int64_t>(
        {(sh + targetHeight - 1) / targetHeight, (sw + targetWidth - 1) / targetWidth, 1});
    QivMarkLadder::Copy copy;
    copy.width =
        static_cast<std::int32_t>(std::max<std::int64_t>((sw + d - 1) / d, kQivMinimumCopySide));
    copy.height =
        static_cast<std::int32_t>(std::max<std::int64_t>((sh + d - 1) / d, kQivMinimumCopySide));
    copy.marks.assign(static_cast<std::size_t>(copy.width) * copy.height, 0);
    for (std::int64_t r = 0; r < sh; ++r) {
        const std::uint8_t* in = source.Row(static_cast<std::int32_t>(r));
        std::uint8_t* out = copy.marks.data() + static_cast<std::size_t>(r / d) * copy.width;
        for (std::int64_t c = 0; c < sw; ++c) {
            if (in[c] != 0) {
                out[c / d] = 1;
            }
        }
    }
    return copy;
}

}  // namespace

QivMarkLadder::QivMarkLadder(std::vector<std::uint8_t> marks, std::int32_t width,
                             std::int32_t height) {
    // The sizes are multiplied as size_t, so a large width x height cannot wrap before the
    // comparison.
    if (width < 1 || height < 1 ||
        marks.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw QivError("Marks/Size " + std::to_string(width) + " x " + std::to_string(height) +
                       " does not hold " + std::to_string(marks.size()) + " marks");
    }
    copies_.push_back(std::make_unique<Copy>(Copy{width, height, std::move(marks)}));
}

const QivMarkLadder::Copy& QivMarkLadder::At(std::int32_t k) {
    // Copy 0 is set by the constructor, so At(0) never builds anything and ends the recursion
    // below.
    if (k < 0 || k > QivPictureBitmap::kLastPossibleIndex) {
        throw QivError("Marks/Copy index " + std::to_string(k) + " outside 0 to " +
                       std::to_string(QivPictureBitmap::kLastPossibleIndex));
    }
    if (static_cast<std::size_t>(k) < copies_.size() && copies_[static_cast<std::size_t>(k)]) {
        return *copies_[static_cast<std::size_t>(k)];
    }
    // k = 2 is copy 0 halved, k = 3 is copy 1 halved, k = 4 is copy 0 quartered. At(k % 2) may
    // itself build copy 1 and grow copies_ first.
    auto made = std::make_unique<Copy>(k == 1 ? TwoThirds(*copies_[0])
                                              : Blocks(At(k % 2), std::int64_t{1} << (k / 2)));
    // The copies live behind unique_ptr, so resizing the vector moves only pointers, and
    // references returned earlier stay valid.
    if (static_cast<std::size_t>(k) >= copies_.size()) {
        copies_.resize(static_cast<std::size_t>(k) + 1);
    }
    copies_[static_cast<std::size_t>(k)] = std::move(made);
    return *copies_[static_cast<std::size_t>(k)];
}
