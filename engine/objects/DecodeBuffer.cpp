#include "engine/objects/DecodeBuffer.h"

#include <algorithm>
#include <utility>

namespace leafcutter::engine {

namespace {

// Smallest growth step of a decode buffer; keeps tiny outputs from
// reallocating many times.
constexpr std::size_t kMinDecodeGrowth = 4096;

// Replaces s by a buffer of exactly newSize bytes that starts with its first
// `used` bytes. std::string::reserve may round a request up to twice the old
// capacity, which near the limit would allocate past it; a fresh string
// allocates what is asked.
void ResizeExact(std::string& s, std::size_t used, std::size_t newSize) {
  std::string fresh;
  fresh.reserve(newSize);
  fresh.append(s.data(), std::min(used, newSize));
  fresh.resize(newSize);
  s.swap(fresh);
}

}  // namespace

TDecodeBuffer::TDecodeBuffer(std::size_t limit, std::size_t initialCapacity) : limit_(limit) {
  std::size_t first = std::min(initialCapacity, limit_);
  if (first > 0) ResizeExact(buf_, 0, first);
}

bool TDecodeBuffer::Reserve(std::size_t extra) {
  if (extra <= buf_.size() - len_) return true;
  if (len_ >= limit_) return false;
  std::size_t room = limit_ - len_;
  std::size_t need = len_ + std::min(extra, room);
  std::size_t grown = buf_.size() > limit_ / 2 ? limit_ : buf_.size() * 2;
  std::size_t target = std::min(std::max({need, grown, kMinDecodeGrowth}), limit_);
  ResizeExact(buf_, len_, target);
  return true;
}

bool TDecodeBuffer::Append(const char* p, std::size_t n) {
  if (n == 0) return true;
  if (!Reserve(n)) return false;
  std::size_t m = std::min(n, buf_.size() - len_);
  std::memcpy(buf_.data() + len_, p, m);
  len_ += m;
  return m == n;
}

bool TDecodeBuffer::AppendRepeated(char c, std::size_t n) {
  if (n == 0) return true;
  if (!Reserve(n)) return false;
  std::size_t m = std::min(n, buf_.size() - len_);
  std::memset(buf_.data() + len_, static_cast<unsigned char>(c), m);
  len_ += m;
  return m == n;
}

bool TDecodeBuffer::AppendOwn(std::size_t from, std::size_t n) {
  if (n == 0) return true;
  if (!Reserve(n)) return false;  // may move the data: take pointers after it
  std::size_t m = std::min(n, buf_.size() - len_);
  std::memmove(buf_.data() + len_, buf_.data() + from, m);
  len_ += m;
  return m == n;
}

char* TDecodeBuffer::WritableTail(std::size_t& available) {
  if (!Reserve(1)) {
    available = 0;
    return nullptr;
  }
  available = buf_.size() - len_;
  return buf_.data() + len_;
}

std::string TDecodeBuffer::Take() {
  // A first guess much larger than the result (small streams) is given back.
  if (buf_.size() > kMinDecodeGrowth && buf_.size() - len_ > len_) {
    ResizeExact(buf_, len_, len_);
  } else {
    buf_.resize(len_);
  }
  len_ = 0;
  return std::exchange(buf_, std::string());
}

}  // namespace leafcutter::engine
