#include "picture/QivImageShow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mapping/QivWorkers.h"
#include "math/QivMatrix.h"
#include "picture/QivPickGeometry.h"
#include "picture/QivPictureBitmap.h"
#include "picture/QivPictureReduction.h"
#include "widgets/PaintBox.h"
#include "widgets/Progr.h"
#include "widgets/QivDisplayColors.h"

namespace {
const QString kPreprocessingCaption = QStringLiteral("Image pre-processing");
constexpr std::int32_t kProgressMaximum = 256;

inline QRgb ToRgb(const std::uint8_t* bgr) {
    return qRgb(bgr[2], bgr[1], bgr[0]);
}

// A copy of image as the screen shows it through transform; nothing without
// one, so that no pixels are held twice.
QImage Displayed(const QivColorTransform* transform, const QImage& image) {
    return transform == nullptr ? QImage() : QivDisplayColors::Shown(transform, image);
}

// The grid lines of a frame fw x fh showing pictureColumns x pictureRows
// picture pixels, when they are large enough for a grid to help: fill(y,
// first, last) for every span of a frame row that a line covers.
template <typename Fill>
void ForGridSpans(std::int32_t pictureColumns, std::int32_t pictureRows, std::int32_t fw,
                  std::int32_t fh, const Fill& fill) {
    if (pictureColumns <= 0) {
        return;
    }
    const long double s = static_cast<long double>(fw) / pictureColumns;
    if (!QivGridShown(s)) {
        return;
    }
    for (std::int32_t i = 0; i <= pictureColumns; ++i) {
        const QivGridLine line = QivGridLineAt(i, s);
        const std::int32_t first = std::max(line.first, 0);
        const std::int32_t last = std::min(line.last, fw);
        for (std::int32_t y = 0; y < fh && first < last; ++y) {
            fill(y, first, last);
        }
    }
    for (std::int32_t i = 0; i <= pictureRows; ++i) {
        const QivGridLine line = QivGridLineAt(i, s);
        for (std::int32_t y = std::max(line.first, 0); y < std::min(line.last, fh); ++y) {
            fill(y, 0, fw);
        }
    }
}

// Rows first to last - 1 of a frame's marks, for a frame at screen over a
// copy whose marks are copy; nothing marked beyond the copy.
void CopyMarkRows(QImage& frameMarks, const QivMarkLadder::Copy& copy, const QivViewRect& screen,
                  std::int32_t first, std::int32_t last) {
    const std::int32_t fw = frameMarks.width();
    const std::int32_t columns = std::min(fw, copy.width - screen.left);
    for (std::int32_t y = first; y < last; ++y) {
        std::uint8_t* mark = frameMarks.scanLine(y);
        std::fill(mark, mark + fw, 0);
        const std::int32_t row = screen.top + y;
        if (row < copy.height && columns > 0) {
            std::copy_n(copy.Row(row) + screen.left, columns, mark);
        }
    }
}

// Turns the pixels of target that marks marks into the mark colour, between
// columns from and to; marks' first pixel lies at (ox, oy) of target.
void PaintMarks(QImage& target, const QImage& marks, std::int32_t ox, std::int32_t oy,
                std::int32_t from, std::int32_t to) {
    from = std::max(from, ox);
    to = std::min({to, ox + marks.width(), target.width()});
    const std::int32_t top = std::max(0, oy);
    const std::int32_t bottom = std::min(target.height(), oy + marks.height());
    for (std::int32_t y = top; y < bottom && from < to; ++y) {
        const std::uint8_t* mark = marks.constScanLine(y - oy);
        // Detaches target from the image it shares only once a mark is met.
        QRgb* out = nullptr;
        for (std::int32_t x = from; x < to; ++x) {
            if (mark[x - ox] != 0) {
                if (out == nullptr) {
                    out = reinterpret_cast<QRgb*>(target.scanLine(y));
                }
                out[x] = QivImageShow::kMarkColour;
            }
        }
    }
}

// A bitmap's memory seen as an image, without a copy.
QImage ImageOver(const QivBitmap& bitmap) {
    return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(),
                  static_cast<qsizetype>(bitmap.Stride()), QImage::Format_BGR888);
}
}  // namespace

