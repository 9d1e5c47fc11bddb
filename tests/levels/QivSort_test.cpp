/*
 * Tests QivSort, which collects pointers to 64-bit counts with Add, orders them with Sort, and
 * hands them back in ascending order through Next or At. Add accepts at most 256 entries. Position
 * counts the entries read by Next since the sort.
 */
#include "levels/QivSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Adds each count's address, sorts, then drains Next until it returns null. The caller compares
// the resulting values with std::sort.
std::vector<std::int64_t> SortedThroughQivSort(const std::vector<std::int64_t>& counts) {
    QivSort sort;
    for (const std::int64_t& c : counts) {
        EXPECT_TRUE(sort.Add(&c));
    }
    sort.Sort();
    std::vector<std::int64_t> order;
    while (const std::int64_t* entry = sort.Next()) {
        // Entries point into the caller's counts, not at copies.
        EXPECT_GE(entry, counts.data());
        EXPECT_LT(entry, counts.data() + counts.size());
        order.push_back(*entry);
    }
    return order;
}

// Every length that leaves a different shape of short last run and of
// unpaired runs in the merge passes, with many ties and with none.
TEST(QivSort, OrdersLikeTheStandardSortForEveryRunShape) {
    // A fixed seed keeps every run the same.
    std::mt19937 random(8);
    for (const int length : {0, 1, 2, 3, 4, 5, 7, 8, 9, 13, 16, 31, 33, 100, 200, 255, 256}) {
        // A spread of 3 gives many ties, a spread of 1000000 almost none.
        for (const int spread : {3, 1000000}) {
            std::uniform_int_distribution<std::int64_t> value(0, spread);
            std::vector<std::int64_t> counts(length);
            for (auto& c : counts) {
                c = value(random);
            }
            std::vector<std::int64_t> expected = counts;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(SortedThroughQivSort(counts), expected)
                << "length " << length << ", spread " << spread;
        }
    }
}

TEST(QivSort, DescendingInputAndTheReadPosition) {
    std::vector<std::int64_t> counts(256);
    for (int i = 0; i < 256; ++i) {
        counts[i] = 255 - i;
    }
    QivSort sort;
    for (const auto& c : counts) {
        sort.Add(&c);
    }
    // A 257th Add is refused and the count stays at 256.
    EXPECT_FALSE(sort.Add(&counts[0]));
    EXPECT_EQ(sort.Count(), 256);
    sort.Sort();
    // At does not advance the read: the first Next after the At loop still returns the smallest
    // value.
    EXPECT_EQ(sort.Position(), 0);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(*sort.At(i), i);
    }
    EXPECT_EQ(*sort.Next(), 0);
    EXPECT_EQ(*sort.Next(), 1);
    EXPECT_EQ(sort.Position(), 2);
}

}  // namespace
