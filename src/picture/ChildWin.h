#pragma once

#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "base/QivBitmap.h"
#include "mapping/QivPoints.h"
#include "mapping/QivSplineColor.h"
#include "picture/QivLivePreview.h"
#include "picture/QivPickGeometry.h"
#include "picture/QivPictureCompanions.h"
#include "widgets/QivCommandGroup.h"

class QCheckBox;
class QFrame;
class QPushButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSlider;
class QStatusBar;
class QToolButton;
class QMdiSubWindow;
class QMouseEvent;
class QKeyEvent;
class QWheelEvent;
class QPainter;
class QivImageShow;
struct QivViewRect;
class TPaintBox;
class TColourList;

// The document window: one per opened or rendered picture. It owns the
// picture's view (and through it the picture), the colour list and the three
// gammas that the main window's commands work on.
//
// It knows nothing of the main window: what it has to say about activation,
// selection, editing and picking goes out as signals, which the main window
// connects where it makes the window, and the pick mode it needs is given.
class TMDIChild : public QWidget {
    Q_OBJECT

  public:
    using LeaveAction = std::function<void()>;

    explicit TMDIChild(QivBitmap bitmap, QWidget* parent = nullptr);
    ~TMDIChild() override;

    // The frame activated this window.
    void FormActivate();
    // Writes the three gamma edits, which runs their change handling as
    // typing would.
    void SetGammaTexts(const QivGammas& gammas);

    // Whether a pick button is pressed, and which; none while unset.
    std::function<QivPickMode()> PickMode;

    // Keeps what the picture carried; a profile other than sRGB is named in
    // the tool tips of the picture and of the window's title, in the status
    // tip and in the window's own status bar.
    void SetCompanions(QivPictureCompanions companions);
    // Draws the picture through the display's colours as they are now.
    void UseDisplayColors();
    // Offers, in a bar over the picture, to convert its numbers from its
    // profile to sRGB; the answer comes as SrgbChosen. The bar goes once the
    // colour list changes: the user has started on the numbers as they are.
    void OfferSrgb(const QString& profileName);

    // What the main window asks of the view. Zoom indexes are those of
    // kQivZoomSteps: a lower index is a larger picture.
    //
    // The largest zoom at which the whole picture fits the picture area; it
    // is kept when the window is resized or maximised, until the user zooms.
    void FitToWindow();
    void SetScale(int zoomIndex);
    int Scale() const;
    void ZoomBy(int steps);
    // The fractions of the picture (0..1 across, 0..1 down) at the centre of
    // the view, and scrolling to put a point there.
    QPointF ViewCentre() const;
    void SetViewCentre(QPointF fractions);
    // Opens the view for a workspace of this size: the largest zoom, never
    // above 1:1, at which the whole window (frame included) fits, and the
    // window's size hint to match. Resizing keeps that fit until the user
    // zooms.
    void FitToWorkspace(QSize workspace);
    // Whether the zoom follows the window's size.
    bool Fitted() const { return fitRule_ != FitRule::None; }
    void SetPickCursor(bool picking);
    // Gives the list the gammas as stored now, for its check, and repaints it
    // and the picture's outlines. Changes of the points need no call: the
    // list follows them.
    void RefreshColourList();
    // The three gamma edits as they read now (red, green, blue), which may
    // be text that is not a gamma yet, and putting texts back in them as
    // typing would.
    std::array<QString, 3> GammaEditTexts() const;
    void SetGammaEditTexts(const std::array<QString, 3>& texts);
    // Outlines on the picture the places where every colour of the list was
    // picked, not only the selected one's.
    void ShowPickedAreas(bool show);

    // Where a colour of the list was picked: full-size pixels of the window
    // picked in, and the colour that pick gave. Held while the window lives,
    // and shown only while the colour is still the one picked.
    struct PickPlace {
        QivPickArea area;
        QPointer<TMDIChild> window;
        QivRGB colour{-1, -1, -1};
    };
    // Keeps where the selected colour's source or destination was picked.
    void RecordPick(QivPickMode side, const QivPickArea& area, TMDIChild* pickedIn);
    // The place of a colour's pick, or none when it was not picked here or
    // has changed since.
    const PickPlace* PickedAt(std::int32_t index, QivPickMode side) const;
    // The text the status bar shows for the picture pixel under the pointer:
    // the picture's value, and what the live preview makes of it.
    QString PixelReadout() const;

