// Raster crop, dominant-colour share and the blank decision.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "blank/Blankness.h"
#include "blank/Raster.h"

namespace leafcutter::blank {
namespace {

struct Bgr {
  std::uint8_t b, g, r;
};
constexpr Bgr kWhite{255, 255, 255};
constexpr Bgr kBlack{0, 0, 0};

Raster Filled24(int w, int h, Bgr c) {
  Raster r(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = r.Row(y) + 3 * x;
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  return r;
}

void Put24(Raster& r, int x, int y, Bgr c) {
  std::uint8_t* p = r.Row(y) + 3 * x;
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
}

Bgr Get24(const Raster& r, int x, int y) {
  const std::uint8_t* p = r.Row(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

void Put1(Raster& r, int x, int y, bool white) {
  std::uint8_t& b = r.Row(y)[x / 8];
  const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (x % 8));
  b = white ? (b | bit) : (b & ~bit);
}

bool Get1(const Raster& r, int x, int y) { return (r.Row(y)[x / 8] >> (7 - x % 8)) & 1; }

// A page of `w` x `h` white pixels with `dark` text pixels scattered over it
// (every k-th pixel in reading order), so that runs are broken all over the page.
Raster PageWithText(int w, int h, int dark) {
  Raster r = Filled24(w, h, kWhite);
  const long total = static_cast<long>(w) * h;
  const long step = total / dark;
  for (int i = 0; i < dark; ++i) {
    const long pos = i * step + (i % 7) % step;
    Put24(r, static_cast<int>(pos % w), static_cast<int>(pos / w), Bgr{20, 20, 20});
  }
  return r;
}

// ---------------------------------------------------------------- shares

TEST(blankShare, UniformAndEmptyRasters) {
  EXPECT_EQ(DominantColorShare(Filled24(612, 792, kWhite)), 100.0);
  EXPECT_EQ(DominantColorShare(Filled24(612, 792, kBlack)), 100.0);
  EXPECT_EQ(DominantColorShare(Filled24(1, 1, Bgr{1, 2, 3})), 100.0);
  EXPECT_EQ(DominantColorShare(Raster()), -1.0);
  EXPECT_EQ(DominantColorShare(Raster(0, 10, 24)), -1.0);
  EXPECT_EQ(DominantColorShare(Raster(10, 0, 1)), -1.0);
  // Formats other than 24-bit and 1-bit cannot be analysed.
  EXPECT_EQ(DominantColorShare(Raster(10, 10, 8)), -1.0);
  EXPECT_EQ(DominantColorShare(Raster(10, 10, 32)), -1.0);
}

TEST(blankShare, CountsExactColoursAcrossRowsAndBlocks) {
  struct Case {
    const char* name;
    int w, h;
    std::vector<std::pair<int, Bgr>> paint;  // pixel index in reading order, colour
    double share;
  };
  const Bgr nearWhite{255, 255, 254};
  const std::vector<Case> cases = {
      // Near colours are distinct keys: no quantisation.
      {"near white counts apart", 4, 1, {{0, nearWhite}, {1, nearWhite}}, 50.0},
      // A single differing pixel inside what would be an 8-pixel block.
      {"one pixel in a block", 16, 1, {{11, kBlack}}, 15.0 / 16 * 100},
      // Differences only in the last bytes of a block and at row ends.
      {"last pixel of rows", 9, 3, {{8, kBlack}, {17, kBlack}, {26, kBlack}}, 24.0 / 27 * 100},
      // A colour that returns after an interruption must add to the same count.
      {"interrupted runs", 30, 2, {{3, kBlack}, {4, kBlack}, {40, kBlack}, {59, kBlack}}, 56.0 / 60 * 100},
      // Only the blue byte differs.
      {"blue byte only", 24, 1, {{5, Bgr{254, 255, 255}}, {20, Bgr{254, 255, 255}}}, 22.0 / 24 * 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Raster r = Filled24(c.w, c.h, kWhite);
    for (const auto& [index, colour] : c.paint) Put24(r, index % c.w, index / c.w, colour);
    EXPECT_DOUBLE_EQ(DominantColorShare(r), c.share);
  }
}

TEST(blankShare, TwoColoursHalfEach) {
  // A checkerboard: share 50 whichever colour is taken as dominant.
  Raster r = Filled24(10, 10, kWhite);
  for (int y = 0; y < 10; ++y)
    for (int x = (y % 2); x < 10; x += 2) Put24(r, x, y, kBlack);
  EXPECT_EQ(DominantColorShare(r), 50.0);
}

TEST(blankShare, AgreesWithAPlainCountOnRandomRuns) {
  // Runs of random length over a few colours, some differing in one byte
  // only, on widths that do and do not fill whole 8-pixel blocks.
  const Bgr palette[] = {kWhite, kBlack, {255, 255, 254}, {254, 255, 255}, {255, 0, 255}};
  std::mt19937 rng(12345);
  for (int w : {1, 7, 8, 9, 31, 64, 101, 300}) {
    SCOPED_TRACE(w);
    Raster r(w, 37, 24);
    int colour = 0;
    int left = 0;
    std::map<std::uint32_t, long> counts;
    for (int y = 0; y < r.Height(); ++y)
      for (int x = 0; x < w; ++x) {
        if (left-- == 0) {
          colour = static_cast<int>(rng() % 5);
          left = static_cast<int>(rng() % (w < 100 ? 40 : 400));
        }
        const Bgr c = palette[colour];
        Put24(r, x, y, c);
        ++counts[c.b | c.g << 8 | c.r << 16];
      }
    long best = 0;
    for (const auto& entry : counts) best = std::max(best, entry.second);
    EXPECT_DOUBLE_EQ(DominantColorShare(r), static_cast<double>(best) / (w * 37.0) * 100);
  }
}

// The share from a plain count: every colour key of every row's width in a
// hash map (24-bit), or the set bits of each row's width (1-bit).
double ReferenceShare(const Raster& r) {
  const double total = static_cast<double>(r.Width()) * r.Height();
  std::uint64_t largest = 0;
  if (r.BitsPerPixel() == 24) {
    std::unordered_map<std::uint32_t, std::uint64_t> counts;
    for (int y = 0; y < r.Height(); ++y)
      for (int x = 0; x < r.Width(); ++x) {
        const Bgr c = Get24(r, x, y);
        largest = std::max(largest, ++counts[c.b | c.g << 8 | c.r << 16]);
      }
  } else {
    std::uint64_t white = 0;
    for (int y = 0; y < r.Height(); ++y)
      for (int x = 0; x < r.Width(); ++x) white += Get1(r, x, y) ? 1 : 0;
    largest = std::max(white, static_cast<std::uint64_t>(total) - white);
  }
  return static_cast<double>(largest) / total * 100;
}

// A raster whose rows are `stride` bytes with random padding after the
// pixels, so that any byte read past a row's width shows in the count.
Raster WithRandomPadding(int w, int h, int bits, std::size_t extra, std::mt19937& rng) {
  const std::size_t rowBytes = (static_cast<std::size_t>(w) * bits + 7) / 8;
  std::vector<std::uint8_t> bytes((rowBytes + extra) * h);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return Raster(w, h, bits, std::move(bytes), rowBytes + extra);
}

TEST(blankShare, AgreesWithAReferenceCountOnVariedRasters) {
  // Shapes that take every road through the count: a colour covering half of
  // the pixels or more (counted alone), none (all colours counted), a
  // majority the sampling misses, and row widths around the 16-pixel blocks
  // with padding bytes behind each row.
  const Bgr palette[] = {kWhite, kBlack, {255, 255, 254}, {254, 255, 255}, {255, 0, 255}, {128, 128, 128}};
  std::mt19937 rng(20261216);
  auto randomColour = [&] {
    return Bgr{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
               static_cast<std::uint8_t>(rng())};
  };
  using Painter = void (*)(Raster&, std::mt19937&, const Bgr*);
  struct Shape {
    const char* name;
    Painter paint;
  };
  const Shape shapes[] = {
      {"paper with sparse ink",
       [](Raster& r, std::mt19937& g, const Bgr* pal) {
         for (int y = 0; y < r.Height(); ++y)
           for (int x = 0; x < r.Width(); ++x) Put24(r, x, y, g() % 10 < 8 ? pal[0] : pal[1 + g() % 5]);
       }},
      {"noise over a few colours",
       [](Raster& r, std::mt19937& g, const Bgr* pal) {
         for (int y = 0; y < r.Height(); ++y)
           for (int x = 0; x < r.Width(); ++x) Put24(r, x, y, pal[g() % 6]);
       }},
      {"runs of random length",
       [](Raster& r, std::mt19937& g, const Bgr* pal) {
         int left = 0;
         Bgr c = pal[0];
         for (int y = 0; y < r.Height(); ++y)
           for (int x = 0; x < r.Width(); ++x) {
             if (left-- == 0) {
               c = pal[g() % 6];
               left = static_cast<int>(g() % 50);
             }
             Put24(r, x, y, c);
           }
       }},
      {"two colours alternating in columns",
       [](Raster& r, std::mt19937&, const Bgr* pal) {
         for (int y = 0; y < r.Height(); ++y)
           for (int x = 0; x < r.Width(); ++x) Put24(r, x, y, pal[x % 2]);
       }},
  };
  for (const Shape& shape : shapes)
    for (int w : {1, 2, 15, 16, 17, 31, 33, 48, 100, 611}) {
      SCOPED_TRACE(std::string(shape.name) + ", width " + std::to_string(w));
      Raster r = WithRandomPadding(w, 1 + static_cast<int>(rng() % 23), 24, rng() % 5, rng);
      shape.paint(r, rng, palette);
      EXPECT_EQ(DominantColorShare(r), ReferenceShare(r));
    }

  // Every pixel a random colour: no colour near half of the pixels.
  for (int w : {5, 16, 77}) {
    Raster r = WithRandomPadding(w, 40, 24, 3, rng);
    for (int y = 0; y < r.Height(); ++y)
      for (int x = 0; x < w; ++x) Put24(r, x, y, x % 3 == 0 ? kWhite : randomColour());
    EXPECT_EQ(DominantColorShare(r), ReferenceShare(r)) << "random colours, width " << w;
  }

  // One colour on exactly half of the pixels, or one pixel less; the rest
  // shared by other colours.
  for (int missing : {0, 1}) {
    Raster r = Filled24(64, 10, kBlack);
    for (int i = 0; i < 320 - missing; ++i) Put24(r, (i * 7) % 64, (i * 7) / 64 % 10, kWhite);
    for (int x = 0; x < 64; x += 3) Put24(r, x, 9, palette[4]);
    EXPECT_EQ(DominantColorShare(r), ReferenceShare(r)) << missing << " pixel(s) short of half";
  }

  // A minority colour on every pixel with odd coordinates, which is where a
  // regular sampling grid over these sizes falls: the majority around it
  // must still be found.
  for (int size : {16, 48, 80}) {
    Raster r = Filled24(size, size, kWhite);
    for (int y = 1; y < size; y += 2)
      for (int x = 1; x < size; x += 2) Put24(r, x, y, kBlack);
    EXPECT_EQ(DominantColorShare(r), 75.0) << "size " << size;
  }

  // 1-bit rasters: random bits, mostly set, mostly clear, with random padding.
  for (int w : {1, 5, 8, 9, 63, 64, 65, 200})
    for (unsigned density : {1u, 50u, 99u}) {
      Raster r = WithRandomPadding(w, 9, 1, rng() % 5, rng);
      for (int y = 0; y < r.Height(); ++y)
        for (int x = 0; x < w; ++x) Put1(r, x, y, rng() % 100 < density);
      EXPECT_EQ(DominantColorShare(r), ReferenceShare(r)) << "1-bit, width " << w << ", density " << density;
    }
}

TEST(blankShare, ManyDistinctColoursGrowTheTable) {
  // 256 x 256 with every pixel its own colour, plus one colour holding 1000 of
  // them: the table must grow far past its first size and keep every count.
  Raster r(256, 256, 24);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      Put24(r, x, y, Bgr{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7});
  for (int i = 0; i < 1000; ++i) Put24(r, (i * 37) % 256, (i * 91) % 256, Bgr{9, 9, 9});
  int repeated = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) repeated += Get24(r, x, y).b == 9 && Get24(r, x, y).r == 9;
  EXPECT_DOUBLE_EQ(DominantColorShare(r), static_cast<double>(repeated) / 65536 * 100);
}

TEST(blankShare, OneBitCountsOnlyTheRowWidth) {
  // 5 pixels per row: the three padding bits of each byte are set to the
  // minority value and must not be counted.
  Raster r(5, 4, 1);
  for (int y = 0; y < 4; ++y) r.Row(y)[0] = 0x07;  // 00000 111: five black, padding white
  EXPECT_EQ(DominantColorShare(r), 100.0);
  Put1(r, 0, 0, true);  // one white pixel out of 20
  EXPECT_DOUBLE_EQ(DominantColorShare(r), 19.0 / 20 * 100);

  // Width 77: full 64-bit words, full bytes and a partial byte per row, with
  // a stride padded to 12 bytes full of set bits.
  std::vector<std::uint8_t> bytes(12 * 3, 0xFF);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 77; ++x) bytes[12 * y + x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
  Raster wide(77, 3, 1, bytes, 12);
  for (int x = 0; x < 10; ++x) Put1(wide, x * 7, 1, true);
  EXPECT_DOUBLE_EQ(DominantColorShare(wide), 221.0 / 231 * 100);

  // Equal counts: share 50.
  Raster half(4, 2, 1);
  half.Row(0)[0] = 0xF0;
  EXPECT_EQ(DominantColorShare(half), 50.0);
}

// ---------------------------------------------------------------- decision

TEST(blankDecision, ToleranceBorders) {
  struct Case {
    const char* name;
    Raster raster;
    double tolerance;
    bool blank;
  };
  std::vector<Case> cases;
  // Letter page at 72 dpi with 2000 text pixels: 1 - S = 0.004126... < 0.005.
  cases.push_back({"2000 text pixels", PageWithText(612, 792, 2000), 0.005, true});
  // 2500 text pixels: 1 - S = 0.005157... >= 0.005.
  cases.push_back({"2500 text pixels", PageWithText(612, 792, 2500), 0.005, false});
  // Just either side of 0.5 % of 484,704 pixels (2423.52).
  cases.push_back({"2423 text pixels", PageWithText(612, 792, 2423), 0.005, true});
  cases.push_back({"2424 text pixels", PageWithText(612, 792, 2424), 0.005, false});
  // Exactly 0.5 % differing pixels: in double precision 1 - S comes out as
  // 0.0050000000000000044, just above the tolerance, so not blank; a hair
  // more tolerance makes it blank.
  cases.push_back({"exactly 0.5 percent", PageWithText(100, 10, 5), 0.005, false});
  cases.push_back({"exactly 0.5 percent, next tolerance", PageWithText(100, 10, 5),
                   std::nextafter(0.0050000000000000044, 1.0), true});
  // 1 - S equal to the tolerance exactly is not blank.
  cases.push_back({"equal is not blank", PageWithText(4, 1, 1), 0.25, false});
  cases.push_back({"just above equal", PageWithText(4, 1, 1), std::nextafter(0.25, 1.0), true});
  // Tolerance 0 never finds a blank page, not even an all-white one.
  cases.push_back({"tolerance 0", Filled24(612, 792, kWhite), 0.0, false});
  cases.push_back({"all white", Filled24(612, 792, kWhite), 0.001, true});
  cases.push_back({"all black", Filled24(612, 792, kBlack), 0.005, true});
  // Tolerance 1 finds every analysable raster blank.
  cases.push_back({"tolerance 1, noisy", PageWithText(10, 10, 50), 1.0, true});
  // Nothing to analyse is never blank.
  cases.push_back({"0 x 0", Raster(), 1.0, false});
  cases.push_back({"8-bit", Raster(10, 10, 8), 1.0, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsBlankRaster(c.raster, c.tolerance), c.blank);
  }
}

// ---------------------------------------------------------------- near colours

TEST(blankFuzz, ChannelDistanceRoundsThePercentOf255) {
  const std::pair<double, int> cases[] = {{0, 0},      {-3, 0},    {std::nan(""), 0}, {0.1, 0},
                                          {0.2, 1},    {8, 20},    {10, 26},          {50, 128},
                                          {99.9, 255}, {100, 255}, {250, 255}};
  for (const auto& [fuzz, distance] : cases) EXPECT_EQ(FuzzChannelDistance(fuzz), distance) << fuzz;
}

TEST(blankFuzz, NoFuzzIsTheExactCount) {
  std::mt19937 rng(11);
  std::vector<Raster> rasters;
  rasters.push_back(PageWithText(612, 792, 2423));
  rasters.push_back(PageWithText(37, 5, 60));
  Raster noisy(53, 17, 24);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 53; ++x)
      Put24(noisy, x, y, Bgr{200, static_cast<std::uint8_t>(200 + rng() % 4), 200});
  rasters.push_back(noisy);
  Raster mono(77, 3, 1);
  Put1(mono, 5, 1, true);
  rasters.push_back(mono);
  rasters.push_back(Raster());
  for (const Raster& r : rasters)
    for (double off : {0.0, -1.0, std::nan("")}) {
      EXPECT_EQ(DominantColorShare(r, off), DominantColorShare(r));
      EXPECT_EQ(IsBlankRaster(r, 0.005, off), IsBlankRaster(r, 0.005));
    }
}

// Noisy grey paper around level 128 in every channel, built so that the
// centre of its cluster is exactly 128: each row is made of pairs 128 + k
// and 128 - k per channel (k up to 15: the + side fills the densest cell,
// both sides lie in its neighbourhood), with some pairs replaced by dark
// marks of scattered colours (below 77) far from the paper. Counts the pixels whose
// every channel lies within `distance` of 128.
Raster SymmetricNoise(int w, int h, int distance, std::mt19937& rng, std::uint64_t& near) {
  Raster r(w, h, 24);
  near = 0;
  const auto dark = [&rng] { return static_cast<std::uint8_t>(rng() % 77); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 2) {
      if (w >= 15 && x + 1 < w && rng() % 9 == 0) {
        for (int i = x; i < x + 2; ++i) Put24(r, i, y, Bgr{dark(), dark(), dark()});
        continue;
      }
      int k[3];
      for (int& v : k) v = static_cast<int>(rng() % 16);
      if (x + 1 == w) k[0] = k[1] = k[2] = 0;  // an odd last pixel is the centre
      for (int side = 0; side < 2 && x + side < w; ++side) {
        const int sign = side == 0 ? 1 : -1;
        Put24(r, x + side, y,
              Bgr{static_cast<std::uint8_t>(128 + sign * k[0]), static_cast<std::uint8_t>(128 + sign * k[1]),
                  static_cast<std::uint8_t>(128 + sign * k[2])});
        near += k[0] <= distance && k[1] <= distance && k[2] <= distance ? 1 : 0;
      }
    }
  return r;
}

TEST(blankFuzz, CountsEveryPixelNearTheClusterCentre) {
  // Widths and heights around the 16-pixel blocks and the sampled rows, at
  // distances inside and at the edge of the noise.
  std::mt19937 rng(7);
  for (int w : {1, 2, 15, 16, 17, 31, 33, 48, 70, 511}) {
    for (int h : {1, 3, 16, 17, 40}) {
      for (double fuzz : {0.5, 2.0, 4.0, 6.3, 20.0}) {
        const int distance = FuzzChannelDistance(fuzz);
        std::uint64_t near = 0;
        const Raster r = SymmetricNoise(w, h, distance, rng, near);
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", distance " +
                     std::to_string(distance));
        EXPECT_EQ(DominantColorShare(r, fuzz),
                  static_cast<double>(near) / static_cast<double>(r.PixelCount()) * 100.0);
      }
    }
  }
}

TEST(blankFuzz, NoisyPaperIsOneColourAndMarksStayApart) {
  // Off-white paper with noise of up to +-9 levels per channel on a letter
  // page at 72 dpi, and 300 dark text pixels: exact colours see noise
  // everywhere, fuzz 8 (20 levels) sees the paper and the marks.
  std::mt19937 rng(3);
  Raster page(612, 792, 24);
  for (int y = 0; y < 792; ++y)
    for (int x = 0; x < 612; ++x) {
      const auto n = [&rng](int tone) {
        return static_cast<std::uint8_t>(tone + static_cast<int>(rng() % 7 + rng() % 7 + rng() % 7) - 9);
      };
      Put24(page, x, y, Bgr{n(226), n(235), n(238)});
    }
  std::uniform_int_distribution<int> px(0, 611), py(0, 791);
  int marks = 0;
  while (marks < 300) {
    const int x = px(rng), y = py(rng);
    if (Get24(page, x, y).b < 100) continue;
    Put24(page, x, y, Bgr{30, 30, 40});
    ++marks;
  }
  const double total = 612.0 * 792.0;
  EXPECT_LT(DominantColorShare(page), 5.0);
  EXPECT_EQ(DominantColorShare(page, 8), (total - 300) / total * 100.0);
  EXPECT_TRUE(IsBlankRaster(page, 0.001, 8));
  EXPECT_FALSE(IsBlankRaster(page, 0.0005, 8));
  EXPECT_FALSE(IsBlankRaster(page, 0.001));
  // A fuzz smaller than the noise leaves paper pixels out.
  EXPECT_LT(DominantColorShare(page, 2), 99.0);

  // Full-strength paper: the bounds stop at 255 and 0 without wrapping.
  Raster white = Filled24(40, 20, kWhite);
  Put24(white, 3, 3, Bgr{235, 235, 235});  // within 20
  Put24(white, 4, 3, Bgr{234, 255, 255});  // 21 off in blue
  Put24(white, 5, 3, kBlack);
  EXPECT_DOUBLE_EQ(DominantColorShare(white, 8), 798.0 / 800 * 100);
  Raster black = Filled24(40, 20, kBlack);
  Put24(black, 0, 0, Bgr{20, 20, 20});
  Put24(black, 1, 0, Bgr{0, 21, 0});
  EXPECT_DOUBLE_EQ(DominantColorShare(black, 8), 799.0 / 800 * 100);
}

TEST(blankFuzz, OneBitAndUnanalysableRasters) {
  Raster mono(10, 2, 1);  // all black
  Put1(mono, 0, 0, true);
  Put1(mono, 1, 0, true);
  EXPECT_EQ(DominantColorShare(mono, 50), DominantColorShare(mono));
  EXPECT_EQ(DominantColorShare(mono, 99.9), 100.0);  // 255 levels: black and white join
  EXPECT_EQ(DominantColorShare(mono, 100), 100.0);
  EXPECT_EQ(DominantColorShare(Raster(), 8), -1);
  EXPECT_EQ(DominantColorShare(Raster(10, 10, 8), 8), -1);
  Raster cropped = Filled24(10, 10, kWhite);
  CropRasterToMargins(cropped, 5, 0, 5, 0);
  EXPECT_EQ(DominantColorShare(cropped, 8), -1);
  EXPECT_FALSE(IsBlankRaster(cropped, 1.0, 8));
}

// ---------------------------------------------------------------- crop

TEST(blankCrop, MarginsLeaveTheInnerPixels) {
  Raster r = Filled24(612, 792, kWhite);
  Put24(r, 10, 10, Bgr{1, 2, 3});    // first kept pixel
  Put24(r, 601, 781, Bgr{4, 5, 6});  // last kept pixel
  Put24(r, 9, 400, kBlack);          // in the left margin
  Put24(r, 300, 782, kBlack);        // in the bottom margin
  CropRasterToMargins(r, 10, 10, 10, 10);
  ASSERT_EQ(r.Width(), 592);
  ASSERT_EQ(r.Height(), 772);
  EXPECT_EQ(r.Format(), PixelFormat::Bgr24);
  EXPECT_EQ(Get24(r, 0, 0).r, 3);
  EXPECT_EQ(Get24(r, 591, 771).r, 6);
  EXPECT_DOUBLE_EQ(DominantColorShare(r), (592.0 * 772 - 2) / (592.0 * 772) * 100);
}

TEST(blankCrop, ClipsAndEmpties) {
  struct Case {
    const char* name;
    std::int64_t x1, y1, x2, y2;
    int w, h;
  };
  const Case cases[] = {
      {"inside", 2, 3, 7, 5, 5, 2},
      {"negative start clipped", -5, -5, 4, 4, 4, 4},
      {"end past the raster clipped", 8, 6, 100, 100, 2, 2},
      {"whole raster", 0, 0, 10, 8, 10, 8},
      {"no width", 5, 0, 5, 8, 0, 0},
      {"reversed", 7, 0, 3, 8, 0, 0},
      {"outside", 20, 20, 30, 30, 0, 0},
      {"huge values", INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX, 10, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Raster r = Filled24(10, 8, kWhite);
    CropRaster(r, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(r.Width(), c.w);
    EXPECT_EQ(r.Height(), c.h);
  }

  // Margins adding up to more than the width leave an empty raster: never blank.
  Raster page = Filled24(612, 792, kWhite);
  CropRasterToMargins(page, 400, 0, 300, 0);
  EXPECT_EQ(page.PixelCount(), 0u);
  EXPECT_EQ(DominantColorShare(page), -1.0);
  EXPECT_FALSE(IsBlankRaster(page, 1.0));
  Raster page2 = Filled24(20, 20, kWhite);
  CropRasterToMargins(page2, 0, INT64_MAX, 0, INT64_MAX);
  EXPECT_EQ(page2.PixelCount(), 0u);
}

TEST(blankCrop, OneBitKeepsBitValuesAtAnyOffset) {
  // A checker-like pattern; cropping at bit offsets 0 and 3 must keep values.
  Raster r(21, 4, 1);
  auto value = [](int x, int y) { return (x * 5 + y * 3) % 7 < 3; };
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 21; ++x) Put1(r, x, y, value(x, y));
  for (int x1 : {0, 3, 8}) {
    SCOPED_TRACE(x1);
    Raster c = r;
    CropRaster(c, x1, 1, 19, 3);
    ASSERT_EQ(c.Width(), 19 - x1);
    ASSERT_EQ(c.Height(), 2);
    EXPECT_EQ(c.Format(), PixelFormat::Mono1);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < c.Width(); ++x) EXPECT_EQ(Get1(c, x, y), value(x + x1, y + 1)) << x << "," << y;
  }
}

TEST(blankRaster, RejectsBadGeometry) {
  EXPECT_THROW(Raster(-1, 5, 24), std::invalid_argument);
  EXPECT_THROW(Raster(5, 5, 3), std::invalid_argument);
  EXPECT_THROW(Raster(100000, 100000, 1), std::length_error);
  EXPECT_THROW(Raster(5, 2, 24, std::vector<std::uint8_t>(30), 14), std::invalid_argument);  // stride < 15
  EXPECT_THROW(Raster(5, 2, 24, std::vector<std::uint8_t>(31), 16), std::invalid_argument);  // 2 rows need 32
  EXPECT_THROW(Raster(1, 2, 24, std::vector<std::uint8_t>(8), SIZE_MAX / 2), std::invalid_argument);
  EXPECT_NO_THROW(Raster(5, 2, 24, std::vector<std::uint8_t>(32), 16));
}

}  // namespace
}  // namespace leafcutter::blank
