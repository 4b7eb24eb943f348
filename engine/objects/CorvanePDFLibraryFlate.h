// Stream decoding: Flate (zlib), LZW, the TIFF and PNG predictors, Flate
// compression, and the filter chain that runs a stream's filters in order.
//
// Every decoder takes bytes and returns bytes and never throws on bad data:
// damaged input gives the bytes decoded before the damage. Each takes a size
// limit (default kMaxDecodedStreamBytes); once the output reaches it, the bytes
// decoded so far are the result and no buffer larger than the limit is held.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/objects/EngineLimits.h"

namespace leafcutter::engine {

// Parameters of the predictor that may follow Flate decoding.
struct TPDFFlateParms {
  int Predictor = 1;         // 1 none, 2 TIFF, 10 and up PNG (per-row types)
  int Colors = 1;            // samples per pixel
  int BitsPerComponent = 8;  // bits per sample
  int Columns = 1;           // pixels per row
};

// Parameters of the predictor that may follow LZW decoding (same meaning).
struct TPDFLZWParms {
  int Predictor = 1;
  int Colors = 1;
  int BitsPerComponent = 8;
  int Columns = 1;
};

// Output buffer shared by the decoders: grows geometrically, never past its
// limit, and never allocates more than the limit. Writes beyond the limit are
// cut and reported by a false return, which tells the decoder to stop.
class TDecodeBuffer {
 public:
  explicit TDecodeBuffer(std::size_t limit, std::size_t initialCapacity = 0);

  std::size_t Size() const { return len_; }
  bool Full() const { return len_ >= limit_; }

  bool Push(char c) {
    if (len_ == buf_.size() && !Reserve(1)) return false;
    buf_[len_++] = c;
    return true;
  }
  // Appends as much of [p, p + n) as the limit allows.
  bool Append(const char* p, std::size_t n);
  // Appends n copies of c (as many as the limit allows).
  bool AppendRepeated(char c, std::size_t n);
  // Appends n bytes already in the buffer, starting at offset from; the range
  // must lie inside the bytes written so far.
  bool AppendOwn(std::size_t from, std::size_t n);
  char At(std::size_t i) const { return buf_[i]; }

  // Returns the writable room after the valid bytes (growing the buffer when
  // there is none) and its size, or nullptr once the limit is reached; Commit
  // records how many bytes were written there.
  char* WritableTail(std::size_t& available);
  void Commit(std::size_t n) { len_ += n; }

  // Hands the decoded bytes over; the buffer is empty afterwards.
  std::string Take();

 private:
  // Ensures room for `extra` more bytes; grows at least twofold but caps at
  // the limit. Returns false when not even one byte more fits.
  bool Reserve(std::size_t extra);

  std::string buf_;  // size() is the allocated room; len_ bytes are valid
  std::size_t len_ = 0;
  std::size_t limit_;
};

// Inflates a zlib stream. Stops at the stream end, at a data error, at a
// request for a preset dictionary or when the input runs out, returning the
// bytes produced so far; any other zlib failure gives an empty result.
std::string InflateData(std::string_view data, std::size_t maxSize = kMaxDecodedStreamBytes);

// Inflates, then reverses the predictor named in parms (TIFF 2 or PNG 10+).
std::string InflateWithPredictor(std::string_view data, const TPDFFlateParms& parms,
                                 std::size_t maxSize = kMaxDecodedStreamBytes);

// Reverses a predictor on already decompressed data. Predictor 2 works on 1, 2,
// 4, 8 and 16-bit samples; 10 and up undoes each row by its own PNG filter-type
// byte and drops those bytes. Other predictors, and parameters that cannot
// describe a row (non-positive values, unsupported TIFF sample sizes), leave
// the data as it is. A final partial row is decoded as far as it goes.
std::string DecodePredictor(std::string data, int predictor, int colors, int bitsPerComponent, int columns);

// Decodes LZW data (9 to 12-bit codes, most significant bit first). With
// earlyChange the code width grows one entry early, as most writers do. Stops
// at the end-of-data code, at the end of the input or at a code that cannot
// occur yet; then reverses the predictor in parms.
std::string DecodeLZW(std::string_view data, const TPDFLZWParms& parms, bool earlyChange,
                      std::size_t maxSize = kMaxDecodedStreamBytes);

// Compresses into a zlib stream at zlib's default level. Returns an empty
// string only if zlib fails (out of memory).
std::string DeflateData(std::string_view data);

// One filter of a stream's /Filter list with its /DecodeParms entries already
// read (values not given, or not numbers, keep these defaults).
struct FilterStep {
  std::string name;       // filter name without the slash, e.g. "FlateDecode"
  bool hasParms = false;  // a parameter dictionary was given for this filter
  int predictor = 1;
  int colors = 1;
  int bitsPerComponent = 8;
  int columns = 1;
  int earlyChange = 1;
};

// Applies the filters in order to raw stream data. Known names: FlateDecode/Fl,
// RunLengthDecode/RL, ASCII85Decode/A85, ASCIIHexDecode, LZWDecode (compared
// exactly). Any other name (DCTDecode, JPXDecode, CCITTFaxDecode, Crypt, ...)
// passes the data on unchanged. Every step is bounded by maxSize.
std::string DecodeFilterChain(std::string_view raw, const std::vector<FilterStep>& steps,
                              std::size_t maxSize = kMaxDecodedStreamBytes);

}  // namespace leafcutter::engine
