/*
 * Recolours preview frames on one worker thread and reports each result through the Ready signal.
 * Ask stores the newest request, replacing any not yet started, and returns its number. Serve
 * takes requests one at a time, and Work fits the colours (reusing the fit while they compare
 * equal), recolours the thumbnail and frame, and makes clip marks. newest_, waiting_, stopping_
 * and shownFit_ are shared under mutex_. A newer Ask or the destructor changes newest_, which
 * makes running work stop through Look or the progress check.
 */
#include "picture/QivLivePreview.h"

#include <atomic>
#include <new>

#include "base/QivProgressCallbacks.h"
#include "mapping/QivClipMarks.h"
#include "mapping/QivFitCheck.h"
#include "mapping/QivRender.h"

namespace {

// The preview shows the bytes Render gives.
constexpr std::int32_t kPreviewBits = 8;

// The frame as the view made it, in the 32-bit format it makes.
QImage Rgb32(const QImage& image) {
    // Already RGB32 gives back the same image data; anything else is converted.
    return image.format() == QImage::Format_RGB32 ? image
                                                  : image.convertToFormat(QImage::Format_RGB32);
}

// Request numbers are never given twice in a run, so an answer still on its
// way from a preview that has gone cannot pass for one of a new preview's.
std::uint64_t NextNumber() {
    // Atomic and static: Ask and the destructor may call this from different threads and for
    // different previews.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

}  // namespace

QivPreviewColours QivPreviewColoursOf(const QivPoints& points, const QivGammas& gammas) {
    QivUsableColors usable = QivUsableControls(points);
    return {std::move(usable.controls), usable.Rows(), gammas};
}

// Fit errors and lack of memory get their own wording; any other exception is blamed on the
// gammas.
QString QivPreviewProblem(const std::exception& error) {
    const QString prefix = QStringLiteral("Showing the original: ");
    if (const auto* fit = dynamic_cast<const QivFitError*>(&error)) {
        switch (fit->ErrorKind()) {
            case QivFitError::Kind::EqualSources:
                return prefix + QStringLiteral("colors %1 and %2 in the list have the same source")
                                    .arg(fit->Rows().at(0))
                                    .arg(fit->Rows().at(1));
            case QivFitError::Kind::FlatSources:
                return prefix + QStringLiteral(
                                    "the source colors all lie on one plane; four not on one "
                                    "plane are needed");
            case QivFitError::Kind::Singular:
                // A singular fit falls through to the generic message below.
                break;
        }
        return prefix + QStringLiteral("the colors cannot be fitted");
    }
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        return prefix + QStringLiteral("not enough memory");
    }
    return prefix + QStringLiteral("the colors cannot be mapped with these gammas");
}

QivLivePreview::QivLivePreview(QObject* parent) : QObject(parent) {
    worker_ = std::thread([this] { Serve(); });
}

QivLivePreview::~QivLivePreview() {
    {
        std::lock_guard lock(mutex_);
        // Serve checks stopping_ before waiting_, so a request not yet started is dropped.
        stopping_ = true;
        newest_ = NextNumber();  // the running request gives up
    }
    wake_.notify_all();
    worker_.join();
}

std::uint64_t QivLivePreview::Ask(QImage frame, QImage thumbnail,
                                  std::shared_ptr<const QivPreviewColours> colours, bool marks) {
    std::uint64_t number = 0;
    {
        std::lock_guard lock(mutex_);
        // newest_ changes at once, so a request already running sees itself outdated. An older
        // request still waiting is overwritten and never answered.
        number = newest_ = NextNumber();
        waiting_ =
            Request{number, std::move(frame), std::move(thumbnail), std::move(colours), marks};
    }
    wake_.notify_all();
    return number;
}

std::shared_ptr<const QivFit> QivLivePreview::ShownFit() const {
    std::lock_guard lock(mutex_);
    return shownFit_;
}

// Throws when a newer request has been asked for or the preview is stopping.
void QivLivePreview::Look(std::uint64_t number) const {
    std::lock_guard lock(mutex_);
    if (newest_ != number) {
        throw QivCancelled();
    }
}

void QivLivePreview::Serve() {
    for (;;) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || waiting_.has_value(); });
            if (stopping_) {
                return;
            }
            // The request is moved out under the lock so Work runs unlocked and Ask can post
            // meanwhile.
            request = std::move(*waiting_);
            waiting_.reset();
        }
        Work(request);
    }
}

