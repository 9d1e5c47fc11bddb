/*
 * Marks the pixels whose colour a fit clips; both entry points share Marks through row accessors.
 * A serial pass uses a 2^24-bit set to collect, once each, the source colours of pixels whose
 * corrected value has a channel at 0 or 255. Workers then test those colours with ClipsMany in
 * tasks of up to 4096, and the set is thinned to the colours judged clipped. A parallel pass over
 * the rows then marks each pixel at a limit whose source colour is still in the set.
 */
#include "mapping/QivClipMarks.h"

#include <algorithm>

#include "mapping/QivWorkers.h"
#include "math/QivError.h"
#include "math/QivMatrix.h"

namespace {

// The serial pass calls poll every 16 rows, starting with row 0.
constexpr std::int32_t kRowsBetweenPolls = 16;
// For example, 10000 candidates make three tasks, of 4096, 4096 and 1808 colours.
constexpr std::size_t kColorsPerTask = 4096;

// Packs the three components into 24 bits, so (1,2,3) gives 0x010203. The 32-bit form drops the
// top byte, so both pixel kinds key alike.
inline std::uint32_t KeyOf(const QivPixel& p) {
    return (std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b;
}
inline std::uint32_t KeyOf(std::uint32_t p) {
    return p & 0xffffffu;
}

// A channel at a limit: the only pixels a clip can have made.
inline bool AtLimit(const QivPixel& p) {
    return p.r == 0 || p.r == 255 || p.g == 0 || p.g == 255 || p.b == 0 || p.b == 255;
}
inline bool AtLimit(std::uint32_t p) {
    const std::uint32_t r = (p >> 16) & 0xffu;
    const std::uint32_t g = (p >> 8) & 0xffu;
    const std::uint32_t b = p & 0xffu;
    return r == 0 || r == 255 || g == 0 || g == 255 || b == 0 || b == 255;
}

// One bit for each of the 2^24 colours.
class ColorSet {
  public:
    // 2^18 words of 64 bits give 2^24 bits, one per key: key >> 6 picks the word, and the key's
    // low 6 bits pick the bit.
    ColorSet() : words_(std::size_t{1} << 18, 0) {}
    bool Has(std::uint32_t key) const { return (words_[key >> 6] >> (key & 63u)) & 1u; }
    void Add(std::uint32_t key) { words_[key >> 6] |= std::uint64_t{1} << (key & 63u); }
    void Remove(std::uint32_t key) { words_[key >> 6] &= ~(std::uint64_t{1} << (key & 63u)); }

  private:
    std::vector<std::uint64_t> words_;
};

template <typename Pixel, typename SourceRow, typename CorrectedRow>
std::vector<std::uint8_t> Marks(std::int32_t width, std::int32_t height, const SourceRow& sourceRow,
                                const CorrectedRow& correctedRow, const QivFit& fit,
                                const std::function<void()>& poll, std::int32_t threadCount) {
    // Negative sizes count as 0, which gives an empty marks vector.
    const auto columns = static_cast<std::size_t>(std::max(width, 0));
    const auto rows = std::max(height, 0);
    std::vector<std::uint8_t> marks(columns * static_cast<std::size_t>(rows), 0);
    // An empty poll is allowed; look then does nothing.
    const auto look = [&poll] {
        if (poll) {
            poll();
        }
    };
    // The source colours of the pixels at a limit, each once.
    ColorSet clipped;
    std::vector<QivRGB> candidates;
    // This pass is serial, so each colour enters the set and the candidate list once, in order of
    // first sight.
    for (std::int32_t i = 0; i < rows; ++i) {
        if (i % kRowsBetweenPolls == 0) {
            look();
        }
        const Pixel* in = sourceRow(i);
        const Pixel* out = correctedRow(i);
        for (std::size_t x = 0; x < columns; ++x) {
            if (AtLimit(out[x])) {
                const std::uint32_t key = KeyOf(in[x]);
                if (!clipped.Has(key)) {
                    clipped.Add(key);
                    candidates.push_back({static_cast<std::int32_t>(key >> 16),
                                          static_cast<std::int32_t>((key >> 8) & 0xffu),
                                          static_cast<std::int32_t>(key & 0xffu)});
                }
            }
        }
    }
    // With no pixel at a limit, the marks stay all zero and no workers are made.
    if (candidates.empty()) {
        return marks;
    }
    // Verdicts share the candidates' indices, so tasks write disjoint ranges.
    std::vector<std::uint8_t> verdicts(candidates.size());
    const QivWorkers workers(threadCount);
    const auto tasks =
        static_cast<std::int32_t>((candidates.size() + kColorsPerTask - 1) / kColorsPerTask);
    workers.Run(
        tasks,
        [&](std::int32_t task) {
            const std::size_t first = static_cast<std::size_t>(task) * kColorsPerTask;
            // The last task takes only the remainder.
            const std::size_t count = std::min(kColorsPerTask, candidates.size() - first);
            fit.ClipsMany(candidates.data() + first, count, verdicts.data() + first);
        },
        [](std::int32_t) {}, look);
    // The set of candidates becomes the set of clipped colours.
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        // A verdict of 0 removes the colour; any other value keeps it.
        if (verdicts[k] == 0) {
            const QivRGB& c = candidates[k];
            clipped.Remove((static_cast<std::uint32_t>(c[0]) << 16) |
                           (static_cast<std::uint32_t>(c[1]) << 8) |
                           static_cast<std::uint32_t>(c[2]));
        }
    }
    // From here on the set is only read, so rows are marked in parallel, each task writing only
    // its own row of marks.
    workers.Run(
        rows,
        [&](std::int32_t i) {
            const Pixel* in = sourceRow(i);
            const Pixel* out = correctedRow(i);
            std::uint8_t* mark = marks.data() + static_cast<std::size_t>(i) * columns;
            for (std::size_t x = 0; x < columns; ++x) {
                // AtLimit is tested again: a pixel not at a limit is never marked, even when its
                // source colour matches that of a clipped pixel.
                mark[x] = AtLimit(out[x]) && clipped.Has(KeyOf(in[x])) ? 1 : 0;
            }
        },
        [](std::int32_t) {}, look);
    return marks;
}

}  // namespace

