// The fax row decoder behind DecodeCCITTFax, also used by JBIG2 for its MMR
// coded bitmaps, which need to know where the coded data ended.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/render/images/CCITTFaxDecoder.h"

namespace leafcutter::engine::render {

// As DecodeCCITTFax; bytesUsed (when given) receives the number of bytes the
// coded rows took, including an end-of-block code, rounded up to a byte.
std::string DecodeFaxRows(std::string_view data, const TCCITTParams& params, bool* damaged,
                          std::size_t* bytesUsed);

}  // namespace leafcutter::engine::render
