#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/QivProgressCallbacks.h"
#include "mapping/QivSplineColor.h"

class QivBitmap;
class QivMatrix;
class QivPoints;

// Recolours whole pictures through the colour transform fitted to a colour
// list, and keeps the last fit so that it can be applied to another picture.
//
// A spline evaluation costs a logarithm per control colour, so the render never
// evaluates per pixel: it marks the colours the picture uses in a lookup cube,
// evaluates each marked entry once (spread over all cores), then copies the
// entries to the pixels.
class QivRender {
  public:
    static constexpr std::int32_t kProgressMaximum = 384;
    static constexpr const char* kProgressCaption = "Rendering";

    // threadCount as for QivWorkers: 0 for one thread per core.
    explicit QivRender(std::int32_t threadCount = 0);

    // Maps every pixel of picture (a pixel matrix, only read) into a new
    // bitmap of the same size. With points, fits new splines on the list's
    // usable points and stores the gammas; without, reuses the last fit and
    // ignores the gammas, returning nullptr when there is no valid fit.
    // bits (1 to 8) is the resolution of the lookup cube per axis: a colour is
    // evaluated at the lower corner of its cell. Every failure (a fit that
    // cannot be made, a gamma of 0, an arithmetic error, exhausted memory) is
    // thrown, with last fit valid left clear. When progress.cancelled says
    // stop, the render throws QivCancelled within a few milliseconds, from
    // any of its steps, and keeps nothing of its work: the last fit and its
    // gammas stay as they were before it began.
    std::unique_ptr<QivBitmap> Render(const QivMatrix& picture, const QivPoints* points,
                                      long double redGamma, long double greenGamma,
                                      long double blueGamma, std::int32_t bits,
                                      const QivProgressCallbacks& progress = {});

    bool LastFitValid() const { return lastFitValid_; }
    // The level preview refits the same splines and calls this first.
    void InvalidateLastFit() { lastFitValid_ = false; }

    QivColorSplines& Splines() { return splines_; }
    const QivColorSplines& Splines() const { return splines_; }
    // Red, green, blue gammas of the last render given a list.
    const QivGammas& Gammas() const { return gammas_; }
    // Cube entries the last completed render evaluated: the distinct colours
    // of its picture at the cube's resolution.
    std::int64_t EvaluatedColors() const { return evaluatedColors_; }

  private:
    std::unique_ptr<QivBitmap> RenderWith(const QivMatrix& picture, const QivPoints* points,
                                          const QivGammas& gammas, std::int32_t bits,
                                          const QivProgressCallbacks& progress);
    static void Fit(QivColorSplines& splines, const QivPoints& points, const QivGammas& gammas,
                    const std::function<void(double)>& progress, const std::function<void()>& poll);

    QivColorSplines splines_;
    QivGammas gammas_{0.0L, 0.0L, 0.0L};
    bool lastFitValid_ = false;
    std::int64_t evaluatedColors_ = 0;
    std::int32_t threadCount_;
};
