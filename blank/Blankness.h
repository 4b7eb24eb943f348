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

// The near-colour rule, off unless asked for: with a fuzz F in percent
// (0 to 100), a pixel counts as the dominant colour when each of its
// channels lies within FuzzChannelDistance(F) of the centre of the page's
// densest cluster of colours. The centre is found so that noise does not move
// it: the most populated cell of a coarse colour histogram over rows spread
// evenly down the raster, then the mean of the sampled pixels in that cell
// and its neighbours. Returns the share in percent as DominantColorShare
// does; F = 0 (or below, or not a number) is DominantColorShare itself.
// Above 100 counts as 100. On a 1-bit raster black and white are 255 apart.
double DominantColorShare(const Raster& raster, double fuzzPercent);

// The largest channel difference a fuzz of F percent allows:
// round(F x 255 / 100), 0 for F <= 0, 255 for F >= 100.
int FuzzChannelDistance(double fuzzPercent);

// IsBlankRaster under the near-colour rule.
bool IsBlankRaster(const Raster& raster, double tolerance, double fuzzPercent);

// The same rule on a share already counted (DominantColorShare's result), for
// callers that also report the share and should not count twice.
bool IsBlankShare(double dominantPercent, double tolerance);

}  // namespace leafcutter::blank
