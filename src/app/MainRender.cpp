// The main window's renders and previews, and where their windows go.

#include <QMdiArea>
#include <QMdiSubWindow>

#include "app/Preview.h"
#include "app/ProgressHooks.h"
#include "app/UnsavedWindows.h"
#include "picture/ChildWin.h"
#include "picture/QivImageShow.h"
#include "picture/QivPictureBitmap.h"
#include "widgets/Progr.h"

#include "app/Main.h"
#include "app/MainCommon.h"

using namespace qivmain;

QSize QivPreviewLimit(QSize client) {
    return {std::max(client.width() - 100, 320), std::max(client.height() - 100, 320)};
}

int QivPreviewCopy(const std::function<QSize(int)>& sizeOf, QSize limit, int lastIndex) {
    for (int k = 0; k < lastIndex; ++k) {
        const QSize size = sizeOf(k);
        if (size.width() <= limit.width() && size.height() <= limit.height()) {
            return k;
        }
    }
    return lastIndex;
}

namespace {

// The render's progress window from before the fit to the end of the
// render, so that Cancel also stops a long fit.
struct RenderProgress {
    QivProgressHooks hooks;
    QivProgressCallbacks callbacks;

    RenderProgress() {
        hooks.Open(QivRender::kProgressMaximum, QivRender::kProgressCaption);
        callbacks = hooks.Callbacks();
        callbacks.open = nullptr;
        callbacks.close = nullptr;
    }

    QivFit::Options FitOptions() const {
        QivFit::Options options;
        options.poll = [] {
            if (QivProgress::Cancelled()) {
                throw QivCancelled();
            }
        };
        return options;
    }
};

}  // namespace

// The last fit is cleared while a render runs and set again only by one that
// completes: after a failure, Repeat last render does nothing. A render the
// user stops leaves it as it was.
void TMainForm::RunRender(TVCLNotify* pair, bool withPoints) {
    ReleaseOtherButtons(pair);
    TMDIChild* window = ActivePicture();
    if (window == nullptr || !window->View || (!withPoints && !LastFit)) {
        pair->Release();
        return;
    }
    const std::shared_ptr<const QivFit> previous = std::move(LastFit);
    LastFit.reset();
    std::unique_ptr<QivBitmap> result;
    try {
        QivPictureBitmap& ladder = window->View->Ladder();
        ladder.EnsureCopies(0);
        RenderProgress progress;
        const std::shared_ptr<const QivFit> fit =
            withPoints ? QivFit::Make(window->Points, GammasOf(*window), progress.FitOptions())
                       : previous;
        result = Render.Render(ladder.Copy(0).Pixels(), fit, kRenderBits, progress.callbacks);
        LastFit = fit;
    } catch (const QivCancelled&) {
        // The user stopped it: nothing to show and nothing to say.
        LastFit = previous;
        pair->Release();
        return;
    } catch (...) {
        pair->Release();
        ShowError(RenderErrorFor(std::current_exception()));
        return;
    }
    RenderOpened(window, OpenPictureWindow(window->Name, std::move(*result), window->Number + 1,
                                           window->Companions));
    pair->Release();
}

void TMainForm::ToolButtonRenderClick() {
    RunRender(NotifyRender, true);
}

void TMainForm::ToolButtonRenderLastClick() {
    RunRender(NotifyRenderLast, false);
}