QivImageShow::QivImageShow(QivBitmap picture, TPaintBox* pictureBox, Overlay overlay,
                           TPaintBox* navigator, QScrollArea* scrollBox)
    : pictureBox_(pictureBox),
      scrollBox_(scrollBox),
      navigator_(navigator),
      overlay_(std::move(overlay)) {
    QivProgress progress(kProgressMaximum, kPreprocessingCaption);
    const QivReductionProgress report = [](double share) {
        QivProgress::SetPosition(static_cast<int>(std::floor(kProgressMaximum * share)));
    };
    pictureWidth_ = picture.Width();
    pictureHeight_ = picture.Height();
    const long double ratio = Ratio();
    const std::int32_t side = QivDeviceExtent(kThumbnailSide, ratio);
    // A large picture's thumbnail is made on another thread while the
    // window is shown; the navigator is empty until it comes.
    const bool large = std::int64_t{pictureWidth_} * pictureHeight_ >= kPixelsWorthAnotherThread;
    if (!large) {
        const QivMatrix pixels(picture);
        thumbnail_ = QivReduceBlocks(pixels, side, side, report);
    }
    thumbnailWidth_ = large ? side : thumbnail_.Width();
    thumbnailHeight_ = large ? side : thumbnail_.Height();
    navigator_->setFixedSize(QivLogicalExtent(thumbnailWidth_, ratio) + 4,
                             QivLogicalExtent(thumbnailHeight_, ratio) + 4);
    zoom_ = FitZoom();
    // Copy 0 alone: the zoom that the window opens at is settled only once
    // the main window has placed it, and the first frame makes the copy it
    // shows (as every zoom does the first time).
    ladder_ = std::make_unique<QivPictureBitmap>(std::move(picture), 0);
    copyMaker_ = std::make_unique<QivCopyMaker>(pictureBox_);
    if (large) {
        copyMaker_->MakeThumbnail(*ladder_, side, [this, side](QivBitmap thumbnail) {
            // One that could not be made is made here, as a small
            // picture's is; without the memory for it the navigator stays
            // empty.
            try {
                thumbnail_ = thumbnail.Empty()
                                 ? QivReduceBlocks(ladder_->Copy(0).Pixels(), side, side)
                                 : std::move(thumbnail);
            } catch (const std::bad_alloc&) {
                thumbnail_ = QivBitmap();
            }
            displayThumbnail_ = QImage();
            navigator_->update();
            // The copy a stand-in frame waits for could not start meanwhile.
            if (standInShown_) {
                drawn_ = {};
                pictureBox_->update();
            }
            if (OnFrameMade) {
                OnFrameMade();  // the correction of the navigator comes with the frame's
            }
        });
    }
    step_ = kQivZoomSteps[zoom_];
    drawnStep_ = step_;
    drawn_ = {};
    shown_ = ladder_.get();
    ApplyZoomedSize();
}

QivImageShow::~QivImageShow() {
    pictureBox_->resize(16, 16);
}

// Measured as if no scroll bar were shown: a picture zoomed in to scroll
// would otherwise be fitted to the room its scroll bars leave.
std::int32_t QivImageShow::FitZoom() const {
    const QSize area = scrollBox_->maximumViewportSize();
    const long double ratio = Ratio();
    return QivFitZoom(pictureWidth_, pictureHeight_, QivDeviceExtent(area.width(), ratio),
                      QivDeviceExtent(area.height(), ratio));
}

long double QivImageShow::Ratio() const {
    return pictureBox_->devicePixelRatioF();
}

std::int32_t QivImageShow::BoxWidth() const {
    return QivLogicalExtent(ZoomedWidth(), Ratio());
}

std::int32_t QivImageShow::BoxHeight() const {
    return QivLogicalExtent(ZoomedHeight(), Ratio());
}

void QivImageShow::UseDevicePixels(QPainter& painter) {
    const qreal ratio = painter.device()->devicePixelRatioF();
    painter.scale(1 / ratio, 1 / ratio);
}

std::int32_t QivImageShow::ZoomedWidth() const {
    return QivZoomedSize(pictureWidth_, zoom_);
}

std::int32_t QivImageShow::ZoomedHeight() const {
    return QivZoomedSize(pictureHeight_, zoom_);
}

void QivImageShow::SetZoom(std::int32_t index) {
    if (index == zoom_) {
        return;
    }
    zoom_ = std::clamp(index, 0, kQivZoomCount - 1);
    step_ = kQivZoomSteps[zoom_];
    drawn_ = {};
    ApplyZoomedSize();
    scrollBox_->viewport()->update();
}

