/*
 * Tests QivPoints, the list of colour points. It starts with the built-in flat colours and adds
 * user pairs that begin unpicked. It deletes only user points, keeps indexes contiguous and the
 * single selection consistent, and announces each real change to its subscribers. Further tests
 * capture and restore a whole state with the notifications the change itself would give. Others
 * set a picked colour through QivTakePickedColour and end subscriptions, including from inside
 * another listener.
 */
#include "mapping/QivPoints.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

using enum QivPointsChangeKind;

// What a list announced, in order, with counts of the two sorts.
struct Notifications {
    // Every change in arrival order; PointsChanged splits them into content changes and
    // selection-only ones.
    std::vector<QivPointsChange> heard;
    int selects = 0;
    int changes = 0;
    // Attach assigns a new subscription over any earlier one held here.
    QivPointsSubscription subscription;
    void Attach(QivPoints& list) {
        // The handler captures this, so the record must stay at one address while attached.
        subscription = list.Subscribe([this](const QivPointsChange& change) {
            heard.push_back(change);
            ++(change.PointsChanged() ? changes : selects);
        });
    }
};

// Invariants any list must keep after any operation: each point's index is its position and its
// owner is the list. Only the point at SelectedIndex carries the selected flag, and no point does
// when that index is -1.
void ExpectConsistent(const QivPoints& list) {
    int selectedFlags = 0;
    for (int i = 0; i < list.Count(); ++i) {
        const QivPoint* p = list.Find(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->index, i);
        EXPECT_EQ(p->owner, &list);
        if (p->selected) {
            ++selectedFlags;
            EXPECT_EQ(list.SelectedIndex(), i);
        }
    }
    EXPECT_EQ(selectedFlags, list.SelectedIndex() >= 0 ? 1 : 0);
}

TEST(QivPoints, NewListHoldsFiveFlatBuiltIns) {
    QivPoints list;
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(list.SelectedIndex(), -1);
    for (int i = 0; i < 5; ++i) {
        const QivPoint* p = list.Find(i);
        EXPECT_TRUE(p->builtIn);
        EXPECT_FALSE(p->pair);
        EXPECT_EQ(p->source, (QivPoints::kBuiltInColors[i]));
        EXPECT_EQ(p->destination, p->source);
        EXPECT_TRUE(p->Usable());
    }
    // Indexes outside 0..Count-1 give null rather than throwing.
    EXPECT_EQ(list.Find(-1), nullptr);
    EXPECT_EQ(list.Find(5), nullptr);
}

TEST(QivPoints, AddSelectsAndNotifies) {
    QivPoints list;
    Notifications n;
    n.Attach(list);
    // Selecting 2 first shows that Add moves the selection: Selected 5 is heard before Added 5,
    // and point 2 loses its flag.
    list.Select(2);
    QivPoint* p = list.Add();
    EXPECT_EQ(p->index, 5);
    EXPECT_TRUE(p->pair);
    EXPECT_FALSE(p->builtIn);
    // -1 in every component marks a colour not yet picked, so the point is not Usable.
    EXPECT_EQ(p->source, (QivRGB{-1, -1, -1}));
    EXPECT_EQ(p->destination, (QivRGB{-1, -1, -1}));
    EXPECT_FALSE(p->Usable());
    EXPECT_TRUE(p->selected);
    EXPECT_FALSE(list.Find(2)->selected);
    EXPECT_EQ(n.heard, (std::vector<QivPointsChange>{{Selected, 2}, {Selected, 5}, {Added, 5}}));
    // Add(false) makes a flat colour instead of a pair.
    EXPECT_FALSE(list.Add(false)->pair);
    ExpectConsistent(list);
}

TEST(QivPoints, DeleteRefusesBuiltInsSilently) {
    QivPoints list;
    Notifications n;
    n.Attach(list);
    // Built-ins 0 and 4 and the out-of-range -1 and 5 are all ignored, with no throw and no
    // notification.
    for (const int index : {0, 4, -1, 5})
        list.Delete(index);
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(n.changes, 0);
}

struct DeleteCase {
    int count;
    int selected;
    int deleted;
    int expectedSelection;
};