    // The live preview: the corrected picture shown in place, following
    // every change of the list and the gammas while it is made. Off, the
    // window shows its picture as it is.
    void SetLivePreview(bool on);
    bool LivePreview() const { return livePreview_ != nullptr; }
    // The split view: the original left of a divider the user drags, the
    // corrected picture right of it.
    void SetCompare(bool split);
    bool Compare() const { return compare_; }
    // Colours to show instead of the list's while a dialog changes them (the
    // colour editor, the level dialog); none goes back to the list.
    void PreviewColours(std::optional<QivPreviewColours> colours);
    // Why the original is shown, when the colours cannot be fitted.
    QString PreviewProblem() const;
    // Whether the view shows the corrected picture now.
    bool ShowsCorrected() const;
    // Marks in a warning colour the pixels whose corrected value was clipped
    // at 0 or 255: those of the live preview's correction and, in a render's
    // window, those of the render. The original is never marked.
    void SetClipMarks(bool on);
    bool ClipMarks() const { return clipMarks_; }
    // The fit this window's picture was rendered with from RenderedFrom;
    // its marks are made from the two pictures when they are first shown.
    void SetRenderFit(std::shared_ptr<const QivFit> fit);

    QSize sizeHint() const override;

    // Whether a pick rectangle is being drawn, and its corners as fractions
    // of the picture.
    bool Dragging() const { return dragging_; }
    long double DragStartX() const { return dragStartX_; }
    long double DragStartY() const { return dragStartY_; }
    long double DragEndX() const { return dragEndX_; }
    long double DragEndY() const { return dragEndY_; }

    QivPoints Points;
    std::unique_ptr<QivImageShow> View;
    // The RGB value under the pointer, and the profile note, in the window's
    // status bar.
    QLabel* pixelReadout = nullptr;
    QLabel* profileNote = nullptr;
    QFrame* srgbOffer = nullptr;
    QPushButton* ButtonConvertSrgb = nullptr;
    QPushButton* ButtonKeepNumbers = nullptr;
    QCheckBox* CheckRememberSrgb = nullptr;
    // The last accepted value of each gamma edit.
    QString GammaR;
    QString GammaG;
    QString GammaB;
    QString Name;
    int Number = 0;
    QivPictureCompanions Companions;
    // The window this one was rendered from, shown in its place while the
    // backslash key is held; none for an opened file or once that is closed.
    QPointer<TMDIChild> RenderedFrom;

    QFrame* Panel5;
    QFrame* Panel8;
    TPaintBox* PaintBox3;
    QScrollArea* ScrollBox2;
    TColourList* colourList;
    QFrame* Panel9;
    QLineEdit* EditGammaR;
    QLineEdit* EditGammaG;
    QLineEdit* EditGammaB;
    QFrame* Panel6;
    QScrollArea* ScrollBox1;
    TPaintBox* PaintBox1;
    QFrame* Panel1;
    QLabel* Panel3;
    QSlider* TrackBar1;
    QToolButton* BitBtn1;
    // The current zoom as screen pixels to picture pixels ("1:4", "3:1").
    QLabel* ScaleLabel = nullptr;
    QStatusBar* StatusBar1;

