// Building blocks for hand-made JBIG2 streams in tests: segment headers,
// page and region information, and a small MQ arithmetic encoder with the
// generic region coding on top (T.88 Annex E encoder, written for tests).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/codecs/CodecTestSupport.h"

namespace leafcutter::testing::jbig2 {

// Assembles JBIG2 segments as byte strings and codes the payloads that go into them. The
// information and region functions build payloads, and Segment puts a header in front of one. The
// coders for pixels, integers and symbol IDs reduce their input to pairs of a context and a bit,
// and pass these to a TMQEncoder, which adapts the context and writes the bytes. Coders that share
// an encoder must run in the order in which the decoder will read their values. Finish comes last,
// once per encoder.
inline void PutBe32(std::string& s, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void PutBe16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v & 0xFF));
}

// A segment with a short-form header (at most 4 referred-to segments).
inline std::string Segment(std::uint32_t number, int type, std::initializer_list<std::uint32_t> referred,
                           const std::string& data, std::uint32_t page = 1, bool unknownLength = false) {
  std::string s;
  PutBe32(s, number);
  s.push_back(static_cast<char>(type));
  // The count fills the top three bits and the retention flags below it stay zero, so two
  // references give 0x40.
  s.push_back(static_cast<char>(referred.size() << 5));
  for (const std::uint32_t r : referred) {
    // The size of a reference depends on this segment's own number, not on the number referred to:
    // segment 256 uses one byte each, segment 257 two. The two-byte form serves segment numbers up
    // to 65536.
    if (number <= 256)
      s.push_back(static_cast<char>(r));
    else
      PutBe16(s, static_cast<std::uint16_t>(r));
  }
  // This is the one-byte page association, so page must lie in 0 to 255.
  s.push_back(static_cast<char>(page));
  // With unknownLength the data is still appended whole; only the length field changes, and the
  // decoder has to find the end from the data itself.
  PutBe32(s, unknownLength ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data.size()));
  return s + data;
}

// Yields 19 bytes. The two zero words after the height are the resolutions, where zero means
// unknown.
inline std::string PageInformation(std::uint32_t width, std::uint32_t height, std::uint8_t flags = 0,
                                   std::uint16_t striping = 0) {
  std::string s;
  PutBe32(s, width);
  PutBe32(s, height);
  PutBe32(s, 0);
  PutBe32(s, 0);
  s.push_back(static_cast<char>(flags));
  PutBe16(s, striping);
  return s;
}

// Yields the 17 bytes that open the data of a region segment. Negative positions go out in two's
// complement, so an x of -1 becomes four 0xFF bytes.
inline std::string RegionInformation(std::uint32_t width, std::uint32_t height, std::int32_t x,
                                     std::int32_t y, int op = 0) {
  std::string s;
  PutBe32(s, width);
  PutBe32(s, height);
  PutBe32(s, static_cast<std::uint32_t>(x));
  PutBe32(s, static_cast<std::uint32_t>(y));
  s.push_back(static_cast<char>(op));
  return s;
}