TEST(QivPoints, DeleteClosesIndexesAndMovesTheSelection) {
    // A count of 8 is the five built-ins plus user points at 5, 6 and 7.
    const DeleteCase cases[] = {
        {8, 6, 6, 6},    // follower takes the index and the selection
        {8, 7, 7, 6},    // last one: the point before it
        {8, 5, 6, 5},    // another point: selection stays
        {8, -1, 6, -1},  // nothing selected
    };
    for (const auto& c : cases) {
        QivPoints list;
        std::vector<QivPoint*> added;
        while (list.Count() < c.count)
            added.push_back(list.Add());
        list.Select(c.selected);
        // Taken before the delete to check that the same object moves down into the freed index;
        // null when the last point goes.
        const QivPoint* follower = list.Find(c.deleted + 1);
        Notifications n;
        n.Attach(list);
        list.Delete(c.deleted);
        EXPECT_EQ(list.Count(), c.count - 1);
        EXPECT_EQ(list.SelectedIndex(), c.expectedSelection) << c.selected;
        // Only Deleted is heard, even when the selection moves, as in the first case.
        EXPECT_EQ(n.heard, (std::vector<QivPointsChange>{{Deleted, c.deleted}}));
        if (follower != nullptr) {
            EXPECT_EQ(list.Find(c.deleted), follower);
        }
        ExpectConsistent(list);
    }
}

TEST(QivPoints, SelectAndSetSelectedNotifyOnlyOnChange) {
    QivPoints list;
    Notifications n;
    n.Attach(list);
    // A second select of 3, setting its flag true again, and selecting -1 with nothing selected
    // are all silent. Only the first select and the clearing of the flag are heard.
    list.Select(3);
    list.Select(3);
    list.SetSelected(list.Find(3), true);
    list.SetSelected(list.Find(3), false);
    EXPECT_EQ(list.SelectedIndex(), -1);
    list.Select(-1);
    EXPECT_EQ(n.heard, (std::vector<QivPointsChange>{{Selected, 3}, {Selected, -1}}));
    ExpectConsistent(list);
}

TEST(QivPoints, ResetRestoresBuiltInsWithOrWithoutUserPoints) {
    for (const bool deleteUserPoints : {true, false}) {
        QivPoints list;
        Notifications n;
        n.Attach(list);
        QivPoint* user = list.Add();
        user->source = {1, 2, 3};
        // red is the built-in at slot 1; it is still read after Reset, which puts its colours and
        // kind back in place.
        QivPoint* red = list.Find(1);
        red->source = {200, 10, 10};
        red->destination = {250, 0, 0};
        red->pair = true;
        // Clears what the setup was heard saying, so only the Reset is recorded, then re-attaches.
        n = {};
        n.Attach(list);
        list.Reset(deleteUserPoints);
        // Reset(true) drops the user point; Reset(false) keeps it at index 5 with its colour.
        EXPECT_EQ(list.Count(), deleteUserPoints ? 5 : 6);
        EXPECT_EQ(red->source, (QivRGB{255, 0, 0}));
        EXPECT_EQ(red->destination, (QivRGB{255, 0, 0}));
        EXPECT_FALSE(red->pair);
        EXPECT_EQ(n.heard, (std::vector<QivPointsChange>{{Reset, -1}}));
        // Once more changes nothing, and says nothing.
        list.Reset(deleteUserPoints);
        EXPECT_EQ(n.heard.size(), 1u);
        if (!deleteUserPoints) {
            EXPECT_EQ(list.Find(5)->source, (QivRGB{1, 2, 3}));
        }
        ExpectConsistent(list);
    }
}

