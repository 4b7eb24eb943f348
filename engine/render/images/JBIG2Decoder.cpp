// JBIG2 decoding of embedded streams: the segment headers, the page and its
// stripes, and the dispatch of each segment to its decoding procedure.
// Whatever goes wrong, the page decoded so far is the result, marked as
// damaged with the reason.
#include <algorithm>
#include <map>
#include <memory>

#include "engine/render/images/CodecLimits.h"
#include "engine/render/images/JBIG2Decoder.h"
#include "engine/render/images/JBIG2Internal.h"

namespace leafcutter::engine::render {
namespace {

using namespace jbig2;

// Reads four bytes as a big-endian number, the order of multi-byte fields in JBIG2. Each byte is
// widened before its shift, so a top byte of 0x80 or more does not shift into the sign of an int.
// The caller checks that four bytes are there.
std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Segment types (T.88 7.3).
enum : int {
  kSymbolDictionary = 0,
  // An intermediate region is kept under its segment number for a later refinement, while the
  // immediate and lossless kinds are drawn on the page. Apart from that the three kinds of a
  // region share one decoding path.
  kIntermediateText = 4,
  kImmediateText = 6,
  kImmediateLosslessText = 7,
  kPatternDictionary = 16,
  kIntermediateHalftone = 20,
  kImmediateHalftone = 22,
  kImmediateLosslessHalftone = 23,
  kIntermediateGeneric = 36,
  kImmediateGeneric = 38,
  kImmediateLosslessGeneric = 39,
  kIntermediateRefinement = 40,
  kImmediateRefinement = 42,
  kImmediateLosslessRefinement = 43,
  kPageInformation = 48,
  kEndOfPage = 49,
  kEndOfStripe = 50,
  kEndOfFile = 51,
  kProfiles = 52,
  kTables = 53,
  kExtension = 62,
};

// Marks data whose length was not known when the header was written. ReadSegments searches for the
// end only for immediate generic regions, and ReadRandomAccess rejects the value.
constexpr std::uint32_t kUnknownLength = 0xFFFFFFFF;

// Holds one parsed segment header. Number is the key under which the result is stored, and
// Referred lists the keys of the earlier results this segment needs, in file order.
struct TSegmentHeader {
  std::uint32_t Number = 0;
  int Type = 0;
  std::uint32_t Page = 0;
  std::vector<std::uint32_t> Referred;
  std::uint32_t DataLength = 0;
};

// The 17 bytes that open a region segment, parsed. The position is held in 64 bits so that adding
// a bitmap height to it in PlaceRegion cannot overflow.
struct TRegionInfo {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::int64_t X = 0;
  std::int64_t Y = 0;
  int CombOp = kOr;
};

// Keeps its state from one read call to the next, so dictionaries and tables from the globals can
// be found by segments of the page stream. Finish has to come last, since it alone copies the page
// bitmap into Page.
class TJBIG2StreamDecoder {
 public:
  TJBIG2Page Page;

  // Reads all segments of one buffer; false once reading must stop.
  bool ReadSegments(const std::uint8_t* data, std::size_t size);
  // The random-access organisation of a stand-alone file: every header
  // first, then the data of each segment in the same order.
  void ReadRandomAccess(const std::uint8_t* data, std::size_t size);
  void Finish();

 private:
  bool ReadHeader(const std::uint8_t* data, std::size_t size, std::size_t& pos, TSegmentHeader& h);
  void DecodeSegment(const TSegmentHeader& h, const std::uint8_t* data, std::size_t size);
  TRegionInfo ReadRegionInfo(const std::uint8_t* data, std::size_t size);
  void PlaceRegion(const TJBIG2Bitmap& bitmap, const TRegionInfo& info, bool immediate, std::uint32_t number);
  std::vector<TSymbol> ReferredSymbols(const TSegmentHeader& h) const;
  std::vector<const THuffmanTable*> ReferredTables(const TSegmentHeader& h) const;
  TJBIG2Bitmap DecodeGeneric(const std::uint8_t* data, std::size_t size, const TRegionInfo& info,
                             bool& truncated);

