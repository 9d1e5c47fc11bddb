/*
 * Keeps an ordered list of colour points: five built-in points at places 0 to 4 hold the cube's
 * corners, and user points follow them. Each point's index is kept equal to its position.
 * Selection lives both in selectedIndex_ and in each point's flag. Changes are announced to
 * listeners in a shared list, which subscriptions reach only through a weak reference.
 */
#include "mapping/QivPoints.h"

#include <algorithm>
#include <utility>

// The order black, red, green, blue, white matches QivLevelControls, so built-in place k gets
// level control k.
const std::array<std::array<std::int32_t, 3>, QivPoints::kBuiltInCount> QivPoints::kBuiltInColors =
    {{
        {0, 0, 0},
        {255, 0, 0},
        {0, 255, 0},
        {0, 0, 255},
        {255, 255, 255},
    }};

bool QivPoint::Usable() const {
    const auto picked = [](const std::array<std::int32_t, 3>& c) {
        return c[0] >= 0 && c[1] >= 0 && c[2] >= 0;
    };
    // Any negative channel makes a colour count as unpicked. A flat point needs only its source; a
    // pair needs both colours.
    return picked(source) && (!pair || picked(destination));
}

struct QivPointsSubscription::Listeners {
    std::vector<std::pair<std::uint64_t, QivPointsListener>> items;
    std::uint64_t next = 1;
};

QivPointsSubscription::QivPointsSubscription(QivPointsSubscription&& other) noexcept
    : listeners_(std::move(other.listeners_)), id_(std::exchange(other.id_, 0)) {}