void TMainForm::ToolButtonPreviewClick() {
    ReleaseOtherButtons(NotifyPreview);
    TMDIChild* window = ActivePicture();
    if (window == nullptr || !window->View) {
        return;
    }
    const std::shared_ptr<const QivFit> previous = std::move(LastFit);
    LastFit.reset();
    std::unique_ptr<QivBitmap> result;
    try {
        QivPictureBitmap& ladder = window->View->Ladder();
        const int k = QivPreviewCopy(
            [&ladder](int index) {
                ladder.EnsureCopies(index);
                const QivBitmap& copy = ladder.Copy(index).Bitmap();
                return QSize(copy.Width(), copy.Height());
            },
            QivPreviewLimit(ClientSize()), QivPictureBitmap::kLastPossibleIndex);
        ladder.EnsureCopies(k);
        RenderProgress progress;
        const std::shared_ptr<const QivFit> fit =
            QivFit::Make(window->Points, GammasOf(*window), progress.FitOptions());
        result = Render.Render(ladder.Copy(k).Pixels(), fit, kPreviewBits, progress.callbacks);
        LastFit = fit;
    } catch (const QivCancelled&) {
        LastFit = previous;
        return;
    } catch (...) {
        ShowError(RenderErrorFor(std::current_exception()));
        return;
    }
    const int children = static_cast<int>(mdiArea_->subWindowList().size());
    PreviewOpened(OpenPreviewWindow(QStringLiteral("Result %1").arg(children + 1), *result,
                                    window->Companions));
}

// A render exists only on screen until it is saved.
// It opens beside its source at the source's zoom and place, so that the two
// can be compared: the workspace shared between them when each half has room
// for a window, else on top of the source. A fitted pair is refitted to its
// halves and made only as tall as its pictures need, so that no grey band
// sits under a wide picture; a pair zoomed by the user keeps the full height
// its zoom will likely scroll in.
void TMainForm::RenderOpened(TMDIChild* source, TMDIChild* render) {
    render->RenderedFrom = source;
    render->SetRenderFit(LastFit);
    auto* renderFrame = qobject_cast<QMdiSubWindow*>(render->parentWidget());
    Unsaved->Watch(renderFrame);
    auto* sourceFrame = qobject_cast<QMdiSubWindow*>(source->parentWidget());
    if (sourceFrame == nullptr || renderFrame == nullptr || !source->View || !render->View) {
        return;
    }
    followingView_ = true;
    const QPointF centre = source->ViewCentre();
    const QSize area = mdiArea_->viewport()->size();
    const int half = area.width() / 2;
    const bool maximised = sourceFrame->isMaximized() || renderFrame->isMaximized();
    if (!maximised && half >= renderFrame->minimumSizeHint().width()) {
        int height = area.height();
        if (source->Fitted()) {
            source->FitToWorkspace(QSize(half, area.height()));
            render->FitToWorkspace(QSize(area.width() - half, area.height()));
            // One height for both, so that the two pictures line up.
            height = std::min(
                std::max(sourceFrame->sizeHint().height(), renderFrame->sizeHint().height()),
                area.height());
        }
        sourceFrame->setGeometry(0, 0, half, height);
        renderFrame->setGeometry(half, 0, area.width() - half, height);
    } else if (!maximised) {
        renderFrame->setGeometry(sourceFrame->geometry());
    }
    // A fitted source has refitted to its new size; one zoomed by the user
    // kept its zoom and goes back to its place.
    if (!source->Fitted()) {
        source->SetViewCentre(centre);
    }
    render->SetScale(source->Scale());
    render->SetViewCentre(source->ViewCentre());
    followingView_ = false;
}

// The render and the window it was made from, both ways; direct pairs only.
void TMainForm::FollowLinkedView(TMDIChild* window) {
    if (followingView_ || !Linkviews1->isChecked() || window == nullptr || !window->View) {
        return;
    }
    followingView_ = true;
    for (QMdiSubWindow* frame : mdiArea_->subWindowList()) {
        auto* other = qobject_cast<TMDIChild*>(frame->widget());
        if (other == nullptr || other == window || !other->View ||
            (other->RenderedFrom != window && window->RenderedFrom != other)) {
            continue;
        }
        if (other->Scale() != window->Scale()) {
            other->SetScale(window->Scale());
        }
        other->SetViewCentre(window->ViewCentre());
    }
    followingView_ = false;
}

void TMainForm::PreviewOpened(TMDIPreview* preview) {
    Unsaved->Watch(qobject_cast<QMdiSubWindow*>(preview->parentWidget()));
}
