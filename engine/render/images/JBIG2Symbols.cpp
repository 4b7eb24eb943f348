// JBIG2 symbol coding and halftones: symbol dictionaries, text regions,
// pattern dictionaries and halftone regions (T.88 6.4 to 6.7).
#include <algorithm>
#include <cstring>

#include "engine/render/images/CodecLimits.h"
#include "engine/render/images/JBIG2Internal.h"

namespace leafcutter::engine::render::jbig2 {

// The sum is stored before the test, so a refused charge stays counted. The symbol and pattern
// dictionaries charge before they decode, which stops an oversized bitmap before memory is spent
// on it.
void TPixelBudget::Charge(std::uint64_t pixels) {
  Used += pixels;
  if (Used > kMaxJBIG2StoredPixels) throw TJBIG2Error("symbols and patterns beyond the bound");
}

namespace {

// The caller must guarantee four readable bytes; U32 does so through Need. The shifted bytes are
// widened first, because 0x80 << 24 does not fit a signed int.
std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Reads the fixed fields of a segment's data in order.
class TFieldReader {
 public:
  TFieldReader(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}
  // Runs before every read and leaves Pos alone, so a failed read consumes nothing. Pos therefore
  // stays within Size and Left cannot wrap below zero.
  void Need(std::size_t n) const {
    if (Pos + n > Size) throw TJBIG2Error("segment data ends early");
  }
  std::uint8_t U8() {
    Need(1);
    return Data[Pos++];
  }
  // Adaptive template offsets are two's complement bytes: 0xFD reads as -3.
  std::int8_t S8() { return static_cast<std::int8_t>(U8()); }
  std::uint16_t U16() {
    Need(2);
    const auto v = static_cast<std::uint16_t>(Data[Pos] << 8 | Data[Pos + 1]);
    Pos += 2;
    return v;
  }
  std::uint32_t U32() {
    Need(4);
    const std::uint32_t v = Be32(Data + Pos);
    Pos += 4;
    return v;
  }
  // Here and Left hand the bytes after the fixed fields to a bit decoder. The pointer reaches into
  // the caller's buffer, which has to outlive that decoder.
  const std::uint8_t* Here() const { return Data + Pos; }
  std::size_t Left() const { return Size - Pos; }

 private:
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t Pos = 0;
};

// The smallest number of bits that can tell n values apart: 0 and 1 give 0, 5 and 8 give 3, 9
// gives 4.
int CeilLog2(std::uint64_t n) {
  int bits = 0;
  while ((std::uint64_t{1} << bits) < n) ++bits;
  return bits;
}

// Picks the next referred tables segment for a "user-supplied" selection.
class TCustomTables {
 public:
  explicit TCustomTables(const std::vector<const THuffmanTable*>& tables) : Tables(tables) {}
  const THuffmanTable* Next() {
    if (Index >= Tables.size()) throw TJBIG2Error("missing tables segment");
    return Tables[Index++];
  }