QivPointsSubscription& QivPointsSubscription::operator=(QivPointsSubscription&& other) noexcept {
    if (this != &other) {
        // The subscription being overwritten is cancelled first, or its listener would stay in the
        // list with no handle left to remove it.
        Cancel();
        listeners_ = std::move(other.listeners_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void QivPointsSubscription::Cancel() {
    if (const auto listeners = listeners_.lock()) {
        std::erase_if(listeners->items, [this](const auto& item) { return item.first == id_; });
    }
    listeners_.reset();
    id_ = 0;
}

QivPointsSubscription QivPoints::Subscribe(QivPointsListener listener) {
    // Ids start at 1 and only grow, so 0, the id of a moved-from or cancelled subscription, never
    // matches a listener.
    const std::uint64_t id = listeners_->next++;
    listeners_->items.emplace_back(id, std::move(listener));
    return {listeners_, id};
}

// A listener may subscribe or cancel others while it hears a change: the
// ones present when the change was made hear it, unless cancelled before
// their turn.
void QivPoints::Announce(QivPointsChangeKind kind, std::int32_t index) {
    const QivPointsChange change{kind, index};
    // Iterating a copy keeps the loop valid while listeners add or erase entries. The check
    // against the live list then skips any listener cancelled meanwhile.
    const auto heard = listeners_->items;
    for (const auto& [id, listener] : heard) {
        const auto& now = listeners_->items;
        const bool present = std::any_of(now.begin(), now.end(),
                                         [id = id](const auto& item) { return item.first == id; });
        if (present) {
            listener(change);
        }
    }
}

QivPoints::QivPoints() : listeners_(std::make_shared<QivPointsSubscription::Listeners>()) {
    for (std::int32_t i = 0; i < kBuiltInCount; ++i) {
        Append(true);
    }
    // Append leaves the points blank, and Reset gives the five built-ins their colours. No
    // listener exists yet, so nobody hears its announcement.
    Reset(true);
}

QivPoints::~QivPoints() {
    while (!points_.empty()) {
        points_.pop_back();
    }
}

QivPoint* QivPoints::Append(bool builtIn) {
    auto point = std::make_unique<QivPoint>();
    point->owner = this;
    point->builtIn = builtIn;
    // Taken before the push, so the new point's index equals its position.
    point->index = Count();
    points_.push_back(std::move(point));
    return points_.back().get();
}

QivPoint* QivPoints::Add(bool pair) {
    QivPoint* point = Append(false);
    point->pair = pair;
    SetSelected(point, true);
    Announce(QivPointsChangeKind::Added, point->index);
    return point;
}

void QivPoints::Delete(std::int32_t index) {
    QivPoint* point = Find(index);
    // Built-in points and places out of range are not deleted, and nothing is announced.
    if (point == nullptr || point->builtIn) {
        return;
    }
    Destroy(index);
    Announce(QivPointsChangeKind::Deleted, index);
}

void QivPoints::Destroy(std::int32_t index) {
    const bool wasSelected = points_[index]->selected;
    points_.erase(points_.begin() + index);
    // The followers shift down by one, so their indexes are renumbered to match their new
    // positions.
    for (std::int32_t i = index; i < Count(); ++i) {
        points_[i]->index = i;
    }
    if (!wasSelected) {
        return;
    }
    // The selection moves to the follower, which now carries the same index,
    // else to the point before, else to nothing. Only the index moves: the
    // point that now sits at it must show as selected too.
    if (index < Count()) {
        selectedIndex_ = index;
    } else {
        // For example, with seven points, deleting the selected last one at 6 leaves six points,
        // so the selection moves to 5.
        selectedIndex_ = index - 1;
    }
    if (selectedIndex_ >= 0) {
        points_[selectedIndex_]->selected = true;
    }
}

QivPoint* QivPoints::Find(std::int32_t index) const {
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return points_[index].get();
}

void QivPoints::Select(std::int32_t index) {
    if (index == selectedIndex_) {
        return;
    }
    if (QivPoint* previous = Find(selectedIndex_)) {
        previous->selected = false;
    }
    selectedIndex_ = index;
    if (QivPoint* current = Find(index)) {
        current->selected = true;
    }
    Announce(QivPointsChangeKind::Selected, selectedIndex_);
}

void QivPoints::SetSelected(QivPoint* point, bool flag) {
    if (point->selected == flag) {
        return;
    }
    point->selected = flag;
    Select(flag ? point->index : -1);
}

void QivPoints::SetColours(std::int32_t index, const QivRGB& source, const QivRGB& destination,
                           bool pair) {
    QivPoint* point = Find(index);
    if (point == nullptr ||
        (point->source == source && point->destination == destination && point->pair == pair)) {
        return;
    }
    point->source = source;
    point->destination = destination;
    point->pair = pair;
    Announce(QivPointsChangeKind::Colours, index);
}

void QivPoints::Reset(bool deleteUserPoints) {
    // The state is captured first so that Reset is announced only when something really changed.
    const QivPointsState before = QivCapturePoints(*this);
    for (std::int32_t i = 0; i < Count();) {
        QivPoint& point = *points_[i];
        if (point.index < kBuiltInCount) {
            for (int c = 0; c < 3; ++c) {
                const std::int32_t v = std::clamp(kBuiltInColors[i][c], 0, 255);
                point.source[c] = v;
                point.destination[c] = v;
            }
            point.pair = false;
            ++i;
        } else if (deleteUserPoints) {
            // i is not advanced, because the next point slides into place i.
            Destroy(i);
        } else {
            ++i;
        }
    }
    if (QivCapturePoints(*this) != before) {
        Announce(QivPointsChangeKind::Reset, -1);
    }
}

void QivTakePickedColour(QivPoints& points, std::int32_t index, QivPickMode mode,
                         const QivRGB& colour) {
    const QivPoint* point = points.Find(index);
    if (point == nullptr || mode == QivPickMode::None) {
        return;
    }
    QivRGB clamped = colour;
    for (std::int32_t& c : clamped) {
        // For example, a pick of (300, -4, 12) is stored as (255, 0, 12).
        c = std::clamp(c, 0, 255);
    }
    QivRGB source = point->source;
    QivRGB destination = point->destination;
    bool pair = point->pair;
    if (mode == QivPickMode::Source) {
        source = clamped;
        // A flat point keeps its destination equal to its source, so the destination follows the
        // new source.
        if (!pair) {
            destination = source;
        }
    } else {
        pair = true;
        destination = clamped;
    }
    // A destination picked equal to the source makes the point flat again.
    if (destination == source) {
        pair = false;
    }
    points.SetColours(index, source, destination, pair);
}

QivPointsState QivCapturePoints(const QivPoints& points) {
    QivPointsState state;
    state.selected = points.SelectedIndex();
    for (std::int32_t i = 0; i < points.Count(); ++i) {
        const QivPoint& point = *points.Find(i);
        state.points.push_back({point.source, point.destination, point.pair});
    }
    return state;
}

void QivPoints::Restore(const QivPointsState& state) {
    const QivPointsState before = QivCapturePoints(*this);
    // User points are dropped directly, not through Destroy, so the selection is not moved; every
    // flag is cleared below.
    while (Count() > kBuiltInCount) {
        points_.pop_back();
    }
    // At least the five built-ins remain. When the state lists fewer, the built-ins past its end
    // keep their present colours.
    const std::int32_t count = std::max(static_cast<std::int32_t>(state.points.size()),
                                        static_cast<std::int32_t>(kBuiltInCount));
    for (std::int32_t i = 0; i < count; ++i) {
        QivPoint* point = i < Count() ? points_[i].get() : Append(false);
        if (i < static_cast<std::int32_t>(state.points.size())) {
            point->source = state.points[i].source;
            point->destination = state.points[i].destination;
            point->pair = state.points[i].pair;
        }
        point->selected = false;
    }
    // A selected place that lies outside the restored list becomes -1.
    selectedIndex_ = Find(state.selected) != nullptr ? state.selected : -1;
    if (QivPoint* selected = Find(selectedIndex_)) {
        selected->selected = true;
    }
    // Colours are compared without the selection, which is announced on its own after Restored.
    if (before.points != QivCapturePoints(*this).points) {
        Announce(QivPointsChangeKind::Restored, -1);
    }
    if (selectedIndex_ != before.selected) {
        Announce(QivPointsChangeKind::Selected, selectedIndex_);
    }
}
