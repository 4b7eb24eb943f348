#include "engine/objects/CorvanePDFLibraryFlate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "engine/objects/CorvanePDFLibraryAscii85.h"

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

std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

uInt ClampToUInt(std::size_t n) { return static_cast<uInt>(std::min<std::size_t>(n, UINT_MAX)); }

}  // namespace

// ---------------------------------------------------------------------------
// TDecodeBuffer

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

// ---------------------------------------------------------------------------
// Flate

std::string InflateData(std::string_view data, std::size_t maxSize) {
  if (maxSize == 0) return {};
  // First guess: the input size rounded up to 256 bytes, at least 8 KiB; the
  // buffer then doubles, so large outputs cost a linear number of copies.
  std::size_t initial = std::max<std::size_t>(8192, (data.size() + 255) / 256 * 256);
  TDecodeBuffer out(maxSize, initial);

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
    if (zs.avail_out != 0 && zs.avail_in == 0 && inLeft == 0) break;  // truncated
  }
  inflateEnd(&zs);
  if (failed) return {};
  return out.Take();
}

std::string DeflateData(std::string_view data) {
  z_stream zs{};
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) return {};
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
    if (outPos == out.size()) out.resize(out.size() * 2 + 64);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + outPos);
    zs.avail_out = ClampToUInt(out.size() - outPos);
    const uInt before = zs.avail_out;
    rc = deflate(&zs, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
    outPos += before - zs.avail_out;
    if (rc == Z_STREAM_ERROR || (rc == Z_BUF_ERROR && zs.avail_out != 0)) {
      deflateEnd(&zs);
      return {};
    }
  } while (rc != Z_STREAM_END);
  deflateEnd(&zs);
  out.resize(outPos);
  return out;
}

// ---------------------------------------------------------------------------
// Predictors

namespace {

// Undoes PNG row filters in place: stored rows are a type byte followed by
// rowBytes bytes; decoded rows are written over the front of the buffer, which
// is safe because each decoded row ends before its stored bytes begin.
std::size_t UndoPngRows(unsigned char* p, std::size_t n, std::size_t rowBytes, std::size_t bpp) {
  std::size_t in = 0;
  std::size_t out = 0;
  bool haveAbove = false;
  while (in < n) {
    const unsigned type = p[in++];
    const std::size_t len = std::min(rowBytes, n - in);
    unsigned char* dst = p + out;
    const unsigned char* src = p + in;
    const unsigned char* above = haveAbove ? dst - rowBytes : nullptr;
    const std::size_t lead = std::min(bpp, len);  // bytes without a left neighbour
    switch (type) {
      case 1:  // Sub
        std::memmove(dst, src, lead);
        for (std::size_t i = lead; i < len; ++i) dst[i] = static_cast<unsigned char>(src[i] + dst[i - bpp]);
        break;
      case 2:  // Up
        if (above) {
          for (std::size_t i = 0; i < len; ++i) dst[i] = static_cast<unsigned char>(src[i] + above[i]);
        } else {
          std::memmove(dst, src, len);
        }
        break;
      case 3:  // Average
        for (std::size_t i = 0; i < len; ++i) {
          const unsigned left = i >= bpp ? dst[i - bpp] : 0;
          const unsigned up = above ? above[i] : 0;
          dst[i] = static_cast<unsigned char>(src[i] + ((left + up) >> 1));
        }
        break;
      case 4:  // Paeth
        for (std::size_t i = 0; i < len; ++i) {
          const int a = i >= bpp ? dst[i - bpp] : 0;
          const int b = above ? above[i] : 0;
          const int c = (above && i >= bpp) ? above[i - bpp] : 0;
          const int est = a + b - c;
          const int pa = est > a ? est - a : a - est;
          const int pb = est > b ? est - b : b - est;
          const int pc = est > c ? est - c : c - est;
          const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          dst[i] = static_cast<unsigned char>(src[i] + pred);
        }
        break;
      default:  // 0 (None) and unknown types: the row stays as stored
        std::memmove(dst, src, len);
        break;
    }
    in += len;
    out += len;
    haveAbove = true;
  }
  return out;
}

// Undoes the TIFF horizontal predictor in place, row by row: every sample
// gets the decoded sample `colors` positions to its left added.
void UndoTiffRows(unsigned char* p, std::size_t n, std::size_t rowBytes, std::uint64_t colors, int bpc,
                  std::uint64_t samplesPerRow) {
  for (std::size_t start = 0; start < n;) {
    const std::size_t len = std::min(rowBytes, n - start);
    unsigned char* row = p + start;
    const std::uint64_t samples = std::min<std::uint64_t>(samplesPerRow, std::uint64_t{len} * 8 / bpc);
    if (bpc == 8) {
      for (std::uint64_t s = colors; s < samples; ++s)
        row[s] = static_cast<unsigned char>(row[s] + row[s - colors]);
    } else if (bpc == 16) {
      for (std::uint64_t s = colors; s < samples; ++s) {
        const unsigned prev = (row[2 * (s - colors)] << 8) | row[2 * (s - colors) + 1];
        const unsigned cur = (row[2 * s] << 8) | row[2 * s + 1];
        const unsigned sum = (prev + cur) & 0xFFFF;
        row[2 * s] = static_cast<unsigned char>(sum >> 8);
        row[2 * s + 1] = static_cast<unsigned char>(sum);
      }
    } else {  // 1, 2 or 4 bits: samples never straddle a byte
      const unsigned mask = (1u << bpc) - 1;
      auto get = [&](std::uint64_t s) {
        const std::uint64_t bit = s * bpc;
        return (row[bit >> 3] >> (8 - bpc - (bit & 7))) & mask;
      };
      for (std::uint64_t s = colors; s < samples; ++s) {
        const unsigned sum = (get(s - colors) + get(s)) & mask;
        const std::uint64_t bit = s * bpc;
        const unsigned shift = 8 - bpc - static_cast<unsigned>(bit & 7);
        unsigned char& byte = row[bit >> 3];
        byte = static_cast<unsigned char>((byte & ~(mask << shift)) | (sum << shift));
      }
    }
    start += len;
  }
}

}  // namespace