// The MQ encoder of T.88 E.2 with its software conventions.
class TMQEncoder {
 public:
  // Codes one decision and updates the context in place. A context byte holds the state index
  // times two plus the more probable bit, so zero is a fresh context. From a new encoder, bit 0
  // leaves A = 0x8000 - 0x5601 = 0x29FF, which is below qe, so A becomes 0x5601 and the context
  // becomes 2. Bit 1 instead keeps A = 0x29FF, adds 0x5601 to C and makes the context 3.
  void Encode(std::uint8_t& context, int bit) {
    static constexpr std::uint16_t kQe[47] = {
        0x5601, 0x3401, 0x1801, 0x0AC1, 0x0521, 0x0221, 0x5601, 0x5401, 0x4801, 0x3801, 0x3001, 0x2401,
        0x1C01, 0x1601, 0x5601, 0x5401, 0x5101, 0x4801, 0x3801, 0x3401, 0x3001, 0x2801, 0x2401, 0x2201,
        0x1C01, 0x1801, 0x1601, 0x1401, 0x1201, 0x1101, 0x0AC1, 0x09C1, 0x08A1, 0x0521, 0x0441, 0x02A1,
        0x0221, 0x0141, 0x0111, 0x0085, 0x0049, 0x0025, 0x0015, 0x0009, 0x0005, 0x0001, 0x5601};
    static constexpr std::uint8_t kNMPS[47] = {1,  2,  3,  4,  5,  38, 7,  8,  9,  10, 11, 12, 13, 29, 15, 16,
                                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                               33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 45, 46};
    static constexpr std::uint8_t kNLPS[47] = {1,  6,  9,  12, 29, 33, 6,  14, 14, 14, 17, 18, 20, 21, 14, 14,
                                               15, 16, 17, 18, 19, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                                               30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 46};
    const int index = context >> 1;
    int mps = context & 1;
    const std::uint32_t qe = kQe[index];
    const bool switches = index == 0 || index == 6 || index == 14;
    if (bit == mps) {
      A -= qe;
      if ((A & 0x8000) == 0) {
        // When the remainder is smaller than qe the two subintervals trade places, so the more
        // probable bit keeps the larger one. The branch for the other bit makes the same test with
        // the outcomes reversed, and both must agree or the intervals would overlap.
        if (A < qe)
          A = qe;
        else
          C += qe;
        context = static_cast<std::uint8_t>(kNMPS[index] << 1 | mps);
        Renormalise();
      } else {
        C += qe;
      }
    } else {
      A -= qe;
      if (A < qe)
        C += qe;
      else
        A = qe;
      // In these states the less probable bit is nearly as likely as the other, so a miss also
      // flips the prediction.
      if (switches) mps = 1 - mps;
      context = static_cast<std::uint8_t>(kNLPS[index] << 1 | mps);
      Renormalise();
    }
  }

  // Ends the code and appends the 0xFF 0xAC marker.
  std::string Finish() {
    // Picks a value inside the final interval [C, C + A) that ends in as many one bits as
    // possible. A is at least 0x8000 here, so taking 0x8000 off once is enough to get back below
    // the upper end.
    const std::uint32_t temp = C + A;
    C |= 0xFFFF;
    if (C >= temp) C -= 0x8000;
    C <<= CT;
    ByteOut();
    C <<= CT;
    ByteOut();
    std::string out = Out;
    // A final 0xFF is dropped because the marker's own 0xFF takes its place.
    if (!out.empty() && static_cast<std::uint8_t>(out.back()) == 0xFF) out.pop_back();
    out += "\xFF\xAC";
    return out;
  }

 private:
  // Both callers arrive with A below 0x8000, so at least one shift is always due. C moves in step
  // with A, and CT counts the shifts left until a byte is ready.
  void Renormalise() {
    do {
      A <<= 1;
      C <<= 1;
      if (--CT == 0) ByteOut();
    } while ((A & 0x8000) == 0);
  }
  void Push(std::uint32_t b) {
    B = b & 0xFF;
    Out.push_back(static_cast<char>(B));
  }
  void ByteOut() {
    // After an 0xFF byte only seven new bits are taken, so the next byte's top bit is left free to
    // hold a carry. The carry then never has to run through the 0xFF.
    if (B == 0xFF) {
      Push(C >> 20);
      C &= 0xFFFFF;
      CT = 7;
    } else if (C < 0x8000000) {
      Push(C >> 19);
      C &= 0x7FFFF;
      CT = 8;
    } else {
      // B is not 0xFF here, so the increment cannot overflow, and one carry never reaches further
      // back than this byte.
      ++B;  // carry into the byte already written
      if (!Out.empty()) Out.back() = static_cast<char>(B);
      if (B == 0xFF) {
        // The carry has been spent on the previous byte, so it is cleared before the shift by 20,
        // which would otherwise bring it into the new byte.
        C &= 0x7FFFFFF;
        Push(C >> 20);
        C &= 0xFFFFF;
        CT = 7;
      } else {
        // Here the carry lands in bit 8 of the shifted value, and the mask in Push removes it.
        Push(C >> 19);
        C &= 0x7FFFF;
        CT = 8;
      }
    }
  }
  std::uint32_t A = 0x8000;
  std::uint32_t C = 0;
  // Twelve shifts before the first byte keep C below 0x8000 << 12 = 0x8000000, so the first byte
  // cannot produce a carry.
  int CT = 12;
  std::uint32_t B = 0;
  std::string Out;
};

