#pragma once

#include <QImage>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/QivBitmap.h"
#include "color/QivIccTransform.h"
#include "picture/QivCopyMaker.h"
#include "picture/QivDisplayTiles.h"
#include "picture/QivMarkLadder.h"
#include "picture/QivViewGeometry.h"

class QMouseEvent;
class QPainter;
class QScrollArea;
class QivPictureBitmap;
class TPaintBox;

// The view of a picture window: the picture at one of 25 zoom steps in a
// scroll box, and a navigator thumbnail with a red frame around the part in
// view. Zoom steps count device pixels: at 1:1 one picture pixel is one
// pixel of the display, whatever its device pixel ratio; the picture box is
// sized in the window system's logical pixels to match. It owns the picture's ladder of reduced
// copies, so that every step below 1:1 is a one-to-one copy of a rectangle and every step above it
// stretches only the visible picture pixels.
//
// The zoomed frame is cached between paints; the overlay is drawn on a copy
// of it (Scratch), so a moving selection costs a copy and a blit, not a
// rescale. Frame and scratch are 32-bit images: that is the format the
// window system blits without converting.
class QivImageShow {
  public:
    // Called on every paint with the picture pixels in view and the device
    // pixels per picture pixel; it may draw on Scratch(), whose (0, 0) is the
    // top-left corner of that rectangle on screen. Scratch() carries the
    // device pixel ratio: a painter on it draws in logical pixels until
    // UseDevicePixels.
    using Overlay = std::function<void(QivImageShow& view, const QivViewRect& drawn,
                                       long double screenPerPicture)>;

    // Takes the picture over; shows "Image pre-processing" progress while the
    // thumbnail is made (a large picture's is made on another thread, as are
    // its reduced copies, while the window is shown).
    QivImageShow(QivBitmap picture, TPaintBox* pictureBox, Overlay overlay, TPaintBox* navigator,
                 QScrollArea* scrollBox);
    ~QivImageShow();
    QivImageShow(const QivImageShow&) = delete;
    QivImageShow& operator=(const QivImageShow&) = delete;

    void Paint(QPainter& canvas);
    void PaintNavigator(QPainter& canvas);
    // Left-button press, or move with the left button held, on the navigator.
    void NavigatorMouse(QMouseEvent* event);

    void SetZoom(std::int32_t index);
    // The largest zoom at which the whole picture fits the scroll box's
    // client area without scroll bars.
    std::int32_t FitZoom() const;
    std::int32_t Zoom() const { return zoom_; }
    // The zoomed picture in device pixels.
    std::int32_t ZoomedWidth() const;
    std::int32_t ZoomedHeight() const;
    // The picture box that holds it, in logical pixels.
    std::int32_t BoxWidth() const;
    std::int32_t BoxHeight() const;
    // Device pixels per logical pixel where the picture is shown.
    long double Ratio() const;

    void CentreOn(long double fx, long double fy);
    // Which fractions of the picture are at the centre of the view.
    void CentreFractions(long double& fx, long double& fy) const;
    // A position on the picture box (logical pixels) as fractions of the
    // zoomed picture.
    void PointToFraction(long double x, long double y, long double& fx, long double& fy) const;
    // The full-size picture pixel under a position on the picture box, false
    // beside the picture.
    bool PixelAt(long double x, long double y, std::int32_t& px, std::int32_t& py) const;
    bool NavigatorToFraction(std::int32_t x, std::int32_t y, long double& fx,
                             long double& fy) const;
    void FractionToNormalised(long double fx, long double fy, long double& x, long double& y);

    // Another picture of the same size to show in this one's place, at the
    // same zoom and position; asked on every paint, so that it may vanish.
    // None (or a picture of another size) shows this view's own.
    using StandIn = std::function<QivPictureBitmap*()>;
    void SetStandIn(StandIn standIn);
    bool ShowsStandIn() const { return shown_ != ladder_.get(); }

    // What the view shows of a recoloured copy of its frame (the live
    // preview): the original, the copy, or the original left of a vertical
    // divider and the copy right of it.
    enum class Showing { Original, Corrected, Split };
    void SetShowing(Showing showing);
    Showing Shows() const { return showing_; }
    // Called on the picture's thread each time a new frame has been made,
    // so that a copy of it can be recoloured.
    std::function<void()> OnFrameMade;
    // The recoloured copy of frame number forFrame (FramesMade() when it was
    // asked for), and of the thumbnail; shown only while that frame is the
    // one in view. A null image shows the original. marks, when not null,
    // is one byte per pixel of frame (Format_Grayscale8), non-zero where the
    // correction clipped.
    void SetCorrected(QImage frame, std::int64_t forFrame, QImage thumbnail, QImage marks = {});
    bool ShowsCorrected() const;
    // The thumbnail as 32-bit pixels, to recolour with the frame.
    QImage ThumbnailImage() const;
    // The divider of the split view, as a fraction of the view's width, and
    // where it is on the picture box (logical pixels).
    void SetDivider(double fraction);
    double Divider() const { return divider_; }
    double DividerBoxX() const;
    // The fraction of the view's width at a position on the picture box.
    double BoxXToViewFraction(double x) const;

