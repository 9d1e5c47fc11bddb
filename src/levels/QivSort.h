#pragma once

#include <array>
#include <cstdint>

// Orders up to 256 histogram counts, smallest first, by pointer, so that the
// histogram itself stays in value order. Entries are added, sorted once, then
// read in order from position 0. Ties may fall either way.
class QivSort {
  public:
    static constexpr std::int32_t kCapacity = 256;

    // Appends an entry while there is room; returns false when full.
    bool Add(const std::int64_t* count);
    // Orders the entries and rewinds the read position to 0.
    void Sort();
    // The entry at the read position, moving past it; nullptr at the end.
    const std::int64_t* Next();

    std::int32_t Count() const { return count_; }
    std::int32_t Position() const { return position_; }
    const std::int64_t* At(std::int32_t i) const { return items_[i]; }
    void Clear();

  private:
    using Entries = std::array<const std::int64_t*, kCapacity>;

    void OrderRunsOfFour();
    static void Merge(const Entries& from, Entries& to, std::int32_t begin, std::int32_t middle,
                      std::int32_t end);

    Entries items_{};
    std::int32_t count_ = 0;
    std::int32_t position_ = 0;
};
