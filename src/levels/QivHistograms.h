#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/QivBitmap.h"
#include "math/QivMatrix.h"

// Told the row about to be counted, then the row count once all are done.
using QivRowProgress = std::function<void(std::int32_t row)>;

// The minimum and maximum that clip one per cent of a channel at each end.
struct QivMinMax {
    std::int32_t minimum;
    std::int32_t maximum;
};

// The histograms of a picture for the level dialog: counts per value of red,
// green, blue and their sum, each drawn as a 256 x 120 picture of black bars
// on silver. The bars are scaled so that a count near the top tenth of the
// occupied values is 100 pixels tall; a few dominant values are cut at 119
// instead of flattening everything else.
class QivHistograms {
  public:
    static constexpr int kRed = 0;
    static constexpr int kGreen = 1;
    static constexpr int kBlue = 2;
    static constexpr int kSum = 3;
    static constexpr int kChannels = 4;
    static constexpr std::int32_t kPictureWidth = 256;
    static constexpr std::int32_t kPictureHeight = 120;
    static constexpr std::int32_t kReferenceHeight = 100;
    static constexpr std::int32_t kTallestBar = 119;

    QivHistograms() = default;

    // Counts every pixel of a pixel matrix.
    // Throws QivError for a matrix that does not hold pixels.
    void ComputeHistograms(const QivMatrix& pixels, const QivRowProgress& progress = {});

    // The count of value v (0..255) in a channel (kRed..kSum).
    std::int64_t Count(int channel, std::int32_t v) const { return histogram_[v][channel]; }
    // The channel's histogram drawn for a display of scale device pixels per
    // logical one: each value's bar scale pixels wide, its height measured in
    // the finer pixels, so that at 2 it is not merely the picture at 1 blown
    // up.
    QivBitmap Picture(int channel, std::int32_t scale = 1) const;
    // The count every bar is scaled against, from the last computation.
    std::int64_t ReferenceCount(int channel) const { return reference_[channel]; }

    QivMinMax AutoMinMax(int channel) const;
    // The gamma that puts the gamma marker on the channel's median between
    // lo and hi; nothing when the channel is empty or the median does not lie
    // strictly between the bounds.
    std::optional<long double> AutoGamma(int channel, std::int32_t lo, std::int32_t hi) const;

    // Height of the bar of a count against the reference: count * 100 / ref
    // rounded, halves up, cut at 119; a reference below 1 counts as 1. At a
    // scale, the same in pixels scale times smaller: 100 and 119 become
    // 100 * scale and 119 * scale.
    static std::int32_t BarHeight(std::int64_t count, std::int64_t reference,
                                  std::int32_t scale = 1);

  private:
    std::int64_t ComputeReference(int channel) const;
    void DrawPicture(int channel, std::int32_t scale, QivBitmap& picture) const;

    // 256 entries of red, green, blue and sum, indexed by the value. 64-bit:
    // the sum of a picture of more than 715 million pixels would not fit in
    // 32 bits.
    std::array<std::array<std::int64_t, kChannels>, 256> histogram_{};
    std::array<std::int64_t, kChannels> reference_{};
};
