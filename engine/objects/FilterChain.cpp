/*
 * Decodes a stream by running its filter steps one after another, each output becoming the next
 * input. The result starts as a copy of the raw bytes, so an empty step list gives them back as
 * they came.
 */
#include "engine/objects/FilterChain.h"

#include "engine/objects/Flate.h"
#include "engine/objects/LZWDecode.h"
#include "engine/objects/TextFilters.h"

namespace leafcutter::engine {

std::string DecodeFilterChain(std::string_view raw, const std::vector<FilterStep>& steps,
                              std::size_t maxSize) {
  std::string data(raw);
  for (const FilterStep& step : steps) {
    const std::string& name = step.name;
    if (name == "FlateDecode" || name == "Fl") {
      if (step.hasParms && step.predictor >= 2) {
        TPDFFlateParms parms{step.predictor, step.colors, step.bitsPerComponent, step.columns};
        data = InflateWithPredictor(data, parms, maxSize);
      } else {
        data = InflateData(data, maxSize);
      }
    } else if (name == "RunLengthDecode" || name == "RL") {
      data = DecodeRunLength(data, maxSize);
    } else if (name == "ASCII85Decode" || name == "A85") {
      data = DecodeASCII85(data, maxSize);
    } else if (name == "ASCIIHexDecode") {
      data = DecodeASCIIHex(data, maxSize);
    } else if (name == "LZWDecode") {
      TPDFLZWParms parms;
      // The values must follow the field order of TPDFLZWParms; all are int, so a swapped pair
      // would still compile.
      if (step.hasParms) parms = {step.predictor, step.colors, step.bitsPerComponent, step.columns};
      // Just an exact 1 selects early change; any other number widens the codes one entry later.
      data = DecodeLZW(data, parms, step.earlyChange == 1, maxSize);
    }
    // Any other filter (image codecs, Crypt, unknown names) is left to others.
  }
  return data;
}

}  // namespace leafcutter::engine
