#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "chart/QivChartColors.h"
#include "chart/QivHomography.h"

class QivBitmap;

// Where the chart lies in a picture. The four handles sit on the centres of
// the corner patches, in this order: dark skin, bluish green, white, black.
// Whichever way the chart was turned or mirrored in the picture, these four
// name the same patches, so the grid follows.
using QivChartHandles = std::array<QivPlanePoint, 4>;

enum QivChartCorner : std::int32_t {
    kQivCornerDarkSkin = 0,
    kQivCornerBluishGreen = 1,
    kQivCornerWhite = 2,
    kQivCornerBlack = 3,
};

// The patch holding each handle (row by row from 0).
constexpr std::array<std::int32_t, 4> kQivCornerPatches = {0, 5, 18, 23};

// In chart coordinates the patch in row r, column c is centred at (c, r),
// and neighbouring centres are one apart. A patch covers about 0.8 of that
// pitch; its sampling area is the central half of the patch's side, so a
// handle a little off the centre still samples the patch alone.
constexpr long double kQivSampleSide = 0.4L;

class QivChartGrid {
  public:
    // None when three handles lie on one line.
    static std::optional<QivChartGrid> FromHandles(const QivChartHandles& handles);

    // Chart coordinates to picture coordinates (pixel centres at
    // whole numbers + 0.5) and back.
    QivPlanePoint ToPicture(const QivPlanePoint& chart) const { return toPicture_.Map(chart); }
    QivPlanePoint ToChart(const QivPlanePoint& picture) const { return toChart_.Map(picture); }

    // The four corners of a patch's sampling area (or, with side 1, of the
    // patch's cell), in picture coordinates.
    std::array<QivPlanePoint, 4> PatchQuad(std::int32_t patch, long double side) const;

  private:
    QivChartGrid(const QivHomography& toPicture, const QivHomography& toChart)
        : toPicture_(toPicture), toChart_(toChart) {}
    QivHomography toPicture_;
    QivHomography toChart_;
};

// What the sampling area of one patch holds.
struct QivPatchSample {
    std::int32_t pixels = 0;
    // Each channel's mean after its brightest and darkest 5 % are dropped.
    QivExactRGB mean{};
    // The largest standard deviation of the three channels, over all pixels.
    long double spread = 0.0L;
    // More than 1 % of the pixels have a channel at 0 or 255.
    bool clipped = false;
    // The spread exceeds kQivSpreadLimit: the area covers more than one
    // patch, or something on it; or it holds too few pixels to judge.
    bool spreadOff = false;

    bool Flagged() const { return clipped || spreadOff; }
};

// A uniform patch photographed with noise stays well below this; an area
// reaching into the black frame or a neighbour exceeds it by far.
constexpr long double kQivSpreadLimit = 12.0L;
// An area smaller than this cannot be judged.
constexpr std::int32_t kQivMinSamplePixels = 9;

// Samples every patch of the chart placed by grid in picture.
std::array<QivPatchSample, kQivChartPatches> QivSampleChart(const QivBitmap& picture,
                                                            const QivChartGrid& grid);
