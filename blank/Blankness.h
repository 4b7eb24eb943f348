// The blankness test: is almost every pixel of a page one and the same colour?
#pragma once

#include "blank/Raster.h"

namespace leafcutter::blank {

// Share, in percent (0 to 100), of the pixels that carry the raster's most
// frequent colour. 24-bit colours are compared exactly; 1-bit rasters count
// black and white over the row's width only. Returns -1 when the raster has no
// pixels or its format cannot be analysed. A raster with one colour on at
// least half of its pixels (any page of paper) takes one compare-only pass;
// others a second pass that counts every colour, with memory growing with
// the number of distinct colours.
double DominantColorShare(const Raster& raster);

// True when the share of pixels differing from the dominant colour is strictly
// below `tolerance` (0.0 to 1.0; default in the settings 0.005). A raster that
// cannot be analysed is never blank for a tolerance up to 1.
bool IsBlankRaster(const Raster& raster, double tolerance);

// The same rule on a share already counted (DominantColorShare's result), for
// callers that also report the share and should not count twice.
bool IsBlankShare(double dominantPercent, double tolerance);

}  // namespace leafcutter::blank
