// The working parts of the JBIG2 decoder: bitmaps, the MQ arithmetic
// decoder with its integer decoders, Huffman tables and the region decoding
// procedures. Private to the codec (and its tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace leafcutter::engine::render::jbig2 {

// Raised for data that cannot be decoded; the segment reader turns it into
// a damaged page holding what was decoded before.
struct TJBIG2Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Combination operators of regions and symbols.
enum TCombination : int { kOr = 0, kAnd = 1, kXor = 2, kXnor = 3, kReplace = 4 };

// A bi-level bitmap, packed rows most significant bit first, 1 = black.
class TJBIG2Bitmap {
 public:
  TJBIG2Bitmap() = default;
  // Throws TJBIG2Error when the size is beyond the bounds.
  TJBIG2Bitmap(std::uint32_t width, std::uint32_t height, bool fill = false);

  int Width() const { return W; }
  int Height() const { return H; }
  int Stride() const { return RowBytes; }
  bool Empty() const { return W == 0 || H == 0; }

  int Get(int x, int y) const {
    if (x < 0 || y < 0 || x >= W || y >= H) return 0;
    return (Bits[static_cast<std::size_t>(y) * RowBytes + (x >> 3)] >> (7 - (x & 7))) & 1;
  }
  void Set(int x, int y, int v) {
    std::uint8_t& b = Bits[static_cast<std::size_t>(y) * RowBytes + (x >> 3)];
    const std::uint8_t m = static_cast<std::uint8_t>(0x80u >> (x & 7));
    b = v ? static_cast<std::uint8_t>(b | m) : static_cast<std::uint8_t>(b & ~m);
  }
  std::uint8_t* Row(int y) { return Bits.data() + static_cast<std::size_t>(y) * RowBytes; }
  const std::uint8_t* Row(int y) const { return Bits.data() + static_cast<std::size_t>(y) * RowBytes; }

  void Fill(bool black);
  // Combines source into this bitmap with its top-left corner at (x, y);
  // parts outside are clipped.
  void Compose(const TJBIG2Bitmap& source, std::int64_t x, std::int64_t y, int op);
  // The w x h part at (x, y); pixels outside read as 0.
  TJBIG2Bitmap Crop(int x, int y, int w, int h) const;
  // Makes the bitmap taller; new rows take the fill colour.
  void GrowTo(std::uint32_t height, bool fill);

 private:
  int W = 0;
  int H = 0;
  int RowBytes = 0;
  std::vector<std::uint8_t> Bits;
};

// The MQ arithmetic decoder (T.88 Annex E). A context is one byte: the
// probability state index shifted left once, with the MPS in bit 0.
class TArithmeticDecoder {
 public:
  TArithmeticDecoder(const std::uint8_t* data, std::size_t size);
  int DecodeBit(std::uint8_t& context);
  // Bytes consumed so far (past the end counts as the end).
  std::size_t Position() const { return Pos < Size ? Pos : Size; }
  // True once the decoder has read far beyond the data's end or its end
  // marker: every decision from here on is made up.
  bool Exhausted() const { return FillReads > kFillReadsAllowed; }

 private:
  // Whole data ends only need a few bytes of fill; this many mean the data
  // ran out.
  static constexpr int kFillReadsAllowed = 64;
  void ByteIn();
  int FillReads = 0;
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t Pos = 0;
  std::uint32_t C = 0;
  std::uint32_t A = 0;
  int CT = 0;
};

using TContexts = std::vector<std::uint8_t>;

// Integer decoding procedure (Annex A.2); Decode gives false for OOB.
class TArithIntDecoder {
 public:
  TArithIntDecoder() : Contexts(512, 0) {}
  bool Decode(TArithmeticDecoder& decoder, std::int32_t& value);

 private:
  TContexts Contexts;
};

// Symbol ID decoding (Annex A.3).
class TArithIAIDDecoder {
 public:
  explicit TArithIAIDDecoder(int codeLength);
  std::uint32_t Decode(TArithmeticDecoder& decoder);

 private:
  int CodeLength;
  TContexts Contexts;
};

// Reads bits most significant first for Huffman coded data.
class THuffmanReader {
 public:
  THuffmanReader(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}
  int ReadBit();
  std::uint32_t ReadBits(int count);
  void AlignToByte() { BitPos = (BitPos + 7) & ~std::size_t{7}; }
  std::size_t BytePosition() const { return (BitPos + 7) / 8; }
  void SkipBytes(std::size_t count) { BitPos += count * 8; }
  const std::uint8_t* Base() const { return Data; }
  std::size_t Length() const { return Size; }