std::string DecodePredictor(std::string data, int predictor, int colors, int bitsPerComponent, int columns) {
  const bool tiff = predictor == 2;
  const bool png = predictor >= 10;
  if (!tiff && !png) return data;
  if (colors < 1 || bitsPerComponent < 1 || columns < 1) return data;
  if (tiff && bitsPerComponent != 1 && bitsPerComponent != 2 && bitsPerComponent != 4 &&
      bitsPerComponent != 8 && bitsPerComponent != 16)
    return data;

  const std::uint64_t samplesPerRow = SaturatingMul(static_cast<std::uint64_t>(columns), colors);
  const std::uint64_t rowBits = SaturatingMul(samplesPerRow, bitsPerComponent);
  // A row longer than the data is one partial row; clamping keeps sizes in range.
  const std::size_t rowBytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(rowBits / 8 + (rowBits % 8 != 0), data.size() + 1));
  auto* p = reinterpret_cast<unsigned char*>(data.data());
  if (tiff) {
    UndoTiffRows(p, data.size(), rowBytes, static_cast<std::uint64_t>(colors), bitsPerComponent,
                 samplesPerRow);
    return data;
  }
  const std::uint64_t pixelBits = static_cast<std::uint64_t>(colors) * bitsPerComponent;
  const std::size_t bpp = static_cast<std::size_t>(
      std::clamp<std::uint64_t>((pixelBits + 7) / 8, 1, std::uint64_t{rowBytes} + 1));
  data.resize(UndoPngRows(p, data.size(), rowBytes, bpp));
  return data;
}

std::string InflateWithPredictor(std::string_view data, const TPDFFlateParms& parms, std::size_t maxSize) {
  return DecodePredictor(InflateData(data, maxSize), parms.Predictor, parms.Colors, parms.BitsPerComponent,
                         parms.Columns);
}

// ---------------------------------------------------------------------------
// LZW