// Sizes the picture box to the zoomed picture, keeping the picture point at
// the centre of the view where it was, as far as the scroll limits allow.
void QivImageShow::ApplyZoomedSize() {
    const std::int32_t width = BoxWidth();
    const std::int32_t height = BoxHeight();
    if (pictureBox_->width() == width && pictureBox_->height() == height) {
        return;
    }
    QScrollBar* horizontal = scrollBox_->horizontalScrollBar();
    QScrollBar* vertical = scrollBox_->verticalScrollBar();
    const QSize client = scrollBox_->viewport()->size();
    const std::int32_t h =
        QivKeepCentre(horizontal->value(), pictureBox_->width(), client.width(), width);
    const std::int32_t v =
        QivKeepCentre(vertical->value(), pictureBox_->height(), client.height(), height);
    pictureBox_->resize(width, height);
    horizontal->setValue(h);
    vertical->setValue(v);
}

void QivImageShow::CentreOn(long double fx, long double fy) {
    QScrollBar* horizontal = scrollBox_->horizontalScrollBar();
    QScrollBar* vertical = scrollBox_->verticalScrollBar();
    const QSize client = scrollBox_->viewport()->size();
    const bool scrollsH = pictureBox_->width() - client.width() > 0;
    const bool scrollsV = pictureBox_->height() - client.height() > 0;
    pictureBox_->resize(BoxWidth(), BoxHeight());
    horizontal->setValue(scrollsH ? QivCentreOn(fx, pictureBox_->width(), client.width()) : 0);
    vertical->setValue(scrollsV ? QivCentreOn(fy, pictureBox_->height(), client.height()) : 0);
}

void QivImageShow::CentreFractions(long double& fx, long double& fy) const {
    const QSize client = scrollBox_->viewport()->size();
    fx = QivCentreFraction(scrollBox_->horizontalScrollBar()->value(), pictureBox_->width(),
                           client.width());
    fy = QivCentreFraction(scrollBox_->verticalScrollBar()->value(), pictureBox_->height(),
                           client.height());
}

// Positions count in device pixels of the zoomed picture, so that a pixel
// under the pointer is the pixel shown there at any device pixel ratio.
void QivImageShow::PointToFraction(long double x, long double y, long double& fx,
                                   long double& fy) const {
    // A drag beyond an edge of the picture is held at that edge: the pick
    // rectangle then follows the mouse instead of jumping to the far side.
    const long double ratio = Ratio();
    const auto device = [ratio](long double logical) {
        return static_cast<std::int32_t>(
            std::clamp(std::floor(logical * ratio), -1.0L, static_cast<long double>(INT32_MAX)));
    };
    fx = QivClampedFraction(device(x), ZoomedWidth());
    fy = QivClampedFraction(device(y), ZoomedHeight());
}

bool QivImageShow::PixelAt(long double x, long double y, std::int32_t& px, std::int32_t& py) const {
    const long double ratio = Ratio();
    px = QivPixelUnder(x * ratio, step_, pictureWidth_);
    py = QivPixelUnder(y * ratio, step_, pictureHeight_);
    return px >= 0 && py >= 0;
}

bool QivImageShow::NavigatorToFraction(std::int32_t x, std::int32_t y, long double& fx,
                                       long double& fy) const {
    const long double ratio = Ratio();
    const QivNavigatorLayout origin = QivNavigatorOrigin(
        QivDeviceExtent(navigator_->width(), ratio), QivDeviceExtent(navigator_->height(), ratio),
        thumbnailWidth_, thumbnailHeight_);
    return QivNavigatorToFraction(origin, thumbnailWidth_, thumbnailHeight_,
                                  QivDeviceExtent(x, ratio), QivDeviceExtent(y, ratio), fx, fy);
}

void QivImageShow::FractionToNormalised(long double fx, long double fy, long double& x,
                                        long double& y) {
    ladder_->EnsureCopies(0);
    QivFractionToNormalised(pictureWidth_, pictureHeight_, fx, fy, x, y);
}

