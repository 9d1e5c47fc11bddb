#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/QivProgressCallbacks.h"
#include "mapping/QivColorStream.h"
#include "mapping/QivFit.h"

class QivBitmap;
class QivMatrix;

// Recolours whole pictures through a fitted colour transform.
//
// A spline evaluation costs a logarithm per control colour, so the render never
// evaluates per pixel: it marks the colours the picture uses in the lookup
// cube (QivColorStream), evaluates each marked entry once (spread over all
// cores), then copies the entries to the pixels.
class QivRender {
  public:
    static constexpr std::int32_t kProgressMaximum = 384;
    static constexpr const char* kProgressCaption = "Rendering";

    // threadCount as for QivWorkers: 0 for one thread per core.
    explicit QivRender(std::int32_t threadCount = 0);

    // Maps every pixel of picture (a pixel matrix, only read) through fit
    // into a new bitmap of the same size. bits (1 to 8) is the resolution of
    // the lookup cube per axis: a colour is evaluated at the lower corner of
    // its cell. Every failure (an arithmetic error, exhausted memory) is
    // thrown. When progress.cancelled says stop, the render throws
    // QivCancelled within a few milliseconds, from any of its steps.
    std::unique_ptr<QivBitmap> Render(const QivMatrix& picture,
                                      const std::shared_ptr<const QivFit>& fit, std::int32_t bits,
                                      const QivProgressCallbacks& progress = {});

    // The same for pixels as the window system keeps them (0xffRRGGBB in 32
    // bits, rows stride pixels apart): width x height pixels of in into out,
    // which may be in itself. Evaluates the same bytes as Render.
    //
    // A picture given again under the same non-zero key (unchanged, of the
    // same size, at the same bits) is not marked again: the colours the last
    // render of it found are evaluated through the new fit, which is what a
    // preview of one frame through changing colours needs.
    void Render32(const std::uint32_t* in, std::size_t inStride, std::uint32_t* out,
                  std::size_t outStride, std::int32_t width, std::int32_t height,
                  const std::shared_ptr<const QivFit>& fit, std::int32_t bits,
                  const QivProgressCallbacks& progress = {}, std::uint64_t key = 0);

    // Cube entries the last completed render evaluated: the distinct colours
    // of its picture at the cube's resolution.
    std::int64_t EvaluatedColors() const { return evaluatedColors_; }

  private:
    // The colours of the last picture rendered under a key.
    struct Marked {
        std::uint64_t key = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::unique_ptr<QivColorStream> cube;
        std::vector<std::uint32_t> entries;
    };

    Marked marked_;
    std::int64_t evaluatedColors_ = 0;
    std::int32_t threadCount_;
};
