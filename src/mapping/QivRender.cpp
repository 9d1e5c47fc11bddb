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

}  // namespace

QivRender::QivRender(std::int32_t threadCount) : threadCount_(threadCount) {}

std::unique_ptr<QivBitmap> QivRender::Render(const QivMatrix& picture,
                                             const std::shared_ptr<const QivFit>& fit,
                                             std::int32_t bits,
                                             const QivProgressCallbacks& progress) {
    if (!fit) {
        throw QivError("Render/No fitted colors");
    }
    if (bits < 1 || bits > 8) {
        throw QivError("Render/Bits must be from 1 to 8, not " + std::to_string(bits));
    }
    if (picture.Kind() != QivKind::Pixel) {
        throw QivError("Render/Picture is not a pixel matrix");
    }
    ProgressScope scope(progress);
    // Every pixel is written by the mapping, so the output need not be cleared.
    auto bitmap =
        std::make_unique<QivBitmap>(QivBitmap::ForOverwrite(picture.Columns(), picture.Rows()));
    QivMatrix output(*bitmap);
    scope.Poll();

    const std::int32_t rows = picture.Rows();
    const auto columns = static_cast<std::size_t>(picture.Columns());
    QivColorStream cube(fit, bits);
    // Marking runs through the picture once at memory speed; the evaluation
    // of the colours it finds is what takes the cores.
    std::vector<std::uint32_t> fresh;
    for (std::int32_t i = 0; i < rows; ++i) {
        if (i % kRowsBetweenLooks == 0) {
            scope.Poll();
            scope.SetPosition(64 * static_cast<std::int64_t>(i) / rows);
        }
        cube.Mark(picture.PixelRow(i), columns, fresh);
    }
    scope.SetPosition(64);

    const QivWorkers workers(threadCount_);
    const auto tasks =
        static_cast<std::int32_t>((fresh.size() + kEntriesPerTask - 1) / kEntriesPerTask);
    workers.Run(
        tasks,
        [&](std::int32_t task) {
            // The cube is thrown away once the render stops.
            if (scope.Stopping()) {
                return;
            }
            const std::size_t first = static_cast<std::size_t>(task) * kEntriesPerTask;
            cube.Evaluate(fresh.data() + first, std::min(kEntriesPerTask, fresh.size() - first));
        },
        [&](std::int32_t task) {
            scope.SetPosition(64 + 256 * (static_cast<std::int64_t>(task) + 1) / tasks);
        },
        [&scope] { scope.Poll(); });
    workers.Run(
        rows, [&](std::int32_t i) { cube.Map(picture.PixelRow(i), output.PixelRow(i), columns); },
        [&](std::int32_t i) {
            scope.SetPosition((64 * static_cast<std::int64_t>(i) + 64) / rows + 320);
        },
        [&scope] { scope.Poll(); });
    scope.Poll();
    evaluatedColors_ = static_cast<std::int64_t>(fresh.size());
    return bitmap;
}
