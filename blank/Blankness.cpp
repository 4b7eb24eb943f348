#include "blank/Blankness.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace leafcutter::blank {

namespace {

static_assert(kMaxRasterPixels <= std::numeric_limits<std::uint32_t>::max(), "colour counts are 32-bit");

// Counts per 24-bit colour in an open-addressing table (linear probing,
// Fibonacci hashing). Grows at half load, so memory follows the number of
// distinct colours, not the number of pixels.
class ColourCounter {
 public:
  ColourCounter() { Reset(kInitialBits); }

  void Add(std::uint32_t key, std::uint32_t count) {
    for (;;) {
      std::size_t i = Slot(key);
      for (;;) {
        Entry& e = entries_[i];
        if (e.key == key) {
          e.count += count;
          best_ = std::max(best_, e.count);
          return;
        }
        if (e.key == kEmpty) break;
        i = (i + 1) & mask_;
      }
      if ((used_ + 1) * 2 > entries_.size()) {
        Grow();
        continue;  // probe again in the larger table
      }
      Entry& e = entries_[i];
      e.key = key;
      e.count = count;
      ++used_;
      best_ = std::max(best_, count);
      return;
    }
  }

  std::uint32_t Best() const { return best_; }

 private:
  struct Entry {
    std::uint32_t key;
    std::uint32_t count;
  };
  // Colour keys use 24 bits, so this value never collides with one.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr int kInitialBits = 10;

  // Top bits of a 64-bit product with an odd constant: they depend on every
  // key bit, so colours with a regular structure (gradients, test patterns)
  // do not pile up in one area of the table.
  std::size_t Slot(std::uint32_t key) const {
    return static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15u) >> (32 + shift_));
  }

  void Reset(int bits) {
    entries_.assign(std::size_t{1} << bits, Entry{kEmpty, 0});
    mask_ = entries_.size() - 1;
    shift_ = 32 - bits;
    used_ = 0;
  }

  void Grow() {
    std::vector<Entry> old = std::move(entries_);
    Reset(32 - shift_ + 1);
    for (const Entry& e : old) {
      if (e.key == kEmpty) continue;
      std::size_t i = Slot(e.key);
      while (entries_[i].key != kEmpty) i = (i + 1) & mask_;
      entries_[i] = e;
      ++used_;
    }
  }

  std::vector<Entry> entries_;
  std::size_t mask_ = 0;
  int shift_ = 0;
  std::size_t used_ = 0;
  std::uint32_t best_ = 0;
};

