/*
 * A bottom-up merge sort over pointers to counts, compared by the values they point to. Sort first
 * orders each run of four by neighbour exchanges. It then merges runs of 4, 8, 16 and so on,
 * alternating between the entries and a scratch array. Add fills the entries, Next reads from the
 * position Sort rewinds, and Clear empties both.
 */
#include "levels/QivSort.h"

#include <algorithm>
#include <utility>

bool QivSort::Add(const std::int64_t* count) {
    if (count_ >= kCapacity) {
        return false;
    }
    items_[count_++] = count;
    return true;
}

void QivSort::Clear() {
    count_ = 0;
    position_ = 0;
}

const std::int64_t* QivSort::Next() {
    if (position_ >= count_) {
        return nullptr;
    }
    return items_[position_++];
}

void QivSort::OrderRunsOfFour() {
    for (std::int32_t begin = 0; begin < count_; begin += 4) {
        const std::int32_t end = std::min(begin + 4, count_);
        // Exchanges of neighbours until the run is ordered: at most six for
        // four entries.
        for (std::int32_t last = end - 1; last > begin; --last) {
            for (std::int32_t i = begin; i < last; ++i) {
                if (*items_[i + 1] < *items_[i]) {
                    std::swap(items_[i], items_[i + 1]);
                }
            }
        }
    }
}

void QivSort::Merge(const Entries& from, Entries& to, std::int32_t begin, std::int32_t middle,
                    std::int32_t end) {
    std::int32_t left = begin;
    std::int32_t right = middle;
    for (std::int32_t out = begin; out < end; ++out) {
        // Once the right run is used up, the rest comes from the left. On equal values the left
        // entry is taken first.
        if (right >= end || (left < middle && *from[left] <= *from[right])) {
            to[out] = from[left++];
        } else {
            to[out] = from[right++];
        }
    }
}

void QivSort::Sort() {
    OrderRunsOfFour();
    Entries scratch;
    Entries* from = &items_;
    Entries* to = &scratch;
    for (std::int32_t run = 4; run < count_; run *= 2) {
        for (std::int32_t begin = 0; begin < count_; begin += 2 * run) {
            const std::int32_t middle = std::min(begin + run, count_);
            const std::int32_t end = std::min(begin + 2 * run, count_);
            Merge(*from, *to, begin, middle, end);
        }
        std::swap(from, to);
    }
    // For example, 20 entries take passes at runs 4, 8 and 16, which is three swaps, so the result
    // lies in scratch and is copied back. Four entries or fewer take no pass.
    if (from != &items_) {
        std::copy_n(from->begin(), count_, items_.begin());
    }
    position_ = 0;
}