std::string DecodeLZW(std::string_view data, const TPDFLZWParms& parms, bool earlyChange,
                      std::size_t maxSize) {
  constexpr unsigned kClear = 256;
  constexpr unsigned kEndOfData = 257;
  constexpr unsigned kFirstEntry = 258;
  constexpr unsigned kLastEntry = 4095;  // 12-bit codes; later entries overwrite this one
  constexpr int kMinWidth = 9;
  constexpr int kMaxWidth = 12;

  // Each entry names where its string already occurs in the output: an entry
  // is always the previous string plus the first byte that followed it.
  struct Entry {
    std::size_t offset;
    std::size_t length;
  };
  std::vector<Entry> table(kLastEntry + 1);
  TDecodeBuffer out(maxSize, std::min<std::size_t>(data.size() * 3, std::size_t{1} << 20));

  const unsigned growAfterOffset = earlyChange ? 2 : 1;
  int width = kMinWidth;
  unsigned next = kFirstEntry;
  bool tableFull = false;  // entry 4095 holds a string
  std::size_t prevPos = 0;
  std::size_t prevLen = 0;  // 0: no previous string (start, or after a clear code)

  std::uint64_t acc = 0;
  int bits = 0;
  std::size_t pos = 0;
  for (;;) {
    while (bits < width && pos < data.size()) {
      acc = (acc << 8) | static_cast<unsigned char>(data[pos++]);
      bits += 8;
    }
    if (bits < width) break;  // input ran out
    const unsigned code = static_cast<unsigned>(acc >> (bits - width)) & ((1u << width) - 1);
    bits -= width;

    if (code == kClear) {
      width = kMinWidth;
      next = kFirstEntry;
      tableFull = false;
      prevLen = 0;
      continue;
    }
    if (code == kEndOfData) break;

    const std::size_t start = out.Size();
    if (code < 256) {
      if (!out.Push(static_cast<char>(code))) break;
    } else if (code < next || (tableFull && code == kLastEntry)) {
      if (!out.AppendOwn(table[code].offset, table[code].length)) break;
    } else if (code == next && prevLen > 0) {
      // The code being defined right now: previous string + its own first byte.
      if (!out.AppendOwn(prevPos, prevLen)) break;
      if (!out.Push(out.At(prevPos))) break;
    } else {
      break;  // a code that cannot occur yet: the data is damaged
    }

    if (prevLen > 0) {
      table[next] = Entry{prevPos, prevLen + 1};
      if (width < kMaxWidth && next == (1u << width) - growAfterOffset) ++width;
      if (next < kLastEntry) {
        ++next;
      } else {
        tableFull = true;
      }
    }
    prevPos = start;
    prevLen = out.Size() - start;
  }
  return DecodePredictor(out.Take(), parms.Predictor, parms.Colors, parms.BitsPerComponent, parms.Columns);
}

// ---------------------------------------------------------------------------
// Filter chain

std::string DecodeFilterChain(std::string_view raw, const std::vector<FilterStep>& steps,
                              std::size_t maxSize) {
  std::string data(raw);
  for (const FilterStep& step : steps) {
    const std::string& name = step.name;
    if (name == "FlateDecode" || name == "Fl") {
      if (step.hasParms && step.predictor >= 2) {
        TPDFFlateParms parms{step.predictor, step.colors, step.bitsPerComponent, step.columns};
        data = InflateWithPredictor(data, parms, maxSize);
      } else {
        data = InflateData(data, maxSize);
      }
    } else if (name == "RunLengthDecode" || name == "RL") {
      data = DecodeRunLength(data, maxSize);
    } else if (name == "ASCII85Decode" || name == "A85") {
      data = DecodeASCII85(data, maxSize);
    } else if (name == "ASCIIHexDecode") {
      data = DecodeASCIIHex(data, maxSize);
    } else if (name == "LZWDecode") {
      TPDFLZWParms parms;
      if (step.hasParms) parms = {step.predictor, step.colors, step.bitsPerComponent, step.columns};
      data = DecodeLZW(data, parms, step.earlyChange == 1, maxSize);
    }
    // Any other filter (image codecs, Crypt, unknown names) is left to others.
  }
  return data;
}

}  // namespace leafcutter::engine