 private:
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t BitPos = 0;
};

// One line of a table: prefix length, range length and range start; the
// kinds mark the lower range (values below), upper range and OOB lines.
struct THuffmanLine {
  int PrefixLength;
  int RangeLength;
  std::int32_t RangeLow;
  enum Kind : std::uint8_t { Normal, Lower, Upper, OOB } Type = Normal;
};

class THuffmanTable {
 public:
  THuffmanTable() = default;
  explicit THuffmanTable(std::vector<THuffmanLine> lines);  // throws on bad tables
  // Standard table B.n (1 to 15).
  static const THuffmanTable& Standard(int n);
  // A table from a tables segment's data.
  static THuffmanTable FromSegment(const std::uint8_t* data, std::size_t size);
  // False for OOB; throws when no code matches.
  bool Decode(THuffmanReader& reader, std::int32_t& value) const;
  bool HasOOB() const;

 private:
  std::vector<THuffmanLine> Lines;
  // Canonical codes: per prefix length, the first code and the lines.
  std::vector<std::uint32_t> FirstCode;
  std::vector<std::vector<int>> LinesByLength;
};

// Generic region decoding parameters (6.2).
struct TGenericParams {
  bool MMR = false;
  int Template = 0;
  bool TPGDON = false;
  std::int8_t AT[8] = {};  // x, y pairs
  const TJBIG2Bitmap* Skip = nullptr;
};

// Data that runs out ends decoding: with truncated given, the rows decoded
// so far are returned and *truncated set; without it TJBIG2Error is thrown.
TJBIG2Bitmap DecodeGenericArith(TArithmeticDecoder& decoder, TContexts& contexts, std::uint32_t width,
                                std::uint32_t height, const TGenericParams& params,
                                bool* truncated = nullptr);
// MMR data; used (when given) receives the bytes the data took. Damaged
// data gives the rows decoded before the damage and sets *truncated when
// given, else throws TJBIG2Error.
TJBIG2Bitmap DecodeGenericMMR(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                              std::uint32_t height, std::size_t* used, bool* truncated = nullptr);
std::size_t GenericContextCount(int templateId);

// Generic refinement parameters (6.3).
struct TRefinementParams {
  int Template = 0;
  bool TPGRON = false;
  std::int8_t AT[4] = {};
  const TJBIG2Bitmap* Reference = nullptr;
  std::int32_t DX = 0;
  std::int32_t DY = 0;
};

TJBIG2Bitmap DecodeRefinement(TArithmeticDecoder& decoder, TContexts& contexts, std::uint32_t width,
                              std::uint32_t height, const TRefinementParams& params);
std::size_t RefinementContextCount(int templateId);

using TSymbol = std::shared_ptr<const TJBIG2Bitmap>;

// Counts the pixels of bitmaps kept for later segments (symbols, patterns,
// intermediate regions) against kMaxJBIG2StoredPixels.
struct TPixelBudget {
  std::uint64_t Used = 0;
  void Charge(std::uint64_t pixels);
};

// A decoded symbol dictionary: its exported symbols and, when the segment
// asks for it, the arithmetic contexts the next dictionary may continue.
struct TSymbolDictionary {
  std::vector<TSymbol> Exported;
  bool ContextsKept = false;
  TContexts GB;
  TContexts GR;
};

// Decodes a symbol dictionary segment's data. inputs: the exported symbols
// of the referred dictionaries; tables: the referred tables segments in
// order; previous: the last referred dictionary (for kept contexts).
TSymbolDictionary DecodeSymbolDictionary(const std::uint8_t* data, std::size_t size,
                                         const std::vector<TSymbol>& inputs,
                                         const std::vector<const THuffmanTable*>& tables,
                                         const TSymbolDictionary* previous, TPixelBudget& budget);

// Decodes the data of a text region segment after its region information
// into a width x height bitmap.
TJBIG2Bitmap DecodeTextRegionSegment(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                                     std::uint32_t height, const std::vector<TSymbol>& symbols,
                                     const std::vector<const THuffmanTable*>& tables);

// Pattern dictionary segment data into its patterns.
std::vector<TSymbol> DecodePatternDictionary(const std::uint8_t* data, std::size_t size,
                                             TPixelBudget& budget);

// Halftone region segment data (after the region information).
TJBIG2Bitmap DecodeHalftoneRegion(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                                  std::uint32_t height, const std::vector<TSymbol>& patterns);

}  // namespace leafcutter::engine::render::jbig2
