#pragma once

#include <array>
#include <cstdint>

// What the level and gamma dialog edits: per channel the input values that
// become black and full intensity, the outputs they become, and a gamma. The
// calculation thread takes the same record as its level request, so the field
// order is part of the contract. Nothing requires a minimum below its maximum.
struct LevelSettings {
    std::int32_t inMinR = 0;
    std::int32_t inMaxR = 255;
    std::int32_t inMinG = 0;
    std::int32_t inMaxG = 255;
    std::int32_t inMinB = 0;
    std::int32_t inMaxB = 255;
    std::int32_t outMinR = 0;
    std::int32_t outMaxR = 255;
    std::int32_t outMinG = 0;
    std::int32_t outMaxG = 255;
    std::int32_t outMinB = 0;
    std::int32_t outMaxB = 255;
    long double gammaR = 1.0L;
    long double gammaG = 1.0L;
    long double gammaB = 1.0L;

    // Channel 0 red, 1 green, 2 blue: the handlers of the three channels
    // differ only in which fields they touch.
    std::int32_t& InMin(int channel) { return this->*kInMin[channel]; }
    std::int32_t& InMax(int channel) { return this->*kInMax[channel]; }
    std::int32_t& OutMin(int channel) { return this->*kOutMin[channel]; }
    std::int32_t& OutMax(int channel) { return this->*kOutMax[channel]; }
    long double& Gamma(int channel) { return this->*kGamma[channel]; }
    std::int32_t InMin(int channel) const { return this->*kInMin[channel]; }
    std::int32_t InMax(int channel) const { return this->*kInMax[channel]; }
    std::int32_t OutMin(int channel) const { return this->*kOutMin[channel]; }
    std::int32_t OutMax(int channel) const { return this->*kOutMax[channel]; }
    long double Gamma(int channel) const { return this->*kGamma[channel]; }

    bool operator==(const LevelSettings&) const = default;

  private:
    using Level = std::int32_t LevelSettings::*;
    using GammaField = long double LevelSettings::*;
    static constexpr std::array<Level, 3> kInMin{&LevelSettings::inMinR, &LevelSettings::inMinG,
                                                 &LevelSettings::inMinB};
    static constexpr std::array<Level, 3> kInMax{&LevelSettings::inMaxR, &LevelSettings::inMaxG,
                                                 &LevelSettings::inMaxB};
    static constexpr std::array<Level, 3> kOutMin{&LevelSettings::outMinR, &LevelSettings::outMinG,
                                                  &LevelSettings::outMinB};
    static constexpr std::array<Level, 3> kOutMax{&LevelSettings::outMaxR, &LevelSettings::outMaxG,
                                                  &LevelSettings::outMaxB};
    static constexpr std::array<GammaField, 3> kGamma{
        &LevelSettings::gammaR, &LevelSettings::gammaG, &LevelSettings::gammaB};
};
