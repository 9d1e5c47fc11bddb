#include "mapping/QivRender.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "mapping/QivPoints.h"
#include "mapping/QivWorkers.h"
#include "math/QivError.h"
#include "math/QivMatrix.h"
#include "picture/QivBitmap.h"

namespace {

// The cube's memory: anonymous pages, zero from the start and made resident
// only where a picture's colours reach. Neighbouring pixels land far apart in
// the cube (a step in blue is a whole slab), so it asks for huge pages: with
// 4 KiB pages nearly every cube access of the pixel passes would miss the TLB.
class CubeMemory {
  public:
    explicit CubeMemory(std::size_t bytes) {
        mappedBytes_ = bytes + kHugePage;
        void* mapped =
            mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            throw std::bad_alloc();
        }
        mapped_ = static_cast<std::uint8_t*>(mapped);
        const auto address = reinterpret_cast<std::uintptr_t>(mapped_);
        bytes_ = mapped_ + ((kHugePage - address % kHugePage) % kHugePage);
        madvise(bytes_, bytes, MADV_HUGEPAGE);  // a hint: without it the cube only runs slower
    }
    ~CubeMemory() { munmap(mapped_, mappedBytes_); }
    CubeMemory(const CubeMemory&) = delete;
    CubeMemory& operator=(const CubeMemory&) = delete;

    std::uint8_t* Bytes() const { return bytes_; }

  private:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    std::uint8_t* mapped_ = nullptr;
    std::uint8_t* bytes_ = nullptr;
    std::size_t mappedBytes_ = 0;
};

// The lookup cube: for each blue index one slab of N rows (green) of N
// entries (red), three bytes each: blue, green and red of the output. Before
// evaluation the first byte of an entry marks a colour the picture uses.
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
    CubeMemory memory_;
    std::uint8_t* table_[256] = {};
};

// Closes the caller's progress display on every way out of the render.
class ProgressScope {
  public:
    explicit ProgressScope(const QivRenderProgress& progress) : progress_(progress) {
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

  private:
    const QivRenderProgress& progress_;
};

// Pixel rows per marking task: enough to make the task overhead vanish.
constexpr std::int32_t kMarkRows = 64;

bool SameColor(const QivPixel& a, const QivPixel& b) {
    return a.b == b.b && a.g == b.g && a.r == b.r;
}

// Neighbouring pixels of a photograph often share their colour (a third of
// them in an enlarged photo), and comparing with the left neighbour is much
// cheaper than reaching into the cube again.
void Mark(const QivMatrix& picture, const LookupCube& cube, const QivWorkers& workers) {
    const std::int32_t rows = picture.Rows();
    const std::int32_t columns = picture.Columns();
    workers.Run((rows + kMarkRows - 1) / kMarkRows,
                [&, find = cube.Find()](std::int32_t task) {
                    const std::int32_t end = std::min(rows, (task + 1) * kMarkRows);
                    for (std::int32_t i = task * kMarkRows; i < end; ++i) {
                        const QivPixel* row = picture.PixelRow(i);
                        for (std::int32_t c = 0; c < columns; ++c) {
                            if (c > 0 && SameColor(row[c], row[c - 1])) {
                                continue;
                            }
                            // Threads may mark the same entry; the bytes only ever go
                            // from 0 to 1, and a relaxed atomic store makes that legal.
                            std::atomic_ref<std::uint8_t> mark(*find.Entry(row[c]));
                            if (mark.load(std::memory_order_relaxed) == 0) {
                                mark.store(1, std::memory_order_relaxed);
                            }
                        }
                    }
                },
                [](std::int32_t) {});
}

// Returns the number of entries evaluated.
std::int64_t Evaluate(const LookupCube& cube, const QivColorSplines& splines,
                      const QivGammas& gammas, const QivWorkers& workers,
                      const ProgressScope& progress) {
    const std::int32_t n = cube.Size();
    std::vector<std::int64_t> evaluated(static_cast<std::size_t>(n));
    const std::int32_t shift = cube.Shift();
    std::vector<long double> coordinate(static_cast<std::size_t>(n));
    for (std::int32_t v = 0; v < n; ++v) {
        coordinate[static_cast<std::size_t>(v)] = QivColorCoordinate(v << shift);
    }
    workers.Run(
        n,
        [&](std::int32_t b) {
            std::uint8_t* entry = cube.Slab(b);
            const long double z = coordinate[static_cast<std::size_t>(b)];
            std::int64_t count = 0;
            for (std::int32_t g = 0; g < n; ++g) {
                const long double y = coordinate[static_cast<std::size_t>(g)];
                for (std::int32_t r = 0; r < n; ++r, entry += 3) {
                    if (entry[0] == 0) {
                        continue;
                    }
                    long double value[3];  // red, green, blue spline values
                    splines.Evaluate(coordinate[static_cast<std::size_t>(r)], y, z, value);
                    entry[0] = QivUnshapeGamma(value[2], gammas[2]);
                    entry[1] = QivUnshapeGamma(value[1], gammas[1]);
                    entry[2] = QivUnshapeGamma(value[0], gammas[0]);
                    ++count;
                }
            }
            evaluated[static_cast<std::size_t>(b)] = count;
        },
        [&](std::int32_t b) { progress.SetPosition(b + 64); });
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
                if (c > 0 && SameColor(in[c], in[c - 1])) {
                    out[c] = out[c - 1];
                    continue;
                }
                const std::uint8_t* entry = find.Entry(in[c]);
                out[c] = QivPixel{entry[0], entry[1], entry[2]};
            }
        },
        [&](std::int32_t i) {
            progress.SetPosition((64 * static_cast<std::int64_t>(i) + 64) / rows + 320);
        });
}

}  // namespace

QivRender::QivRender(std::int32_t threadCount) : threadCount_(threadCount) {}

void QivRender::Fit(const QivPoints& points) {
    std::vector<QivControlColor> controls;
    for (std::int32_t i = 0; i < points.Count(); ++i) {
        const QivPoint* point = points.Find(i);
        if (point != nullptr && point->Usable()) {
            controls.push_back({point->source, point->pair ? point->destination : point->source});
        }
    }
    if (!splines_.Fit(controls, gammas_)) {
        throw QivError("Render/Cannot fit the colors");
    }
}

std::unique_ptr<QivBitmap> QivRender::Render(const QivMatrix& picture, const QivPoints* points,
                                             long double redGamma, long double greenGamma,
                                             long double blueGamma, std::int32_t bits,
                                             const QivRenderProgress& progress) {
    if (points == nullptr && !lastFitValid_) {
        return nullptr;
    }
    lastFitValid_ = false;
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

    if (points != nullptr) {
        gammas_ = {redGamma, greenGamma, blueGamma};
        Fit(*points);
    }

    LookupCube cube(bits);
    for (std::int32_t b = 0; b < cube.Size(); ++b) {
        cube.AllocateSlab(b);
        scope.SetPosition((64 * b + 64) / 256);
    }
    const QivWorkers workers(threadCount_);
    Mark(picture, cube, workers);
    const std::int64_t evaluated = Evaluate(cube, splines_, gammas_, workers, scope);
    Map(picture, output, cube, workers, scope);

    evaluatedColors_ = evaluated;
    lastFitValid_ = true;
    return bitmap;
}
