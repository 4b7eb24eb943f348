// The Flate codec over zlib.
#include "engine/objects/Flate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace leafcutter::engine {

namespace {

// zlib counts bytes in uInt, which can be narrower than size_t, so larger buffers are handed over
// in pieces of at most UINT_MAX bytes.
uInt ClampToUInt(std::size_t n) { return static_cast<uInt>(std::min<std::size_t>(n, UINT_MAX)); }

}  // namespace

std::string InflateData(std::string_view data, std::size_t maxSize) {
  if (maxSize == 0) return {};
  // First guess: the input size rounded up to 256 bytes, at least 8 KiB; the
  // buffer then doubles, so large outputs cost a linear number of copies.
  std::size_t initial = std::max<std::size_t>(8192, (data.size() + 255) / 256 * 256);
  // For 10,000 input bytes the guess is (10000 + 255) / 256 * 256 = 10,240; inputs of up to 8,192
  // bytes start at 8 KiB.
  TDecodeBuffer out(maxSize, initial);

  // Zeroing leaves the allocator fields null, which makes zlib use its own, and avail_in at 0, so
  // the first pass loads input.
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return {};
  const char* in = data.data();
  std::size_t inLeft = data.size();
  bool failed = false;
  for (;;) {
    if (zs.avail_in == 0 && inLeft > 0) {
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
      zs.avail_in = ClampToUInt(inLeft);
      in += zs.avail_in;
      inLeft -= zs.avail_in;
    }
    std::size_t room = 0;
    char* dst = out.WritableTail(room);
    if (dst == nullptr) break;  // size limit reached
    zs.next_out = reinterpret_cast<Bytef*>(dst);
    zs.avail_out = ClampToUInt(room);
    const uInt before = zs.avail_out;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    out.Commit(before - zs.avail_out);
    if (rc == Z_STREAM_END || rc == Z_NEED_DICT || rc == Z_DATA_ERROR) break;
    // No progress possible with output room left: the input ran out early.
    if (rc == Z_BUF_ERROR) break;
    if (rc != Z_OK) {
      failed = true;
      break;
    }
    // Output room left over with no input remaining means zlib has handed out all it could.
    if (zs.avail_out != 0 && zs.avail_in == 0 && inLeft == 0) break;  // truncated
  }
  inflateEnd(&zs);
  if (failed) return {};
  return out.Take();
}

std::string DeflateData(std::string_view data, int level) {
  z_stream zs{};
  if (level < 0 || level > 9) level = Z_DEFAULT_COMPRESSION;
  if (deflateInit(&zs, level) != Z_OK) return {};
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  std::size_t outPos = 0;
  const char* in = data.data();
  std::size_t inLeft = data.size();
  int rc = Z_OK;
  do {
    if (zs.avail_in == 0 && inLeft > 0) {
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
      zs.avail_in = ClampToUInt(inLeft);
      in += zs.avail_in;
      inLeft -= zs.avail_in;
    }
    // The added 64 makes the buffer grow even from size zero, so deflate always gets some output
    // room.
    if (outPos == out.size()) out.resize(out.size() * 2 + 64);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + outPos);
    zs.avail_out = ClampToUInt(out.size() - outPos);
    const uInt before = zs.avail_out;
    // Z_FINISH may be given only once the last input piece has been handed over, and zlib wants it
    // repeated until Z_STREAM_END.
    rc = deflate(&zs, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
    outPos += before - zs.avail_out;
    // Z_BUF_ERROR with a full buffer just asks for more room, which the next pass provides; with
    // room left it is a real failure.
    if (rc == Z_STREAM_ERROR || (rc == Z_BUF_ERROR && zs.avail_out != 0)) {
      deflateEnd(&zs);
      return {};
    }
  } while (rc != Z_STREAM_END);
  deflateEnd(&zs);
  out.resize(outPos);
  return out;
}

std::string InflateWithPredictor(std::string_view data, const TPDFFlateParms& parms, std::size_t maxSize) {
  return DecodePredictor(InflateData(data, maxSize), parms.Predictor, parms.Colors, parms.BitsPerComponent,
                         parms.Columns);
}

}  // namespace leafcutter::engine
