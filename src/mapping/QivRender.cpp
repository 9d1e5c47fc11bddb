#include "mapping/QivRender.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/QivBitmap.h"
#include "mapping/QivCubeMemory.h"
#include "mapping/QivFastSplines.h"
#include "mapping/QivFitCheck.h"
#include "mapping/QivPoints.h"
#include "mapping/QivWorkers.h"
#include "math/QivError.h"
#include "math/QivMatrix.h"

namespace {

// The lookup cube: for each blue index one slab of N rows (green) of N
// entries (red), three bytes each: blue, green and red of the output. Only
// the entries the picture's colours need are ever written or read.
class LookupCube {
  public:
    explicit LookupCube(std::int32_t bits)
        : bits_(bits),
          size_(1 << bits),
          shift_(8 - bits),
          memory_(SlabBytes() * static_cast<std::size_t>(size_)) {}

    std::int32_t Size() const { return size_; }
    std::int32_t Shift() const { return shift_; }
    std::size_t SlabBytes() const {
        return 3 * static_cast<std::size_t>(size_) * static_cast<std::size_t>(size_);
    }

    // The slab's rows are zero already: fresh anonymous memory.
    void AllocateSlab(std::int32_t b) {
        table_[b] = memory_.Bytes() + SlabBytes() * static_cast<std::size_t>(b);
    }

    std::uint8_t* Slab(std::int32_t b) const { return table_[b]; }

    // Finds the entry of a pixel's colour. Held in a local copy by the pixel
    // loops, so the compiler need not reload the sizes after every byte
    // stored.
    struct Finder {
        std::uint8_t* const* table;
        std::int32_t bits;
        std::int32_t shift;

        std::uint8_t* Entry(const QivPixel& p) const {
            return table[p.b >> shift] +
                   3 * ((static_cast<std::size_t>(p.g >> shift) << bits) + (p.r >> shift));
        }
    };
    Finder Find() const { return {table_, bits_, shift_}; }

  private:
    std::int32_t bits_;
    std::int32_t size_;
    std::int32_t shift_;
    QivCubeMemory memory_;
    std::uint8_t* table_[256] = {};
};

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

// How many words of marks (64 cube entries each) a task goes through between
// two looks at whether the render is stopping: a slab of a picture with
// millions of colours and a list of hundreds takes a good part of a second,
// far too long to wait for.
constexpr std::size_t kWordsBetweenLooks = 4;

// Which cube entries the picture needs, one bit per entry in cube order, so
// that marking runs in a couple of MiB that stay in the cache instead of in
// the 48 MiB of the cube. Each slab's bits start on a word of their own.
class MarkBits {
  public:
    MarkBits(std::int32_t bits, std::int32_t bands)
        : bits_(bits),
          slabWords_(std::max<std::size_t>(1, (std::size_t{1} << (2 * bits)) / 64)),
          words_(static_cast<std::size_t>(bands)) {
        for (std::vector<std::uint64_t>& band : words_) {
            band.assign(slabWords_ << bits, 0);
        }
    }

    std::int32_t Bands() const { return static_cast<std::int32_t>(words_.size()); }
    std::size_t SlabWords() const { return slabWords_; }

    // Each band is written by one thread only: no two threads share a word.
    void Mark(std::int32_t band, const QivPixel& p, std::int32_t shift) {
        const std::size_t index = (static_cast<std::size_t>(p.b >> shift) * slabWords_ << 6) +
                                  (static_cast<std::size_t>(p.g >> shift) << bits_) +
                                  static_cast<std::size_t>(p.r >> shift);
        words_[static_cast<std::size_t>(band)][index >> 6] |= std::uint64_t{1} << (index & 63);
    }

    // Word w of slab b, all bands together.
    std::uint64_t Word(std::int32_t b, std::size_t w) const {
        std::uint64_t word = 0;
        for (const std::vector<std::uint64_t>& band : words_) {
            word |= band[static_cast<std::size_t>(b) * slabWords_ + w];
        }
        return word;
    }

