#include "apply/QivLutExport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "apply/QivApplyTransform.h"
#include "base/QivSafeSave.h"
#include "mapping/QivWorkers.h"

namespace {

constexpr std::int64_t kMillion = 1000000;

// The millionths a value 0..1 is written with.
std::int64_t MillionthsOf(long double value) {
    const auto millionths = static_cast<std::int64_t>(std::floor(value * 1000000.0L + 0.5L));
    return std::clamp<std::int64_t>(millionths, 0, kMillion);
}

// A value 0..1 with six decimals: six fraction digits are all the format
// carries, so the digits are made here without the C library's locale.
void AppendMillionths(std::string& text, std::int64_t millionths) {
    text += static_cast<char>('0' + millionths / kMillion);
    text += '.';
    char digits[6];
    std::int64_t rest = millionths % kMillion;
    for (int d = 5; d >= 0; --d) {
        digits[d] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    text.append(digits, 6);
}

// The step between grid components when it is a whole number, else 0.
std::int32_t WholeStep(std::int32_t n) {
    return n >= 2 && 255 % (n - 1) == 0 ? 255 / (n - 1) : 0;
}

// The millionths of one channel of a whole grid colour from its quick spline
// value f, known to lie within radius of the long-double value F, or -1 when
// they cannot be told from the neighbouring millionths that way.
//
// F lies in [f - radius, f + radius]. Above the floor of 0.001 the unshaping
// is increasing for a positive gamma, and so are the scaling and the
// rounding to millionths; below it everything gives 0. So when both ends of
// the interval give the same millionths, F gives them too.
//
// The ends are unshaped in double. With x = f/255 between 0.001/255 and 1
// (above 1 both give the top) and 1/gamma at most 100, the power in double
// and the one in long double stay within 1.5e-13 of each other relative to
// the result (a few roundings each, and 1/gamma rounded to double, which
// moves the result by 1/gamma |ln x| 2^-53 relative), so within 1.5e-7
// millionths; a result too small for a normal double is far below a
// millionth either way. The ends are widened by a millionth of a millionth,
// several times that.
//
// An interval across the floor, a gamma outside 0.01..10 000 (the windows
// keep theirs within 0.01..10), and values large enough for the long-double
// power to come near overflowing are left to the long-double evaluation,
// which then raises whatever error it meets, as it would have without the
// quick sums.
class QuickMillionths {
  public:
    explicit QuickMillionths(long double gamma)
        : usable_(gamma >= 0.01L && gamma <= 10000.0L),
          inverse_(usable_ ? static_cast<double>(1.0L / gamma) : 1.0),
          // Up to 255 * 2^(8000 gamma) the power (f / 255)^(1/gamma) stays
          // below 2^8000, far inside the range of a long double.
          limit_(usable_ ? 255.0L * std::exp2(std::min(12.0L, 8000.0L * gamma)) : 0.0L) {}

    std::int64_t operator()(double f, double radius) const {
        if (!usable_ || !std::isfinite(f)) {
            return -1;
        }
        // The slack covers the rounding of the ends, in long double and then
        // to double.
        const long double centre = f;
        const long double slack =
            static_cast<long double>(radius) + 0x1p-50L * (1.0L + std::fabs(centre));
        const long double low = centre - slack;
        const long double high = centre + slack;
        if (high < kFloor) {
            return 0;
        }
        if (low < kFloor || high > limit_) {
            return -1;
        }
        const double first = std::floor(Unrounded(static_cast<double>(low)) - kRoom);
        if (first != std::floor(Unrounded(static_cast<double>(high)) + kRoom)) {
            return -1;
        }
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(first), 0, kMillion);
    }

  private:
    // Where QivUnshapeExact begins to give more than 0.
    static constexpr long double kFloor = 0.001L;
    static constexpr double kRoom = 1e-6;

    // Nearly the value that MillionthsOf rounds, for a spline value f.
    double Unrounded(double f) const {
        const double x = std::min(f / 255.0, 1.0);
        return 1000000.0 * (inverse_ == 1.0 ? x : std::pow(x, inverse_)) + 0.5;
    }

    bool usable_;
    double inverse_;
    long double limit_;
};

// Cube lines are made a batch of blue planes at a time on every core, and
// written in order; a batch bounds the text held in memory. Each task of the
// workers is watched for arithmetic errors as a whole, so the colours are
// mapped unwatched.
constexpr std::int32_t kPlanesPerBatch = 8;

void AppendLine(std::string& text, const std::int64_t millionths[3]) {
    for (int c = 0; c < 3; ++c) {
        AppendMillionths(text, millionths[c]);
        text += c < 2 ? ' ' : '\n';
    }
}

void AppendExactLine(std::string& text, const QivFit& fit, long double red, long double green,
                     long double blue) {
    const auto mapped = QivMapExactUnwatched(fit.Splines(), fit.Gammas(), red, green, blue);
    const std::int64_t millionths[3] = {MillionthsOf(mapped[0] / 255.0L),
                                        MillionthsOf(mapped[1] / 255.0L),
                                        MillionthsOf(mapped[2] / 255.0L)};
    AppendLine(text, millionths);
}

std::string CubePlane(const QivFit& fit, std::int32_t size, std::int32_t b,
                      QivLutEvaluation evaluation) {
    std::string text;
    text.reserve(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 27);
    const long double blue = QivGridComponent(b, size);
    const std::int32_t step = WholeStep(size);
    const bool quick = evaluation == QivLutEvaluation::Quick && step > 0 && !fit.Fast().AllExact();
    if (!quick) {
        for (std::int32_t g = 0; g < size; ++g) {
            const long double green = QivGridComponent(g, size);
            for (std::int32_t r = 0; r < size; ++r) {
                AppendExactLine(text, fit, QivGridComponent(r, size), green, blue);
            }
        }
        return text;
    }
    const QivFastSplines& fast = fit.Fast();
    const std::array<double, 3>& bounds = fast.Bounds();
    const QuickMillionths channels[3] = {QuickMillionths(fit.Gammas()[0]),
                                         QuickMillionths(fit.Gammas()[1]),
                                         QuickMillionths(fit.Gammas()[2])};
    std::vector<QivRGB> colors(static_cast<std::size_t>(size));
    const auto values = std::make_unique<double[][3]>(static_cast<std::size_t>(size));
    for (std::int32_t g = 0; g < size; ++g) {
        for (std::int32_t r = 0; r < size; ++r) {
            colors[static_cast<std::size_t>(r)] = {r * step, g * step, b * step};
        }
        fast.ManyValues(colors.data(), colors.size(), values.get());
        for (std::int32_t r = 0; r < size; ++r) {
            const double* value = values[static_cast<std::size_t>(r)];
            std::int64_t millionths[3];
            bool decided = true;
            for (int c = 0; c < 3 && decided; ++c) {
                millionths[c] = channels[c](value[c], bounds[static_cast<std::size_t>(c)]);
                decided = millionths[c] >= 0;
            }
            if (decided) {
                AppendLine(text, millionths);
            } else {
                AppendExactLine(text, fit, QivGridComponent(r, size), QivGridComponent(g, size),
                                blue);
            }
        }
    }
    return text;
}

std::string QuotedTitle(const std::string& title) {
    std::string quoted = title;
    // The format has no escape for a quote inside the title.
    std::replace(quoted.begin(), quoted.end(), '"', '\'');
    std::replace(quoted.begin(), quoted.end(), '\n', ' ');
    std::replace(quoted.begin(), quoted.end(), '\r', ' ');
    return "\"" + quoted + "\"";
}

}  // namespace