// Everything from the scroll positions to the frame is in device pixels; only
// the last step, the blit, goes back to logical ones.
void QivImageShow::Paint(QPainter& canvas) {
    if (pictureBox_->width() != BoxWidth() || pictureBox_->height() != BoxHeight()) {
        ApplyZoomedSize();
    }
    const long double ratio = Ratio();
    const std::int32_t h = QivDeviceExtent(scrollBox_->horizontalScrollBar()->value(), ratio);
    const std::int32_t v = QivDeviceExtent(scrollBox_->verticalScrollBar()->value(), ratio);
    const QivViewRect visible = QivVisibleRect(h, v, QivDeviceExtent(scrollBox_->width(), ratio),
                                               QivDeviceExtent(scrollBox_->height(), ratio),
                                               pictureWidth_, pictureHeight_, step_);
    const QivViewRect screen = QivScreenRect(visible, step_);
    if (visible.Width() <= 0 || visible.Height() <= 0 || screen.Width() <= 0 ||
        screen.Height() <= 0) {
        return;
    }
    QivPictureBitmap& ladder = LadderToShow();
    if (!(visible == drawn_) || step_.numerator != drawnStep_.numerator ||
        step_.denominator != drawnStep_.denominator || frame_.isNull() || &ladder != shown_ ||
        frame_.devicePixelRatio() != static_cast<qreal>(ratio)) {
        MakeFrame(visible, screen, ladder);
    }
    viewLeft_ = h;
    viewWidth_ = QivDeviceExtent(scrollBox_->viewport()->width(), ratio);
    // Shares the frame's pixels until the overlay draws; drawing detaches it,
    // which is the copy that keeps the frame clean for the next paint.
    scratch_ = display_ ? displayFrame_ : frame_;
    if (ShowsCorrected() || ShowsCorrectedNearly()) {
        ComposeCorrected();
    }
    // The picture's own marks (a render's) hold wherever it is shown, also
    // under a correction of it.
    if (marksShown_ && !frameMarks_.isNull() && shown_ == ladder_.get()) {
        PaintMarks(scratch_, frameMarks_, 0, 0, 0, scratch_.width());
    }
    if (overlay_) {
        overlay_(*this, visible,
                 static_cast<long double>(scratch_.width()) / std::max(visible.Width(), 1));
    }
    // Placed on a whole device pixel and drawn at the image's own ratio, the
    // frame reaches the screen pixel for pixel.
    canvas.drawImage(
        QPointF(screen.left / static_cast<qreal>(ratio), screen.top / static_cast<qreal>(ratio)),
        scratch_);
    navigator_->update();
}

