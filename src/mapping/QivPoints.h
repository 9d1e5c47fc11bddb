#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QivPoints;

using QivRGB = std::array<std::int32_t, 3>;  // red, green, blue

// One control colour of a picture window: a pair (source becomes destination)
// or a flat colour (source stays itself). Components run 0..255, -1 while not
// picked; other parts read and write them directly.
struct QivPoint {
    QivPoints* owner = nullptr;
    QivRGB source{-1, -1, -1};
    QivRGB destination{-1, -1, -1};
    std::int32_t index = 0;
    bool builtIn = false;
    bool selected = false;
    bool pair = true;

    // Whether the render can use this point as a control colour.
    bool Usable() const;
};

// Which colour of the selected point a pick on a picture gives, following
// the main window's pick buttons.
enum class QivPickMode { None, Source, Destination };

// The colour rule of a finished pick: the mean colour of the rectangle,
// clamped to 0..255, becomes the point's source or destination. A source
// pick on a flat colour sets its destination too; a destination pick makes
// the point a pair; either way a pair whose destination equals its source
// becomes a flat colour. With no pick mode nothing changes.
void QivTakePickedColour(QivPoint& point, QivPickMode mode, const QivRGB& colour);

// What a colour list holds, to be put back later: every point's colours and
// kind in list order (the first five are the built-in ones), and the
// selected index.
struct QivPointValue {
    QivRGB source{-1, -1, -1};
    QivRGB destination{-1, -1, -1};
    bool pair = true;

    bool operator==(const QivPointValue&) const = default;
};
struct QivPointsState {
    std::vector<QivPointValue> points;
    std::int32_t selected = -1;

    bool operator==(const QivPointsState&) const = default;
};

QivPointsState QivCapturePoints(const QivPoints& points);

// The colour list of a picture window. It always begins with the five
// built-in flat colours black, red, green, blue and white, which cannot be
// deleted; indexes run 0..Count()-1 without gaps.
class QivPoints {
  public:
    static constexpr std::int32_t kBuiltInCount = 5;
    static const std::array<std::array<std::int32_t, 3>, kBuiltInCount> kBuiltInColors;

    QivPoints();
    QivPoints(const QivPoints&) = delete;
    QivPoints& operator=(const QivPoints&) = delete;
    ~QivPoints();

    std::int32_t Count() const { return static_cast<std::int32_t>(points_.size()); }
    std::int32_t SelectedIndex() const { return selectedIndex_; }

    QivPoint* Add();
    void Delete(std::int32_t index);
    QivPoint* Find(std::int32_t index) const;
    void Select(std::int32_t index);
    void SetSelected(QivPoint* point, bool flag);
    void Reset(bool deleteUserPoints);
    // Makes the list hold the state: OnChange fires when the points differ
    // and OnSelect when the selected index does, as the user's own changes
    // would. The first five points stay the built-in ones.
    void Restore(const QivPointsState& state);

    std::function<void()> OnSelect;
    std::function<void()> OnChange;

  private:
    QivPoint* Append(bool builtIn);
    void Destroy(std::int32_t index);

    std::vector<std::unique_ptr<QivPoint>> points_;
    std::int32_t selectedIndex_ = -1;
};
