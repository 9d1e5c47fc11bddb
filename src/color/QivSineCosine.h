#pragma once

#include <array>

// Sine and cosine together in extended precision, from a table of the 512
// angles k * pi/256 and short series around them: a fraction of what the C
// library's extended sincos costs, and within a few units in the last place of
// it. Angles beyond a few turns go to the library.
class QivSineCosine {
  public:
    QivSineCosine();

    void Evaluate(long double angle, long double& sine, long double& cosine) const;

  private:
    static constexpr int kSteps = 512;  // per full turn
    std::array<long double, kSteps> sines_{};
    std::array<long double, kSteps> cosines_{};
    // pi/256 in three parts: the first short enough that k times it is exact
    // for every k used, the second exact as well, the third the rest of pi.
    long double stepHigh_ = 0;
    long double stepMiddle_ = 0;
    long double stepLow_ = 0;
    long double stepsPerRadian_ = 0;
};
