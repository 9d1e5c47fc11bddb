/*
 * Builds and holds the ladder of reduced copies. The constructor stores copy 0 and calls
 * EnsureCopies for each index it is asked for. EnsureCopies makes the base copy k mod 2 first,
 * Make picks the copies to reduce from, and Reduce does the pixel work without touching the
 * ladder. Adopt then stores the result at its index, growing the vector with null slots. Copies
 * are held through unique_ptr, so growing the vector never moves a copy itself.
 */
#include "picture/QivPictureBitmap.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "math/QivError.h"

QivPictureBitmap::QivPictureBitmap(QivBitmap bitmap, std::int32_t lastIndex,
                                   const QivReductionProgress& progress) {
    const std::int32_t w = bitmap.Width();
    const std::int32_t h = bitmap.Height();
    // Copy 0 has scale 1, and its picture size is the bitmap's own. An empty bitmap makes the
    // QivPictureBitmapOne constructor throw.
    copies_.push_back(std::make_unique<QivPictureBitmapOne>(std::move(bitmap), w, h, 1.0L));
    for (std::int32_t k = 1; k <= lastIndex; ++k) {
        EnsureCopies(k, progress);
    }
}

void QivPictureBitmap::EnsureCopies(std::int32_t k, const QivReductionProgress& progress) {
    if (k > kLastPossibleIndex) {
        throw QivError("Picture/Copy index " + std::to_string(k) + " beyond " +
                       std::to_string(kLastPossibleIndex));
    }
    // Negative indices and existing copies return without doing anything.
    if (k < 0 || Has(k)) {
        return;
    }
    // A copy from 2 upward is reduced from copy 0 or copy 1. Copy 0 always exists, so only copy 1
    // may need making first; k = 7 makes copy 1 before itself.
    if (k >= 2 && !Has(k % 2)) {
        Make(k % 2, progress);
    }
    Make(k, progress);
}

void QivPictureBitmap::Make(std::int32_t k, const QivReductionProgress& progress) {
    // Copy 1 comes from copy 0, since k % 2 would name copy 1 itself.
    const std::size_t base = k == 1 ? 0 : static_cast<std::size_t>(k % 2);
    Adopt(k, Reduce(*copies_[0], *copies_[base], k, progress));
}

std::unique_ptr<QivPictureBitmapOne> QivPictureBitmap::Reduce(
    const QivPictureBitmapOne& full, const QivPictureBitmapOne& base, std::int32_t k,
    const QivReductionProgress& progress) {
    QivBitmap reduced;
    long double scale = 1.5L;
    if (k == 1) {
        reduced = QivReduceTwoThirds(full.Pixels(), progress);
    } else {
        // k = 6 halves three times, giving factor 8 over copy 0 and scale 8. k = 7 gives factor 8
        // over copy 1 and scale 8 * 1.5 = 12. The target size rounds up, so a base 1001 wide gives
        // 126.
        const std::int64_t factor = std::int64_t{1} << (k / 2);
        const std::int64_t baseWidth = base.Bitmap().Width();
        const std::int64_t baseHeight = base.Bitmap().Height();
        const auto targetWidth = static_cast<std::int32_t>((baseWidth + factor - 1) / factor);
        const auto targetHeight = static_cast<std::int32_t>((baseHeight + factor - 1) / factor);
        reduced = QivReduceBlocks(base.Pixels(), targetWidth, targetHeight, progress);
        scale = static_cast<long double>(factor) * base.Scale();
    }
    // Every copy keeps the full picture's size, so all rungs share the same normalised
    // coordinates.
    return std::make_unique<QivPictureBitmapOne>(std::move(reduced), full.PictureWidth(),
                                                 full.PictureHeight(), scale);
}

void QivPictureBitmap::Adopt(std::int32_t k, std::unique_ptr<QivPictureBitmapOne> copy) {
    // A copy offered for index 0, for an index out of range or for a slot already filled is
    // dropped. The copy already in the ladder stays.
    if (k <= 0 || k > kLastPossibleIndex || Has(k)) {
        return;
    }
    if (Count() <= k) {
        // New slots between the old end and k are null until they are made.
        copies_.resize(static_cast<std::size_t>(k) + 1);
    }
    copies_[static_cast<std::size_t>(k)] = std::move(copy);
}

const QivPictureBitmapOne& QivPictureBitmap::Copy(std::int32_t k) const {
    if (!Has(k)) {
        throw std::out_of_range("QivPictureBitmap: copy " + std::to_string(k) + " not made");
    }
    return *copies_[static_cast<std::size_t>(k)];
}

QivPictureBitmapOne& QivPictureBitmap::Copy(std::int32_t k) {
    // Delegates to the const overload so the existence check lives in one place.
    return const_cast<QivPictureBitmapOne&>(std::as_const(*this).Copy(k));
}
