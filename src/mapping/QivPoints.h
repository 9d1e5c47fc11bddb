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

    std::function<void()> OnSelect;
    std::function<void()> OnChange;

  private:
    QivPoint* Append(bool builtIn);
    void Destroy(std::int32_t index);

    std::vector<std::unique_ptr<QivPoint>> points_;
    std::int32_t selectedIndex_ = -1;
};