void QivImageShow::MakeFrame(const QivViewRect& visible, const QivViewRect& screen,
                             QivPictureBitmap& ladder) {
    const auto ratio = static_cast<qreal>(Ratio());
    if (frame_.width() != screen.Width() || frame_.height() != screen.Height() ||
        frame_.devicePixelRatio() != ratio) {
        frame_ = QImage(screen.Width(), screen.Height(), QImage::Format_RGB32);
        frame_.setDevicePixelRatio(ratio);
    }
    const std::int32_t fw = frame_.width();
    const std::int32_t fh = frame_.height();
    // The picture's marks follow the frame pixel for pixel, made only while
    // they are shown: marks off cost the frame nothing.
    const bool marked = marksShown_ && pictureMarks_ && &ladder == ladder_.get();
    // Made from the monitor's tiles of a copy, where the frame is one.
    bool displayMade = false;
    if (!marked) {
        frameMarks_ = QImage();
    } else if (frameMarks_.size() != frame_.size()) {
        frameMarks_ = QImage(fw, fh, QImage::Format_Grayscale8);
    }
    if (zoom_ >= kQivZoomOneToOne && MakeStandInFrame(zoom_ - kQivZoomOneToOne, screen, ladder)) {
        // Sampled from the picture until its copy is made; the marks of the
        // copy are there already.
        if (marked) {
            CopyMarkRows(frameMarks_, pictureMarks_->At(zoom_ - kQivZoomOneToOne), screen, 0, fh);
        }
    } else if (zoom_ >= kQivZoomOneToOne) {
        const std::int32_t k = zoom_ - kQivZoomOneToOne;
        ladder.EnsureCopies(k);
        const QivBitmap& copy = ladder.Copy(k).Bitmap();
        const std::int32_t columns = std::min(fw, copy.Width() - screen.left);
        const QivMarkLadder::Copy* marks = marked ? &pictureMarks_->At(k) : nullptr;
        if (marks != nullptr && (marks->width != copy.Width() || marks->height != copy.Height())) {
            marks = nullptr;
            frameMarks_.fill(0);
        }
        // Rows top to bottom - 1 of the frame, and of the marks when shown.
        const auto makeRows = [&](std::int32_t top, std::int32_t bottom) {
            for (std::int32_t y = top; y < bottom; ++y) {
                auto* out = reinterpret_cast<QRgb*>(frame_.scanLine(y));
                const std::int32_t row = screen.top + y;
                std::int32_t x = 0;
                if (row < copy.Height()) {
                    const std::uint8_t* in = copy.ScanLine(row) + 3 * screen.left;
                    for (; x < columns; ++x, in += 3) {
                        out[x] = ToRgb(in);
                    }
                }
                std::fill(out + x, out + fw, qRgb(0, 0, 0));
            }
            if (marks != nullptr) {
                CopyMarkRows(frameMarks_, *marks, screen, top, bottom);
            }
        };
        if (display_) {
            displayTiles_.Use(display_, &ladder);
            if (displayFrame_.size() != frame_.size() ||
                displayFrame_.devicePixelRatio() != ratio) {
                displayFrame_ = QImage(fw, fh, QImage::Format_RGB32);
                displayFrame_.setDevicePixelRatio(ratio);
            }
            displayTiles_.Prepare(copy, k, screen.left, screen.top, fw, fh);
            // The numbers' frame and the monitor's are made together, each
            // half of both on a core of its own, so that drawing through the
            // monitor's profile costs about no more time than drawing the
            // numbers on one. No image is shared now: no thread copies one
            // on writing.
            frame_.detach();
            displayFrame_.detach();
            frameMarks_.detach();
            const QivWorkers workers(0);
            const std::int32_t halves = workers.ThreadCount() > 1 ? 2 : 1;
            workers.Run(
                halves,
                [&](std::int32_t half) {
                    const std::int32_t top = fh * half / halves;
                    const std::int32_t bottom = fh * (half + 1) / halves;
                    makeRows(top, bottom);
                    displayTiles_.Copy(displayFrame_, copy, k, screen.left, screen.top, top,
                                       bottom);
                },
                [](std::int32_t) {});
            displayMade = true;
        } else {
            makeRows(0, fh);
        }
    } else {
        ladder.EnsureCopies(0);
        const QivBitmap& picture = ladder.Copy(0).Bitmap();
        const QivMarkLadder::Copy* marks = marked ? &pictureMarks_->At(0) : nullptr;
        const std::int32_t columns = visible.Width();
        const std::int32_t rows = visible.Height();
        // The source column of every frame column, found once per frame.
        std::vector<std::int32_t> sourceColumn(fw);
        for (std::int32_t x = 0; x < fw; ++x) {
            sourceColumn[x] =
                std::min(visible.left + static_cast<std::int32_t>(std::int64_t{x} * columns / fw),
                         pictureWidth_ - 1);
        }
        std::int32_t previousRow = -1;
        for (std::int32_t y = 0; y < fh; ++y) {
            auto* out = reinterpret_cast<QRgb*>(frame_.scanLine(y));
            std::uint8_t* mark = marks != nullptr ? frameMarks_.scanLine(y) : nullptr;
            const std::int32_t row =
                std::min(visible.top + static_cast<std::int32_t>(std::int64_t{y} * rows / fh),
                         pictureHeight_ - 1);
            if (row == previousRow) {
                std::memcpy(out, frame_.constScanLine(y - 1), sizeof(QRgb) * fw);
                if (mark != nullptr) {
                    std::memcpy(mark, frameMarks_.constScanLine(y - 1), fw);
                }
                continue;
            }
            previousRow = row;
            const std::uint8_t* in = picture.ScanLine(row);
            for (std::int32_t x = 0; x < fw; ++x) {
                out[x] = ToRgb(in + 3 * sourceColumn[x]);
            }
            if (mark != nullptr) {
                const std::uint8_t* from = marks->Row(row);
                for (std::int32_t x = 0; x < fw; ++x) {
                    mark[x] = from[sourceColumn[x]];
                }
            }
        }
    }
    if (!frameMarks_.isNull()) {
        ClearGrid(frameMarks_, visible);
    }
    DrawGrid(visible.Width(), visible.Height());
    if (!displayMade) {
        displayFrame_ = Displayed(display_.get(), frame_);
    }
    drawn_ = visible;
    drawnStep_ = step_;
    shown_ = &ladder;
    ++framesMade_;
    places_[static_cast<std::size_t>(framesMade_) % places_.size()] = {framesMade_, screen.left,
                                                                       screen.top, zoom_, ratio};
    if (OnFrameMade) {
        OnFrameMade();
    }
}