inline std::uint32_t Load3(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

inline std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Plain per-pixel count with runs; the reference form of the loop below, used
// where the word trick does not apply.
std::uint64_t LargestColourCount24Simple(const Raster& raster) {
  ColourCounter counter;
  const std::size_t rowBytes = static_cast<std::size_t>(raster.Width()) * 3;
  std::uint32_t current = Load3(raster.Row(0));
  std::uint64_t run = 0;
  for (int y = 0; y < raster.Height(); ++y) {
    const std::uint8_t* const row = raster.Row(y);
    for (std::size_t i = 0; i < rowBytes; i += 3) {
      const std::uint32_t key = Load3(row + i);
      if (key == current) {
        ++run;
      } else {
        counter.Add(current, static_cast<std::uint32_t>(run));
        current = key;
        run = 1;
      }
    }
  }
  counter.Add(current, static_cast<std::uint32_t>(run));
  return counter.Best();
}

// The colour repeated over 24 bytes (8 pixels), as three little-endian words.
struct Pattern {
  std::uint64_t w[3];
  explicit Pattern(std::uint32_t c) {
    const std::uint64_t k = c;
    w[0] = k | k << 24 | k << 48;
    w[1] = k >> 16 | k << 8 | k << 32 | k << 56;
    w[2] = k >> 8 | k << 16 | k << 40;
  }
};

// Counts every colour of a 24-bit raster and returns the largest count.
// Pixels are taken one by one; one equal to the current colour only extends
// a run, which goes into the table when the colour changes. Once a run is a
// few pixels long, 16 pixels at a time are compared as six 64-bit words
// against the current colour repeated, and the first differing pixel is
// found from the words. So long runs cost little more than reading them,
// while noise and photos, where runs are short, pay no failed word tests.
std::uint64_t CountAllColours24(const Raster& raster) {
  if constexpr (std::endian::native != std::endian::little) {
    return LargestColourCount24Simple(raster);
  } else {
    constexpr std::ptrdiff_t kBlock = 48;  // 16 pixels
    constexpr std::uint64_t kRunBeforeBlocks = 4;
    ColourCounter counter;
    const std::size_t rowBytes = static_cast<std::size_t>(raster.Width()) * 3;
    std::uint32_t current = Load3(raster.Row(0));
    std::uint64_t run = 0;
    Pattern pattern(current);
    std::uint32_t patternColour = current;

    for (int y = 0; y < raster.Height(); ++y) {
      const std::uint8_t* p = raster.Row(y);
      const std::uint8_t* const end = p + rowBytes;
      while (p != end) {
        const std::uint32_t key = Load3(p);
        p += 3;
        if (key != current) {
          counter.Add(current, static_cast<std::uint32_t>(run));
          current = key;
          run = 1;
          continue;
        }
        if (++run < kRunBeforeBlocks || end - p < kBlock) continue;
        if (patternColour != current) {
          pattern = Pattern(current);
          patternColour = current;
        }
        while (end - p >= kBlock) {
          std::uint64_t diff[6];
          for (int i = 0; i < 6; ++i) diff[i] = Load8(p + 8 * i) ^ pattern.w[i % 3];
          if ((diff[0] | diff[1] | diff[2] | diff[3] | diff[4] | diff[5]) == 0) {
            run += kBlock / 3;
            p += kBlock;
            continue;
          }
          int word = 0;
          while (diff[word] == 0) ++word;
          const int same = (8 * word + std::countr_zero(diff[word]) / 8) / 3;
          run += static_cast<std::uint64_t>(same);
          p += 3 * same;  // the next pixel differs: back to one by one
          break;
        }
      }
    }
    counter.Add(current, static_cast<std::uint32_t>(run));
    return counter.Best();
  }
}

// Pixels sampled on a grid to guess the dominant colour of a raster.
constexpr int kSampleGrid = 8;

// The most frequent colour among 8 x 8 pixels spread evenly over the raster;
// on a page, as a rule, the paper.
std::uint32_t LikelyDominantColour(const Raster& raster) {
  std::array<std::uint32_t, kSampleGrid * kSampleGrid> samples{};
  std::size_t n = 0;
  for (int j = 0; j < kSampleGrid; ++j) {
    const auto y = static_cast<int>((2 * j + 1) * std::int64_t{raster.Height()} / (2 * kSampleGrid));
    for (int i = 0; i < kSampleGrid; ++i) {
      const auto x = static_cast<std::size_t>((2 * i + 1) * std::int64_t{raster.Width()} / (2 * kSampleGrid));
      samples[n++] = Load3(raster.Row(y) + 3 * x);
    }
  }
  std::sort(samples.begin(), samples.end());
  std::uint32_t best = samples[0];
  std::size_t bestRun = 0;
  for (std::size_t i = 0, run = 1; i < samples.size(); ++i, ++run) {
    if (i + 1 < samples.size() && samples[i + 1] == samples[i]) continue;
    if (run > bestRun) {
      best = samples[i];
      bestRun = run;
    }
    run = 0;
  }
  return best;
}

#if defined(__SSE2__)
// In a mask of 48 equal-byte bits (16 pixels), the first byte of each pixel.
constexpr std::uint64_t kPixelFirstBytes = 0x249249249249u;

// Number of set bits in a mask that has bits only at 0, 3, ..., 45: pairs,
// then fours are added in place, and a multiply sums the four partial sums
// into bits 36 to 47 (no POPCNT in the x86-64 baseline).
inline unsigned CountPixelBits(std::uint64_t bits) {
  bits = (bits + (bits >> 3)) & 0x1C71C71C71C7u;
  bits = (bits + (bits >> 6)) & 0xF00F00F00Fu;
  return static_cast<unsigned>((bits * 0x1001001001u) >> 36) & 0xFFFu;
}
#endif

// Number of pixels of one colour. With SSE2, 16 pixels (48 bytes) are
// compared with the colour repeated at a time, which on a page of paper and
// ink costs little more than reading the bytes.
std::uint64_t CountColour24(const Raster& raster, std::uint32_t colour) {
  const int width = raster.Width();
  std::uint64_t count = 0;
#if defined(__SSE2__)
  alignas(16) std::uint8_t pattern[48];
  for (int i = 0; i < 48; i += 3) {
    pattern[i] = static_cast<std::uint8_t>(colour);
    pattern[i + 1] = static_cast<std::uint8_t>(colour >> 8);
    pattern[i + 2] = static_cast<std::uint8_t>(colour >> 16);
  }
  const __m128i lane0 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern));
  const __m128i lane1 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 16));
  const __m128i lane2 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 32));
