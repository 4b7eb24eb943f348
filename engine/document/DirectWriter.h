// Writes a PDF file object by object: header, numbered objects with their
// offsets, and a classic cross-reference table with the trailer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace leafcutter::engine {

class TPDFObject;

// Appends to a byte string it borrows (the caller decides where the bytes
// go, so that a failed copy never leaves a partial file). Never fails.
class TDirectWriter {
 public:
  explicit TDirectWriter(std::string& out) : out_(out) {}

  // "%PDF-" version, a line feed, "%" and four bytes above 127, a line feed.
  void WriteHeader(std::string_view version);
  // "n g obj\n" text ["\n"] "endobj\n"; records the object's offset.
  void WriteObject(std::int32_t number, std::int32_t generation, std::string_view text);
  // The same with the object's text form, made in place.
  void WriteObject(std::int32_t number, std::int32_t generation, const TPDFObject& object);
  // The table over numbers 0..H (H the highest written; unwritten numbers
  // are free entries chained upwards), "trailer", the trailer text (its
  // /Size must already be H + 1, see HighestNumber), startxref and %%EOF.
  void WriteTableAndTrailer(std::string_view trailerText);
  std::int32_t HighestNumber() const;
  // The bytes held so far went to their file elsewhere: the buffer is
  // emptied and offsets go on after them.
  void Flushed();
  // Bytes written in all, flushed or held.
  std::uint64_t Offset() const { return base_ + out_.size(); }

 private:
  struct Written {
    std::int32_t Number;
    std::int32_t Generation;
    std::uint64_t Offset;
  };
  void BeginObject(std::int32_t number, std::int32_t generation);
  void EndObject();

  std::string& out_;
  std::uint64_t base_ = 0;  // bytes flushed before out_ starts
  std::vector<Written> written_;
};

}  // namespace leafcutter::engine