  signals:
    // The answer to OfferSrgb: convert or keep, and whether to do the same
    // from now on without asking.
    void SrgbChosen(bool convert, bool remember);
    // SetActivePicture(window, group, on, leave): this window with group 2
    // on (leave clears its selection) or off when its selection changes, and
    // none with group 1 off when it closes.
    void ActivePictureRequested(TMDIChild* window, QivCommandGroup group, bool on,
                                TMDIChild::LeaveAction leave);
    // The frame activated this window; whether it becomes the active picture
    // window too depends on the pick mode and is the main window's rule.
    void Activated(TMDIChild* window);
    // A press in the colour list, before it selects: the window becomes the
    // active picture window unless it is already.
    void ListPressed(TMDIChild* window);
    // The selected colour can be edited and, unless built in, deleted.
    void EditDeleteEnabled(bool edit, bool del);
    // A double click in the colour list.
    void EditRequested();
    // A pick rectangle was released over the picture: its mean colour and
    // the full-size pixels it covered.
    void PickFinished(const QivRGB& mean, const QivPickArea& area);
    // The zoom or the scroll position changed, by the user or by a verb.
    void ViewChanged(TMDIChild* window);
    // The user left a gamma edit or pressed Enter in it.
    void GammaEditFinished();
    // The live preview put a newly corrected frame, or the original with a
    // problem, on the screen.
    void PreviewShown();
    // The picture has been drawn for the first time (once per window).
    void PictureFirstPainted();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormCreate();
    void PaintBox1MouseDown(QMouseEvent* event);
    void PaintBox1MouseMove(QMouseEvent* event);
    void PaintBox1MouseUp(QMouseEvent* event);
    void DrawOverlay(QivImageShow& view, const QivViewRect& drawn);
    void DrawPickRectangle(QivImageShow& view, const QivViewRect& drawn);
    void DrawPickedAreas(QivImageShow& view, const QivViewRect& drawn);
    void ShowPixelUnder(QPointF at);
    void ForgetGonePicks();
    void HookSubWindow();
    bool SubWindowEvent(QMdiSubWindow* window, QEvent* event);
    void CreateLayout();
    void FormClose();
    void FormShow();
    bool Picking() const;
    void ListSelectionChanged();
    void ListPointsChanged();
    void TrackBar1Change();
    void BitBtn1Click();
    enum class FitRule { None, Open, Window };
    int FittingZoom(FitRule rule) const;
    int OpenZoomFor(QSize area) const;
    QSize Surroundings() const;
    void ShowZoom(int zoom);
    void Refit();
    void SizeToZoom();
    void GammaChange(QLineEdit* edit, QString& gamma);
    void GammaExit(QLineEdit* edit, const QString& gamma);
    void CreateScaleLabel();
    void ShowScale();
    bool WheelZoom(QWidget* over, QWheelEvent* event);
    void ShowBefore(bool before);
    void AskPreview();
    void PreviewReady(quint64 request, const QImage& corrected, const QImage& thumbnail,
                      const QString& problem, const QImage& marks);
    void MakeRenderMarks();
    void ShowCompare();

    std::unique_ptr<QivLivePreview> livePreview_;
    QivPointsSubscription previewSubscription_;
    QivPointsSubscription offerSubscription_;
    std::optional<QivPreviewColours> previewOverride_;
    std::uint64_t previewAsked_ = 0;
    std::int64_t previewFrame_ = -1;
    bool compare_ = false;
    bool clipMarks_ = false;
    std::shared_ptr<const QivFit> renderFit_;
    bool showingBefore_ = false;
    bool draggingDivider_ = false;
    QLabel* previewNote_ = nullptr;

    QSize fittedSize_;
    FitRule fitRule_ = FitRule::Open;
    bool showingZoom_ = false;
    bool pickedAreasShown_ = false;
    bool picturePainted_ = false;
    struct PickRecord {
        PickPlace source;
        PickPlace destination;
    };
    // By point: a point keeps its place in memory while it is in the list.
    std::map<const QivPoint*, PickRecord> picks_;
    QPoint pointerAt_{-1, -1};
    QSize rememberedSize_;
    long double pointerX_ = 0;
    long double pointerY_ = 0;
    long double dragStartX_ = 0;
    long double dragStartY_ = 0;
    long double dragEndX_ = 0;
    long double dragEndY_ = 0;
    bool dragging_ = false;
    QMdiSubWindow* hooked_ = nullptr;
    bool forwarding_ = false;
    // Wheel turns smaller than a notch, as touchpads send them.
    int wheelRemainder_ = 0;
};
