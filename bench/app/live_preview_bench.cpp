// The live preview, on Qt's offscreen platform: from a change of the colour
// list to the corrected frame painted, for a view of 2560 x 1440 device
// pixels at 1:1 over a 20-megapixel photograph (a photo of the collection
// scaled up to 5530 x 3690) with 30 colours; and the memory the preview
// takes beyond the picture and its window.
//
//   ./build/bench/qiv_preview_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true   (one command line)

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScrollArea>
#include <QTimer>
#include <fstream>
#include <random>
#include <string>

#include "EnlargedPhoto.h"
#include "picture/ChildWin.h"
#include "picture/QivImageShow.h"
#include "picture/QivViewGeometry.h"
#include "widgets/PaintBox.h"

namespace {

constexpr int kWidth = 5530;
constexpr int kHeight = 3690;
constexpr int kViewWidth = 2560;
constexpr int kViewHeight = 1440;

QivBitmap MakePhoto() {
    return QivEnlargedPhoto(kWidth, kHeight);
}

// Resident and peak resident memory of the process, in bytes.
std::int64_t StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stoll(line.substr(prefix.size())) * 1024;
        }
    }
    return 0;
}

// Starts the peak anew from what is resident now.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs the event loop until the window has put a preview on the screen.
bool WaitShown(TMDIChild& child) {
    QEventLoop loop;
    bool shown = false;
    const auto connection = QObject::connect(&child, &TMDIChild::PreviewShown, [&] {
        shown = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return shown;
}

struct Window {
    TMDIChild child;
    std::mt19937 random{7};

    Window() : child(MakePhoto()) {
        child.resize(kViewWidth + 260, kViewHeight + 160);
        child.show();
        // The view's client area to exactly 2560 x 1440, whatever the
        // window's surroundings take.
        const QSize client = child.ScrollBox1->viewport()->size();
        child.resize(child.width() + kViewWidth - client.width(),
                     child.height() + kViewHeight - client.height());
        child.SetScale(kQivZoomOneToOne);
        QCoreApplication::processEvents();
        // 25 picks besides the five built-in colours.
        std::uniform_int_distribution<int> component(20, 235);
        for (int i = 0; i < 25; ++i) {
            QivPoint* point = child.Points.Add();
            const QivRGB source{component(random), component(random), component(random)};
            QivRGB destination = source;
            destination[i % 3] = std::clamp(source[i % 3] + 25, 0, 255);
            child.Points.SetColours(point->index, source, destination, true);
        }
        child.PaintBox1->repaint();
    }

    // Changes the last colour's destination, as a dragged value does, and
    // waits until the view has painted its correction.
    double ChangeAndWait() {
        QivPoint* point = child.Points.Find(child.Points.Count() - 1);
        QivRGB destination = point->destination;
        destination[0] = destination[0] > 128 ? destination[0] - 40 : destination[0] + 40;
        QElapsedTimer timer;
        timer.start();
        child.Points.SetColours(point->index, point->source, destination, true);
        if (!WaitShown(child)) {
            throw std::runtime_error("no preview");
        }
        child.PaintBox1->repaint();
        return static_cast<double>(timer.nsecsElapsed()) / 1e9;
    }
};

void BM_LivePreviewChangeToPaintedFrame(benchmark::State& state) {
    Window window;
    ResetPeak();
    const std::int64_t before = StatusBytes("VmRSS");
    window.child.SetLivePreview(true);
    WaitShown(window.child);
    window.child.PaintBox1->repaint();
    for (auto _ : state) {
        state.SetIterationTime(window.ChangeAndWait());
    }
    const QImage& frame = window.child.View->Frame();
    state.counters["view_width"] = frame.width();
    state.counters["view_height"] = frame.height();
    state.counters["shows_corrected"] = window.child.ShowsCorrected() ? 1 : 0;
    state.counters["preview_MiB"] =
        static_cast<double>(StatusBytes("VmHWM") - before) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LivePreviewChangeToPaintedFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
