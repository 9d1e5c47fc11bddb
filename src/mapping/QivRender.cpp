#include "mapping/QivRender.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "base/QivBitmap.h"
#include "mapping/QivColorStream.h"
#include "mapping/QivWorkers.h"
#include "math/QivError.h"
#include "math/QivMatrix.h"

namespace {

// Closes the caller's progress display on every way out of the render.
class ProgressScope {
  public:
    explicit ProgressScope(const QivProgressCallbacks& progress) : progress_(progress) {
        if (progress_.open) {
            progress_.open(QivRender::kProgressMaximum, QivRender::kProgressCaption);
        }
    }
    ~ProgressScope() {
        if (progress_.close) {
            try {
                progress_.close();
            } catch (...) {
                // Closing a display must not replace the render's own error.
            }
        }
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

    void SetPosition(std::int64_t position) const {
        if (progress_.setPosition) {
            progress_.setPosition(static_cast<std::int32_t>(position));
        }
    }

    // Throws QivCancelled once the caller has asked to stop, and from then on
    // tells the tasks still running on other threads to give up their slab.
    void Poll() const {
        if (stopping_.load(std::memory_order_relaxed) ||
            (progress_.cancelled && progress_.cancelled())) {
            stopping_.store(true, std::memory_order_relaxed);
            throw QivCancelled();
        }
    }
    bool Stopping() const { return stopping_.load(std::memory_order_relaxed); }

  private:
    const QivProgressCallbacks& progress_;
    mutable std::atomic<bool> stopping_{false};
};

// Rows marked between two looks at whether the render is stopping: a few
// thousand pixels each, so the look costs nothing.
constexpr std::int32_t kRowsBetweenLooks = 16;

// Colours evaluated by one task: a fraction of a millisecond with a long
// list, so that a stop is seen at once and the cores share the work evenly.
constexpr std::size_t kEntriesPerTask = 2048;

// Marks the colours of rows of pixels in cube; inRow(i) gives row i.
template <typename Pixel, typename InRow>
void MarkRows(std::int32_t rows, std::size_t columns, const InRow& inRow, QivColorStream& cube,
              std::vector<std::uint32_t>& fresh, const ProgressScope& scope) {
    // Marking runs through the picture once at memory speed; the evaluation
    // of the colours it finds is what takes the cores.
    for (std::int32_t i = 0; i < rows; ++i) {
        if (i % kRowsBetweenLooks == 0) {
            scope.Poll();
            scope.SetPosition(64 * static_cast<std::int64_t>(i) / rows);
        }
        const Pixel* row = inRow(i);
        cube.Mark(row, columns, fresh);
    }
    scope.SetPosition(64);
}

// Evaluates the entries on every core, then maps the rows; outRow(i) gives
// row i of the output.
template <typename Pixel, typename InRow, typename OutRow>
void EvaluateAndMap(std::int32_t rows, std::size_t columns, const InRow& inRow,
                    const OutRow& outRow, QivColorStream& cube,
                    const std::vector<std::uint32_t>& entries, std::int32_t threadCount,
                    const ProgressScope& scope) {
    const QivWorkers workers(threadCount);
    const auto tasks =
        static_cast<std::int32_t>((entries.size() + kEntriesPerTask - 1) / kEntriesPerTask);
    workers.Run(
        tasks,
        [&](std::int32_t task) {
            // The cube is thrown away once the render stops.
            if (scope.Stopping()) {
                return;
            }
            const std::size_t first = static_cast<std::size_t>(task) * kEntriesPerTask;
            cube.Evaluate(entries.data() + first,
                          std::min(kEntriesPerTask, entries.size() - first));
        },
        [&](std::int32_t task) {
            scope.SetPosition(64 + 256 * (static_cast<std::int64_t>(task) + 1) / tasks);
        },
        [&scope] { scope.Poll(); });
    workers.Run(
        rows,
        [&](std::int32_t i) {
            const Pixel* in = inRow(i);
            Pixel* out = outRow(i);
            cube.Map(in, out, columns);
        },
        [&](std::int32_t i) {
            scope.SetPosition((64 * static_cast<std::int64_t>(i) + 64) / rows + 320);
        },
        [&scope] { scope.Poll(); });
    scope.Poll();
}

void CheckArguments(const std::shared_ptr<const QivFit>& fit, std::int32_t bits) {
    if (!fit) {
        throw QivError("Render/No fitted colors");
    }
    if (bits < 1 || bits > 8) {
        throw QivError("Render/Bits must be from 1 to 8, not " + std::to_string(bits));
    }
}

}  // namespace

QivRender::QivRender(std::int32_t threadCount) : threadCount_(threadCount) {}

std::unique_ptr<QivBitmap> QivRender::Render(const QivMatrix& picture,
                                             const std::shared_ptr<const QivFit>& fit,
                                             std::int32_t bits,
                                             const QivProgressCallbacks& progress) {
    CheckArguments(fit, bits);
    if (picture.Kind() != QivKind::Pixel) {
        throw QivError("Render/Picture is not a pixel matrix");
    }
    ProgressScope scope(progress);
    // Every pixel is written by the mapping, so the output need not be cleared.
    auto bitmap =
        std::make_unique<QivBitmap>(QivBitmap::ForOverwrite(picture.Columns(), picture.Rows()));
    QivMatrix output(*bitmap);
    scope.Poll();
    const auto inRow = [&picture](std::int32_t i) { return picture.PixelRow(i); };
    const auto columns = static_cast<std::size_t>(picture.Columns());
    QivColorStream cube(fit, bits);
    std::vector<std::uint32_t> entries;
    MarkRows<QivPixel>(picture.Rows(), columns, inRow, cube, entries, scope);
    EvaluateAndMap<QivPixel>(
        picture.Rows(), columns, inRow, [&output](std::int32_t i) { return output.PixelRow(i); },
        cube, entries, threadCount_, scope);
    evaluatedColors_ = static_cast<std::int64_t>(entries.size());
    return bitmap;
}

void QivRender::Render32(const std::uint32_t* in, std::size_t inStride, std::uint32_t* out,
                         std::size_t outStride, std::int32_t width, std::int32_t height,
                         const std::shared_ptr<const QivFit>& fit, std::int32_t bits,
                         const QivProgressCallbacks& progress, std::uint64_t key) {
    CheckArguments(fit, bits);
    ProgressScope scope(progress);
    scope.Poll();
    const auto columns = static_cast<std::size_t>(std::max(width, 0));
    const auto inRow = [in, inStride](std::int32_t i) {
        return in + static_cast<std::size_t>(i) * inStride;
    };
    const bool again = key != 0 && marked_.key == key && marked_.width == width &&
                       marked_.height == height && marked_.cube && marked_.cube->Bits() == bits;
    if (again) {
        marked_.cube->Refit(fit);
    } else {
        // Marking stopped half way leaves no record to be trusted; once it
        // is complete, the record holds whatever later evaluations do.
        marked_ = Marked();
        auto cube = std::make_unique<QivColorStream>(fit, bits);
        std::vector<std::uint32_t> entries;
        MarkRows<std::uint32_t>(height, columns, inRow, *cube, entries, scope);
        marked_ = {key, width, height, std::move(cube), std::move(entries)};
    }
    EvaluateAndMap<std::uint32_t>(
        height, columns, inRow,
        [out, outStride](std::int32_t i) { return out + static_cast<std::size_t>(i) * outStride; },
        *marked_.cube, marked_.entries, threadCount_, scope);
    evaluatedColors_ = static_cast<std::int64_t>(marked_.entries.size());
}
