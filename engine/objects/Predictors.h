// The predictors that may follow Flate or LZW decoding: TIFF predictor 2 and
// the PNG row filters (predictor 10 and up).
#pragma once

#include <string>

namespace leafcutter::engine {

// Reverses a predictor on already decompressed data. Predictor 2 works on 1, 2,
// 4, 8 and 16-bit samples; 10 and up undoes each row by its own PNG filter-type
// byte and drops those bytes. Other predictors, and parameters that cannot
// describe a row (non-positive values, unsupported TIFF sample sizes), leave
// the data as it is. A final partial row is decoded as far as it goes.
std::string DecodePredictor(std::string data, int predictor, int colors, int bitsPerComponent, int columns);

}  // namespace leafcutter::engine
