// What the application does for one picture when a colour definition is
// applied by hand: open the picture, Render it with the window's list and
// gammas, save it as JPEG 90. bench/apply_bench.sh times qivcolor-apply on the
// same picture and definition against it; the picture and definition come from
// the script (QIV_APPLY_PICTURE, QIV_APPLY_DEFINITION), so the benchmark only
// exists when both are set.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apply/QivApplyTransform.h"
#include "mapping/QivRender.h"
#include "math/QivMatrix.h"
#include "picture/QivLoadPicture.h"
#include "picture/QivSavePicture.h"

namespace {

void BM_ApplicationRoad(benchmark::State& state, const std::string& picture,
                        const std::string& definition) {
    std::vector<std::string> warnings;
    const auto transform = QivApplyTransform::Load(definition, '.', warnings);
    const QivGammas& gammas = transform->Gammas();
    const std::string output =
        (std::filesystem::temp_directory_path() / "qiv-application-road.jpg").string();
    for (auto _ : state) {
        QivBitmap bitmap;
        if (LoadPicture(bitmap, picture) != kQivLoaded) {
            state.SkipWithError("cannot read the picture");
            return;
        }
        QivRender render;
        const QivMatrix pixels(bitmap);
        const auto result = render.Render(pixels, QivFit::Make(transform->Points(), gammas), 8);
        SavePictureJpeg(*result, output, 90);
    }
    std::filesystem::remove(output);
}

const bool kRegistered = [] {
    const char* picture = std::getenv("QIV_APPLY_PICTURE");
    const char* definition = std::getenv("QIV_APPLY_DEFINITION");
    if (picture != nullptr && definition != nullptr) {
        benchmark::RegisterBenchmark("BM_ApplicationRoad", BM_ApplicationRoad, std::string(picture),
                                     std::string(definition))
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MeasureProcessCPUTime();
    }
    return true;
}();

}  // namespace