  // Null until a page information segment has been decoded. PlaceRegion throws for an immediate
  // region that comes before it.
  std::unique_ptr<TJBIG2Bitmap> PageBitmap;
  // The pixel value that fills the new page and any rows added to it later.
  bool PageDefault = false;
  // Set when the page information gives no height. Only then do regions and end-of-stripe segments
  // make the page taller.
  bool UnknownHeight = false;
  // Counts the headers of all buffers read by this decoder, so globals and page stream share one
  // limit.
  std::size_t SegmentCount = 0;
  // One allowance for the whole stream, drawn on by symbol dictionaries, pattern dictionaries and
  // stored intermediate regions.
  TPixelBudget Budget;
  // Results by segment number. A later segment with the same number replaces the earlier entry.
  std::map<std::uint32_t, std::shared_ptr<TSymbolDictionary>> Dictionaries;
  std::map<std::uint32_t, std::vector<TSymbol>> PatternDictionaries;
  std::map<std::uint32_t, THuffmanTable> Tables;
  std::map<std::uint32_t, std::shared_ptr<TJBIG2Bitmap>> Intermediate;
};

// Parses one header at pos and moves pos past it. A header cut off by the end of the buffer gives
// false, a malformed one throws. After false, pos may already have moved into the partial header.
bool TJBIG2StreamDecoder::ReadHeader(const std::uint8_t* data, std::size_t size, std::size_t& pos,
                                     TSegmentHeader& h) {
  auto need = [&](std::size_t n) { return pos + n <= size; };
  // Six bytes cover the segment number, the flags and the first byte of the referred-to count,
  // which are read without further checks.
  if (!need(6)) return false;
  h.Number = Be32(data + pos);
  const std::uint8_t flags = data[pos + 4];
  h.Type = flags & 0x3F;
  const bool longPage = flags & 0x40;
  pos += 5;
  // The top three bits hold a count of 0 to 4, or 7 to announce the long form, where the count
  // fills the low 29 bits of a four-byte field. The values 5 and 6 are rejected below.
  std::uint32_t count = data[pos] >> 5;
  if (count == 7) {
    if (!need(4)) return false;
    count = Be32(data + pos) & 0x1FFFFFFF;
    if (count > kMaxJBIG2ReferredSegments) throw TJBIG2Error("too many referred-to segments");
    // There is one retention bit per referred-to segment plus one for this segment, rounded up to
    // whole bytes. With count 9 that is 10 bits, and (9 + 8) / 8 gives 2 bytes, so pos moves on by
    // 6.
    pos += 4 + (count + 8) / 8;  // the count and the retention bits
  } else {
    if (count > 4) throw TJBIG2Error("bad referred-to segment count");
    pos += 1;
  }
  // The references carry no width of their own; it follows from this segment's number, because a
  // segment refers to lower numbers only. Segment 256 can refer to 255 at most, which fits one
  // byte, and segment 65536 to 65535, which fits two.
  const std::size_t refSize = h.Number <= 256 ? 1 : h.Number <= 65536 ? 2 : 4;
  if (!need(static_cast<std::size_t>(count) * refSize)) return false;
  h.Referred.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t r = 0;
    for (std::size_t b = 0; b < refSize; ++b) r = r << 8 | data[pos + b];
    h.Referred.push_back(r);
    pos += refSize;
  }
  if (!need(longPage ? 4 : 1)) return false;
  h.Page = longPage ? Be32(data + pos) : data[pos];
  pos += longPage ? 4 : 1;
  if (!need(4)) return false;
  h.DataLength = Be32(data + pos);
  pos += 4;
  return true;
}

// Parses the fields common to all region segments. Callers rely on the throw for fewer than 17
// bytes when they go on to compute size - 17, which would otherwise wrap around.
TRegionInfo TJBIG2StreamDecoder::ReadRegionInfo(const std::uint8_t* data, std::size_t size) {
  if (size < 17) throw TJBIG2Error("region segment too short");
  TRegionInfo info;
  info.Width = Be32(data);
  info.Height = Be32(data + 4);
  // Going through a signed 32-bit type keeps negative positions: 0xFFFFFFFF becomes -1 rather than
  // 4294967295.
  info.X = static_cast<std::int32_t>(Be32(data + 8));
  info.Y = static_cast<std::int32_t>(Be32(data + 12));
  info.CombOp = data[16] & 7;
  // Both sides and the area are bounded before a bitmap is allocated. The product is taken in 64
  // bits, as two 32-bit sides can overflow 32 bits.
  if (info.Width > kMaxJBIG2Side || info.Height > kMaxJBIG2Side ||
      static_cast<std::uint64_t>(info.Width) * info.Height > kMaxJBIG2Pixels)
    throw TJBIG2Error("region larger than the bound");
  return info;
}

// Joins the exported symbols of the referred-to dictionaries in the order of reference. That order
// matters, because symbols are addressed by their place in the joined list: after a first
// dictionary of 10 symbols, the second one starts at index 10. References to anything but a symbol
// dictionary are skipped.
std::vector<TSymbol> TJBIG2StreamDecoder::ReferredSymbols(const TSegmentHeader& h) const {
  std::vector<TSymbol> symbols;
  for (const std::uint32_t r : h.Referred) {
    const auto it = Dictionaries.find(r);
    if (it == Dictionaries.end()) continue;
    symbols.insert(symbols.end(), it->second->Exported.begin(), it->second->Exported.end());
    if (symbols.size() > kMaxJBIG2Symbols) throw TJBIG2Error("too many symbols");
  }
  return symbols;
}

// Collects the custom Huffman tables in the order of reference. The pointers lead into the Tables
// map, whose elements stay put when others are added, but they must not be kept beyond the
// segment, as a table segment with the same number overwrites the entry.
std::vector<const THuffmanTable*> TJBIG2StreamDecoder::ReferredTables(const TSegmentHeader& h) const {
  std::vector<const THuffmanTable*> tables;
  for (const std::uint32_t r : h.Referred) {
    const auto it = Tables.find(r);
    if (it != Tables.end()) tables.push_back(&it->second);
  }
  return tables;
}

// Decodes the generic region whose segment starts at data, region information included, so the
// flags are at byte 17. Sets truncated through the decoding procedure and still returns the
// bitmap, leaving the caller to place it before reporting the damage.
TJBIG2Bitmap TJBIG2StreamDecoder::DecodeGeneric(const std::uint8_t* data, std::size_t size,
                                                const TRegionInfo& info, bool& truncated) {
  if (size < 18) throw TJBIG2Error("generic region segment too short");
  const std::uint8_t flags = data[17];
  TGenericParams gp;
  gp.MMR = flags & 1;
  gp.Template = (flags >> 1) & 3;
  gp.TPGDON = (flags >> 3) & 1;
  std::size_t pos = 18;
  if (!gp.MMR) {
    // Template 0 has four adaptive pixels and the other templates have one, each stored as a
    // signed x and y byte. MMR data has none of these bytes and starts right after the flags.
    const std::size_t n = gp.Template == 0 ? 8 : 2;
    if (size < pos + n) throw TJBIG2Error("generic region segment too short");
    for (std::size_t i = 0; i < n; ++i) gp.AT[i] = static_cast<std::int8_t>(data[pos + i]);
    pos += n;
  }
  if (gp.MMR) return DecodeGenericMMR(data + pos, size - pos, info.Width, info.Height, nullptr, &truncated);
  TArithmeticDecoder arith(data + pos, size - pos);
  // Every region starts with fresh contexts, all zero; nothing learned in an earlier region
  // carries over.
  TContexts contexts(GenericContextCount(gp.Template), 0);
  return DecodeGenericArith(arith, contexts, info.Width, info.Height, gp, &truncated);
}

// Takes a decoded region to its destination: intermediate ones are charged to the budget and
// stored, immediate ones are combined with the page by the region's operator.
void TJBIG2StreamDecoder::PlaceRegion(const TJBIG2Bitmap& bitmap, const TRegionInfo& info, bool immediate,
                                      std::uint32_t number) {
  if (!immediate) {
    Budget.Charge(static_cast<std::uint64_t>(bitmap.Width()) * static_cast<std::uint64_t>(bitmap.Height()));
    Intermediate[number] = std::make_shared<TJBIG2Bitmap>(bitmap);
    return;
  }
  if (PageBitmap == nullptr) throw TJBIG2Error("region before the page information");
  // A region at a negative position is drawn from the page edge.
  const std::int64_t x = std::max<std::int64_t>(info.X, 0);
  const std::int64_t y = std::max<std::int64_t>(info.Y, 0);
  if (UnknownHeight) {
    // A page of unknown height grows to hold the region, up to the side limit. A 40-row bitmap at
    // y 120 has its bottom at 160, so a page of 128 rows is grown to 160 before the drawing.
    const std::int64_t bottom = y + bitmap.Height();
    if (bottom > PageBitmap->Height())
      PageBitmap->GrowTo(static_cast<std::uint32_t>(std::min<std::int64_t>(bottom, kMaxJBIG2Side)),
                         PageDefault);
  }
  PageBitmap->Compose(bitmap, x, y, info.CombOp);
}

// Decodes one segment's data and files the result under its number or draws it. Errors are thrown,
// and what earlier segments put on the page stays there.
void TJBIG2StreamDecoder::DecodeSegment(const TSegmentHeader& h, const std::uint8_t* data, std::size_t size) {
  switch (h.Type) {
    case kPageInformation: {
      if (PageBitmap != nullptr) return;  // one page per stream
      if (size < 19) throw TJBIG2Error("page information too short");
      const std::uint32_t width = Be32(data);
      std::uint32_t height = Be32(data + 4);
      const std::uint8_t flags = data[16];
      const std::uint16_t striping = static_cast<std::uint16_t>(data[17] << 8 | data[18]);
      PageDefault = (flags >> 2) & 1;
      if (height == 0xFFFFFFFF) {
        // The page starts with the maximum stripe size, the low 15 bits of the striping field, as
        // its height. A field of 0x8080 gives 128 rows, and later stripes and regions extend the
        // page.
        UnknownHeight = true;
        height = striping & 0x7FFF;
      }
      if (width == 0) throw TJBIG2Error("page without width");
      PageBitmap = std::make_unique<TJBIG2Bitmap>(width, height, PageDefault);
      return;
    }
    case kEndOfStripe: {
      if (size < 4 || PageBitmap == nullptr) return;
      const std::uint32_t endRow = Be32(data);
      // The segment names the last row of the stripe, so row 255 asks for 256 rows. The limit also
      // keeps endRow + 1 from wrapping to 0 when endRow is 0xFFFFFFFF.
      if (UnknownHeight && endRow < kMaxJBIG2Side) PageBitmap->GrowTo(endRow + 1, PageDefault);
      return;
    }
    case kSymbolDictionary: {
      const std::vector<TSymbol> inputs = ReferredSymbols(h);
      const TSymbolDictionary* previous = nullptr;
      // The last referred-to symbol dictionary wins. JBIG2 lets a dictionary carry on with the
      // coding contexts retained by that one, which is why it is passed apart from the joined
      // symbols.
      for (const std::uint32_t r : h.Referred) {
        const auto it = Dictionaries.find(r);
        if (it != Dictionaries.end()) previous = it->second.get();
      }
      Dictionaries[h.Number] = std::make_shared<TSymbolDictionary>(
          DecodeSymbolDictionary(data, size, inputs, ReferredTables(h), previous, Budget));
      return;
    }
    case kIntermediateText:
    case kImmediateText:
    case kImmediateLosslessText: {
      const TRegionInfo info = ReadRegionInfo(data, size);
      const TJBIG2Bitmap region = DecodeTextRegionSegment(data + 17, size - 17, info.Width, info.Height,
                                                          ReferredSymbols(h), ReferredTables(h));
      PlaceRegion(region, info, h.Type != kIntermediateText, h.Number);
      return;
    }
    case kPatternDictionary:
      PatternDictionaries[h.Number] = DecodePatternDictionary(data, size, Budget);
      return;
    case kIntermediateHalftone:
    case kImmediateHalftone:
    case kImmediateLosslessHalftone: {
      const TRegionInfo info = ReadRegionInfo(data, size);
      const std::vector<TSymbol>* patterns = nullptr;
      // If several pattern dictionaries are referred to, the last one is used.
      for (const std::uint32_t r : h.Referred) {
        const auto it = PatternDictionaries.find(r);
        if (it != PatternDictionaries.end()) patterns = &it->second;
      }
      if (patterns == nullptr) throw TJBIG2Error("halftone region without its pattern dictionary");
      const TJBIG2Bitmap region =
          DecodeHalftoneRegion(data + 17, size - 17, info.Width, info.Height, *patterns);
      PlaceRegion(region, info, h.Type != kIntermediateHalftone, h.Number);
      return;
    }
    case kIntermediateGeneric:
    case kImmediateGeneric:
    case kImmediateLosslessGeneric: {
      const TRegionInfo info = ReadRegionInfo(data, size);
      bool truncated = false;
      PlaceRegion(DecodeGeneric(data, size, info, truncated), info, h.Type != kIntermediateGeneric, h.Number);
      // Thrown only after the region has been placed, so the rows that could be decoded are kept
      // and the page is still marked as damaged.
      if (truncated) throw TJBIG2Error("generic region data ends early");
      return;
    }
    case kIntermediateRefinement:
    case kImmediateRefinement:
    case kImmediateLosslessRefinement: {
      const TRegionInfo info = ReadRegionInfo(data, size);
      if (size < 18) throw TJBIG2Error("refinement region segment too short");
      const std::uint8_t flags = data[17];
      TRefinementParams rp;
      rp.Template = flags & 1;
      rp.TPGRON = (flags >> 1) & 1;
      std::size_t pos = 18;
      // Only refinement template 0 has adaptive pixels: two, each a signed x and y byte, four
      // bytes in all.
      if (rp.Template == 0) {
        if (size < pos + 4) throw TJBIG2Error("refinement region segment too short");
        for (std::size_t i = 0; i < 4; ++i) rp.AT[i] = static_cast<std::int8_t>(data[pos + i]);
        pos += 4;
      }
      if (h.Referred.size() > 1) return;  // no single reference: nothing to refine
      std::shared_ptr<TJBIG2Bitmap> reference;
      // With one reference the stored intermediate region is refined. With none, the area of the
      // page under the region serves as the reference, cropped at the same clamped position at
      // which PlaceRegion will draw the result.
      if (h.Referred.size() == 1) {
        const auto it = Intermediate.find(h.Referred[0]);
        if (it == Intermediate.end()) throw TJBIG2Error("refinement of an unknown region");
        reference = it->second;
      } else {
        if (PageBitmap == nullptr) throw TJBIG2Error("region before the page information");
        reference = std::make_shared<TJBIG2Bitmap>(
            PageBitmap->Crop(static_cast<int>(std::max<std::int64_t>(info.X, 0)),
                             static_cast<int>(std::max<std::int64_t>(info.Y, 0)),
                             static_cast<int>(info.Width), static_cast<int>(info.Height)));
      }
      // The parameters hold a bare pointer, so the shared pointer above has to live until
      // DecodeRefinement returns.
      rp.Reference = reference.get();
      TArithmeticDecoder arith(data + pos, size - pos);
      TContexts contexts(RefinementContextCount(rp.Template), 0);
      const TJBIG2Bitmap region = DecodeRefinement(arith, contexts, info.Width, info.Height, rp);
      PlaceRegion(region, info, h.Type != kIntermediateRefinement, h.Number);
      return;
    }
    case kTables:
      Tables[h.Number] = THuffmanTable::FromSegment(data, size);
      return;
    default:
      return;  // end of page, profiles, extensions and unknown types carry nothing we draw
  }
}

// The data length of an immediate generic region coded with an unknown
// length: its data ends with a marker and a row count (T.88 7.2.7).
std::size_t FindUnknownLength(const std::uint8_t* data, std::size_t size, std::size_t start,
                              std::uint32_t& rows) {
  // Up to the flags byte a region needs 18 bytes, and that byte tells which of the two end markers
  // to look for.
  if (size - start < 18) throw TJBIG2Error("generic region segment too short");
  const bool mmr = data[start + 17] & 1;
  const std::uint8_t first = mmr ? 0x00 : 0xFF;
  const std::uint8_t second = mmr ? 0x00 : 0xAC;
  // Searches from behind the flags for the first marker that still has four bytes after it for the
  // row count. The length returned includes marker and count: with start 100 and the marker at
  // 250, the rows are read at 252 and the length is 156.
  for (std::size_t i = start + 18; i + 6 <= size; ++i)
    if (data[i] == first && data[i + 1] == second) {
      rows = Be32(data + i + 2);
      return i + 6 - start;
    }
  throw TJBIG2Error("end of generic region data not found");
}

// Walks segments whose data directly follows each header, decoding each before reading the next.
// Returns false at an end-of-file segment and true when the buffer is used up.
bool TJBIG2StreamDecoder::ReadSegments(const std::uint8_t* data, std::size_t size) {
  std::size_t pos = 0;
  while (pos < size) {
    if (++SegmentCount > kMaxJBIG2Segments) throw TJBIG2Error("too many segments");
    TSegmentHeader h;
    if (!ReadHeader(data, size, pos, h)) {
      // Trailing bytes too short for a header end the stream.
      return true;
    }
    if (h.Type == kEndOfFile) return false;
    std::size_t length = h.DataLength;
    std::uint32_t rows = 0;
    const bool unknown = h.DataLength == kUnknownLength &&
                         (h.Type == kImmediateGeneric || h.Type == kImmediateLosslessGeneric);
    if (unknown) length = FindUnknownLength(data, size, pos, rows);
    bool truncated = false;
    // Data that runs past the buffer is cut to what is there and still decoded. The error comes
    // afterwards, so whatever the decoder can make of the rest reaches the page.
    if (length > size - pos) {
      length = size - pos;
      truncated = true;
    }
    if (unknown) {
      // The row count after the data gives the region's real height.
      std::vector<std::uint8_t> copy(data + pos, data + pos + length);
      const std::uint32_t declared = Be32(copy.data() + 4);
      // The row count may lower the declared height but never raise it. With 1000 declared and 600
      // rows coded, the bytes become 00 00 02 58.
      if (rows < declared) {
        copy[4] = static_cast<std::uint8_t>(rows >> 24);
        copy[5] = static_cast<std::uint8_t>(rows >> 16);
        copy[6] = static_cast<std::uint8_t>(rows >> 8);
        copy[7] = static_cast<std::uint8_t>(rows);
      }
      // The last six bytes, the two of the marker and the four of the row count, are not passed on
      // as coded data.
      DecodeSegment(h, copy.data(), copy.size() - 6);
    } else {
      DecodeSegment(h, data + pos, length);
    }
    if (truncated) throw TJBIG2Error("segment data ends early");
    pos += length;
  }
  return true;
}

// Collects headers up to the end-of-file segment, after which pos stands at the first segment's
// data. The second pass then moves pos by each DataLength in turn, so the headers must stay in
// file order.
void TJBIG2StreamDecoder::ReadRandomAccess(const std::uint8_t* data, std::size_t size) {
  std::vector<TSegmentHeader> headers;
  std::size_t pos = 0;
  while (pos < size) {
    if (++SegmentCount > kMaxJBIG2Segments) throw TJBIG2Error("too many segments");
    TSegmentHeader h;
    if (!ReadHeader(data, size, pos, h)) break;
    // Without a length, the start of the next segment's data could not be computed.
    if (h.DataLength == kUnknownLength) throw TJBIG2Error("unknown data length in a random-access file");
    headers.push_back(std::move(h));
    // The type is read from the stored header because h has just been moved from.
    if (headers.back().Type == kEndOfFile) break;
  }
  for (const TSegmentHeader& h : headers) {
    if (h.Type == kEndOfFile) return;
    if (h.DataLength > size - pos) {
      // Decodes the part that is there before reporting the loss, as ReadSegments does.
      DecodeSegment(h, data + pos, size - pos);
      throw TJBIG2Error("segment data ends early");
    }
    DecodeSegment(h, data + pos, h.DataLength);
    pos += h.DataLength;
  }
}

// Copies the page bitmap into the result, after a failed read as well as a full one. If there is
// no page bitmap, an error recorded earlier is kept, since it tells more than the missing page
// does.
void TJBIG2StreamDecoder::Finish() {
  if (PageBitmap == nullptr) {
    if (!Page.Damaged) {
      Page.Damaged = true;
      Page.Error = "no page information";
    }
    return;
  }
  Page.Width = PageBitmap->Width();
  Page.Height = PageBitmap->Height();
  const std::size_t stride = static_cast<std::size_t>(PageBitmap->Stride());
  Page.Bits.resize(stride * static_cast<std::size_t>(Page.Height));
  // JBIG2 codes black as 1; the filter's output follows PDF's gray sense.
  for (int y = 0; y < Page.Height; ++y) {
    const std::uint8_t* row = PageBitmap->Row(y);
    char* out = Page.Bits.data() + static_cast<std::size_t>(y) * stride;
    // Whole bytes are inverted, so 0xA0 becomes 0x5F. The unused bits at the end of a row are
    // flipped too.
    for (std::size_t i = 0; i < stride; ++i) out[i] = static_cast<char>(~row[i]);
  }
}

}  // namespace

