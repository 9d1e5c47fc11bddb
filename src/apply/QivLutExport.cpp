#include "apply/QivLutExport.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "apply/QivApplyTransform.h"
#include "base/QivSafeSave.h"
#include "mapping/QivWorkers.h"

namespace {

// A value 0..1 with six decimals: six fraction digits are all the format
// carries, so the digits are made here without the C library's locale.
void AppendSixDecimals(std::string& text, long double value) {
    auto millionths = static_cast<std::int64_t>(std::floor(value * 1000000.0L + 0.5L));
    millionths = std::clamp<std::int64_t>(millionths, 0, 1000000);
    text += static_cast<char>('0' + millionths / 1000000);
    text += '.';
    char digits[6];
    std::int64_t rest = millionths % 1000000;
    for (int d = 5; d >= 0; --d) {
        digits[d] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    text.append(digits, 6);
}

// Cube lines are made a batch of blue planes at a time on every core, and
// written in order; a batch bounds the text held in memory. Each task of the
// workers is watched for arithmetic errors as a whole, so the colours are
// mapped unwatched.
constexpr std::int32_t kPlanesPerBatch = 8;

std::string CubePlane(const QivColorSplines& splines, const QivGammas& gammas, std::int32_t size,
                      std::int32_t b) {
    std::string text;
    text.reserve(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 27);
    const long double blue = QivGridComponent(b, size);
    for (std::int32_t g = 0; g < size; ++g) {
        const long double green = QivGridComponent(g, size);
        for (std::int32_t r = 0; r < size; ++r) {
            const auto mapped =
                QivMapExactUnwatched(splines, gammas, QivGridComponent(r, size), green, blue);
            for (int c = 0; c < 3; ++c) {
                AppendSixDecimals(text, mapped[c] / 255.0L);
                text += c < 2 ? ' ' : '\n';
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
                   const std::string& path, const std::function<void(double)>& progress) {
    QivSafeSave save(path);
    const std::string header = "TITLE " + QuotedTitle(title) + "\nLUT_3D_SIZE " +
                               std::to_string(size) + "\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n";
    save.Write(header.data(), header.size());
    const QivWorkers workers;
    std::vector<std::string> planes(kPlanesPerBatch);
    for (std::int32_t first = 0; first < size; first += kPlanesPerBatch) {
        const std::int32_t count = std::min(kPlanesPerBatch, size - first);
        workers.Run(
            count,
            [&](std::int32_t task) {
                planes[static_cast<std::size_t>(task)] =
                    CubePlane(fit.Splines(), fit.Gammas(), size, first + task);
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
                         const std::function<void(double)>& progress) {
    const std::int32_t n = level * level;
    const std::int32_t side = n * level;
    QivBitmap picture(side, side);
    const QivWorkers workers;
    workers.Run(
        side,
        [&](std::int32_t row) {
            std::uint8_t* pixel = picture.ScanLine(row);
            for (std::int32_t column = 0; column < side; ++column, pixel += 3) {
                const std::int64_t k = static_cast<std::int64_t>(row) * side + column;
                const auto r = static_cast<std::int32_t>(k % n);
                const auto g = static_cast<std::int32_t>(k / n % n);
                const auto b = static_cast<std::int32_t>(k / n / n);
                const auto mapped =
                    QivMapExactUnwatched(fit.Splines(), fit.Gammas(), QivGridComponent(r, n),
                                         QivGridComponent(g, n), QivGridComponent(b, n));
                pixel[0] = static_cast<std::uint8_t>(std::floor(mapped[2] + 0.5L));
                pixel[1] = static_cast<std::uint8_t>(std::floor(mapped[1] + 0.5L));
                pixel[2] = static_cast<std::uint8_t>(std::floor(mapped[0] + 0.5L));
            }
        },
        [&](std::int32_t row) {
            if (progress) {
                progress(static_cast<double>(row + 1) / side);
            }
        });
    return picture;
}