// Generic region coding with templates 0-3 (context pixels listed per
// template from the most significant context bit down; 'A' marks the
// adaptive pixels in their order A1..A4) and optional typical prediction.
inline void EncodeGenericInto(TMQEncoder& enc, std::vector<std::uint8_t>& contexts, const TBilevel& image,
                              int templ, const std::vector<int>& at, bool tpgdon) {
  struct P {
    int dx, dy, a;  // a > 0: adaptive pixel number
  };
  static const std::vector<P> kTemplates[4] = {
      {{0, 0, 4},
       {-1, -2, 0},
       {0, -2, 0},
       {1, -2, 0},
       {0, 0, 3},
       {0, 0, 2},
       {-2, -1, 0},
       {-1, -1, 0},
       {0, -1, 0},
       {1, -1, 0},
       {2, -1, 0},
       {0, 0, 1},
       {-4, 0, 0},
       {-3, 0, 0},
       {-2, 0, 0},
       {-1, 0, 0}},
      {{-1, -2, 0},
       {0, -2, 0},
       {1, -2, 0},
       {2, -2, 0},
       {-2, -1, 0},
       {-1, -1, 0},
       {0, -1, 0},
       {1, -1, 0},
       {2, -1, 0},
       {0, 0, 1},
       {-3, 0, 0},
       {-2, 0, 0},
       {-1, 0, 0}},
      {{-1, -2, 0},
       {0, -2, 0},
       {1, -2, 0},
       {-2, -1, 0},
       {-1, -1, 0},
       {0, -1, 0},
       {1, -1, 0},
       {0, 0, 1},
       {-2, 0, 0},
       {-1, 0, 0}},
      {{-3, -1, 0},
       {-2, -1, 0},
       {-1, -1, 0},
       {0, -1, 0},
       {1, -1, 0},
       {0, 0, 1},
       {-4, 0, 0},
       {-3, 0, 0},
       {-2, 0, 0},
       {-1, 0, 0}},
  };
  // One context per template, in the bit order of the lists above, for the flag that opens a row
  // under typical prediction. Pixels with the same neighbourhood share its statistics.
  static constexpr std::uint32_t kTypical[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  // Pixels outside the image count as white, which also makes row 0 compare against a white row.
  auto pixel = [&](int x, int y) {
    return (x < 0 || y < 0 || x >= image.Width || y >= image.Height) ? 0 : static_cast<int>(image.Get(x, y));
  };
  int ltp = 0;
  for (int y = 0; y < image.Height; ++y) {
    if (tpgdon) {
      bool same = true;
      for (int x = 0; x < image.Width && same; ++x) same = pixel(x, y) == pixel(x, y - 1);
      const int typical = same ? 1 : 0;
      // The coded bit says whether the row's state changed, not the state itself: states 1, 1, 0
      // are coded as 1, 0, 1.
      enc.Encode(contexts[kTypical[templ]], typical != ltp);
      ltp = typical;
      // A row equal to the one above needs no pixels, as the decoder repeats the previous row.
      if (ltp) continue;
    }
    for (int x = 0; x < image.Width; ++x) {
      std::uint32_t cx = 0;
      for (const P& p : kTemplates[templ]) {
        // Entries of at are x, y pairs, so A2 is read from at[2] and at[3]. Offsets must point to
        // pixels already coded, because the whole image is visible here but not to the decoder.
        const int dx = p.a ? at[static_cast<std::size_t>(2 * (p.a - 1))] : p.dx;
        const int dy = p.a ? at[static_cast<std::size_t>(2 * (p.a - 1) + 1)] : p.dy;
        // The first listed pixel ends up as the highest bit. In template 2, black pixels directly
        // above and to the left give 0x10 + 0x01 = 0x11.
        cx = (cx << 1) | static_cast<std::uint32_t>(pixel(x + dx, y + dy));
      }
      enc.Encode(contexts[cx], pixel(x, y));
    }
  }
}

inline std::string EncodeGenericRegion(const TBilevel& image, int templ, const std::vector<int>& at,
                                       bool tpgdon) {
  // Template 0 has 16 context pixels, hence 65536 entries; the other templates use only the start
  // of the array.
  std::vector<std::uint8_t> contexts(65536, 0);
  TMQEncoder enc;
  EncodeGenericInto(enc, contexts, image, templ, at, tpgdon);
  return enc.Finish();
}

// The data of a generic region segment coded as above.
inline std::string GenericRegionData(const TBilevel& image, std::int32_t x, std::int32_t y, int templ,
                                     const std::vector<int>& at, bool tpgdon, int op = 0) {
  std::string s = RegionInformation(static_cast<std::uint32_t>(image.Width),
                                    static_cast<std::uint32_t>(image.Height), x, y, op);
  // Bit 0 stays clear for arithmetic coding, the template takes bits 1 and 2, and prediction sets
  // bit 3: template 2 with prediction gives 0x0C.
  s.push_back(static_cast<char>((templ << 1) | (tpgdon ? 8 : 0)));
  // Template 0 needs four offset pairs in at and the others one, each value written as a signed
  // byte.
  for (std::size_t i = 0; i < (templ == 0 ? 8u : 2u); ++i) s.push_back(static_cast<char>(at[i]));
  return s + EncodeGenericRegion(image, templ, at, tpgdon);
}

// The data of an MMR coded generic region segment (libtiff's Group 4).
inline std::string MMRRegionData(const TBilevel& image, std::int32_t x, std::int32_t y, int op = 0) {
  std::string s = RegionInformation(static_cast<std::uint32_t>(image.Width),
                                    static_cast<std::uint32_t>(image.Height), x, y, op);
  // Bit 0 selects MMR, and in that mode no adaptive offsets follow the flags.
  s.push_back(1);
  return s + EncodeG4(image);
}

// Generic refinement coding of target against reference (offsets 0), with
// templates 0-1 and optional typical prediction. Context pixels listed from
// the most significant bit: reference pixels first, then the target's;
// 'A' marks the adaptive pixels (A1 in the target, A2 in the reference).
inline void EncodeRefinementInto(TMQEncoder& enc, std::vector<std::uint8_t>& contexts, const TBilevel& target,
                                 const TBilevel& reference, int refDX, int refDY, int templ,
                                 const std::vector<int>& at, bool tpgron) {
  struct P {
    bool ref;
    int dx, dy, a;
  };
  static const std::vector<P> kTemplates[2] = {
      {{true, -1, -1, 0},
       {true, 0, -1, 0},
       {true, 1, -1, 0},
       {true, -1, 0, 0},
       {true, 0, 0, 0},
       {true, 1, 0, 0},
       {true, 0, 0, 2},
       {true, 0, 1, 0},
       {true, 1, 1, 0},
       {false, 0, 0, 1},
       {false, 0, -1, 0},
       {false, 1, -1, 0},
       {false, -1, 0, 0}},
      {{true, 0, -1, 0},
       {true, -1, 0, 0},
       {true, 0, 0, 0},
       {true, 1, 0, 0},
       {true, 0, 1, 0},
       {true, 1, 1, 0},
       {false, -1, -1, 0},
       {false, 0, -1, 0},
       {false, 1, -1, 0},
       {false, -1, 0, 0}},
  };
  auto get = [](const TBilevel& b, int x, int y) {
    return (x < 0 || y < 0 || x >= b.Width || y >= b.Height) ? 0 : static_cast<int>(b.Get(x, y));
  };
  // Reference pixels are addressed relative to the target pixel, shifted.
  auto ref = [&](int x, int y) { return get(reference, x - refDX, y - refDY); };
  // True when the 3 by 3 reference block around the pixel has a single colour, which is left in v.
  // On false, v holds only the centre pixel.
  auto uniform = [&](int x, int y, int& v) {
    v = ref(x, y);
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i)
        if (ref(x + i, y + j) != v) return false;
    return true;
  };
  int ltp = 0;
  for (int y = 0; y < target.Height; ++y) {
    if (tpgron) {
      // A row is typical when each pixel with a uniform reference block has that block's colour.
      // Pixels over mixed blocks do not count against it.
      bool typical = true;
      for (int x = 0; x < target.Width && typical; ++x) {
        int v;
        if (uniform(x, y, v) && get(target, x, y) != v) typical = false;
      }
      enc.Encode(contexts[templ == 0 ? 0x0010 : 0x0008], (typical ? 1 : 0) != ltp);
      ltp = typical ? 1 : 0;
    }
    for (int x = 0; x < target.Width; ++x) {
      int v;
      // The decoder can take this pixel from the reference, so nothing is coded; the other pixels
      // of a typical row still are.
      if (ltp && uniform(x, y, v)) continue;
      std::uint32_t cx = 0;
      for (const P& p : kTemplates[templ]) {
        const int dx = p.a ? at[static_cast<std::size_t>(2 * (p.a - 1))] : p.dx;
        const int dy = p.a ? at[static_cast<std::size_t>(2 * (p.a - 1) + 1)] : p.dy;
        cx =
            (cx << 1) | static_cast<std::uint32_t>(p.ref ? ref(x + dx, y + dy) : get(target, x + dx, y + dy));
      }
      enc.Encode(contexts[cx], get(target, x, y));
    }
  }
}

