#include "engine/objects/Predictors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace leafcutter::engine {

namespace {

std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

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

}  // namespace leafcutter::engine