// Decodes the globals first and then the page stream with the same decoder, so that the stream's
// references to global segments resolve. Decoding errors and lack of memory are reported in the
// returned page instead of being thrown on.
TJBIG2Page DecodeJBIG2(std::string_view data, std::string_view globals) {
  TJBIG2StreamDecoder decoder;
  try {
    // An end-of-file segment in the globals ends only the globals.
    if (!globals.empty())
      decoder.ReadSegments(reinterpret_cast<const std::uint8_t*>(globals.data()), globals.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    static constexpr std::uint8_t kFileSignature[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
    // Nine bytes are required because the flags byte, read next, follows the eight of the
    // signature.
    if (data.size() >= 9 && std::equal(kFileSignature, kFileSignature + 8, bytes)) {
      // A stand-alone file rather than the embedded stream PDF carries: its
      // header says the organisation and whether the page count follows.
      const std::uint8_t flags = bytes[8];
      // Bit 1 says that the page count is unknown and left out. The segments then start at 8 + 1 =
      // 9, otherwise four bytes later, at 13.
      const std::size_t start = (flags & 2) ? 9 : 13;
      if (start > data.size()) throw TJBIG2Error("file header ends early");
      // Bit 0 marks the sequential organisation, which has the same layout as an embedded stream.
      if (flags & 1)
        decoder.ReadSegments(bytes + start, data.size() - start);
      else
        decoder.ReadRandomAccess(bytes + start, data.size() - start);
    } else {
      decoder.ReadSegments(bytes, data.size());
    }
  } catch (const TJBIG2Error& e) {
    // Only the status is set here. The page bitmap stays in the decoder, and Finish below still
    // copies what was drawn.
    decoder.Page.Damaged = true;
    decoder.Page.Error = e.what();
  } catch (const std::bad_alloc&) {
    decoder.Page.Damaged = true;
    decoder.Page.Error = "out of memory";
  }
  try {
    decoder.Finish();
  } catch (const std::bad_alloc&) {
    // The copy may have stopped halfway, with the size set but no bits, so the result is replaced
    // by an empty page.
    decoder.Page = TJBIG2Page{};
    decoder.Page.Damaged = true;
    decoder.Page.Error = "out of memory";
  }
  return decoder.Page;
}

}  // namespace leafcutter::engine::render
