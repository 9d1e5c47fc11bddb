#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apply/QivApplyOptions.h"
#include "picture/QivPictureCompanions.h"
#include "picture/QivPictureFile.h"

class QivApplyProgressBar;
class QivIccProfile;
class QivApplyTransform;
class QivColorStream;
class QivOutputGuard;

// The profile of a picture that --to-srgb converts: one that can be used and
// is not sRGB; null for any other (problem, when given, says why a profile
// cannot be used).
std::shared_ptr<const QivIccProfile> QivApplySrgbProfile(const QivPictureCompanions& companions,
                                                         std::string* problem = nullptr);
// What --to-srgb says of a picture whose profile cannot be used (problem, as
// QivApplySrgbProfile gives it): its numbers are corrected as they are.
std::string QivApplyProfileKept(const std::string& problem);

// What reading a picture gave up, for the user; empty when nothing.
std::string QivApplyReadingNote(const QivPictureCompanions& companions);

// Pictures of every format read turned into outputs of every format written,
// as they are decoded, so that no picture is ever held whole. A thread of
// its own decodes each picture row by row and notes the colours it has not
// met before; the calling thread evaluates those colours, recolours the rows
// and encodes them while the decoding goes on, and the next picture's
// decoding begins while the current one is still being encoded. Every
// output byte is the one the ordinary way (open, render, save) writes.
class QivApplyStream {
  public:
    // pictures: the pictures to be streamed, in the order Apply is called
    // for them; transform must stay fitted and alive as long as the stream.
    // Throws std::bad_alloc and QivArithmeticError.
    QivApplyStream(QivApplyTransform& transform, const QivApplyOptions& options,
                   std::vector<std::string> pictures);
    ~QivApplyStream();
    QivApplyStream(const QivApplyStream&) = delete;
    QivApplyStream& operator=(const QivApplyStream&) = delete;

    // Applies the transform to the next of the pictures, writing output with
    // the same checks, messages and warnings as the ordinary way. Returns an
    // empty string on success, otherwise what went wrong; std::nullopt when
    // the picture must take the ordinary way instead (it has to be turned
    // upright, it is no JPEG, or an earlier render failed), having written
    // nothing.
    std::optional<std::string> Apply(const std::string& picture, const std::string& output,
                                     QivOutputGuard& guard, QivApplyProgressBar& bar,
                                     std::string& warning);
    // The file of the picture Apply last turned away, still open for the
    // ordinary way to read; a closed one when it was not opened.
    QivPictureFile TakeTurnedAway() { return std::move(turnedAway_); }

    // Rows decoded ahead of the encoding, for each picture under way (at most
    // two: the one being encoded and the next): enough that neither side
    // waits for the other's every step, few enough to stay in the cache's
    // reach.
    static constexpr std::int32_t kRingRows = 256;

    struct Job;

  private:
    class Decoder;

    QivApplyTransform& transform_;
    const QivApplyOptions& options_;
    std::unique_ptr<QivColorStream> colors_;
    std::unique_ptr<Decoder> decoder_;  // after colors_: it marks into them
    std::size_t next_ = 0;
    bool broken_ = false;
    QivPictureFile turnedAway_;
};
