#pragma once

#include <memory>
#include <vector>
#include "levels/LevelSettings.h"

#include "mapping/QivFit.h"

class QivBitmap;

// The level dialog's five control colours (LevelControlColors) as a fit
// takes them.
std::vector<QivControlColor> QivLevelControls(const LevelSettings& request);

// The transform of the level dialog's settings: its five control colours
// (LevelControlColors) with its gammas. Throws QivFitError for settings that
// cannot be fitted (coinciding control colours) and QivArithmeticError for a
// gamma of 0.
std::shared_ptr<const QivFit> QivLevelFit(const LevelSettings& request);

// The After picture of the level dialog: every pixel of source through the
// settings' transform into output, which takes the source's size. Every
// pixel is evaluated (no lookup cube: the After picture is small). Throws as
// QivLevelFit, and QivArithmeticError for an arithmetic error on the way.
void QivRenderLevels(const QivBitmap& source, QivBitmap& output, const LevelSettings& request);
