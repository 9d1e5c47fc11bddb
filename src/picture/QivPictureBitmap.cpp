#include "picture/QivPictureBitmap.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "math/QivError.h"

QivPictureBitmap::QivPictureBitmap(QivBitmap bitmap, std::int32_t lastIndex,
                                   const QivReductionProgress& progress) {
    const std::int32_t w = bitmap.Width();
    const std::int32_t h = bitmap.Height();
    copies_.reserve(2);
    copies_.push_back(std::make_unique<QivPictureBitmapOne>(std::move(bitmap), w, h, 1.0L));
    QivBitmap reduced = QivReduceTwoThirds(copies_[0]->Pixels(), progress);
    copies_.push_back(std::make_unique<QivPictureBitmapOne>(std::move(reduced), w, h, 1.5L));
    EnsureCopies(lastIndex, progress);
}

void QivPictureBitmap::EnsureCopies(std::int32_t lastIndex, const QivReductionProgress& progress) {
    if (lastIndex < Count()) {
        return;
    }
    if (lastIndex > kLastPossibleIndex) {
        throw QivError("Picture/Copy index " + std::to_string(lastIndex) + " beyond " +
                       std::to_string(kLastPossibleIndex));
    }
    copies_.reserve(static_cast<std::size_t>(lastIndex) + 1);
    const QivPictureBitmapOne& full = *copies_[0];
    for (std::int32_t k = Count(); k <= lastIndex; ++k) {
        const QivPictureBitmapOne& base = *copies_[k % 2];
        const std::int64_t factor = std::int64_t{1} << (k / 2);
        const std::int64_t baseWidth = base.Bitmap().Width();
        const std::int64_t baseHeight = base.Bitmap().Height();
        const auto targetWidth = static_cast<std::int32_t>((baseWidth + factor - 1) / factor);
        const auto targetHeight = static_cast<std::int32_t>((baseHeight + factor - 1) / factor);
        QivBitmap reduced = QivReduceBlocks(base.Pixels(), targetWidth, targetHeight, progress);
        const long double scale = static_cast<long double>(factor) * base.Scale();
        copies_.push_back(std::make_unique<QivPictureBitmapOne>(
            std::move(reduced), full.PictureWidth(), full.PictureHeight(), scale));
    }
}

const QivPictureBitmapOne& QivPictureBitmap::Copy(std::int32_t k) const {
    if (k < 0 || k >= Count()) {
        throw std::out_of_range("QivPictureBitmap: copy " + std::to_string(k) + " not made");
    }
    return *copies_[static_cast<std::size_t>(k)];
}

QivPictureBitmapOne& QivPictureBitmap::Copy(std::int32_t k) {
    return const_cast<QivPictureBitmapOne&>(std::as_const(*this).Copy(k));
}
