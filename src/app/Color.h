#pragma once

#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <array>
#include <functional>

#include "base/QivBitmap.h"
#include "color/QivColor.h"
#include "mapping/QivGradient.h"
#include "mapping/QivPoints.h"
#include "picture/QivLivePreview.h"

class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QLocale;
class QMouseEvent;
class QPainter;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QWidget;

// A channel value as the editor shows it: rounded to decimals places, with
// no trailing zeros and the locale's decimal separator, so that it fits its
// field ("53.62", not "53.6196614" cut at the edge).
QString FormatValue(long double x, int decimals, const QLocale& locale);
QString FormatValue(long double x, int decimals);
// The places a space's values are shown with: hundredths of units that run
// to a hundred or more, ten-thousandths of XYZ's, which run to about one.
int ShownDecimals(ColorSpace space);
// Typed text back to a value: blanks trimmed, the locale's decimal separator,
// no group separators. False for anything else, including infinities.
bool ReadValue(const QString& text, long double& value, const QLocale& locale);
bool ReadValue(const QString& text, long double& value);

// What the Edit color command makes of the dialog's result after OK: each
// channel clamped into 0..255 (an unreadable side gives -1 channels, hence
// 0), the check box as the pair flag, and a pair whose two colours ended up
// equal becomes a flat colour. Given to the point at index of the list.
void QivTakeEditedColors(QivPoints& points, std::int32_t index, const QivRGB& newSource,
                         const QivRGB& newDestination, bool pair);

// The colours a live preview shows while the editor changes the point at
// index: the list as QivTakeEditedColors would leave it.
QivPreviewColours QivEditedPreviewColours(const QivPoints& points, const QivGammas& gammas,
                                          std::int32_t index, const QivRGB& newSource,
                                          const QivRGB& newDestination, bool pair);

// The colour editor, "Edit Colors": the source colour of a colour point and,
// for a pair, its destination, each shown as it was (Old) and as edited (New)
// in any of nine colour spaces, with a gradient plane through the space in
// which a click sets two channels. One instance is made at start-up and
// reused; the spaces, fixed channels, layout and planes carry over.
class TEditColor : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kSource = 0;
    static constexpr int kDestination = 1;

    explicit TEditColor(const QivColor& color, QWidget* parent = nullptr);
    ~TEditColor() override;

    // Set by the caller before showing: the colours the dialog opens with.
    QivRGB GivenS{0, 0, 0};
    QivRGB GivenD{0, 0, 0};
    // What the dialog leaves: New of each side. A channel is -1 when the
    // side's edits could not be read.
    const QivRGB& NewS() const { return sides_[kSource].newColor; }
    const QivRGB& NewD() const { return sides_[kDestination].newColor; }
    const QivRGB& OldS() const { return sides_[kSource].oldColor; }
    const QivRGB& OldD() const { return sides_[kDestination].oldColor; }

    // A New colour changed, by typing, a scroll bar or a click in a plane.
    std::function<void()> OnNewColors;

    // Posting a side's gradient request to the calculation thread.
    std::function<void(const QivGradientRequest&)> OnRequestGradientS;
    std::function<void(const QivGradientRequest&)> OnRequestGradientD;
    // A side's requested plane, finished; on the GUI thread.
    void GradientReadyS(const QivBitmap& plane);
    void GradientReadyD(const QivBitmap& plane);

    // Whether the plane on screen answers the side's latest request.
    bool MarkerShownS() const { return sides_[kSource].markerShown; }
    bool MarkerShownD() const { return sides_[kDestination].markerShown; }
    // Where the marker is drawn (its centre), or (-1, -1) for none.
    QPoint MarkerPosition(int side) const;
    const QivBitmap& GradientPicture(int side) const { return sides_[side].gradient; }
    const QImage& Swatch(int side, bool isNew) const;

    void ApplyEditsS() { ApplyEdits(kSource); }
    void ApplyEditsD() { ApplyEdits(kDestination); }
    void ShowNewS() { ShowNew(kSource); }
    void ShowNewD() { ShowNew(kDestination); }
    void RequestGradientS() { RequestGradient(kSource); }
    void RequestGradientD() { RequestGradient(kDestination); }

    QCheckBox* CheckBox1;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Side {
        QGroupBox* group = nullptr;
        QWidget* plane = nullptr;
        std::array<QLabel*, 2> images{};  // Old, New
        std::array<std::array<QLabel*, 3>, 2> labels{};
        QPushButton* restore = nullptr;
        QGroupBox* spaceGroup = nullptr;
        QButtonGroup* spaces = nullptr;
        QGroupBox* channelGroup = nullptr;
        std::array<QRadioButton*, 3> channels{};
        std::array<QScrollBar*, 3> scrollBars{};
        std::array<QLineEdit*, 3> edits{};
        // What the dialog itself last wrote in each edit, and the exact value
        // behind that rounded text: as long as the text stays as written, the
        // dialog goes on with the exact value, so that showing it rounded
        // changes no colour.
        std::array<QString, 3> written;
        std::array<long double, 3> exact{};

        QivRGB oldColor{0, 0, 0};
        QivRGB newColor{0, 0, 0};
        ChannelRanges ranges{};
        QivBitmap gradient;
        std::array<QImage, 2> swatches;  // sRGB numbers
        // The plane as the monitor is given it; null while that is the
        // gradient itself.
        QImage shownPlane;
        bool markerShown = false;
    };

    void FormCreate();
    void FormShow();
    void BuildSide(int side);
    void PlaceBottom();

    ColorSpace SpaceOf(int side) const;
    int FixedChannel(int side) const;

    void RadioGroupClick(int side);
    void UpdateSpace(int side);
    void ScrollBarChange(int side, int channel);
    void EditChange(int side, int channel);
    void ApplyEdits(int side);
    void ShowNew(int side);
    void RequestGradient(int side);
    void GradientReady(int side, const QivBitmap& plane);
    void DrawSwatch(int side, bool isNew);
    void UseDisplayColors();
    void ShowPlane(int side);
    void ShowSwatch(int side, bool isNew);
    void DrawOld(int side) { DrawSwatch(side, false); }
    void DrawNew(int side);
    void PaintBoxGradPaint(int side, QPainter& painter);
    void PaintBoxGradMouseDown(int side, QMouseEvent* event);
    void PaintBoxGradMouseMove(int side, QMouseEvent* event);
    void SetFromPlane(int side, int x, int y);
    void WriteValue(int side, int channel, long double value);
    bool EditValue(int side, int channel, long double& value) const;
    void CheckBox1Click(bool checked);

    const QivColor& color_;
    std::array<Side, 2> sides_;
    QPixmap marker_;
    bool dragBlocked_ = true;
    bool updating_ = false;

    QFrame* PanelBottom = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QPushButton* BitBtn4 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
};
