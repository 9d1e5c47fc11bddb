#pragma once

#include <iosfwd>

#include "apply/QivApplyMain.h"
#include "apply/QivApplyOptions.h"

// qivcolor-apply --chart: samples the chart at the corners given, fits the
// chosen patches to their references, prints the report on out and writes
// the colour definition (built-in colours, then one pair per patch in the
// fit, gammas 1). Returns the exit status.
int QivApplyChart(const QivApplyOptions& options, std::ostream& out, std::ostream& err,
                  const QivApplyEnvironment& environment);