inline std::string EncodeRefinement(const TBilevel& target, const TBilevel& reference, int templ,
                                    const std::vector<int>& at, bool tpgron) {
  std::vector<std::uint8_t> contexts(8192, 0);
  TMQEncoder enc;
  EncodeRefinementInto(enc, contexts, target, reference, 0, 0, templ, at, tpgron);
  return enc.Finish();
}

// The integer encoding procedure (the inverse of T.88 A.2); oob codes OOB.
class TIntEncoder {
 public:
  // Codes the sign, a prefix of ones naming the range, then the offset within that range. For -25
  // this is sign 1, prefix 110, and 25 - 20 = 5 in six bits. OOB is coded as a negative zero, and
  // value is then ignored.
  void Encode(TMQEncoder& enc, std::int64_t value, bool oob = false) {
    Prev = 1;
    const std::int64_t v = value < 0 ? -value : value;
    Bit(enc, oob || value < 0);
    if (oob || v <= 3) {
      Bit(enc, 0);
      Bits(enc, oob ? 0 : v, 2);
    } else if (v <= 19) {
      Bit(enc, 1), Bit(enc, 0), Bits(enc, v - 4, 4);
    } else if (v <= 83) {
      Bit(enc, 1), Bit(enc, 1), Bit(enc, 0), Bits(enc, v - 20, 6);
    } else if (v <= 339) {
      Bit(enc, 1), Bit(enc, 1), Bit(enc, 1), Bit(enc, 0), Bits(enc, v - 84, 8);
    } else if (v <= 4435) {
      Bit(enc, 1), Bit(enc, 1), Bit(enc, 1), Bit(enc, 1), Bit(enc, 0), Bits(enc, v - 340, 12);
    } else {
      Bit(enc, 1), Bit(enc, 1), Bit(enc, 1), Bit(enc, 1), Bit(enc, 1), Bits(enc, v - 4436, 32);
    }
  }

