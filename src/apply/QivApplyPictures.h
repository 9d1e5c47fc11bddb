#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "apply/QivApplyOptions.h"

class QivApplyTransform;
class QivOutputGuard;

// Renders every picture of options through the fitted transform into the
// output folder, one after the other. A picture that fails gets one line on
// err ("photo.jpg: is not a 24-bit picture") and the others are still done.
// With showProgress, a bar per picture is drawn on err, which must then be a
// terminal. Returns the number of pictures that failed.
int QivApplyPictures(QivApplyTransform& transform, const QivApplyOptions& options,
                     QivOutputGuard& guard, std::ostream& err, bool showProgress);
