// Stream decoding: a stream dictionary's /Filter and /DecodeParms (or /DP)
// read into the steps of the filter chain. TPDFStream::Decode (declared with
// the object model) is defined here and runs those steps over the raw data.
#pragma once

#include <vector>

#include "engine/objects/FilterChain.h"
#include "engine/objects/ObjectModel.h"

namespace leafcutter::engine {

// The filters of a stream dictionary in order, each with its parameters.
// /Filter is a name or an array of names (references resolved, other elements
// skipped but still counted for the parameter positions); a parameter
// dictionary belongs to the first filter, an array gives them by position.
// Without a resolver, references resolve through the dictionary's pool. Empty
// when there is no usable filter.
std::vector<FilterStep> StreamFilterSteps(const TPDFDictionary& dict, const TPDFResolver& resolver = {});

}  // namespace leafcutter::engine