long double QivGridComponent(std::int32_t i, std::int32_t n) {
    return static_cast<long double>(i) * 255.0L / static_cast<long double>(n - 1);
}

void QivExportCube(const QivFit& fit, std::int32_t size, const std::string& title,
                   const std::string& path, const std::function<void(double)>& progress,
                   QivLutEvaluation evaluation) {
    QivSafeSave save(path);
    const std::string header = "TITLE " + QuotedTitle(title) + "\nLUT_3D_SIZE " +
                               std::to_string(size) + "\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n";
    save.Write(header.data(), header.size());
    if (evaluation == QivLutEvaluation::Quick && WholeStep(size) > 0) {
        // Made here once, rather than by whichever task comes first.
        fit.Fast();
    }
    const QivWorkers workers;
    std::vector<std::string> planes(kPlanesPerBatch);
    for (std::int32_t first = 0; first < size; first += kPlanesPerBatch) {
        const std::int32_t count = std::min(kPlanesPerBatch, size - first);
        workers.Run(
            count,
            [&](std::int32_t task) {
                planes[static_cast<std::size_t>(task)] =
                    CubePlane(fit, size, first + task, evaluation);
            },
            [&](std::int32_t task) {
                std::string& plane = planes[static_cast<std::size_t>(task)];
                save.Write(plane.data(), plane.size());
                std::string().swap(plane);
                if (progress) {
                    progress(static_cast<double>(first + task + 1) / size);
                }
            });
    }
    save.Commit();
}

QivBitmap QivHaldPicture(const QivFit& fit, std::int32_t level,
                         const std::function<void(double)>& progress, QivLutEvaluation evaluation) {
    const std::int32_t n = level * level;
    const std::int32_t side = n * level;
    QivBitmap picture(side, side);
    const std::int32_t step = WholeStep(n);
    // On a whole grid the pixels are the bytes any render gives those colours.
    const bool quick = evaluation == QivLutEvaluation::Quick && step > 0;
    if (quick) {
        fit.Fast();
    }
    const QivWorkers workers;
    workers.Run(
        side,
        [&](std::int32_t row) {
            std::uint8_t* pixel = picture.ScanLine(row);
            std::vector<QivRGB> colors;
            if (quick) {
                colors.reserve(static_cast<std::size_t>(side));
            }
            for (std::int32_t column = 0; column < side; ++column, pixel += 3) {
                const std::int64_t k = static_cast<std::int64_t>(row) * side + column;
                const auto r = static_cast<std::int32_t>(k % n);
                const auto g = static_cast<std::int32_t>(k / n % n);
                const auto b = static_cast<std::int32_t>(k / n / n);
                if (quick) {
                    colors.push_back({r * step, g * step, b * step});
                    continue;
                }
                const auto mapped =
                    QivMapExactUnwatched(fit.Splines(), fit.Gammas(), QivGridComponent(r, n),
                                         QivGridComponent(g, n), QivGridComponent(b, n));
                pixel[0] = static_cast<std::uint8_t>(std::floor(mapped[2] + 0.5L));
                pixel[1] = static_cast<std::uint8_t>(std::floor(mapped[1] + 0.5L));
                pixel[2] = static_cast<std::uint8_t>(std::floor(mapped[0] + 0.5L));
            }
            if (quick) {
                fit.Fast().MapManyToBgr(colors.data(), colors.size(), picture.ScanLine(row));
            }
        },
        [&](std::int32_t row) {
            if (progress) {
                progress(static_cast<double>(row + 1) / side);
            }
        });
    return picture;
}
