// Reading pictures and building their ladders on real photographs.
//
// The 24-megapixel picture is dragonfly.jpg scaled up by 4/3 (5632 x 4224)
// and saved at quality 92 by our own writer. It is made once per run in a
// temporary folder, or in QIV_BENCH_WORK_DIR when that is set (and kept
// there, so that bench/compare_djpeg.sh can hand the same file to djpeg).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "picture/QivLoadPicture.h"
#include "picture/QivPictureBitmap.h"
#include "picture/QivSavePicture.h"

namespace {

namespace fs = std::filesystem;

const std::string kDragonfly = std::string(QIV_PHOTOS_DIR) + "/dragonfly.jpg";

class WorkFolder {
  public:
    WorkFolder() {
        if (const char* given = std::getenv("QIV_BENCH_WORK_DIR"); given && *given) {
            path_ = given;
            fs::create_directories(path_);
            return;
        }
        std::string pattern = (fs::temp_directory_path() / "qivbench.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            owned_ = true;
        }
    }
    ~WorkFolder() {
        if (owned_) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
    bool owned_ = false;
};

const WorkFolder& Work() {
    static const WorkFolder folder;
    return folder;
}

// Bilinear scaling, good enough to keep the photograph's texture.
QivBitmap ScaleUp(const QivBitmap& source, std::int32_t w, std::int32_t h) {
    QivBitmap target = QivBitmap::ForOverwrite(w, h);
    const double sx = static_cast<double>(source.Width() - 1) / (w - 1);
    const double sy = static_cast<double>(source.Height() - 1) / (h - 1);
    for (std::int32_t y = 0; y < h; ++y) {
        const double fy = y * sy;
        const auto y0 = static_cast<std::int32_t>(fy);
        const std::int32_t y1 = std::min(y0 + 1, source.Height() - 1);
        const double wy = fy - y0;
        const std::uint8_t* r0 = source.ScanLine(y0);
        const std::uint8_t* r1 = source.ScanLine(y1);
        std::uint8_t* out = target.ScanLine(y);
        for (std::int32_t x = 0; x < w; ++x) {
            const double fx = x * sx;
            const auto x0 = static_cast<std::int32_t>(fx);
            const std::int32_t x1 = std::min(x0 + 1, source.Width() - 1);
            const double wx = fx - x0;
            for (int c = 0; c < 3; ++c) {
                const double top = r0[3 * x0 + c] * (1 - wx) + r0[3 * x1 + c] * wx;
                const double bottom = r1[3 * x0 + c] * (1 - wx) + r1[3 * x1 + c] * wx;
                out[3 * x + c] = static_cast<std::uint8_t>(top * (1 - wy) + bottom * wy + 0.5);
            }
        }
    }
    return target;
}

// The path of the 24-megapixel JPEG, made on first use; empty on failure.
const std::string& Picture24() {
    static const std::string path = [] {
        const std::string file = (Work().Path() / "dragonfly-24mp.jpg").string();
        if (fs::exists(file)) {
            return file;
        }
        QivBitmap small;
        if (Work().Path().empty() || LoadPicture(small, kDragonfly) != kQivLoaded) {
            return std::string();
        }
        SavePictureJpeg(ScaleUp(small, small.Width() * 4 / 3, small.Height() * 4 / 3), file, 92);
        return file;
    }();
    return path;
}

std::string PathFor(std::int64_t which) {
    return which == 13 ? kDragonfly : Picture24();
}

void BM_LoadPicture(benchmark::State& state) {
    const std::string path = PathFor(state.range(0));
    QivBitmap bitmap;
    if (path.empty() || LoadPicture(bitmap, path) != kQivLoaded) {
        state.SkipWithError("cannot read the photograph");
        return;
    }
    for (auto _ : state) {
        QivBitmap picture;
        benchmark::DoNotOptimize(LoadPicture(picture, path));
        benchmark::DoNotOptimize(picture.Bits());
    }
    state.counters["MP"] = bitmap.Width() * static_cast<double>(bitmap.Height()) / 1e6;
    state.SetItemsProcessed(state.iterations() * bitmap.Width() *
                            static_cast<std::int64_t>(bitmap.Height()));
}
BENCHMARK(BM_LoadPicture)->ArgName("MP")->Arg(13)->Arg(24)->Unit(benchmark::kMillisecond);

// libjpeg alone on the same file, with the same output (BGR rows, default
// settings), as a floor for LoadPicture: either into one reused strip of rows,
// as djpeg does before writing them out, or into a fresh whole bitmap, which
// adds the cost of bringing 3 bytes per pixel of new memory into use.
void BM_LibjpegDecode(benchmark::State& state) {
    const std::string path = PathFor(state.range(0));
    const bool wholeBitmap = state.range(1) != 0;
    if (path.empty()) {
        state.SkipWithError("cannot read the photograph");
        return;
    }
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "rb");
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&info);
        const std::size_t stride =
            QivBitmap::StrideFor(static_cast<std::int32_t>(info.output_width));
        std::vector<JSAMPLE> strip(stride * 16);
        QivBitmap bitmap;
        if (wholeBitmap) {
            bitmap = QivBitmap::ForOverwrite(static_cast<std::int32_t>(info.output_width),
                                             static_cast<std::int32_t>(info.output_height));
        }
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[16];
            const JDIMENSION count =
                std::min<JDIMENSION>(16, info.output_height - info.output_scanline);
            for (JDIMENSION i = 0; i < count; ++i) {
                rows[i] = wholeBitmap
                              ? bitmap.ScanLine(static_cast<std::int32_t>(info.output_scanline + i))
                              : strip.data() + stride * i;
            }
            jpeg_read_scanlines(&info, rows, count);
        }
        jpeg_abort_decompress(&info);
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        benchmark::DoNotOptimize(strip.data());
        benchmark::DoNotOptimize(bitmap.Bits());
    }
}
BENCHMARK(BM_LibjpegDecode)
    ->ArgNames({"MP", "whole"})
    ->Args({13, 0})
    ->Args({13, 1})
    ->Args({24, 0})
    ->Args({24, 1})
    ->Unit(benchmark::kMillisecond);

// Construction makes copies 0 and 1; the view of a fitted window asks for up
// to about copy 5 at once; the last index makes every copy down to 1:64.
void BM_PictureLadder(benchmark::State& state) {
    QivBitmap picture;
    const std::string path = PathFor(state.range(0));
    if (path.empty() || LoadPicture(picture, path) != kQivLoaded) {
        state.SkipWithError("cannot read the photograph");
        return;
    }
    const auto lastIndex = static_cast<std::int32_t>(state.range(1));
    std::optional<QivPictureBitmap> ladder;
    for (auto _ : state) {
        state.PauseTiming();
        ladder.reset();
        QivBitmap copy = picture.Clone();
        state.ResumeTiming();
        ladder.emplace(std::move(copy), lastIndex);
        benchmark::DoNotOptimize(ladder->Copy(ladder->Count() - 1).Bitmap().Bits());
    }
}
BENCHMARK(BM_PictureLadder)
    ->ArgNames({"MP", "last"})
    ->Args({13, 1})
    ->Args({13, 12})
    ->Args({24, 1})
    ->Args({24, 12})
    ->Unit(benchmark::kMillisecond);

}  // namespace
