#pragma once

#include <QDialog>
#include <QImage>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/QivBitmap.h"
#include "levels/LevelSettings.h"
#include "levels/QivBeforePicture.h"
#include "levels/QivHistograms.h"
#include "math/QivMatrix.h"

class QLabel;
class QLineEdit;
class QMouseEvent;
class QPainter;
class QWidget;

// The level and gamma dialog: per channel an input minimum, gamma and input
// maximum placed on the channel's histogram, an output minimum and maximum on
// a strip under it, and a combined group that sets all three channels at
// once. Values are typed or dragged as markers; the After box shows the
// Before picture corrected with the current settings once the calculation
// thread has rendered it.
class THystogram : public QDialog {
    Q_OBJECT

  public:
    // Groups of values: one per channel, then the combined one.
    static constexpr int kRed = 0;
    static constexpr int kGreen = 1;
    static constexpr int kBlue = 2;
    static constexpr int kRGB = 3;
    // Items within a group, in the order of their validity flags.
    static constexpr int kMin = 0;
    static constexpr int kGamma = 1;
    static constexpr int kMax = 2;
    static constexpr int kOutMin = 3;
    static constexpr int kOutMax = 4;

    explicit THystogram(QWidget* parent = nullptr);
    ~THystogram() override;

    // What the combined box says when it cannot show one value for the
    // three channels because they differ, and how to join them; empty while
    // they agree (or a channel's own value is not valid yet).
    QString CombinedNote() const;

    // The settings the dialog opens with and leaves behind.
    LevelSettings& Settings() { return settings_; }
    const LevelSettings& Settings() const { return settings_; }

    // The picture window's full-size pixels; not owned, used by the two
    // computations below only.
    void SetSource(const QivMatrix* pixels) { source_ = pixels; }
    // The ICC profile the picture carries (empty: sRGB), which its Before
    // and After pictures are drawn through.
    void SetSourceProfile(const std::vector<std::uint8_t>& icc);
    void ComputeHistograms(const QivRowProgress& progress = {});
    void MakeBeforePicture(const QivBeforeProgress& progress = {});

    // Posts the Before picture and the settings to whoever renders the After
    // picture (the calculation thread); the picture must stay alive while it
    // is rendered, which it does until the next MakeBeforePicture.
    std::function<void(const QivBitmap& before, const LevelSettings& settings)>
        OnRequestAfterPicture;
    // Starts a new After picture, or empties the After box while any
    // per-channel value is invalid.
    void RequestAfterPicture();
    // The rendered After picture, delivered on the GUI thread.
    void AfterPictureReady(const QivBitmap& after);

    bool IsValid(int group, int item) const { return valid_[group * 5 + item]; }
    const QivHistograms& Histograms() const { return histograms_; }
    const QivBitmap& BeforePicture() const { return before_; }
    const QivBitmap& AfterPicture() const { return after_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct Combined {
        std::int32_t inMin = 0;
        std::int32_t inMax = 255;
        std::int32_t outMin = 0;
        std::int32_t outMax = 255;
        long double gamma = 1.0L;
    };
    // Bits of the markers hit by a press.
    static constexpr int kHitLow = 1;     // minimum, or output minimum in a strip
    static constexpr int kHitMiddle = 2;  // gamma, or output maximum in a strip
    static constexpr int kHitHigh = 4;    // maximum

    void FormCreate();
    void FormShow();
    void PlaceControls();

    std::int32_t& Level(int group, int item);
    std::int32_t Level(int group, int item) const {
        return const_cast<THystogram*>(this)->Level(group, item);
    }
    // Follows the channels into the combined box's note and tool tip.
    void UpdateCombinedNote();
    long double& Gamma(int group);
    QString LevelText(std::int32_t value) const;
    QString GammaText(long double gamma) const;

    void EditChange(int channel, int item);
    void SynchronizeCombined(int item);
    void EditRGBChange(int item);
    void RepaintItem(int group, int item);

    void PaintBoxPaint(int group, QPainter& painter);
    void ClearBox(const QWidget* box, QPainter& painter) const;
    std::int32_t DeviceScale() const;
    void MakeRamps();
    void UseDisplayColors();
    // The picture as the monitor is given it; null when that is the picture
    // itself.
    QImage Shown(const QivBitmap& picture) const;
    void PaintBoxSlidePaint(int group, QPainter& painter);
    void PaintPicture(const QivBitmap& picture, const QImage& shown, QWidget* box,
                      QPainter& painter);
    void PaintBoxMouseDown(int group, QMouseEvent* event);
    void PaintBoxMouseMove(int group, QMouseEvent* event);
    void PaintBoxSlideMouseDown(int group, QMouseEvent* event);
    void PaintBoxSlideMouseMove(int group, QMouseEvent* event);

    void Button1Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();

    LevelSettings settings_;
    // The combined box's note, as the channels last left it.
    QString combinedNote_;
    Combined combined_;
    std::array<bool, 20> valid_{};
    bool syncing_ = false;

    QivHistograms histograms_;
    QivBitmap before_;
    QivBitmap after_;
    std::int32_t beforeScale_ = 1;  // device pixels per logical one it was made for
    std::vector<std::uint8_t> sourceProfile_;
    QImage beforeShown_;
    QImage afterShown_;
    const QivMatrix* source_ = nullptr;
    // The histogram pictures at the scale they were last drawn for; 0 when
    // they must be drawn again.
    std::array<QivBitmap, 4> histogramPictures_;
    std::int32_t histogramScale_ = 0;

    int hits_ = 0;
    std::int32_t pressX_ = 0;
    std::int32_t lowBound_ = 0;
    std::int32_t highBound_ = 255;

    std::array<std::array<QLineEdit*, 5>, 4> edits_{};
    std::array<QWidget*, 4> histogramBoxes_{};
    std::array<QWidget*, 4> strips_{};
    std::array<QLabel*, 4> ramps_{};
    QWidget* PaintBoxBef = nullptr;
    QWidget* PaintBoxAft = nullptr;
};