#endif
  for (int y = 0; y < raster.Height(); ++y) {
    const std::uint8_t* const row = raster.Row(y);
    int x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= width; x += 16) {
      const std::uint8_t* const p = row + 3 * static_cast<std::size_t>(x);
      const __m128i e0 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lane0);
      const __m128i e1 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), lane1);
      const __m128i e2 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), lane2);
      if (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(e0, e1), e2)) == 0xFFFF) {
        count += 16;
        continue;
      }
      const std::uint64_t equal = static_cast<std::uint64_t>(_mm_movemask_epi8(e0)) |
                                  static_cast<std::uint64_t>(_mm_movemask_epi8(e1)) << 16 |
                                  static_cast<std::uint64_t>(_mm_movemask_epi8(e2)) << 32;
      // A pixel matches when all three of its bytes do.
      count += CountPixelBits(equal & equal >> 1 & equal >> 2 & kPixelFirstBytes);
    }
#endif
    for (; x < width; ++x) count += Load3(row + 3 * static_cast<std::size_t>(x)) == colour ? 1 : 0;
  }
  return count;
}

// Largest number of pixels sharing one colour in a 24-bit raster. A colour
// that covers at least half of the pixels is the most frequent one, since
// every other colour has at most the remaining pixels; so when the sampled
// guess reaches half, its own count is the answer, exactly, after a single
// compare-only pass. Pages (paper with text, blank or near blank) end there;
// rasters without such a colour (photos, noisy scans) are counted in full.
std::uint64_t LargestColourCount24(const Raster& raster) {
  const std::uint64_t likely = CountColour24(raster, LikelyDominantColour(raster));
  if (2 * likely >= raster.PixelCount()) return likely;
  return CountAllColours24(raster);
}

// Larger of the white and black counts over exactly `width` pixels per row;
// the padding bits at the end of each row are masked off.
std::uint64_t LargestColourCount1(const Raster& raster) {
  const std::size_t fullBytes = static_cast<std::size_t>(raster.Width()) / 8;
  const unsigned restBits = static_cast<unsigned>(raster.Width()) % 8;
  const std::uint8_t restMask = static_cast<std::uint8_t>(0xFF00u >> restBits);
  std::uint64_t white = 0;
  for (int y = 0; y < raster.Height(); ++y) {
    const std::uint8_t* p = raster.Row(y);
    std::size_t i = 0;
    for (; i + 8 <= fullBytes; i += 8) white += static_cast<unsigned>(std::popcount(Load8(p + i)));
    for (; i < fullBytes; ++i) white += static_cast<unsigned>(std::popcount(p[i]));
    if (restBits != 0)
      white += static_cast<unsigned>(std::popcount(static_cast<std::uint8_t>(p[i] & restMask)));
  }
  const std::uint64_t black = raster.PixelCount() - white;
  return std::max(white, black);
}

// --- near colours ---------------------------------------------------------

// Coarse histogram of the centre search: 16 levels per channel.
constexpr int kCellShift = 4;
constexpr int kCellsPerChannel = 256 >> kCellShift;
constexpr int kCells = kCellsPerChannel * kCellsPerChannel * kCellsPerChannel;
// The centre is found on a sample: rows spread evenly over the raster, and
// in each row pixels at a stride that leaves at least this many of them (all
// of a narrower row). A page's paper stands out in a few thousand pixels,
// and the sample keeps finding it a fraction of the count over every pixel.
constexpr int kCentreSampleRows = 16;
constexpr int kCentreSampleColumns = 256;
// At most 2 x kCentreSampleColumns pixels per row are sampled, so the
// channel sums of a cell stay within 32 bits.
static_assert(std::uint64_t{kCentreSampleRows} * 2 * kCentreSampleColumns * 255 <=
                  std::numeric_limits<std::uint32_t>::max(),
              "sample sums are 32-bit");