 private:
  void Bit(TMQEncoder& enc, int d) {
    enc.Encode(Contexts[Prev], d);
    // Prev is a leading one followed by the bits coded so far. From 256 on it keeps the last eight
    // bits under a fixed top bit, so the index stays below 512.
    Prev = Prev < 256 ? ((Prev << 1) | static_cast<unsigned>(d))
                      : ((((Prev << 1) | static_cast<unsigned>(d)) & 511) | 256);
  }
  void Bits(TMQEncoder& enc, std::int64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) Bit(enc, static_cast<int>((v >> i) & 1));
  }
  // Statistics carry over from one value to the next while Prev restarts, so use one object for
  // each kind of integer the decoder tracks separately.
  std::vector<std::uint8_t> Contexts = std::vector<std::uint8_t>(512, 0);
  unsigned Prev = 1;
};

// Symbol ID encoding (the inverse of T.88 A.3).
inline void EncodeSymbolID(TMQEncoder& enc, std::vector<std::uint8_t>& contexts, std::uint32_t id,
                           int length) {
  // Growing the array also clears the statistics gathered so far, so keep length constant within
  // one coded stream.
  if (contexts.size() < (std::size_t{1} << length)) contexts.assign(std::size_t{1} << length, 0);
  std::uint32_t prev = 1;
  for (int i = length - 1; i >= 0; --i) {
    const int d = static_cast<int>((id >> i) & 1);
    // The index is a leading one plus the bits already coded: ID 5 in three bits uses contexts 1,
    // 3 and 6, always below 2 to the power of length.
    enc.Encode(contexts[prev], d);
    prev = (prev << 1) | static_cast<std::uint32_t>(d);
  }
}

}  // namespace leafcutter::testing::jbig2
