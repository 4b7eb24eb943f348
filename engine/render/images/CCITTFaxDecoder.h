// CCITT fax (ITU-T T.4 / T.6) decoding for CCITTFaxDecode streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace leafcutter::engine::render {

// The decode parameters of a CCITTFaxDecode stream, with their defaults.
struct TCCITTParams {
  int K = 0;  // < 0 Group 4, 0 Group 3 one-dimensional, > 0 Group 3 mixed
  bool EndOfLine = false;
  bool EncodedByteAlign = false;
  int Columns = 1728;
  int Rows = 0;  // 0: as many as the data holds
  bool EndOfBlock = true;
  bool BlackIs1 = false;
  int DamagedRowsBeforeError = 0;
};

// Decodes the data into packed rows of (Columns + 7) / 8 bytes, most
// significant bit first, with the filter's bit sense (0 is black unless
// BlackIs1). Damaged data gives the rows decoded before the damage and sets
// damaged when given.
std::string DecodeCCITTFax(std::string_view data, const TCCITTParams& params, bool* damaged = nullptr);

// The same rows one at a time, for a reader that keeps only the row in hand.
class TCCITTRowReader {
 public:
  TCCITTRowReader(std::string_view data, const TCCITTParams& params);
  ~TCCITTRowReader();
  TCCITTRowReader(const TCCITTRowReader&) = delete;
  TCCITTRowReader& operator=(const TCCITTRowReader&) = delete;
  // The next row, valid until the next call; nullptr once the rows end.
  const std::uint8_t* Next();
  // Rows given so far.
  std::size_t Rows() const;
  // Whether the data was damaged (known once Next gave nullptr).
  bool Damaged() const { return damaged_; }

 private:
  struct TState;
  std::unique_ptr<TState> state_;
  bool damaged_ = false;
};

}  // namespace leafcutter::engine::render