// Putting a captured state back undoes each kind of change exactly, with the
// notifications the change itself would have given.
TEST(QivPoints, RestoreUndoesEachKindOfChangeWithItsNotifications) {
    struct Case {
        const char* name;
        std::function<void(QivPoints&)> change;
        int changes;
        int selects;
    };
    // changes and selects are the notifications Restore must give when putting the state back
    // after each change.
    const Case cases[] = {
        {"add", [](QivPoints& l) { l.Add(); }, 1, 1},
        // The selection moves to the follower without a word, so putting the
        // point back leaves the selected index where it is.
        {"delete the selected", [](QivPoints& l) { l.Delete(5); }, 1, 0},
        {"delete another", [](QivPoints& l) { l.Delete(6); }, 1, 0},
        {"colour",
         [](QivPoints& l) {
             l.SetColours(6, {70, 80, 90}, {9, 9, 9}, true);
         },
         1, 0},
        {"kind",
         [](QivPoints& l) {
             l.SetColours(5, {10, 20, 30}, {40, 50, 60}, false);
         },
         1, 0},
        {"built-in colour",
         [](QivPoints& l) {
             l.SetColours(1, {1, 1, 1}, {255, 0, 0}, false);
         },
         1, 0},
        // Deleting the user points leaves the selection on the last built-in
        // one; putting them back moves it.
        {"reset", [](QivPoints& l) { l.Reset(true); }, 1, 1},
        {"selection only", [](QivPoints& l) { l.Select(2); }, 0, 1},
        {"nothing", [](QivPoints&) {}, 0, 0},
    };
    for (const Case& c : cases) {
        QivPoints list;
        // Starting state: two user pairs at 5 and 6, with point 5 selected.
        list.Add();
        list.SetColours(5, {10, 20, 30}, {40, 50, 60}, true);
        list.Add();
        list.SetColours(6, {70, 80, 90}, {70, 80, 91}, true);
        list.Select(5);
        // Captured on both sides of the change, so Restore can be run backward and then forward.
        const QivPointsState before = QivCapturePoints(list);
        c.change(list);
        const QivPointsState after = QivCapturePoints(list);

        Notifications n;
        n.Attach(list);
        list.Restore(before);
        EXPECT_EQ(QivCapturePoints(list), before) << c.name;
        EXPECT_EQ(n.changes, c.changes) << c.name;
        EXPECT_EQ(n.selects, c.selects) << c.name;
        if (c.changes > 0) {
            // A Restore that changes points announces Restored first, with any selection change
            // after it.
            EXPECT_EQ(n.heard.front(), (QivPointsChange{Restored, -1})) << c.name;
        }
        ExpectConsistent(list);

        // And forward again.
        list.Restore(after);
        EXPECT_EQ(QivCapturePoints(list), after) << c.name;
        ExpectConsistent(list);
    }
}

TEST(QivPoints, RestoreKeepsTheBuiltInsFirst) {
    QivPoints list;
    list.Add();
    QivPointsState state = QivCapturePoints(list);
    // Cuts the state down to two points and sets its selection past their end.
    state.points.resize(2);
    state.selected = 7;
    list.Restore(state);
    // Restore still yields the built-in count of points, all built-in, and no selection.
    EXPECT_EQ(list.Count(), QivPoints::kBuiltInCount);
    EXPECT_EQ(list.SelectedIndex(), -1);
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list.Find(i)->builtIn, true);
    }
    ExpectConsistent(list);
}

// A finished pick: which colour it sets, and when a point is a pair after it.
TEST(QivTakePickedColour, SetsSourceOrDestinationAndTurnsEqualPairsFlat) {
    const QivRGB none{-1, -1, -1};
    const QivRGB a{1, 2, 3};
    const QivRGB b{4, 5, 6};
    const QivRGB picked{10, 20, 30};
    const QivRGB outOfRange{-5, 300, 255};
    const QivRGB clamped{0, 255, 255};
    using enum QivPickMode;
    // Each row gives the point before the pick, the pick mode and colour, and the point after. A
    // source picked on a flat colour sets both colours, and a pick that makes source equal
    // destination turns the point flat. A destination unlike the source makes a pair, and
    // components are clamped (-5 to 0, 300 to 255). Mode None changes nothing.
    struct Case {
        const char* name;
        bool pair;  // the point before the pick
        QivRGB source;
        QivRGB destination;
        QivPickMode mode;
        QivRGB colour;
        bool pairAfter;
        QivRGB sourceAfter;
        QivRGB destinationAfter;
    };
    // clang-format off
    const Case cases[] = {
        {"source of an unpicked pair",      true,  none,   none,   Source,      picked,     true,  picked, none},
        {"source of a flat colour: both",   false, a,      a,      Source,      picked,     false, picked, picked},
        {"source equal to the destination", true,  a,      picked, Source,      picked,     false, picked, picked},
        {"destination of a pair",           true,  a,      b,      Destination, picked,     true,  a,      picked},
        {"destination makes a pair",        false, a,      a,      Destination, picked,     true,  a,      picked},
        {"destination equal to the source", false, picked, picked, Destination, picked,     false, picked, picked},
        {"clamped to 0..255",               true,  a,      none,   Destination, outOfRange, true,  a,      clamped},
        {"no pick mode changes nothing",    true,  a,      b,      None,        picked,     true,  a,      b},
    };
    // clang-format on
    for (const Case& c : cases) {
        QivPoints list;
        // A reference to the added point, read after the pick to see the change in place.
        const QivPoint& point = *list.Add();
        list.SetColours(point.index, c.source, c.destination, c.pair);
        Notifications n;
        n.Attach(list);
        QivTakePickedColour(list, point.index, c.mode, c.colour);
        EXPECT_EQ(point.pair, c.pairAfter) << c.name;
        EXPECT_EQ(point.source, c.sourceAfter) << c.name;
        EXPECT_EQ(point.destination, c.destinationAfter) << c.name;
        // Colours at the point's index is heard exactly when some field changed, and nothing
        // otherwise.
        const bool changed = c.pairAfter != c.pair || c.sourceAfter != c.source ||
                             c.destinationAfter != c.destination;
        const std::vector<QivPointsChange> expected =
            changed ? std::vector<QivPointsChange>{{Colours, point.index}}
                    : std::vector<QivPointsChange>{};
        EXPECT_EQ(n.heard, expected) << c.name;
    }
}