  private:
    std::int32_t bits_;
    std::size_t slabWords_;
    std::vector<std::vector<std::uint64_t>> words_;
};

// Rows a marking task goes through between two looks at whether the render
// is stopping: a few thousand pixels each, so the look costs nothing.
constexpr std::int32_t kRowsBetweenLooks = 16;

// Each band's bits take 2 MiB at 8 bits: a few bands already mark faster
// than the other passes run, and many cores must not cost many MiB.
constexpr std::int32_t kMaxMarkBands = 4;

// One band of rows per thread, each marking its own bits: no atomics, no
// cache lines passed between cores, and no branch that depends on the
// picture (a data-dependent branch per pixel costs more than the marking).
MarkBits Mark(const QivMatrix& picture, std::int32_t bits, const QivWorkers& workers,
              const ProgressScope& progress) {
    const std::int32_t rows = picture.Rows();
    const std::int32_t columns = picture.Columns();
    const std::int32_t shift = 8 - bits;
    MarkBits marks(bits, std::min({workers.ThreadCount(), rows, kMaxMarkBands}));
    const std::int32_t bands = marks.Bands();
    workers.Run(
        bands,
        [&](std::int32_t band) {
            const std::int32_t first =
                static_cast<std::int32_t>(static_cast<std::int64_t>(rows) * band / bands);
            const std::int32_t end =
                static_cast<std::int32_t>(static_cast<std::int64_t>(rows) * (band + 1) / bands);
            for (std::int32_t i = first; i < end; ++i) {
                // A band of a large picture takes tens of milliseconds; once
                // the render stops, its marks are thrown away unread.
                if ((i - first) % kRowsBetweenLooks == 0 && progress.Stopping()) {
                    return;
                }
                const QivPixel* row = picture.PixelRow(i);
                for (std::int32_t c = 0; c < columns; ++c) {
                    marks.Mark(band, row[c], shift);
                }
            }
        },
        [](std::int32_t) {}, [&progress] { progress.Poll(); });
    return marks;
}

// Pictures of fewer pixels evaluate their colours the long-double way.
constexpr std::int64_t kFastFromPixels = 4096;

// Evaluates every marked entry at the lower corner of its cell; returns how
// many there were.
std::int64_t Evaluate(const LookupCube& cube, const MarkBits& marks, std::int64_t pixels,
                      const QivColorSplines& splines, const QivGammas& gammas,
                      const QivWorkers& workers, const ProgressScope& progress) {
    const std::int32_t n = cube.Size();
    const std::int32_t shift = cube.Shift();
    const std::int32_t bits = 8 - shift;
    std::vector<std::int64_t> evaluated(static_cast<std::size_t>(n));
    // The fast splines' shared table takes as long to make as a few thousand
    // colours take the long-double way, which gives the same bytes.
    std::optional<QivFastSplines> fast;
    if (pixels >= kFastFromPixels) {
        fast.emplace(splines, gammas);
    }
    workers.Run(
        n,
        [&](std::int32_t b) {
            std::uint8_t* slab = cube.Slab(b);
            std::int64_t count = 0;
            for (std::size_t w = 0; w < marks.SlabWords(); ++w) {
                // The cube is thrown away once the render stops: the rest of
                // the slab need not be evaluated.
                if (w % kWordsBetweenLooks == 0 && progress.Stopping()) {
                    return;
                }
                for (std::uint64_t word = marks.Word(b, w); word != 0; word &= word - 1) {
                    const std::size_t index =
                        (w << 6) + static_cast<std::size_t>(std::countr_zero(word));
                    const auto g = static_cast<std::int32_t>(index >> bits);
                    const auto r =
                        static_cast<std::int32_t>(index & static_cast<std::size_t>(n - 1));
                    std::uint8_t* entry = slab + 3 * index;
                    if (fast) {
                        fast->MapToBgr(r << shift, g << shift, b << shift, entry);
                    } else {
                        const QivRGB mapped =
                            splines.Map({r << shift, g << shift, b << shift}, gammas);
                        entry[0] = static_cast<std::uint8_t>(mapped[2]);
                        entry[1] = static_cast<std::uint8_t>(mapped[1]);
                        entry[2] = static_cast<std::uint8_t>(mapped[0]);
                    }
                    ++count;
                }
            }
            evaluated[static_cast<std::size_t>(b)] = count;
        },
        [&](std::int32_t b) { progress.SetPosition(b + 64); }, [&progress] { progress.Poll(); });
    std::int64_t total = 0;
    for (const std::int64_t count : evaluated) {
        total += count;
    }
    return total;
}

void Map(const QivMatrix& picture, QivMatrix& output, const LookupCube& cube,
         const QivWorkers& workers, const ProgressScope& progress) {
    const std::int32_t rows = picture.Rows();
    const std::int32_t columns = picture.Columns();
    workers.Run(
        rows,
        [&, find = cube.Find()](std::int32_t i) {
            const QivPixel* in = picture.PixelRow(i);
            QivPixel* out = output.PixelRow(i);
            for (std::int32_t c = 0; c < columns; ++c) {
                const std::uint8_t* entry = find.Entry(in[c]);
                out[c] = QivPixel{entry[0], entry[1], entry[2]};
            }
        },
        [&](std::int32_t i) {
            progress.SetPosition((64 * static_cast<std::int64_t>(i) + 64) / rows + 320);
        },
        [&progress] { progress.Poll(); });
}

}  // namespace