struct Centre {
  std::uint8_t b, g, r;
};

inline int CellOf(const std::uint8_t* p) {
  return (p[0] >> kCellShift) | (p[1] >> kCellShift) * kCellsPerChannel |
         (p[2] >> kCellShift) * (kCellsPerChannel * kCellsPerChannel);
}

// Calls visit(pixel) for each pixel of the centre's sample.
template <typename Visit>
void ForEachSampled(const Raster& raster, Visit&& visit) {
  const int height = raster.Height();
  const int rows = std::min(height, kCentreSampleRows);
  const std::size_t rowBytes = static_cast<std::size_t>(raster.Width()) * 3;
  const std::size_t step = 3 * static_cast<std::size_t>(std::max(1, raster.Width() / kCentreSampleColumns));
  for (int j = 0; j < rows; ++j) {
    const auto y = static_cast<int>((2 * std::int64_t{j} + 1) * height / (2 * std::int64_t{rows}));
    const std::uint8_t* const row = raster.Row(y);
    for (std::size_t i = 0; i < rowBytes; i += step) visit(row + i);
  }
}

// The centre of the densest cluster of colours: the sample's most populated
// cell (the first of equals, in cell order), then the mean of the sampled
// pixels in that cell and its up to 26 neighbours, rounded to the nearest
// level. Cell counts and channel sums come from one pass over the sample.
Centre NearColourCentre(const Raster& raster) {
  struct Cell {
    std::uint32_t n, b, g, r;
  };
  std::vector<Cell> cells(kCells, Cell{0, 0, 0, 0});
  ForEachSampled(raster, [&cells](const std::uint8_t* p) {
    Cell& c = cells[static_cast<std::size_t>(CellOf(p))];
    ++c.n;
    c.b += p[0];
    c.g += p[1];
    c.r += p[2];
  });
  int densest = 0;
  for (int i = 1; i < kCells; ++i)
    if (cells[static_cast<std::size_t>(i)].n > cells[static_cast<std::size_t>(densest)].n) densest = i;
  const int cb = densest % kCellsPerChannel, cg = densest / kCellsPerChannel % kCellsPerChannel,
            cr = densest / (kCellsPerChannel * kCellsPerChannel);
  std::uint64_t n = 0, b = 0, g = 0, r = 0;
  for (int xr = std::max(0, cr - 1); xr <= std::min(kCellsPerChannel - 1, cr + 1); ++xr)
    for (int xg = std::max(0, cg - 1); xg <= std::min(kCellsPerChannel - 1, cg + 1); ++xg)
      for (int xb = std::max(0, cb - 1); xb <= std::min(kCellsPerChannel - 1, cb + 1); ++xb) {
        const Cell& c = cells[static_cast<std::size_t>(xb + xg * kCellsPerChannel +
                                                       xr * kCellsPerChannel * kCellsPerChannel)];
        n += c.n;
        b += c.b;
        g += c.g;
        r += c.r;
      }
  // n > 0: the densest cell holds at least one sampled pixel.
  const auto mean = [n](std::uint64_t sum) { return static_cast<std::uint8_t>((2 * sum + n) / (2 * n)); };
  return {mean(b), mean(g), mean(r)};
}

// Number of pixels whose every channel lies within `distance` of the
// centre's. With SSE2, 16 pixels (48 bytes) are tested against the lower and
// upper bounds at a time; a block inside both counts 16 at once.
std::uint64_t CountNearColour24(const Raster& raster, Centre centre, int distance) {
  const auto low = [distance](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::max(0, v - distance));
  };
  const auto high = [distance](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::min(255, v + distance));
  };
  const std::uint8_t lo[3] = {low(centre.b), low(centre.g), low(centre.r)};
  const std::uint8_t hi[3] = {high(centre.b), high(centre.g), high(centre.r)};
  const int width = raster.Width();
  std::uint64_t count = 0;