void QivImageShow::SetShowing(Showing showing) {
    if (showing_ != showing) {
        showing_ = showing;
        pictureBox_->update();
        navigator_->update();
    }
}

void QivImageShow::SetCorrected(QImage frame, std::int64_t forFrame, QImage thumbnail,
                                QImage marks) {
    corrected_ = std::move(frame);
    correctedMarks_ = marks.size() == corrected_.size() ? std::move(marks) : QImage();
    // The grid lines of the frame it was made from were recoloured with it;
    // a correction of an earlier frame is shown only until its own comes.
    if (!correctedMarks_.isNull() && forFrame == framesMade_) {
        ClearGrid(correctedMarks_, drawn_);
    }
    correctedFrame_ = forFrame;
    correctedPlace_ = {};
    for (const FramePlace& place : places_) {
        if (place.id == forFrame) {
            correctedPlace_ = place;
        }
    }
    correctedThumbnail_ = std::move(thumbnail);
    displayCorrected_ = Displayed(display_.get(), corrected_);
    displayCorrectedThumbnail_ = Displayed(display_.get(), correctedThumbnail_);
    pictureBox_->update();
    navigator_->update();
}

void QivImageShow::SetDisplayTransform(std::shared_ptr<const QivColorTransform> transform) {
    if (transform == display_) {
        return;
    }
    display_ = std::move(transform);
    displayFrame_ = Displayed(display_.get(), frame_);
    displayCorrected_ = Displayed(display_.get(), corrected_);
    displayThumbnail_ = QImage();
    displayCorrectedThumbnail_ = Displayed(display_.get(), correctedThumbnail_);
    pictureBox_->update();
    navigator_->update();
}

void QivImageShow::SetMarksShown(bool shown) {
    if (marksShown_ != shown) {
        marksShown_ = shown;
        drawn_ = {};  // the frame's marks are made with the frame
        pictureBox_->update();
    }
}

void QivImageShow::SetPictureMarks(std::unique_ptr<QivMarkLadder> marks) {
    pictureMarks_ = std::move(marks);
    drawn_ = {};
    pictureBox_->update();
}

bool QivImageShow::ShowsCorrected() const {
    return showing_ != Showing::Original && correctedFrame_ == framesMade_ &&
           !corrected_.isNull() && corrected_.size() == frame_.size() && shown_ == ladder_.get();
}

// A correction of an earlier frame at the same zoom still lines up with the
// picture where the two frames overlap: scrolling shows it there until the
// new frame's correction comes, instead of flashing the original.
bool QivImageShow::ShowsCorrectedNearly() const {
    const FramePlace& now = places_[static_cast<std::size_t>(framesMade_) % places_.size()];
    return showing_ != Showing::Original && !corrected_.isNull() && shown_ == ladder_.get() &&
           correctedPlace_.id == correctedFrame_ && correctedPlace_.id >= 0 &&
           now.id == framesMade_ && correctedPlace_.zoom == now.zoom &&
           correctedPlace_.ratio == now.ratio;
}

QImage QivImageShow::ThumbnailImage() const {
    if (thumbnail_.Empty()) {
        return {};
    }
    return ImageOver(thumbnail_).convertToFormat(QImage::Format_RGB32);
}

void QivImageShow::SetDivider(double fraction) {
    divider_ = std::clamp(fraction, 0.0, 1.0);
    pictureBox_->update();
}

double QivImageShow::DividerBoxX() const {
    return (viewLeft_ + divider_ * viewWidth_) / static_cast<double>(Ratio());
}

double QivImageShow::BoxXToViewFraction(double x) const {
    return viewWidth_ > 0 ? (x * static_cast<double>(Ratio()) - viewLeft_) / viewWidth_ : 0.5;
}

