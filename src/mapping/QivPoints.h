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
// picked. Other parts read them directly and change them through QivPoints,
// which announces every change.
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

// What changed in a colour list, as it announces it. The index is the point
// added, deleted, recoloured or now selected (-1 for no selection); a reset
// or a restore concerns the whole list and carries -1.
enum class QivPointsChangeKind { Added, Deleted, Reset, Restored, Colours, Selected };
struct QivPointsChange {
    QivPointsChangeKind kind = QivPointsChangeKind::Colours;
    std::int32_t index = -1;

    // Whether the points themselves changed, not only which one is selected.
    bool PointsChanged() const { return kind != QivPointsChangeKind::Selected; }
    bool operator==(const QivPointsChange&) const = default;
};

using QivPointsListener = std::function<void(const QivPointsChange&)>;

// A listener's place in a list's announcements: it hears them while this
// lives. Either side may go first; a subscription outliving its list simply
// hears nothing more.
class QivPointsSubscription {
  public:
    struct Listeners;

    QivPointsSubscription() = default;
    QivPointsSubscription(std::weak_ptr<Listeners> listeners, std::uint64_t id)
        : listeners_(std::move(listeners)), id_(id) {}
    QivPointsSubscription(QivPointsSubscription&& other) noexcept;
    QivPointsSubscription& operator=(QivPointsSubscription&& other) noexcept;
    QivPointsSubscription(const QivPointsSubscription&) = delete;
    QivPointsSubscription& operator=(const QivPointsSubscription&) = delete;
    ~QivPointsSubscription() { Cancel(); }

    void Cancel();

  private:
    std::weak_ptr<Listeners> listeners_;
    std::uint64_t id_ = 0;
};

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

    // Every change below is announced to each listener once, after it is
    // made, and only when it changed something.
    [[nodiscard]] QivPointsSubscription Subscribe(QivPointsListener listener);

    // A new unpicked point of the given kind at the end, selected: announced
    // as its selection, then its addition.
    QivPoint* Add(bool pair = true);
    void Delete(std::int32_t index);
    QivPoint* Find(std::int32_t index) const;
    void Select(std::int32_t index);
    void SetSelected(QivPoint* point, bool flag);
    // A point's colours and kind; an index outside the list changes nothing.
    void SetColours(std::int32_t index, const QivRGB& source, const QivRGB& destination, bool pair);
    void Reset(bool deleteUserPoints);
    // Makes the list hold the state, announced as a restore when the points
    // differ and as a selection when the selected index does, as the user's
    // own changes would be. The first five points stay the built-in ones.
    void Restore(const QivPointsState& state);

  private:
    QivPoint* Append(bool builtIn);
    void Destroy(std::int32_t index);
    void Announce(QivPointsChangeKind kind, std::int32_t index);

    std::vector<std::unique_ptr<QivPoint>> points_;
    std::int32_t selectedIndex_ = -1;
    std::shared_ptr<QivPointsSubscription::Listeners> listeners_;
};

// The colour rule of a finished pick: the mean colour of the rectangle,
// clamped to 0..255, becomes the selected point's source or destination. A
// source pick on a flat colour sets its destination too; a destination pick
// makes the point a pair; either way a pair whose destination equals its
// source becomes a flat colour. With no pick mode nothing changes.
void QivTakePickedColour(QivPoints& points, std::int32_t index, QivPickMode mode,
                         const QivRGB& colour);