#if defined(__SSE2__)
  alignas(16) std::uint8_t loBytes[48], hiBytes[48];
  for (int i = 0; i < 48; ++i) {
    loBytes[i] = lo[i % 3];
    hiBytes[i] = hi[i % 3];
  }
  __m128i los[3], his[3];
  for (int k = 0; k < 3; ++k) {
    los[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(loBytes + 16 * k));
    his[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(hiBytes + 16 * k));
  }
  const __m128i zero = _mm_setzero_si128();
  // How far each byte lies outside its bounds (0 inside).
  const auto outside = [&](const std::uint8_t* p, int k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    return _mm_or_si128(_mm_subs_epu8(los[k], v), _mm_subs_epu8(v, his[k]));
  };
#endif
  for (int y = 0; y < raster.Height(); ++y) {
    const std::uint8_t* const row = raster.Row(y);
    int x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= width; x += 16) {
      const std::uint8_t* const p = row + 3 * static_cast<std::size_t>(x);
      const __m128i o0 = outside(p, 0), o1 = outside(p, 1), o2 = outside(p, 2);
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(_mm_or_si128(o0, o1), o2), zero)) == 0xFFFF) {
        count += 16;
        continue;
      }
      const std::uint64_t in = static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(o0, zero))) |
                               static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(o1, zero))) << 16 |
                               static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(o2, zero))) << 32;
      count += CountPixelBits(in & in >> 1 & in >> 2 & kPixelFirstBytes);
    }
#endif
    for (; x < width; ++x) {
      const std::uint8_t* const p = row + 3 * static_cast<std::size_t>(x);
      bool near = true;
      for (int c = 0; c < 3; ++c) near = near && p[c] >= lo[c] && p[c] <= hi[c];
      count += near ? 1 : 0;
    }
  }
  return count;
}

}  // namespace

double DominantColorShare(const Raster& raster) {
  const std::uint64_t total = raster.PixelCount();
  if (total == 0) return -1;
  std::uint64_t largest = 0;
  switch (raster.Format()) {
    case PixelFormat::Bgr24:
      largest = LargestColourCount24(raster);
      break;
    case PixelFormat::Mono1:
      largest = LargestColourCount1(raster);
      break;
    case PixelFormat::Unsupported:
      return -1;
  }
  // Keep this order of operations: callers compare against thresholds computed
  // the same way, and borderline pages must be judged alike everywhere.
  return static_cast<double>(largest) / static_cast<double>(total) * 100.0;
}

int FuzzChannelDistance(double fuzzPercent) {
  if (!(fuzzPercent > 0)) return 0;
  if (fuzzPercent >= 100) return 255;
  return static_cast<int>(std::lround(fuzzPercent * 255.0 / 100.0));
}

double DominantColorShare(const Raster& raster, double fuzzPercent) {
  if (!(fuzzPercent > 0)) return DominantColorShare(raster);
  const std::uint64_t total = raster.PixelCount();
  if (total == 0) return -1;
  const int distance = FuzzChannelDistance(fuzzPercent);
  std::uint64_t near = 0;
  switch (raster.Format()) {
    case PixelFormat::Bgr24:
      near = CountNearColour24(raster, NearColourCentre(raster), distance);
      break;
    case PixelFormat::Mono1:
      // Black and white are 255 apart: only the widest fuzz joins them.
      near = distance >= 255 ? total : LargestColourCount1(raster);
      break;
    case PixelFormat::Unsupported:
      return -1;
  }
  return static_cast<double>(near) / static_cast<double>(total) * 100.0;
}

bool IsBlankShare(double dominantPercent, double tolerance) {
  const double share = dominantPercent / 100.0;
  return 1.0 - share < tolerance;
}

bool IsBlankRaster(const Raster& raster, double tolerance) {
  return IsBlankShare(DominantColorShare(raster), tolerance);
}

bool IsBlankRaster(const Raster& raster, double tolerance, double fuzzPercent) {
  return IsBlankShare(DominantColorShare(raster, fuzzPercent), tolerance);
}

}  // namespace leafcutter::blank
