// Picture view timings on a 24-megapixel photograph, on Qt's offscreen
// platform: opening a file until its first frame is painted, and repainting a
// 1920 x 1080 view when the frame must be remade and when only the overlay
// changes. The photograph is a photo of the collection scaled up to
// 6000 x 4000 and written as a JPEG once per run.
//
//   ./build/bench/qiv_app_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true   (one command line)

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "EnlargedPhoto.h"
#include "app/Main.h"
#include "color/QivIccTransform.h"
#include "color/QivTestProfiles.h"
#include "picture/ChildWin.h"
#include "picture/QivImageShow.h"
#include "picture/QivPictureBitmap.h"
#include "picture/QivSavePicture.h"
#include "widgets/PaintBox.h"
#include "widgets/Progr.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

QTemporaryDir* folder = nullptr;

// The photograph scaled up by nearest neighbour: real picture content, 24
// megapixels.
QivBitmap MakePhoto() {
    return QivEnlargedPhoto(kWidth, kHeight);
}

const QString& PhotoFile() {
    static const QString file = [] {
        const QString path = folder->filePath(QStringLiteral("photo24.jpg"));
        SavePictureJpeg(MakePhoto(), QFile::encodeName(path).toStdString(), 92);
        return path;
    }();
    return file;
}

void BM_OpenToFirstFrame(benchmark::State& state) {
    TMainForm form;
    form.resize(1920, 1200);
    form.show();
    const QString file = PhotoFile();
    for (auto _ : state) {
        form.OpenPictureFile(file);
        auto* child = qobject_cast<TMDIChild*>(form.MdiArea()->activeSubWindow()->widget());
        child->PaintBox1->repaint();
        state.PauseTiming();
        form.CloseAllPictures();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

// A view of the photograph in a 1920 x 1080 scroll box.
struct ViewFixture {
    QWidget host;
    QScrollArea* scrollBox;
    TPaintBox* pictureBox;
    TPaintBox* navigator;
    std::unique_ptr<QivImageShow> view;
    int overlayX = 10;

    explicit ViewFixture(int zoom) {
        scrollBox = new QScrollArea(&host);
        scrollBox->setGeometry(0, 0, 1920 + 2, 1080 + 2);
        pictureBox = new TPaintBox;
        scrollBox->setWidget(pictureBox);
        navigator = new TPaintBox(&host);
        navigator->move(1930, 0);
        QivBitmap copy = MakePhotoOnce().Clone();
        view = std::make_unique<QivImageShow>(
            std::move(copy), pictureBox,
            [this](QivImageShow& shown, const QivViewRect&, long double) {
                QPainter painter(&shown.Scratch());
                painter.setPen(Qt::red);
                painter.drawRect(overlayX, 10, 300, 200);
            },
            navigator, scrollBox);
        pictureBox->OnPaint = [this](QPainter& canvas, const QRect&) { view->Paint(canvas); };
        host.resize(2100, 1100);
        host.show();
        // The copies of this zoom and the next are made before timing, as
        // they are once a view has been used: a large picture's view would
        // otherwise show stand-ins sampled from the picture meanwhile.
        for (const int step : {zoom, zoom + 1}) {
            if (step >= kQivZoomOneToOne) {
                view->Ladder().EnsureCopies(step - kQivZoomOneToOne);
            }
        }
        view->SetZoom(zoom);
        QCoreApplication::processEvents();
        scrollBox->horizontalScrollBar()->setValue(scrollBox->horizontalScrollBar()->maximum() / 2);
        scrollBox->verticalScrollBar()->setValue(scrollBox->verticalScrollBar()->maximum() / 2);
        QCoreApplication::processEvents();
    }

    static const QivBitmap& MakePhotoOnce() {
        static const QivBitmap photo = MakePhoto();
        return photo;
    }
};

// A Display P3 photograph on an Adobe RGB-like monitor: what a managed view
// draws through, against nothing at all.
std::shared_ptr<const QivColorTransform> WideDisplay() {
    std::string problem;
    const auto picture = QivIccProfile::FromBytes(qivtest::DisplayP3Profile(), problem);
    const auto monitor = QivIccProfile::FromBytes(qivtest::WideMonitorProfile(), problem);
    return QivColorTransform::Between(*picture, *monitor, QivIntent::RelativeColorimetric);
}

// Arguments: the zoom step, and 1 to draw through the monitor's profile.
void BM_RepaintRemakingFrame(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));
    ViewFixture fixture(zoom);
    if (state.range(1) != 0) {
        fixture.view->SetDisplayTransform(WideDisplay());
    }
    for (auto _ : state) {
        // Another zoom and back drops the cached frame (at 1:4 the whole
        // picture is in view, so scrolling cannot): the paint remakes it.
        state.PauseTiming();
        fixture.view->SetZoom(zoom + 1);
        fixture.view->SetZoom(zoom);
        state.ResumeTiming();
        fixture.pictureBox->repaint();
    }
    state.counters["frames"] = static_cast<double>(fixture.view->FramesMade());
}
BENCHMARK(BM_RepaintRemakingFrame)
    ->ArgsProduct({{12, 16}, {0, 1}})
    ->ArgNames({"zoom", "managed"})
    ->Unit(benchmark::kMillisecond);

void BM_RepaintOverlayOnly(benchmark::State& state) {
    ViewFixture fixture(static_cast<int>(state.range(0)));
    fixture.pictureBox->repaint();
    const std::int64_t frames = fixture.view->FramesMade();
    for (auto _ : state) {
        fixture.overlayX = 10 + (fixture.overlayX + 7) % 500;
        fixture.pictureBox->repaint();
    }
    state.counters["frames remade"] = static_cast<double>(fixture.view->FramesMade() - frames);
}
BENCHMARK(BM_RepaintOverlayOnly)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir temporary;
    folder = &temporary;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