TEST(QivTakePickedColour, OutsideTheListChangesNothing) {
    QivPoints list;
    Notifications n;
    n.Attach(list);
    // Index 5 does not exist on a fresh list and -1 never does; neither call adds a point or
    // notifies.
    QivTakePickedColour(list, 5, QivPickMode::Source, {1, 2, 3});
    QivTakePickedColour(list, -1, QivPickMode::Destination, {1, 2, 3});
    EXPECT_EQ(list.Count(), 5);
    EXPECT_TRUE(n.heard.empty());
}

// A point's colours and kind are announced once each time they change, and
// not when they are set to what they are.
TEST(QivPoints, SetColoursAnnouncesOnlyAChange) {
    QivPoints list;
    list.Add();
    Notifications n;
    n.Attach(list);
    // The first call changes colours, the second repeats them and the third changes only the kind.
    // Index 0 is given what it already holds, and no point 6 exists, so two announcements result.
    list.SetColours(5, {1, 2, 3}, {4, 5, 6}, true);
    list.SetColours(5, {1, 2, 3}, {4, 5, 6}, true);
    list.SetColours(5, {1, 2, 3}, {4, 5, 6}, false);
    list.SetColours(0, {0, 0, 0}, {0, 0, 0}, false);  // black as it is
    list.SetColours(6, {7, 7, 7}, {7, 7, 7}, false);  // no such point
    EXPECT_EQ(n.heard, (std::vector<QivPointsChange>{{Colours, 5}, {Colours, 5}}));
    EXPECT_FALSE(list.Find(5)->pair);
    EXPECT_EQ(list.Find(5)->destination, (QivRGB{4, 5, 6}));
}

// Every listener hears every change; one that ends its subscription, even
// from inside another's handler, hears no more; a subscription may outlive
// its list.
TEST(QivPoints, ListenersSubscribeAndUnsubscribe) {
    Notifications first;
    Notifications second;
    {
        QivPoints list;
        first.Attach(list);
        second.Attach(list);
        list.Select(1);
        EXPECT_EQ(first.heard.size(), 1u);
        EXPECT_EQ(second.heard.size(), 1u);

        // After Cancel, second hears nothing further.
        second.subscription.Cancel();
        list.Select(2);
        EXPECT_EQ(first.heard.size(), 2u);
        EXPECT_EQ(second.heard.size(), 1u);

        // A listener before the second cancels it before its turn.
        QivPointsSubscription canceller =
            list.Subscribe([&second](const QivPointsChange&) { second.subscription.Cancel(); });
        second.Attach(list);
        list.Select(3);
        EXPECT_EQ(first.heard.size(), 3u);
        EXPECT_EQ(second.heard.size(), 1u);

        // A moved subscription keeps hearing.
        QivPointsSubscription moved = std::move(first.subscription);
        list.Select(4);
        EXPECT_EQ(first.heard.size(), 4u);
        first.subscription = std::move(moved);
    }
    // The list is gone here; cancelling a subscription that outlived it must not fail.
    first.subscription.Cancel();
}

}  // namespace
