#pragma once

#include "levels/LevelSettings.h"
#include "mapping/QivSplineColor.h"

class QivBitmap;
class QivRender;

// The After picture of the level dialog. Fits splines on the five control
// colours of the settings (LevelControlColors) with their gammas and maps
// every pixel of source through them into output, which takes the source's
// size. Every pixel is evaluated (no lookup cube: the After picture is small).
// A fit that fails throws QivError("Levels/Fit"); an arithmetic error on the
// way throws QivArithmeticError. The splines hold the fit afterwards.
void QivRenderLevels(QivColorSplines& splines, const QivBitmap& source, QivBitmap& output,
                     const LevelSettings& request);

// The same on the main window's render state, whose splines it refits: the
// render's last fit is marked invalid first, and stays so.
void RenderLevels(QivRender& render, const QivBitmap& source, QivBitmap& output,
                  const LevelSettings& request);
