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
// Copy 0 exists from construction on, with the copies asked for there; any
// other is made the first time somebody asks for it through EnsureCopies, or
// made elsewhere (Reduce) and handed over (Adopt), and never changes after. A picture that opens at
// 1:8 needs copy 6 alone: reducing the full picture to every copy in between would cost more than
// decoding it.
class QivPictureBitmap {
  public:
    // Beyond this index every copy of any picture is 8 x 8.
    static constexpr std::int32_t kLastPossibleIndex = 32;

    // Takes the bitmap over as copy 0 and makes copies 1 to lastIndex.
    // Throws QivError for an empty bitmap.
    explicit QivPictureBitmap(QivBitmap bitmap, std::int32_t lastIndex = 1,
                              const QivReductionProgress& progress = {});

    QivPictureBitmap(const QivPictureBitmap&) = delete;
    QivPictureBitmap& operator=(const QivPictureBitmap&) = delete;

    // Makes copy k unless it exists, after copy k mod 2 that it is reduced
    // from. Throws QivError for an index beyond kLastPossibleIndex.
    void EnsureCopies(std::int32_t k, const QivReductionProgress& progress = {});

    // One more than the highest copy made.
    std::int32_t Count() const { return static_cast<std::int32_t>(copies_.size()); }
    bool Has(std::int32_t k) const {
        return k >= 0 && k < Count() && copies_[static_cast<std::size_t>(k)] != nullptr;
    }
    // Copy k reduced from the copies it comes from (full is copy 0; base is
    // copy k mod 2, unused for copy 1), without touching any ladder: a copy
    // can be made on another thread from copies that never change, and
    // handed over with Adopt.
    static std::unique_ptr<QivPictureBitmapOne> Reduce(const QivPictureBitmapOne& full,
                                                       const QivPictureBitmapOne& base,
                                                       std::int32_t k,
                                                       const QivReductionProgress& progress = {});
    // Takes copy k made by Reduce, unless the ladder has made its own since.
    void Adopt(std::int32_t k, std::unique_ptr<QivPictureBitmapOne> copy);
    // Copy k if it was made; throws std::out_of_range otherwise.
    const QivPictureBitmapOne& Copy(std::int32_t k) const;
    QivPictureBitmapOne& Copy(std::int32_t k);

  private:
    void Make(std::int32_t k, const QivReductionProgress& progress);

    // Null where a copy was not asked for.
    std::vector<std::unique_ptr<QivPictureBitmapOne>> copies_;
};