// The corrected copy over the whole frame, or right of the divider with a
// line to show where it is; a copy of an earlier frame where it overlaps.
void QivImageShow::ComposeCorrected() {
    QImage corrected = display_ ? displayCorrected_ : corrected_;
    corrected.setDevicePixelRatio(frame_.devicePixelRatio());
    const bool marked = marksShown_ && !correctedMarks_.isNull();
    if (showing_ == Showing::Corrected && correctedFrame_ == framesMade_) {
        scratch_ = corrected;
        if (marked) {
            PaintMarks(scratch_, correctedMarks_, 0, 0, 0, scratch_.width());
        }
        return;
    }
    const FramePlace& now = places_[static_cast<std::size_t>(framesMade_) % places_.size()];
    // Where the corrected copy's first pixel lies in this frame.
    const std::int32_t ox = correctedPlace_.left - now.left;
    const std::int32_t oy = correctedPlace_.top - now.top;
    const std::int32_t w = scratch_.width();
    const auto dividerX =
        static_cast<std::int32_t>(std::lround(viewLeft_ + divider_ * viewWidth_)) - now.left;
    const std::int32_t from =
        std::max(showing_ == Showing::Split ? std::clamp(dividerX, 0, w) : 0, ox);
    const std::int32_t to = std::min(w, ox + corrected.width());
    for (std::int32_t y = std::max(0, oy);
         y < std::min(scratch_.height(), oy + corrected.height()) && from < to; ++y) {
        auto* out = reinterpret_cast<QRgb*>(scratch_.scanLine(y));
        const auto* in = reinterpret_cast<const QRgb*>(corrected.constScanLine(y - oy));
        std::copy(in + (from - ox), in + (to - ox), out + from);
    }
    if (marked) {
        PaintMarks(scratch_, correctedMarks_, ox, oy, from, to);
    }
    if (showing_ != Showing::Split) {
        return;
    }
    const int pen = std::max(1, static_cast<int>(std::lround(Ratio())));
    QPainter painter(&scratch_);
    UseDevicePixels(painter);
    painter.fillRect(QRect(dividerX - pen, 0, pen, scratch_.height()), QColor(0, 0, 0));
    painter.fillRect(QRect(dividerX, 0, pen, scratch_.height()), QColor(255, 255, 255));
}

// The last screen column and row of every picture pixel turn black when the
// pixels are large enough for a grid to help.
void QivImageShow::DrawGrid(std::int32_t pictureColumns, std::int32_t pictureRows) {
    ForGridSpans(pictureColumns, pictureRows, frame_.width(), frame_.height(),
                 [this](std::int32_t y, std::int32_t first, std::int32_t last) {
                     auto* out = reinterpret_cast<QRgb*>(frame_.scanLine(y));
                     std::fill(out + first, out + last, qRgb(0, 0, 0));
                 });
}

void QivImageShow::ClearGrid(QImage& marks, const QivViewRect& visible) {
    ForGridSpans(visible.Width(), visible.Height(), marks.width(), marks.height(),
                 [&marks](std::int32_t y, std::int32_t first, std::int32_t last) {
                     std::uint8_t* mark = marks.scanLine(y);
                     std::fill(mark + first, mark + last, 0);
                 });
}

// Drawn in device pixels: the thumbnail was made at the device resolution,
// and the red frame is one device pixel per logical one wide.
void QivImageShow::PaintNavigator(QPainter& canvas) {
    const long double ratio = Ratio();
    const QSize size(QivDeviceExtent(navigator_->width(), ratio),
                     QivDeviceExtent(navigator_->height(), ratio));
    if (navigatorScratch_.size() != size ||
        navigatorScratch_.devicePixelRatio() != static_cast<qreal>(ratio)) {
        navigatorScratch_ = QImage(size, QImage::Format_RGB32);
        navigatorScratch_.setDevicePixelRatio(static_cast<qreal>(ratio));
    }
    navigatorScratch_.fill(navigator_->palette().color(navigator_->backgroundRole()));
    const QivNavigatorLayout origin =
        QivNavigatorOrigin(size.width(), size.height(), thumbnailWidth_, thumbnailHeight_);
    QPainter painter(&navigatorScratch_);
    UseDevicePixels(painter);
    if (showing_ != Showing::Original && !correctedThumbnail_.isNull() &&
        correctedThumbnail_.width() == thumbnailWidth_ &&
        correctedThumbnail_.height() == thumbnailHeight_) {
        painter.drawImage(origin.x0, origin.y0,
                          display_ ? displayCorrectedThumbnail_ : correctedThumbnail_);
    } else if (thumbnail_.Empty()) {
        // Still being made.
    } else if (display_) {
        if (displayThumbnail_.isNull()) {
            displayThumbnail_ = Displayed(display_.get(), ThumbnailImage());
        }
        painter.drawImage(origin.x0, origin.y0, displayThumbnail_);
    } else {
        painter.drawImage(origin.x0, origin.y0, ImageOver(thumbnail_));
    }
    const QSize client = scrollBox_->viewport()->size();
    const QivViewRect frame = QivNavigatorFrame(
        origin, thumbnailWidth_, thumbnailHeight_, pictureWidth_, step_,
        QivDeviceExtent(scrollBox_->horizontalScrollBar()->value(), ratio),
        QivDeviceExtent(scrollBox_->verticalScrollBar()->value(), ratio),
        QivDeviceExtent(client.width(), ratio), QivDeviceExtent(client.height(), ratio));
    const int pen = std::max(1, static_cast<int>(std::lround(ratio)));
    const QColor red(255, 0, 0);
    const int w = frame.right - frame.left;
    const int h = frame.bottom - frame.top;
    painter.fillRect(QRect(frame.left, frame.top, w + pen, pen), red);
    painter.fillRect(QRect(frame.left, frame.bottom, w + pen, pen), red);
    painter.fillRect(QRect(frame.left, frame.top, pen, h + pen), red);
    painter.fillRect(QRect(frame.right, frame.top, pen, h + pen), red);
    painter.end();
    canvas.drawImage(QPointF(0, 0), navigatorScratch_);
}

