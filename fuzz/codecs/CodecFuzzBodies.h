// Bodies of the fax and JBIG2 fuzz targets, shared with the test that
// replays the saved inputs. Each body decodes the input and checks the
// decoders' promises: whole rows only, sizes within the bounds. A broken
// promise aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/render/images/CCITTFaxDecoder.h"
#include "engine/render/images/CodecLimits.h"
#include "engine/render/images/JBIG2Decoder.h"

namespace leafcutter::engine::fuzzing {

inline void RequireCodec(bool ok) {
  if (!ok) std::abort();
}

// Six bytes of parameters, then the coded data: K (-1, 0, 1 or 4), the four
// flags, Columns (1 to 4096), Rows (0 to 255) and DamagedRowsBeforeError.
inline void FuzzCCITT(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return;
  using namespace leafcutter::engine::render;
  static constexpr int kK[] = {-1, 0, 1, 4};
  TCCITTParams params;
  params.K = kK[data[0] & 3];
  params.EndOfLine = data[1] & 1;
  params.EncodedByteAlign = data[1] & 2;
  params.EndOfBlock = data[1] & 4;
  params.BlackIs1 = data[1] & 8;
  params.Columns = 1 + ((data[2] | data[3] << 8) & 0xFFF);
  params.Rows = data[4];
  params.DamagedRowsBeforeError = data[5] & 7;
  const std::string_view coded(reinterpret_cast<const char*>(data) + 6, size - 6);
  bool damaged = false;
  const std::string rows = DecodeCCITTFax(coded, params, &damaged);
  const std::size_t rowBytes = (static_cast<std::size_t>(params.Columns) + 7) / 8;
  RequireCodec(rows.size() % rowBytes == 0);
  RequireCodec(rows.size() <= kMaxFaxDecodedBytes);
  if (params.Rows > 0) RequireCodec(rows.size() / rowBytes <= static_cast<std::size_t>(params.Rows));
  if (params.Rows > 0 && rows.size() / rowBytes < static_cast<std::size_t>(params.Rows))
    RequireCodec(damaged);
}

// Two bytes give how many of the following bytes are the globals; the rest
// is the page's stream.
inline void FuzzJBIG2(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  using namespace leafcutter::engine::render;
  const std::size_t rest = size - 2;
  const std::size_t split = static_cast<std::size_t>(data[0] << 8 | data[1]) % (rest + 1);
  const std::string_view globals(reinterpret_cast<const char*>(data) + 2, split);
  const std::string_view page(reinterpret_cast<const char*>(data) + 2 + split, rest - split);
  const TJBIG2Page decoded = DecodeJBIG2(page, globals);
  RequireCodec(decoded.Width >= 0 && decoded.Height >= 0);
  RequireCodec(static_cast<std::uint64_t>(decoded.Width) * static_cast<std::uint64_t>(decoded.Height) <=
               kMaxJBIG2Pixels);
  RequireCodec(decoded.Bits.size() ==
               (static_cast<std::size_t>(decoded.Width) + 7) / 8 * static_cast<std::size_t>(decoded.Height));
  RequireCodec(!decoded.Damaged || !decoded.Error.empty());
}

}  // namespace leafcutter::engine::fuzzing
