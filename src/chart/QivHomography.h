#pragma once

#include <array>
#include <optional>

// A plane projective map, the one a flat chart photographed at an angle
// undergoes: (x, y) -> ((a x + b y + c) / w, (d x + e y + f) / w) with
// w = g x + h y + 1.
struct QivPlanePoint {
    long double x = 0.0L;
    long double y = 0.0L;
};

class QivHomography {
  public:
    // The map taking each of four points to its partner. None when three of
    // either four lie on one line (no such map exists).
    static std::optional<QivHomography> FromFour(const std::array<QivPlanePoint, 4>& from,
                                                 const std::array<QivPlanePoint, 4>& to);

    QivPlanePoint Map(const QivPlanePoint& p) const;
    // The inverse map; none when this one is degenerate.
    std::optional<QivHomography> Inverse() const;

  private:
    std::array<long double, 9> h_{};  // row by row, h_[8] = 1
};