void QivImageShow::NavigatorMouse(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        return;
    }
    long double fx = 0;
    long double fy = 0;
    const QPoint p = event->position().toPoint();
    if (NavigatorToFraction(p.x(), p.y(), fx, fy)) {
        CentreOn(fx, fy);
    }
}

void QivImageShow::SetStandIn(StandIn standIn) {
    standIn_ = std::move(standIn);
    pictureBox_->update();
}

bool QivImageShow::MakeStandInFrame(std::int32_t k, const QivViewRect& screen,
                                    QivPictureBitmap& ladder) {
    if (k <= 0 || ladder.Has(k) || &ladder != ladder_.get() ||
        std::int64_t{pictureWidth_} * pictureHeight_ < kPixelsWorthAnotherThread) {
        standInShown_ = false;
        return false;
    }
    standInShown_ = true;
    copyMaker_->Make(*ladder_, k, [this] {
        drawn_ = {};
        pictureBox_->update();
    });
    // Every frame pixel takes the picture pixel nearest to the middle of
    // the copy pixel it stands for.
    const QivBitmap& picture = ladder.Copy(0).Bitmap();
    const long double scale = (k % 2 == 1 ? 1.5L : 1.0L) * static_cast<long double>(1 << (k / 2));
    const std::int32_t fw = frame_.width();
    const std::int32_t fh = frame_.height();
    const auto source = [scale](std::int32_t at, std::int32_t limit) {
        const auto s = static_cast<std::int64_t>((static_cast<long double>(at) + 0.5L) * scale);
        return s < limit ? static_cast<std::int32_t>(s) : -1;
    };
    std::vector<std::int32_t> sourceColumn(static_cast<std::size_t>(fw));
    for (std::int32_t x = 0; x < fw; ++x) {
        sourceColumn[static_cast<std::size_t>(x)] = source(screen.left + x, pictureWidth_);
    }
    for (std::int32_t y = 0; y < fh; ++y) {
        auto* out = reinterpret_cast<QRgb*>(frame_.scanLine(y));
        const std::int32_t row = source(screen.top + y, pictureHeight_);
        if (row < 0) {
            std::fill(out, out + fw, qRgb(0, 0, 0));
            continue;
        }
        const std::uint8_t* in = picture.ScanLine(row);
        for (std::int32_t x = 0; x < fw; ++x) {
            const std::int32_t column = sourceColumn[static_cast<std::size_t>(x)];
            out[x] = column < 0 ? qRgb(0, 0, 0) : ToRgb(in + 3 * column);
        }
    }
    return true;
}

// Copy 0 is the full picture: a stand-in of another size would not line up
// with this view's scroll positions, so it is not shown.
QivPictureBitmap& QivImageShow::LadderToShow() {
    QivPictureBitmap* other = standIn_ ? standIn_() : nullptr;
    if (other == nullptr || other->Count() == 0) {
        return *ladder_;
    }
    const QivBitmap& picture = other->Copy(0).Bitmap();
    if (picture.Width() != pictureWidth_ || picture.Height() != pictureHeight_) {
        return *ladder_;
    }
    return *other;
}
