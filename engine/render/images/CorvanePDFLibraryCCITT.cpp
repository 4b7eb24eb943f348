// CCITT fax decoding: not in place yet; every stream counts as damaged.
#include "engine/render/images/CorvanePDFLibraryCCITT.h"

namespace leafcutter::engine::render {

std::string DecodeCCITTFax(std::string_view, const TCCITTParams&, bool* damaged) {
  if (damaged != nullptr) *damaged = true;
  return {};
}

}  // namespace leafcutter::engine::render
