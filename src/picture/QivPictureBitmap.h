#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/QivBitmap.h"
#include "picture/QivPictureBitmapOne.h"
#include "picture/QivPictureReduction.h"

// A picture at full size with its ladder of reduced copies, so that every zoom
// step below 1:1 can be shown by copying pixels one to one:
//   copy 0   the picture itself, scale 1;
//   copy 1   its two-thirds reduction, scale 1.5;
//   copy k   copy (k mod 2) reduced by blocks of 2^(k div 2): scales 2, 3, 4,
//            6, 8, ... 64 for k = 2 ... 12.
// Copies 0 and 1 exist from construction on; the others are made the first
// time somebody asks for them through EnsureCopies, and never change after.
class QivPictureBitmap {
  public:
    // Beyond this index every copy of any picture is 8 x 8.
    static constexpr std::int32_t kLastPossibleIndex = 32;

    // Takes the bitmap over as copy 0, makes copy 1, and copies 2 to
    // lastIndex when lastIndex is 2 or more. Throws QivError for an empty
    // bitmap.
    explicit QivPictureBitmap(QivBitmap bitmap, std::int32_t lastIndex = 1,
                              const QivReductionProgress& progress = {});

    QivPictureBitmap(const QivPictureBitmap&) = delete;
    QivPictureBitmap& operator=(const QivPictureBitmap&) = delete;

    // Makes every missing copy up to lastIndex, in index order; does nothing
    // for an index below Count(). Throws QivError for an index beyond
    // kLastPossibleIndex.
    void EnsureCopies(std::int32_t lastIndex, const QivReductionProgress& progress = {});

    std::int32_t Count() const { return static_cast<std::int32_t>(copies_.size()); }
    // Copy k for k below Count(); throws std::out_of_range otherwise.
    const QivPictureBitmapOne& Copy(std::int32_t k) const;
    QivPictureBitmapOne& Copy(std::int32_t k);

  private:
    std::vector<std::unique_ptr<QivPictureBitmapOne>> copies_;
};