 private:
  // Held by reference, so the caller's vector must outlive this object. The order of the Next
  // calls decides which table serves which field.
  const std::vector<const THuffmanTable*>& Tables;
  std::size_t Index = 0;
};

// The integer decoders of a text region (also used inside symbol
// dictionaries for refinement and aggregation).
struct TTextDecoders {
  // Each decoder adapts its own contexts from one symbol to the next. A symbol dictionary keeps
  // one TTextDecoders for its whole segment, so later aggregate symbols continue the statistics of
  // earlier ones.
  TArithIntDecoder DT, FS, DS, IT, RI, RDW, RDH, RDX, RDY;
  // Stays null on the Huffman path of DecodeTextRegionSegment, where IDs come from a code table.
  std::unique_ptr<TArithIAIDDecoder> ID;
  // Used in Huffman mode too, because refinement bitmaps are arithmetic coded in both modes.
  TContexts GR;
};

// Filled either from the flags of a text region segment or by a symbol dictionary for one
// aggregate symbol. The dictionary relies on the defaults here for strips, transposition, operator
// and background. The pointers are borrowed and must stay valid during DecodeText.
struct TTextParams {
  bool Huffman = false;
  bool Refine = false;
  // Base 2 logarithm of the strip size: 0 to 3 for strips of 1, 2, 4 or 8.
  int LogStrips = 0;
  int RefCorner = 1;  // 0 bottom-left, 1 top-left, 2 bottom-right, 3 top-right
  bool Transposed = false;
  int CombOp = kOr;
  bool DefaultPixel = false;
  // Added to each gap between neighbouring symbols of a strip, but not to the strip's first
  // position.
  int DSOffset = 0;
  int RTemplate = 0;
  std::int8_t RAT[4] = {};
  std::uint32_t Instances = 0;
  const std::vector<TSymbol>* Symbols = nullptr;
  int SymbolCodeLength = 0;
  const THuffmanTable* SymbolIDs = nullptr;  // Huffman: null means fixed-length codes
  // Consulted in Huffman mode, where a null table raises an error when its field is read;
  // arithmetic mode ignores them.
  const THuffmanTable *FS = nullptr, *DS = nullptr, *DT = nullptr, *RDW = nullptr, *RDH = nullptr,
                      *RDX = nullptr, *RDY = nullptr, *RSize = nullptr;
};

// For fields where out-of-band has no meaning, so that it ends decoding instead of passing as a 0.
// ArithValue is the arithmetic counterpart.
std::int32_t HuffmanValue(THuffmanReader& reader, const THuffmanTable* table) {
  std::int32_t v = 0;
  if (!table->Decode(reader, v)) throw TJBIG2Error("unexpected out-of-band value");
  return v;
}

std::int32_t ArithValue(TArithmeticDecoder& decoder, TArithIntDecoder& d) {
  std::int32_t v = 0;
  if (!d.Decode(decoder, v)) throw TJBIG2Error("unexpected out-of-band value");
  return v;
}

// The text region decoding procedure (6.4.5).
TJBIG2Bitmap DecodeText(const TTextParams& p, std::uint32_t width, std::uint32_t height,
                        TArithmeticDecoder* arith, TTextDecoders* dec, THuffmanReader* huff) {
  // One coder does the reading: huff when p.Huffman is set, arith otherwise, and the other may be
  // null. dec must be given in both modes, since its members are bound to references even when a
  // Huffman table is used.
  TJBIG2Bitmap region(width, height, p.DefaultPixel);
  const std::vector<TSymbol>& symbols = *p.Symbols;
  const std::int64_t strips = std::int64_t{1} << p.LogStrips;
  // False means out-of-band, which is a legal answer for the gap between symbols and marks the end
  // of a strip. Other fields go through value, which turns it into an error.
  auto decodeInt = [&](const THuffmanTable* table, TArithIntDecoder& d, std::int32_t& v) -> bool {
    if (p.Huffman) {
      if (table == nullptr) throw TJBIG2Error("missing Huffman table");
      return table->Decode(*huff, v);
    }
    return d.Decode(*arith, v);
  };
  // Widened to 64 bits so that the multiplications by strips and the running sums cannot overflow
  // 32 bits.
  auto value = [&](const THuffmanTable* table, TArithIntDecoder& d) -> std::int64_t {
    std::int32_t v = 0;
    if (!decodeInt(table, d, v)) throw TJBIG2Error("unexpected out-of-band value");
    return v;
  };
  // Pixels refined and composed so far. The bound limits the time that a short stream can demand
  // by repeating large symbols.
  std::uint64_t work = 0;
  // The initial strip position is coded negated and in units of strips. With strips of 4, an
  // initial 2 gives -8, and a first delta of 3 then moves the strip to 4.
  std::int64_t stripT = -value(p.DT, dec->DT) * strips;
  std::int64_t firstS = 0;
  std::uint32_t instances = 0;
  // The first symbol of a strip is read without an end test, so each pass either places a symbol
  // or throws, and the loop makes progress.
  while (instances < p.Instances) {
    stripT += value(p.DT, dec->DT) * strips;
    bool first = true;
    std::int64_t curS = 0;
    for (;;) {
      if (first) {
        // A strip starts relative to the start of the previous strip, not to its last symbol: a
        // start of 10 followed by a delta of -4 gives 6.
        firstS += value(p.FS, dec->FS);
        curS = firstS;
        first = false;
      } else {
        std::int32_t ds = 0;
        // The end marker is read even after the last symbol. That keeps a coder shared with a
        // symbol dictionary in step for whatever follows. If a gap arrives there instead, the
        // region is returned as drawn so far.
        if (!decodeInt(p.DS, dec->DS, ds)) break;  // end of strip
        if (instances >= p.Instances) return region;
        curS += static_cast<std::int64_t>(ds) + p.DSOffset;
      }
      std::int64_t curT = 0;
      // A strip one pixel thick leaves no choice of position within it, so the data holds no field
      // for it and nothing may be read.
      if (strips != 1) curT = p.Huffman ? huff->ReadBits(p.LogStrips) : value(nullptr, dec->IT);
      const std::int64_t t = stripT + curT;
      std::uint32_t id;
      if (p.Huffman) {
        if (p.SymbolIDs != nullptr) {
          std::int32_t v = 0;
          if (!p.SymbolIDs->Decode(*huff, v)) throw TJBIG2Error("bad symbol ID");
          id = static_cast<std::uint32_t>(v);
        } else {
          id = huff->ReadBits(p.SymbolCodeLength);
        }
      } else {
        id = dec->ID->Decode(*arith);
      }
      // Inside a dictionary the ID code also covers symbols still to come, so an ID can fit the
      // code and yet lie beyond the vector.
      if (id >= symbols.size() || symbols[id] == nullptr) throw TJBIG2Error("symbol ID out of range");
      int ri = 0;
      if (p.Refine) ri = p.Huffman ? huff->ReadBit() : static_cast<int>(value(nullptr, dec->RI));
      // A refinement replaces this local pointer and leaves the dictionary's bitmap untouched for
      // later instances.
      TSymbol ib = symbols[id];
      if (ri) {
        const std::int64_t rdw = value(p.RDW, dec->RDW);
        const std::int64_t rdh = value(p.RDH, dec->RDH);
        const std::int64_t rdx = value(p.RDX, dec->RDX);
        const std::int64_t rdy = value(p.RDY, dec->RDY);
        // The coded sizes are differences from the reference symbol. The sums are checked as
        // 64-bit values, so the later casts to unsigned lose nothing.
        const std::int64_t w = ib->Width() + rdw;
        const std::int64_t h = ib->Height() + rdh;
        if (w < 0 || h < 0 || w > kMaxJBIG2Side || h > kMaxJBIG2Side)
          throw TJBIG2Error("bad refined symbol size");
        TRefinementParams rp;
        rp.Template = p.RTemplate;
        std::memcpy(rp.AT, p.RAT, sizeof rp.AT);
        rp.Reference = ib.get();
        // Half the size change, rounded down, spreads the growth over both sides before the coded
        // offset is added. A width change of 5 contributes 2, and one of -3 contributes -2.
        rp.DX = static_cast<std::int32_t>((rdw >> 1) + rdx);
        rp.DY = static_cast<std::int32_t>((rdh >> 1) + rdy);
        // Counted before decoding, so the bound stops the work and not just its drawing; the
        // composition is counted again below.
        work += static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
        if (work > kMaxJBIG2CompositionPixels) throw TJBIG2Error("text region work beyond the bound");
        if (p.Huffman) {
          // The table supplies this value; dec->RDW merely fills the parameter, as this branch
          // runs in Huffman mode.
          const std::int64_t size = value(p.RSize, dec->RDW);
          huff->AlignToByte();
          const std::size_t at = huff->BytePosition();
          // The minimum keeps the unsigned subtraction from wrapping when the reader already
          // stands beyond the end.
          if (size < 0 || static_cast<std::uint64_t>(size) > huff->Length() - std::min(at, huff->Length()))
            throw TJBIG2Error("refinement data ends early");
          // Every refinement starts a new arithmetic decoder on its own bytes, while the contexts
          // in dec->GR carry on from the previous one.
          TArithmeticDecoder local(huff->Base() + at, static_cast<std::size_t>(size));
          ib = std::make_shared<TJBIG2Bitmap>(DecodeRefinement(local, dec->GR, static_cast<std::uint32_t>(w),
                                                               static_cast<std::uint32_t>(h), rp));
          // Moves by the announced size, however many bytes the arithmetic decoder took, so the
          // next Huffman code is found where the stream puts it.
          huff->SkipBytes(static_cast<std::size_t>(size));
        } else {
          ib = std::make_shared<TJBIG2Bitmap>(DecodeRefinement(*arith, dec->GR, static_cast<std::uint32_t>(w),
                                                               static_cast<std::uint32_t>(h), rp));
        }
      }
      // Read after a possible refinement, which may have changed the size.
      const std::int64_t wi = ib->Width(), hi = ib->Height();
      work += static_cast<std::uint64_t>(wi * hi);
      if (work > kMaxJBIG2CompositionPixels) throw TJBIG2Error("text region work beyond the bound");
      const bool right = p.RefCorner == 2 || p.RefCorner == 3;
      const bool bottom = p.RefCorner == 0 || p.RefCorner == 2;
      // The advance by the symbol's extent comes before drawing for a far corner and after it for
      // a near one. Take width 10 and curS 20: a right corner moves curS to 29 and draws at x = 29
      // - 10 + 1 = 20; a left corner draws at 20 and then moves to 29. Either way a gap of 2 puts
      // the next symbol at 31.
      if (!p.Transposed && right) curS += wi - 1;
      if (p.Transposed && bottom) curS += hi - 1;
      const std::int64_t s = curS;
      std::int64_t x, y;
      // Normally S runs along x and T along y; transposed text swaps them. A bottom corner at t =
      // 15 with height 8 puts the top row at 8.
      if (!p.Transposed) {
        x = right ? s - wi + 1 : s;
        y = bottom ? t - hi + 1 : t;
      } else {
        x = right ? t - wi + 1 : t;
        y = bottom ? s - hi + 1 : s;
      }
      region.Compose(*ib, x, y, p.CombOp);
      if (!p.Transposed && !right) curS += wi - 1;
      if (p.Transposed && !bottom) curS += hi - 1;
      ++instances;
      // Symbols outside the region are clipped and do no harm, but the limit keeps the 64-bit sums
      // far from overflow.
      if (curS > (std::int64_t{1} << 40) || curS < -(std::int64_t{1} << 40))
        throw TJBIG2Error("symbol position out of range");
    }
    if (stripT > (std::int64_t{1} << 40) || stripT < -(std::int64_t{1} << 40))
      throw TJBIG2Error("strip position out of range");
  }
  return region;
}

// The run-length coded table of symbol ID code lengths (7.4.3.1.7).
THuffmanTable ReadSymbolIDTable(THuffmanReader& reader, std::size_t symbolCount) {
  // The code lengths are themselves Huffman coded, with 35 run codes whose prefix lengths take 4
  // bits each. A range length of 0 makes every line decode to its own index.
  std::vector<THuffmanLine> runLines;
  for (int i = 0; i < 35; ++i)
    runLines.push_back(
        {static_cast<int>(reader.ReadBits(4)), 0, static_cast<std::int32_t>(i), THuffmanLine::Normal});
  const THuffmanTable runTable(runLines);
  std::vector<THuffmanLine> lines;
  lines.reserve(symbolCount);
  while (lines.size() < symbolCount) {
    std::int32_t code = 0;
    if (!runTable.Decode(reader, code)) throw TJBIG2Error("bad symbol ID table");
    int length = 0;
    std::size_t repeat = 1;
    // Codes 0 to 31 are a symbol's code length. Code 32 repeats the previous length 3 to 6 times,
    // which needs a line before it. Codes 33 and 34 write runs of zero lengths, 3 to 10 and 11 to
    // 138. For example, 34 followed by the 7-bit value 5 gives 16 zeros.
    if (code < 32) {
      length = code;
    } else if (code == 32) {
      if (lines.empty()) throw TJBIG2Error("bad symbol ID table");
      length = lines.back().PrefixLength;
      repeat = 3 + reader.ReadBits(2);
    } else if (code == 33) {
      repeat = 3 + reader.ReadBits(3);
    } else {
      repeat = 11 + reader.ReadBits(7);
    }
    // A run that reaches past the last symbol is cut there. The line's index is stored as its
    // range start, so decoding a code gives the symbol ID directly.
    for (std::size_t i = 0; i < repeat && lines.size() < symbolCount; ++i)
      lines.push_back({length, 0, static_cast<std::int32_t>(lines.size()), THuffmanLine::Normal});
  }
  // The symbol instances start on a byte boundary after the table.
  reader.AlignToByte();
  return THuffmanTable(std::move(lines));
}

}  // namespace

// ------------------------------------------------------------ text region

TJBIG2Bitmap DecodeTextRegionSegment(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                                     std::uint32_t height, const std::vector<TSymbol>& symbols,
                                     const std::vector<const THuffmanTable*>& tables) {
  TFieldReader f(data, size);
  const std::uint16_t flags = f.U16();
  TTextParams p;
  p.Huffman = flags & 1;
  p.Refine = (flags >> 1) & 1;
  p.LogStrips = (flags >> 2) & 3;
  p.RefCorner = (flags >> 4) & 3;
  p.Transposed = (flags >> 6) & 1;
  // Two bits reach kOr to kXnor, so kReplace cannot be chosen here.
  p.CombOp = (flags >> 7) & 3;
  p.DefaultPixel = (flags >> 9) & 1;
  p.DSOffset = (flags >> 10) & 0x1F;
  // Sign extension of a 5-bit field: 0x1F becomes 31 - 32 = -1, while 0x0F stays 15.
  if (p.DSOffset & 0x10) p.DSOffset -= 32;
  p.RTemplate = (flags >> 15) & 1;
  TCustomTables custom(tables);
  if (p.Huffman) {
    const std::uint16_t h = f.U16();
    // Selection 3 takes the next referred table; smaller ones index the standard list, so
    // selection 1 for DS means table B.9. A selection beyond the list, such as 2 for FS, is an
    // error.
    auto pick = [&](int selection, std::initializer_list<int> standard) -> const THuffmanTable* {
      if (selection == 3) return custom.Next();
      if (selection >= static_cast<int>(standard.size())) throw TJBIG2Error("bad Huffman table selection");
      return &THuffmanTable::Standard(*(standard.begin() + selection));
    };
    // These calls must keep their order, because each custom selection uses up one referred table.
    // If FS and DT both select 3, FS gets the first and DT the second.
    p.FS = pick(h & 3, {6, 7});
    p.DS = pick((h >> 2) & 3, {8, 9, 10});
    p.DT = pick((h >> 4) & 3, {11, 12, 13});
    p.RDW = pick((h >> 6) & 3, {14, 15});
    p.RDH = pick((h >> 8) & 3, {14, 15});
    p.RDX = pick((h >> 10) & 3, {14, 15});
    p.RDY = pick((h >> 12) & 3, {14, 15});
    p.RSize = ((h >> 14) & 1) ? custom.Next() : &THuffmanTable::Standard(1);
  }
  // The four offsets are present only for refinement with template 0. Reading them in any other
  // case would shift the instance count and all data after it.
  if (p.Refine && p.RTemplate == 0)
    for (auto& a : p.RAT) a = f.S8();
  p.Instances = f.U32();
  if (p.Instances > kMaxJBIG2TextInstances) throw TJBIG2Error("too many symbol instances");
  if (symbols.size() > kMaxJBIG2Symbols) throw TJBIG2Error("too many symbols");
  p.Symbols = &symbols;
  TTextDecoders dec;
  if (p.Huffman) {
    THuffmanReader reader(f.Here(), f.Left());
    const THuffmanTable ids = ReadSymbolIDTable(reader, symbols.size());
    // Points at a local table, which lives until DecodeText has returned.
    p.SymbolIDs = &ids;
    return DecodeText(p, width, height, nullptr, &dec, &reader);
  }
  p.SymbolCodeLength = CeilLog2(symbols.size());
  dec.ID = std::make_unique<TArithIAIDDecoder>(p.SymbolCodeLength);
  TArithmeticDecoder arith(f.Here(), f.Left());
  return DecodeText(p, width, height, &arith, &dec, nullptr);
}

// ------------------------------------------------------ symbol dictionary

TSymbolDictionary DecodeSymbolDictionary(const std::uint8_t* data, std::size_t size,
                                         const std::vector<TSymbol>& inputs,
                                         const std::vector<const THuffmanTable*>& tables,
                                         const TSymbolDictionary* previous, TPixelBudget& budget) {
  TFieldReader f(data, size);
  const std::uint16_t flags = f.U16();
  const bool huffman = flags & 1;
  const bool refAgg = (flags >> 1) & 1;
  const int selDH = (flags >> 2) & 3;
  const int selDW = (flags >> 4) & 3;
  const int selBMSize = (flags >> 6) & 1;
  const int selAggInst = (flags >> 7) & 1;
  const bool contextsUsed = (flags >> 8) & 1;
  const bool contextsKept = (flags >> 9) & 1;
  const int sdTemplate = (flags >> 10) & 3;
  const int sdRTemplate = (flags >> 12) & 1;
  std::int8_t at[8] = {};
  if (!huffman) {
    // Template 0 has four adaptive pixels and the other templates one, at two bytes each. Huffman
    // dictionaries store none.
    const int n = sdTemplate == 0 ? 8 : 2;
    for (int i = 0; i < n; ++i) at[i] = f.S8();
  }
  std::int8_t rat[4] = {};
  if (refAgg && sdRTemplate == 0)
    for (auto& a : rat) a = f.S8();
  const std::uint32_t numExported = f.U32();
  const std::uint32_t numNew = f.U32();
  // Checked before the counts are used to reserve memory and to size the ID code.
  if (numNew > kMaxJBIG2Symbols || numExported > kMaxJBIG2Symbols || inputs.size() > kMaxJBIG2Symbols)
    throw TJBIG2Error("too many symbols");

  TCustomTables custom(tables);
  const THuffmanTable *tDH = nullptr, *tDW = nullptr, *tBMSize = nullptr, *tAggInst = nullptr;
  if (huffman) {
    // Selections 0 and 1 mean tables B.4 and B.5 for heights, B.2 and B.3 for widths. Selection 2
    // leaves a null pointer, which is rejected below. The custom tables are taken in the order
    // height, width, bitmap size, instance count.
    tDH = selDH == 3 ? custom.Next() : selDH < 2 ? &THuffmanTable::Standard(4 + selDH) : nullptr;
    tDW = selDW == 3 ? custom.Next() : selDW < 2 ? &THuffmanTable::Standard(2 + selDW) : nullptr;
    if (tDH == nullptr || tDW == nullptr) throw TJBIG2Error("bad Huffman table selection");
    tBMSize = selBMSize ? custom.Next() : &THuffmanTable::Standard(1);
    tAggInst = selAggInst ? custom.Next() : &THuffmanTable::Standard(1);
  }

  TSymbolDictionary result;
  result.GB.assign(GenericContextCount(sdTemplate), 0);
  result.GR.assign(RefinementContextCount(sdRTemplate), 0);
  // Continues the statistics of the last referred dictionary if it kept them. The sizes are
  // compared because a dictionary coded with another template may have a different number of
  // contexts; in that case the zeroed ones stay.
  if (contextsUsed && previous != nullptr && previous->ContextsKept) {
    if (previous->GB.size() == result.GB.size()) result.GB = previous->GB;
    if (previous->GR.size() == result.GR.size()) result.GR = previous->GR;
  }

  // Symbol IDs index this vector, so the inputs must come first and new symbols must follow in
  // decoding order.
  std::vector<TSymbol> all(inputs);  // input symbols, then the new ones
  all.reserve(inputs.size() + numNew);
  // Counts the symbols still to be decoded as well, so the ID length stays the same throughout the
  // segment: 5 inputs and 4 new symbols make 9, hence 4 bits.
  const int symCodeLength = CeilLog2(static_cast<std::uint64_t>(inputs.size()) + numNew);

  std::unique_ptr<TArithmeticDecoder> arith;
  std::unique_ptr<THuffmanReader> huff;
  if (huffman)
    huff = std::make_unique<THuffmanReader>(f.Here(), f.Left());
  else
    arith = std::make_unique<TArithmeticDecoder>(f.Here(), f.Left());
  TArithIntDecoder iaDH, iaDW, iaEX, iaAI;
  TTextDecoders text;
  text.ID = std::make_unique<TArithIAIDDecoder>(symCodeLength);
  // Refinement works on the copy in text, because DecodeText takes its contexts from there. The
  // adapted copy goes back into result after the export flags.
  text.GR = result.GR;

  auto decodeValue = [&](const THuffmanTable* table, TArithIntDecoder& d, std::int32_t& v) -> bool {
    if (huffman) {
      if (table == nullptr) throw TJBIG2Error("missing Huffman table");
      return table->Decode(*huff, v);
    }
    return d.Decode(*arith, v);
  };

  std::int64_t heightClass = 0;
  std::uint32_t decoded = 0;
  while (decoded < numNew) {
    std::int32_t dh = 0;
    if (!decodeValue(tDH, iaDH, dh)) throw TJBIG2Error("unexpected out-of-band value");
    // Heights are coded as differences from the previous class, whereas the width starts again
    // from 0 in each class.
    heightClass += dh;
    if (heightClass < 0 || heightClass > kMaxJBIG2Side) throw TJBIG2Error("bad symbol height");
    std::int64_t symWidth = 0;
    std::int64_t totalWidth = 0;
    const std::uint32_t firstInClass = decoded;
    std::vector<std::int64_t> widths;
    for (;;) {
      std::int32_t dw = 0;
      // Out-of-band closes the class. It is also read after the last symbol, so the coder stands
      // at the collective bitmap or the export runs.
      if (!decodeValue(tDW, iaDW, dw)) break;  // end of the height class
      if (decoded >= numNew) throw TJBIG2Error("more symbols than announced");
      symWidth += dw;
      totalWidth += symWidth;
      // Checked before the casts to unsigned, which would turn a negative width into a huge one.
      if (symWidth < 0 || symWidth > kMaxJBIG2Side || totalWidth > kMaxJBIG2Side)
        throw TJBIG2Error("bad symbol width");
      budget.Charge(static_cast<std::uint64_t>(symWidth) * static_cast<std::uint64_t>(heightClass));
      const auto w = static_cast<std::uint32_t>(symWidth);
      const auto h = static_cast<std::uint32_t>(heightClass);
      if (huffman && !refAgg) {
        widths.push_back(symWidth);
        // The empty slot holds the symbol's place in the ID order until the widths of the whole
        // class are known.
        all.push_back(nullptr);  // filled from the collective bitmap
      } else if (!refAgg) {
        TGenericParams gp;
        gp.Template = sdTemplate;
        std::memcpy(gp.AT, at, sizeof gp.AT);
        // All symbols share one arithmetic decoder and one set of contexts, so they have to be
        // decoded in stream order.
        all.push_back(std::make_shared<TJBIG2Bitmap>(DecodeGenericArith(*arith, result.GB, w, h, gp)));
      } else {
        std::int32_t count = 0;
        if (!decodeValue(tAggInst, iaAI, count)) throw TJBIG2Error("unexpected out-of-band value");
        // A single instance has a short form without strip and position fields: an ID and an
        // offset, then the refinement of that symbol to the size w x h.
        if (count == 1) {
          std::uint32_t id;
          std::int32_t rdx = 0, rdy = 0;
          if (huffman) {
            id = huff->ReadBits(symCodeLength);
            rdx = HuffmanValue(*huff, &THuffmanTable::Standard(15));
            rdy = HuffmanValue(*huff, &THuffmanTable::Standard(15));
          } else {
            id = text.ID->Decode(*arith);
            rdx = ArithValue(*arith, text.RDX);
            rdy = ArithValue(*arith, text.RDY);
          }
          if (id >= all.size() || all[id] == nullptr) throw TJBIG2Error("symbol ID out of range");
          TRefinementParams rp;
          rp.Template = sdRTemplate;
          std::memcpy(rp.AT, rat, sizeof rp.AT);
          rp.Reference = all[id].get();
          rp.DX = rdx;
          rp.DY = rdy;
          if (huffman) {
            const std::int32_t bmSize = HuffmanValue(*huff, &THuffmanTable::Standard(1));
            huff->AlignToByte();
            const std::size_t pos = huff->BytePosition();
            // The position is tested first, because the subtraction after it would wrap if the
            // reader stood beyond the end.
            if (bmSize < 0 || pos > huff->Length() || static_cast<std::size_t>(bmSize) > huff->Length() - pos)
              throw TJBIG2Error("refinement data ends early");
            TArithmeticDecoder local(huff->Base() + pos, static_cast<std::size_t>(bmSize));
            all.push_back(std::make_shared<TJBIG2Bitmap>(DecodeRefinement(local, text.GR, w, h, rp)));
            huff->SkipBytes(static_cast<std::size_t>(bmSize));
          } else {
            all.push_back(std::make_shared<TJBIG2Bitmap>(DecodeRefinement(*arith, text.GR, w, h, rp)));
          }
        } else {
          if (count < 1 || static_cast<std::uint32_t>(count) > kMaxJBIG2TextInstances)
            throw TJBIG2Error("bad aggregate instance count");
          // Several instances are drawn as a small text region of the symbol's size. Strip size 1,
          // no transposition, kOr and a white background come from the defaults. SymbolIDs stays
          // null, so Huffman IDs have the fixed length symCodeLength.
          TTextParams tp;
          tp.Huffman = huffman;
          tp.Refine = true;
          tp.RefCorner = 1;
          tp.RTemplate = sdRTemplate;
          std::memcpy(tp.RAT, rat, sizeof tp.RAT);
          tp.Instances = static_cast<std::uint32_t>(count);
          tp.Symbols = &all;
          tp.SymbolCodeLength = symCodeLength;
          if (huffman) {
            tp.FS = &THuffmanTable::Standard(6);
            tp.DS = &THuffmanTable::Standard(8);
            tp.DT = &THuffmanTable::Standard(11);
            tp.RDW = tp.RDH = tp.RDX = tp.RDY = &THuffmanTable::Standard(15);
            tp.RSize = &THuffmanTable::Standard(1);
          }
          // Passing the same text decoders and coder each time lets the statistics and the read
          // position run on between symbols.
          all.push_back(std::make_shared<TJBIG2Bitmap>(DecodeText(tp, w, h, arith.get(), &text, huff.get())));
        }
      }
      ++decoded;
    }
    if (huffman && !refAgg) {
      // The height class's collective bitmap, cut into the symbols.
      const std::int32_t bmSize = HuffmanValue(*huff, tBMSize);
      huff->AlignToByte();
      const std::size_t pos = huff->BytePosition();
      if (bmSize < 0 || pos > huff->Length() || static_cast<std::size_t>(bmSize) > huff->Length() - pos)
        throw TJBIG2Error("collective bitmap ends early");
      TJBIG2Bitmap collective;
      const auto tw = static_cast<std::uint32_t>(totalWidth);
      const auto th = static_cast<std::uint32_t>(heightClass);
      // A size of 0 marks uncompressed rows, padded to whole bytes. A class 20 pixels wide and 10
      // high takes 3 * 10 = 30 bytes.
      if (bmSize == 0) {
        collective = TJBIG2Bitmap(tw, th);
        const std::size_t stride = static_cast<std::size_t>(collective.Stride());
        if (stride * th > huff->Length() - pos) throw TJBIG2Error("collective bitmap ends early");
        for (std::uint32_t y = 0; y < th && stride > 0; ++y)
          std::memcpy(collective.Row(static_cast<int>(y)), huff->Base() + pos + y * stride, stride);
        huff->SkipBytes(stride * th);
      } else {
        collective = DecodeGenericMMR(huff->Base() + pos, static_cast<std::size_t>(bmSize), tw, th, nullptr);
        // Follows the announced size and not the bytes the MMR decoder used.
        huff->SkipBytes(static_cast<std::size_t>(bmSize));
      }
      std::int64_t x = 0;
      for (std::size_t i = 0; i < widths.size(); ++i) {
        // Fills the places reserved above: with 3 inputs and 2 symbols in earlier classes, the
        // second symbol of this class goes to index 3 + 2 + 1 = 6.
        all[inputs.size() + firstInClass + i] = std::make_shared<TJBIG2Bitmap>(
            collective.Crop(static_cast<int>(x), 0, static_cast<int>(widths[i]), static_cast<int>(th)));
        x += widths[i];
      }
    }
  }

  // Which of the input and new symbols are exported (6.5.10).
  const std::size_t total = all.size();
  std::size_t index = 0;
  bool exportFlag = false;
  TArithIntDecoder& iaEx = iaEX;
  // Run lengths alternate between skipped and exported symbols, starting with skipped. With 3
  // inputs and 2 new symbols, the runs 3, 2 export just the new ones, and 0, 5 export all of them.
  // Exported input symbols share their bitmaps and are not copied.
  while (index < total) {
    std::int32_t run = 0;
    if (!decodeValue(huffman ? &THuffmanTable::Standard(1) : nullptr, iaEx, run))
      throw TJBIG2Error("bad export run");
    if (run < 0 || static_cast<std::size_t>(run) > total - index) throw TJBIG2Error("bad export run");
    if (exportFlag)
      for (std::size_t i = index; i < index + static_cast<std::size_t>(run); ++i)
        result.Exported.push_back(all[i]);
    index += static_cast<std::size_t>(run);
    exportFlag = !exportFlag;
    if (result.Exported.size() > kMaxJBIG2Symbols) throw TJBIG2Error("too many symbols");
  }
  // The inputs were taken over unchecked, so a null among them is caught here if it is exported.
  for (const auto& s : result.Exported)
    if (s == nullptr) throw TJBIG2Error("exported symbol missing");
  result.ContextsKept = contextsKept;
  result.GR = text.GR;
  // Contexts are dropped unless the segment asks to keep them; ContextsKept tells the next
  // dictionary which case it has.
  if (!contextsKept) {
    result.GB.clear();
    result.GR.clear();
  }
  return result;
}

// ------------------------------------------------------ pattern dictionary

std::vector<TSymbol> DecodePatternDictionary(const std::uint8_t* data, std::size_t size,
                                             TPixelBudget& budget) {
  TFieldReader f(data, size);
  const std::uint8_t flags = f.U8();
  const bool mmr = flags & 1;
  const int templ = (flags >> 1) & 3;
  const std::uint32_t pw = f.U8();
  const std::uint32_t ph = f.U8();
  const std::uint32_t grayMax = f.U32();
  // grayMax is the highest pattern index, one less than the count, so the comparison with >= keeps
  // the count within the bound.
  if (grayMax >= kMaxJBIG2Patterns || pw == 0 || ph == 0) throw TJBIG2Error("bad pattern dictionary");
  const std::uint64_t count = static_cast<std::uint64_t>(grayMax) + 1;
  budget.Charge(count * pw * ph);
  // The patterns lie side by side in one bitmap: a highest index of 16 with width 4 gives 17 * 4 =
  // 68 columns.
  const std::uint64_t totalWidth = count * pw;
  if (totalWidth > kMaxJBIG2Side) throw TJBIG2Error("pattern dictionary too large");
  TJBIG2Bitmap collective;
  if (mmr) {
    collective = DecodeGenericMMR(f.Here(), f.Left(), static_cast<std::uint32_t>(totalWidth), ph, nullptr);
  } else {
    TGenericParams gp;
    gp.Template = templ;
    // The first adaptive pixel depends on the pattern width. For patterns 8 wide it lies 8 columns
    // to the left, on the same pixel of the neighbouring pattern.
    const std::int8_t at[8] = {static_cast<std::int8_t>(-static_cast<int>(pw)), 0, -3, -1, 2, -2, -2, -2};
    std::memcpy(gp.AT, at, sizeof gp.AT);
    TArithmeticDecoder arith(f.Here(), f.Left());
    TContexts contexts(GenericContextCount(templ), 0);
    collective = DecodeGenericArith(arith, contexts, static_cast<std::uint32_t>(totalWidth), ph, gp);
  }
  std::vector<TSymbol> patterns;
  patterns.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i)
    patterns.push_back(std::make_shared<TJBIG2Bitmap>(
        collective.Crop(static_cast<int>(i * pw), 0, static_cast<int>(pw), static_cast<int>(ph))));
  return patterns;
}

