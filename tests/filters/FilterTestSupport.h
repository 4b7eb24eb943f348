// Encoders and helpers for the filter tests: each encoder is the plain textbook
// form, written independently of the decoders under test.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace filters_test {

inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Text-like data: words from a small vocabulary, with line breaks.
inline std::string TextLike(std::size_t size, unsigned seed = 1) {
  static const char* const kWords[] = {"the", "page", "stream", "object",  "filter", "of",
                                       "and", "a",    "decode", "content", "font",   "image"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    s += kWords[rng() % 12];
    s += (rng() % 11 == 0) ? '\n' : ' ';
  }
  s.resize(size);
  return s;
}

// Bytes that do not compress.
inline std::string Noise(std::size_t size, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// zlib's own one-shot compression, independent of DeflateData.
inline std::string ZlibCompress(std::string_view data, int level = Z_DEFAULT_COMPRESSION) {
  uLongf len = compressBound(data.size());
  std::string out(len, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.data()),
            data.size(), level);
  out.resize(len);
  return out;
}

inline std::string ZlibUncompress(std::string_view data, std::size_t expected) {
  uLongf len = expected;
  std::string out(expected, '\0');
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.data()),
                 data.size()) != Z_OK)
    return "<uncompress failed>";
  out.resize(len);
  return out;
}

// Writes codes most significant bit first.
class BitWriter {
 public:
  void Put(unsigned code, int width) {
    for (int b = width - 1; b >= 0; --b) {
      acc_ = (acc_ << 1) | ((code >> b) & 1);
      if (++bits_ == 8) {
        out_.push_back(static_cast<char>(acc_));
        acc_ = 0;
        bits_ = 0;
      }
    }
  }
  std::string Finish() {
    if (bits_ > 0) out_.push_back(static_cast<char>(acc_ << (8 - bits_)));
    bits_ = 0;
    acc_ = 0;
    return out_;
  }

 private:
  std::string out_;
  unsigned acc_ = 0;
  int bits_ = 0;
};

// Code width a reader uses once it holds entries up to lastEntry.
inline int LZWWidth(int lastEntry, bool early) {
  int width = 9;
  for (int w = 9; w < 12; ++w)
    if (lastEntry >= (1 << w) - (early ? 2 : 1)) width = w + 1;
  return width;
}

// Textbook LZW writer. A reader adds each entry one code after the writer, so
// the width of the next code follows the reader's table (next - 2). Emits a
// clear code whenever `clearAt` entries are in use.
inline std::string EncodeLZW(std::string_view data, bool early, int clearAt = 4094,
                             bool leadingClear = true) {
  BitWriter bw;
  std::map<std::pair<int, unsigned char>, int> dict;
  int next = 258;
  auto width = [&] { return LZWWidth(next - 2, early); };
  if (leadingClear) bw.Put(256, 9);
  int w = -1;
  for (char ch : data) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (w < 0) {
      w = c;
      continue;
    }
    auto it = dict.find({w, c});
    if (it != dict.end()) {
      w = it->second;
      continue;
    }
    bw.Put(w, width());
    dict[{w, c}] = next++;
    if (next >= clearAt) {
      bw.Put(256, width());
      dict.clear();
      next = 258;
    }
    w = c;
  }
  if (w >= 0) {
    bw.Put(w, width());
    ++next;  // the reader adds one more entry after this code
  }
  bw.Put(257, width());
  return bw.Finish();
}

// PNG row filter of one row (the forward direction).
inline std::string PngFilterRow(int type, std::string_view row, std::string_view above, std::size_t bpp) {
  std::string out(1, static_cast<char>(type));
  for (std::size_t i = 0; i < row.size(); ++i) {
    const int x = static_cast<unsigned char>(row[i]);
    const int a = i >= bpp ? static_cast<unsigned char>(row[i - bpp]) : 0;
    const int b = above.empty() ? 0 : static_cast<unsigned char>(above[i]);
    const int c = (above.empty() || i < bpp) ? 0 : static_cast<unsigned char>(above[i - bpp]);
    int pred = 0;
    switch (type) {
      case 1:
        pred = a;
        break;
      case 2:
        pred = b;
        break;
      case 3:
        pred = (a + b) / 2;
        break;
      case 4: {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        break;
      }
      default:
        break;
    }
    out.push_back(static_cast<char>(x - pred));
  }
  return out;
}

// Filters rows of rowBytes bytes, cycling through the given types.
inline std::string PngFilter(std::string_view data, std::size_t rowBytes, std::size_t bpp,
                             const std::vector<int>& types) {
  std::string out;
  std::string_view above;
  for (std::size_t r = 0; r * rowBytes < data.size(); ++r) {
    std::string_view row = data.substr(r * rowBytes, rowBytes);
    out += PngFilterRow(types[r % types.size()], row, above, bpp);
    above = row;
  }
  return out;
}

// Reads or writes sample s of a row of packed samples, most significant first.
inline unsigned GetSample(std::string_view row, std::size_t s, int bpc) {
  unsigned v = 0;
  for (int b = 0; b < bpc; ++b) {
    const std::size_t bit = s * bpc + b;
    v = (v << 1) | ((static_cast<unsigned char>(row[bit / 8]) >> (7 - bit % 8)) & 1);
  }
  return v;
}
inline void SetSample(std::string& row, std::size_t s, int bpc, unsigned v) {
  for (int b = 0; b < bpc; ++b) {
    const std::size_t bit = s * bpc + b;
    const unsigned char m = static_cast<unsigned char>(0x80 >> (bit % 8));
    const bool on = (v >> (bpc - 1 - b)) & 1;
    row[bit / 8] = static_cast<char>(on ? (row[bit / 8] | m) : (row[bit / 8] & ~m));
  }
}

// TIFF horizontal differencing (the forward direction).
inline std::string TiffDifference(std::string_view data, int colors, int bpc, int columns) {
  const std::size_t rowBytes = (static_cast<std::size_t>(columns) * colors * bpc + 7) / 8;
  std::string out(data);
  for (std::size_t start = 0; start + rowBytes <= data.size(); start += rowBytes) {
    std::string_view in = data.substr(start, rowBytes);
    std::string row(in);
    const unsigned mask = bpc == 16 ? 0xFFFF : (1u << bpc) - 1;
    for (std::size_t s = colors; s < static_cast<std::size_t>(columns) * colors; ++s)
      SetSample(row, s, bpc, (GetSample(in, s, bpc) - GetSample(in, s - colors, bpc)) & mask);
    out.replace(start, rowBytes, row);
  }
  return out;
}

// Textbook ASCII85 writer (no "z" shortcut unless asked), ending with "~>".
inline std::string EncodeASCII85(std::string_view data, bool useZ = true) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 4) {
    const std::size_t k = std::min<std::size_t>(4, data.size() - i);
    std::uint32_t v = 0;
    for (std::size_t j = 0; j < 4; ++j) v = (v << 8) | (j < k ? static_cast<unsigned char>(data[i + j]) : 0);
    if (k == 4 && v == 0 && useZ) {
      out += 'z';
      continue;
    }
    char digits[5];
    for (int j = 4; j >= 0; --j) {
      digits[j] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    out.append(digits, k + 1);
    if (out.size() % 70 < 5) out += '\n';
  }
  return out + "~>";
}

}  // namespace filters_test