std::vector<std::uint8_t> QivClipMarks(const QivMatrix& source, const QivMatrix& corrected,
                                       const QivFit& fit, const std::function<void()>& poll,
                                       std::int32_t threadCount) {
    // Both pictures must be pixel matrices of one size; otherwise a QivError is thrown before any
    // work is done.
    if (source.Kind() != QivKind::Pixel || corrected.Kind() != QivKind::Pixel ||
        source.Rows() != corrected.Rows() || source.Columns() != corrected.Columns()) {
        throw QivError("Clip marks/Pictures differ");
    }
    return Marks<QivPixel>(
        source.Columns(), source.Rows(), [&source](std::int32_t i) { return source.PixelRow(i); },
        [&corrected](std::int32_t i) { return corrected.PixelRow(i); }, fit, poll, threadCount);
}

// Strides are counted in pixels. KeyOf and AtLimit ignore the top byte of each pixel.
std::vector<std::uint8_t> QivClipMarks32(const std::uint32_t* source, std::size_t sourceStride,
                                         const std::uint32_t* corrected,
                                         std::size_t correctedStride, std::int32_t width,
                                         std::int32_t height, const QivFit& fit,
                                         const std::function<void()>& poll,
                                         std::int32_t threadCount) {
    return Marks<std::uint32_t>(
        width, height,
        [source, sourceStride](std::int32_t i) {
            return source + static_cast<std::size_t>(i) * sourceStride;
        },
        [corrected, correctedStride](std::int32_t i) {
            return corrected + static_cast<std::size_t>(i) * correctedStride;
        },
        fit, poll, threadCount);
}