// --------------------------------------------------------- halftone region

TJBIG2Bitmap DecodeHalftoneRegion(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                                  std::uint32_t height, const std::vector<TSymbol>& patterns) {
  TFieldReader f(data, size);
  const std::uint8_t flags = f.U8();
  const bool mmr = flags & 1;
  const int templ = (flags >> 1) & 3;
  const bool enableSkip = (flags >> 3) & 1;
  // Three bits, unlike a text region's two, so kReplace can be chosen.
  const int combOp = (flags >> 4) & 7;
  const bool defaultPixel = (flags >> 7) & 1;
  const std::uint32_t gw = f.U32();
  const std::uint32_t gh = f.U32();
  const auto gx = static_cast<std::int32_t>(f.U32());
  const auto gy = static_cast<std::int32_t>(f.U32());
  const std::uint16_t rx = f.U16();
  const std::uint16_t ry = f.U16();
  TJBIG2Bitmap region(width, height, defaultPixel);
  if (patterns.empty()) throw TJBIG2Error("halftone without patterns");
  // The work of a region is bounded by what it can draw: a grid without
  // cells draws nothing, and one with many more cells than the region has
  // pixels cannot give its cells places of their own (a grid turned against
  // the region covers at most twice its area).
  const std::uint64_t cells = static_cast<std::uint64_t>(gw) * gh;
  if (cells == 0) return region;
  const std::uint64_t regionPixels = static_cast<std::uint64_t>(region.Width()) * region.Height();
  // An empty region has no pixels and therefore fails here for any grid that has cells.
  if (cells > kMaxJBIG2GridCells || cells > kJBIG2GridCellsPerPixel * regionPixels)
    throw TJBIG2Error("halftone grid too large for its region");
  // The first pattern's size stands for all of them, as a pattern dictionary cuts its patterns to
  // equal size.
  const int pw = patterns[0]->Width();
  const int ph = patterns[0]->Height();
  // A single pattern needs 0 bits: no plane is read and every cell takes pattern 0.
  const int bitsPerPixel = CeilLog2(patterns.size());
  // Grid positions have 8 fraction bits, and the shift rounds down. With gx = 0, rx = 1024 and ry
  // = 0, cell n = 3 lands at 3072 >> 8 = 12. The 64-bit parameters keep the products from
  // overflowing.
  auto cellX = [&](std::int64_t m, std::int64_t n) { return (gx + m * ry + n * rx) >> 8; };
  auto cellY = [&](std::int64_t m, std::int64_t n) { return (gy + m * rx - n * ry) >> 8; };
  TJBIG2Bitmap skip;
  if (enableSkip) {
    skip = TJBIG2Bitmap(gw, gh);
    for (std::uint32_t m = 0; m < gh; ++m)
      for (std::uint32_t n = 0; n < gw; ++n) {
        const std::int64_t x = cellX(m, n), y = cellY(m, n);
        // Marks cells whose pattern lies wholly outside the region. The drawing loop uses the same
        // test, so the value of a skipped cell has no effect.
        if (x + pw <= 0 || x >= region.Width() || y + ph <= 0 || y >= region.Height())
          skip.Set(static_cast<int>(n), static_cast<int>(m), 1);
      }
  }
  // Grey-scale image (Annex C.5): bit planes, most significant first, each
  // plane Gray-coded against the one above it.
  std::vector<std::uint32_t> values(static_cast<std::size_t>(gw) * gh, 0);
  TJBIG2Bitmap above;
  std::unique_ptr<TArithmeticDecoder> arith;
  TContexts contexts(GenericContextCount(templ), 0);
  // Each MMR plane starts where the previous one ended. Arithmetic planes instead share one
  // decoder and its contexts, which continue from plane to plane.
  std::size_t offset = 0;
  if (!mmr) arith = std::make_unique<TArithmeticDecoder>(f.Here(), f.Left());
  for (int plane = bitsPerPixel - 1; plane >= 0; --plane) {
    TJBIG2Bitmap bits;
    if (mmr) {
      std::size_t used = 0;
      if (offset > f.Left()) throw TJBIG2Error("halftone data ends early");
      bits = DecodeGenericMMR(f.Here() + offset, f.Left() - offset, gw, gh, &used);
      offset += used;
    } else {
      TGenericParams gp;
      gp.Template = templ;
      const std::int8_t at[8] = {static_cast<std::int8_t>(templ <= 1 ? 3 : 2), -1, -3, -1, 2, -2, -2, -2};
      std::memcpy(gp.AT, at, sizeof gp.AT);
      gp.Skip = enableSkip ? &skip : nullptr;
      bits = DecodeGenericArith(*arith, contexts, gw, gh, gp);
    }
    // above holds the plane after this step, not as coded. Coded bits 1, 1, 0 become 1, then 1 ^ 1
    // = 0, then 0 ^ 0 = 0, which is the value 4. The top plane has none above it and is used as
    // read.
    if (!above.Empty())
      for (int y = 0; y < bits.Height(); ++y)
        for (int b = 0; b < bits.Stride(); ++b) bits.Row(y)[b] ^= above.Row(y)[b];
    for (std::uint32_t m = 0; m < gh; ++m)
      for (std::uint32_t n = 0; n < gw; ++n)
        values[static_cast<std::size_t>(m) * gw + n] |=
            static_cast<std::uint32_t>(bits.Get(static_cast<int>(n), static_cast<int>(m))) << plane;
    above = std::move(bits);
  }
  // Only cells that reach the region are drawn; their pattern areas share
  // the composition bound of a text region's symbols.
  std::uint64_t work = 0;
  for (std::uint32_t m = 0; m < gh; ++m)
    for (std::uint32_t n = 0; n < gw; ++n) {
      const std::int64_t x = cellX(m, n), y = cellY(m, n);
      if (x + pw <= 0 || x >= region.Width() || y + ph <= 0 || y >= region.Height()) continue;
      work += static_cast<std::uint64_t>(pw) * static_cast<std::uint64_t>(ph);
      if (work > kMaxJBIG2CompositionPixels) throw TJBIG2Error("halftone composition too large");
      // The planes can express more values than there are patterns: 5 patterns take 3 bits, so
      // values 5 to 7 are drawn with pattern 4.
      const std::uint32_t v = std::min<std::uint32_t>(values[static_cast<std::size_t>(m) * gw + n],
                                                      static_cast<std::uint32_t>(patterns.size() - 1));
      region.Compose(*patterns[v], x, y, combOp);
    }
  return region;
}

}  // namespace leafcutter::engine::render::jbig2