// The same frame again is not marked again: its cache key says it is the same.
QImage QivLivePreview::Recolour(QivRender& render, std::array<QImage, 2>& spares,
                                const QImage& source, const QivProgressCallbacks& progress) {
    // A null source, such as a missing thumbnail, gives a null image.
    if (source.isNull()) {
        return {};
    }
    const QImage in = Rgb32(source);
    // A spare nobody else holds is written without a copy.
    QImage* target = nullptr;
    // Two spares let one stay with whoever holds the last emitted image while the other is
    // written.
    for (QImage& spare : spares) {
        if (spare.size() == in.size() && spare.isDetached()) {
            target = &spare;
            break;
        }
    }
    if (target == nullptr) {
        // With no reusable spare, spares[0] is replaced if unshared or null, else spares[1]. Any
        // holder of the old image keeps its data.
        target = spares[0].isDetached() || spares[0].isNull() ? &spares[0] : &spares[1];
        *target = QImage(in.size(), QImage::Format_RGB32);
    }
    auto* bits = reinterpret_cast<std::uint32_t*>(target->bits());
    // Strides are in pixels: RGB32 has 4 bytes each, so a bytesPerLine of 4000 is 1000 pixels.
    render.Render32(reinterpret_cast<const std::uint32_t*>(in.constBits()),
                    static_cast<std::size_t>(in.bytesPerLine()) / 4, bits,
                    static_cast<std::size_t>(target->bytesPerLine()) / 4, in.width(), in.height(),
                    fit_, kPreviewBits, progress, static_cast<std::uint64_t>(in.cacheKey()));
    target->setDevicePixelRatio(source.devicePixelRatio());
    // The returned copy shares the spare's data, so the spare is no longer detached while a
    // receiver holds it.
    return *target;
}

// Marked on this thread after the frame is recoloured, only when asked for:
// a frame's pixels at 0 or 255 are few, and only their colours are tested.
QImage QivLivePreview::ClipMarks(const Request& request, const QImage& corrected) const {
    if (!request.marks || corrected.isNull()) {
        return {};
    }
    const QImage in = Rgb32(request.frame);
    const std::vector<std::uint8_t> marks =
        QivClipMarks32(reinterpret_cast<const std::uint32_t*>(in.constBits()),
                       static_cast<std::size_t>(in.bytesPerLine()) / 4,
                       reinterpret_cast<const std::uint32_t*>(corrected.constBits()),
                       static_cast<std::size_t>(corrected.bytesPerLine()) / 4, corrected.width(),
                       corrected.height(), *fit_, [this, &request] { Look(request.number); });
    QImage image(corrected.width(), corrected.height(), QImage::Format_Grayscale8);
    // Marks are packed width bytes per row, but Grayscale8 rows are padded to 4 bytes. For
    // example, width 5 has 8-byte scanlines, so rows are copied one by one.
    for (std::int32_t y = 0; y < image.height(); ++y) {
        std::copy_n(marks.data() + static_cast<std::size_t>(y) * image.width(), image.width(),
                    image.scanLine(y));
    }
    return image;
}

void QivLivePreview::Work(const Request& request) {
    QImage corrected;
    QImage thumbnail;
    QImage marks;
    QString problem;
    try {
        if (!request.colours) {
            throw QivError("Preview/No colors");
        }
        // fit_ and fitted_ are cleared first, so if Make throws, both stay null and the next
        // request fits again.
        if (!fit_ || !fitted_ || !(*fitted_ == *request.colours)) {
            fit_.reset();
            fitted_.reset();
            QivFit::Options options;
            // Polling during the fit lets a newer request stop it.
            options.poll = [this, &request] { Look(request.number); };
            fit_ = QivFit::Make(request.colours->controls, request.colours->gammas,
                                request.colours->rows, options);
            fitted_ = request.colours;
        }
        QivProgressCallbacks progress;
        // Render learns of cancellation through this check, taken under the lock.
        progress.cancelled = [this, &request] {
            std::lock_guard lock(mutex_);
            return newest_ != request.number;
        };
        thumbnail = Recolour(thumbnailRender_, thumbnailSpares_, request.thumbnail, progress);
        corrected = Recolour(frameRender_, frameSpares_, request.frame, progress);
        marks = ClipMarks(request, corrected);
    } catch (const QivCancelled&) {
        return;  // a newer request is waiting
    } catch (const std::exception& error) {
        corrected = QImage();
        thumbnail = QImage();
        marks = QImage();
        problem = QivPreviewProblem(error);
    }
    {
        std::lock_guard lock(mutex_);
        // shownFit_ is the fit behind the last emitted frame, null after a problem; ShownFit reads
        // it from other threads.
        shownFit_ = problem.isEmpty() ? fit_ : nullptr;
    }
    // Emitted from the worker thread; the number lets receivers ignore answers to outdated
    // requests.
    emit Ready(request.number, corrected, thumbnail, problem, marks);
}