QivRender::QivRender(std::int32_t threadCount) : threadCount_(threadCount) {}

void QivRender::Fit(QivColorSplines& splines, const QivPoints& points, const QivGammas& gammas,
                    const std::function<void(double)>& progress,
                    const std::function<void()>& poll) {
    // The fit turns every exception into a failure: a stop asked for during
    // it is told apart by the flag.
    bool stopped = false;
    const auto report = [&](double fraction) {
        if (progress) {
            progress(fraction);
        }
        try {
            poll();
        } catch (const QivCancelled&) {
            stopped = true;
            throw;
        }
    };
    if (!splines.Fit(QivUsableControls(points).controls, gammas, report)) {
        if (stopped) {
            throw QivCancelled();
        }
        throw QivError("Render/Cannot fit the colors");
    }
}

std::unique_ptr<QivBitmap> QivRender::Render(const QivMatrix& picture, const QivPoints* points,
                                             long double redGamma, long double greenGamma,
                                             long double blueGamma, std::int32_t bits,
                                             const QivProgressCallbacks& progress) {
    if (points == nullptr && !lastFitValid_) {
        return nullptr;
    }
    const bool wasValid = lastFitValid_;
    lastFitValid_ = false;
    if (bits < 1 || bits > 8) {
        throw QivError("Render/Bits must be from 1 to 8, not " + std::to_string(bits));
    }
    if (picture.Kind() != QivKind::Pixel) {
        throw QivError("Render/Picture is not a pixel matrix");
    }
    try {
        return RenderWith(picture, points, {redGamma, greenGamma, blueGamma}, bits, progress);
    } catch (const QivCancelled&) {
        // Stopped by the user, not failed: the last fit is what it was.
        lastFitValid_ = wasValid;
        throw;
    }
}

std::unique_ptr<QivBitmap> QivRender::RenderWith(const QivMatrix& picture, const QivPoints* points,
                                                 const QivGammas& gammas, std::int32_t bits,
                                                 const QivProgressCallbacks& progress) {
    ProgressScope scope(progress);

    // Every pixel is written by the mapping, so the output need not be cleared.
    auto bitmap =
        std::make_unique<QivBitmap>(QivBitmap::ForOverwrite(picture.Columns(), picture.Rows()));
    QivMatrix output(*bitmap);

    // A new fit replaces the last one only once the render has succeeded.
    scope.Poll();
    QivColorSplines fitted;
    if (points != nullptr) {
        Fit(fitted, *points, gammas, progress.fitting, [&scope] { scope.Poll(); });
    }
    const QivColorSplines& splines = points != nullptr ? fitted : splines_;
    const QivGammas& used = points != nullptr ? gammas : gammas_;

    LookupCube cube(bits);
    for (std::int32_t b = 0; b < cube.Size(); ++b) {
        cube.AllocateSlab(b);
        scope.SetPosition((64 * b + 64) / 256);
    }
    scope.Poll();
    const QivWorkers workers(threadCount_);
    const MarkBits marks = Mark(picture, bits, workers, scope);
    const std::int64_t evaluated =
        Evaluate(cube, marks, static_cast<std::int64_t>(picture.Rows()) * picture.Columns(),
                 splines, used, workers, scope);
    Map(picture, output, cube, workers, scope);
    scope.Poll();

    if (points != nullptr) {
        splines_ = std::move(fitted);
        gammas_ = gammas;
    }
    evaluatedColors_ = evaluated;
    lastFitValid_ = true;
    return bitmap;
}
