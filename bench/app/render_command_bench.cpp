// The application's Render command on an opened photograph, on Qt's
// offscreen platform: the picture is opened in the main window, a colour
// definition is loaded into its window as "Open color definition" does, the
// live preview is left to finish, and then Render is timed from the click to
// the result's window. bench/compare_render.sh sets it against qivcolor-apply
// making the same picture.
//
//   ./build/bench/qiv_render_command_bench PHOTO DEFINITION [renders]
//
// Prints two lines per render: "render <seconds>", the command, and
// "mapping <seconds>", the same fit mapping the same pixels into a new
// picture without the command around it (no progress window, no window to
// open), so that the rest is what the command adds.

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Main.h"
#include "mapping/QivRender.h"
#include "picture/ChildWin.h"
#include "picture/QivImageShow.h"
#include "picture/QivPictureBitmap.h"

namespace {

// Runs the event loop until done() holds or timeoutMs have passed.
template <typename Done>
bool Await(Done done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "qiv_render_command_bench: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (argc < 3) {
        return Fail("usage: qiv_render_command_bench PHOTO DEFINITION [renders]");
    }
    const QString photo = QString::fromLocal8Bit(argv[1]);
    const QString definition = QString::fromLocal8Bit(argv[2]);
    const int renders = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;

    TMainForm form;
    form.resize(1920, 1200);
    form.show();
    std::string reason;
    if (!form.OpenPictureFile(photo, &reason)) {
        return Fail("cannot open the picture: " + reason);
    }
    if (!form.OpenColorDefinitionFile(definition, &reason)) {
        return Fail("cannot load the colour definition: " + reason);
    }
    auto* source = qobject_cast<TMDIChild*>(form.MdiArea()->activeSubWindow()->widget());
    // The live preview recolours the view on a thread of its own after the
    // definition is loaded; a render timed meanwhile would share the cores.
    if (source->LivePreview() &&
        !Await([source] { return source->ShowsCorrected() || !source->PreviewProblem().isEmpty(); },
               60000)) {
        return Fail("the live preview did not finish");
    }
    QCoreApplication::processEvents();

    for (int i = 0; i < renders; ++i) {
        form.MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(source->parentWidget()));
        const auto windows = form.MdiArea()->subWindowList().size();
        QElapsedTimer clock;
        clock.start();
        form.ToolButtonRenderClick();
        const qint64 elapsed = clock.nsecsElapsed();
        if (form.MdiArea()->subWindowList().size() != windows + 1) {
            return Fail("Render opened no window");
        }
        std::printf("render %.3f\n", static_cast<double>(elapsed) / 1e9);

        const QivMatrix& pixels = source->View->Ladder().Copy(0).Pixels();
        clock.restart();
        const auto mapped = QivRender().Render(pixels, form.LastFit, 8);
        std::printf("mapping %.3f\n", static_cast<double>(clock.nsecsElapsed()) / 1e9);
        std::fflush(stdout);
    }
    return 0;
}