    // What the frame, the correction and the navigator are drawn through to
    // reach the screen (the picture's profile to the monitor's); null draws
    // the numbers as they are. Frame() and the corrections stay numbers.
    void SetDisplayTransform(std::shared_ptr<const QivColorTransform> transform);
    const QivColorTransform* DisplayTransform() const { return display_.get(); }

    // Whether the marks of clipped colours are drawn: the corrected frame's
    // and the view's own picture's. They are drawn over what reaches the
    // screen, after the display transform, so that the warning is the same
    // conspicuous colour on any monitor; the numbers never change.
    void SetMarksShown(bool shown);
    bool MarksShown() const { return marksShown_; }
    // Marks over this view's own picture, at its full size (a render's
    // clipped pixels); none drops them. Never drawn over a stand-in.
    void SetPictureMarks(std::unique_ptr<QivMarkLadder> marks);
    bool HasPictureMarks() const { return pictureMarks_ != nullptr; }
    static constexpr QRgb kMarkColour = 0xffff00ffu;  // magenta

    QivPictureBitmap& Ladder() { return *ladder_; }
    const QivPictureBitmap& Ladder() const { return *ladder_; }
    QImage& Scratch() { return scratch_; }
    std::int32_t PictureWidth() const { return pictureWidth_; }
    std::int32_t PictureHeight() const { return pictureHeight_; }
    const QivBitmap& Thumbnail() const { return thumbnail_; }
    const QImage& Frame() const { return frame_; }
    const QivViewRect& Drawn() const { return drawn_; }
    // How many times the frame has been made since the view was built.
    std::int64_t FramesMade() const { return framesMade_; }

    // Makes a painter on Scratch() (or any image with a device pixel ratio)
    // draw in device pixels.
    static void UseDevicePixels(QPainter& painter);

    // In logical pixels; the thumbnail itself has as many device pixels.
    static constexpr std::int32_t kThumbnailSide = 124;

  private:
    void ApplyZoomedSize();
    void MakeFrame(const QivViewRect& visible, const QivViewRect& screen, QivPictureBitmap& ladder);
    // A large picture's reduced copy takes a while: meanwhile the frame is
    // sampled from the picture itself and the copy is made on another
    // thread. False when the copy should be made here and now.
    bool MakeStandInFrame(std::int32_t k, const QivViewRect& screen, QivPictureBitmap& ladder);
    QivPictureBitmap& LadderToShow();
    void DrawGrid(std::int32_t pictureColumns, std::int32_t pictureRows);
    // Clears the grid lines of a frame showing visible out of marks: a grid
    // line is not a pixel of the picture.
    static void ClearGrid(QImage& marks, const QivViewRect& visible);
    void ComposeCorrected();
    bool ShowsCorrectedNearly() const;

    TPaintBox* pictureBox_;
    QScrollArea* scrollBox_;
    TPaintBox* navigator_;
    Overlay overlay_;
    std::int32_t pictureWidth_ = 0;
    std::int32_t pictureHeight_ = 0;
    std::int32_t zoom_ = kQivZoomOneToOne;
    QivBitmap thumbnail_;
    // Known before a large picture's thumbnail is made.
    std::int32_t thumbnailWidth_ = 0;
    std::int32_t thumbnailHeight_ = 0;
    // The last frame was sampled from the picture until its copy is made.
    bool standInShown_ = false;
    // Pictures of this size and more have their thumbnail and reduced copies
    // made on another thread: below it they take a few milliseconds, and the
    // window opens with them.
    static constexpr std::int64_t kPixelsWorthAnotherThread = std::int64_t{1} << 23;
    QImage frame_;
    QivZoomStep step_{1, 1};
    QivZoomStep drawnStep_{1, 1};
    QivViewRect drawn_;
    QImage scratch_;
    QImage navigatorScratch_;
    std::unique_ptr<QivPictureBitmap> ladder_;
    // The copies as the monitor shows them, where they have been in view.
    QivDisplayTiles displayTiles_;
    // Declared after the ladder, so that it stops before the ladder goes.
    std::unique_ptr<QivCopyMaker> copyMaker_;
    StandIn standIn_;
    // The ladder the frame was made from: this view's own or the stand-in.
    QivPictureBitmap* shown_ = nullptr;
    std::int64_t framesMade_ = 0;
    Showing showing_ = Showing::Original;
    QImage corrected_;
    std::int64_t correctedFrame_ = -1;
    // Where each of the last frames made lay on the zoomed picture (device
    // pixels), by frame number; and the corrected copy's.
    struct FramePlace {
        std::int64_t id = -1;
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t zoom = 0;
        qreal ratio = 0;
    };
    std::array<FramePlace, 8> places_{};
    FramePlace correctedPlace_;
    QImage correctedThumbnail_;
    QImage correctedMarks_;
    bool marksShown_ = false;
    std::unique_ptr<QivMarkLadder> pictureMarks_;
    // The picture marks of the frame, pixel for pixel; null when the frame
    // shows none.
    QImage frameMarks_;
    // The same as the screen shows them, when there is a display transform.
    std::shared_ptr<const QivColorTransform> display_;
    QImage displayFrame_;
    QImage displayCorrected_;
    QImage displayThumbnail_;
    QImage displayCorrectedThumbnail_;
    double divider_ = 0.5;
    // The view's left edge and width on the picture box at the last paint,
    // in device pixels: where the divider is.
    std::int32_t viewLeft_ = 0;
    std::int32_t viewWidth_ = 0;
};
