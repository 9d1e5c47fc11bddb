#include "picture/QivPictureBitmap.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "math/QivError.h"

QivPictureBitmap::QivPictureBitmap(QivBitmap bitmap, std::int32_t lastIndex,
                                   const QivReductionProgress& progress) {
    const std::int32_t w = bitmap.Width();
    const std::int32_t h = bitmap.Height();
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
    if (k < 0 || Has(k)) {
        return;
    }
    if (k >= 2 && !Has(k % 2)) {
        Make(k % 2, progress);
    }
    Make(k, progress);
}

void QivPictureBitmap::Make(std::int32_t k, const QivReductionProgress& progress) {
    const QivPictureBitmapOne& full = *copies_[0];
    QivBitmap reduced;
    long double scale = 1.5L;
    if (k == 1) {
        reduced = QivReduceTwoThirds(full.Pixels(), progress);
    } else {
        const QivPictureBitmapOne& base = *copies_[static_cast<std::size_t>(k % 2)];
        const std::int64_t factor = std::int64_t{1} << (k / 2);
        const std::int64_t baseWidth = base.Bitmap().Width();
        const std::int64_t baseHeight = base.Bitmap().Height();
        const auto targetWidth = static_cast<std::int32_t>((baseWidth + factor - 1) / factor);
        const auto targetHeight = static_cast<std::int32_t>((baseHeight + factor - 1) / factor);
        reduced = QivReduceBlocks(base.Pixels(), targetWidth, targetHeight, progress);
        scale = static_cast<long double>(factor) * base.Scale();
    }
    auto copy = std::make_unique<QivPictureBitmapOne>(std::move(reduced), full.PictureWidth(),
                                                      full.PictureHeight(), scale);
    if (Count() <= k) {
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
    return const_cast<QivPictureBitmapOne&>(std::as_const(*this).Copy(k));
}
