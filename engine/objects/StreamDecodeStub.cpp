// TEMPORARY: stands in for the filter chain until the decoding routines are
// merged; returns the raw body unchanged. Delete when Decode is implemented.
#include "engine/objects/CorvanePDFLibraryStructure.h"

namespace leafcutter::engine {

std::string TPDFStream::Decode(const TPDFResolver& /*resolver*/) const { return raw_; }

}  // namespace leafcutter::engine
