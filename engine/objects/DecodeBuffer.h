// Output buffer shared by the stream decoders. Like every decoder it takes a
// size limit (default kMaxDecodedStreamBytes); once the output reaches it, the
// bytes decoded so far are the result and no buffer larger than the limit is
// held.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace leafcutter::engine {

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

}  // namespace leafcutter::engine
