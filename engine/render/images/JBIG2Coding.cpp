// JBIG2 entropy coding and the two bitmap-level procedures: the MQ
// arithmetic decoder, integer and symbol-ID decoding, Huffman tables, and
// generic and generic refinement region decoding.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/render/images/CodecLimits.h"
#include "engine/render/images/FaxCoding.h"
#include "engine/render/images/JBIG2Internal.h"

namespace leafcutter::engine::render::jbig2 {

// ---------------------------------------------------------------- bitmaps

TJBIG2Bitmap::TJBIG2Bitmap(std::uint32_t width, std::uint32_t height, bool fill) {
  // The sides are tested while still unsigned and the area is multiplied in 64 bits, so an
  // oversized request throws before a value is cast to int or memory is taken. A zero width or
  // height passes and gives an empty buffer.
  if (width > kMaxJBIG2Side || height > kMaxJBIG2Side ||
      static_cast<std::uint64_t>(width) * height > kMaxJBIG2Pixels)
    throw TJBIG2Error("bitmap larger than the bound");
  W = static_cast<int>(width);
  H = static_cast<int>(height);
  // Rows are packed eight pixels to a byte, leftmost pixel in the top bit, and padded to whole
  // bytes: W = 13 gives RowBytes = 2 with three padding bits. A black fill sets the padding too,
  // so code that reads whole bytes has to mask it off.
  RowBytes = (W + 7) / 8;
  Bits.assign(static_cast<std::size_t>(RowBytes) * H, fill ? 0xFF : 0x00);
}

void TJBIG2Bitmap::Fill(bool black) { std::fill(Bits.begin(), Bits.end(), black ? 0xFF : 0x00); }

// The height can grow but not shrink. W and RowBytes stay as they are, so existing rows keep their
// offsets in Bits and fill applies just to the appended rows.
void TJBIG2Bitmap::GrowTo(std::uint32_t height, bool fill) {
  if (height <= static_cast<std::uint32_t>(H)) return;
  if (height > kMaxJBIG2Side || static_cast<std::uint64_t>(W) * height > kMaxJBIG2Pixels)
    throw TJBIG2Error("page larger than the bound");
  Bits.resize(static_cast<std::size_t>(RowBytes) * height, fill ? 0xFF : 0x00);
  H = static_cast<int>(height);
}

namespace {

// Eight bits of a row starting at bit offset (may be negative or past the
// end; such bits read as 0).
inline std::uint8_t BitsAt(const std::uint8_t* row, int widthBytes, std::int64_t offset) {
  // Rounding down makes negative offsets work: offset -3 gives byte -1 and shift 5, hi reads as 0,
  // and the result is three 0 bits followed by the first five bits of row[0].
  const std::int64_t byte = offset >> 3;  // floor
  const int shift = static_cast<int>(offset & 7);
  const unsigned hi = (byte >= 0 && byte < widthBytes) ? row[byte] : 0u;
  const unsigned lo = (byte + 1 >= 0 && byte + 1 < widthBytes) ? row[byte + 1] : 0u;
  return static_cast<std::uint8_t>(((hi << 8 | lo) << shift) >> 8);
}

}  // namespace

// Draws source with its top left corner at (x, y) of this bitmap. The rectangle is first clipped
// to both bitmaps, in 64 bits so that x + source.W does not overflow for int coordinates.
// Destination bytes are then combined under a mask that protects the pixels outside [x0, x1).
void TJBIG2Bitmap::Compose(const TJBIG2Bitmap& source, std::int64_t x, std::int64_t y, int op) {
  // The range test relies on kOr being the lowest and kReplace the highest operator value; an
  // operator outside that range leaves the bitmap unchanged.
  if (op < kOr || op > kReplace || source.Empty() || Empty()) return;
  const std::int64_t x0 = std::max<std::int64_t>(x, 0);
  const std::int64_t x1 = std::min<std::int64_t>(x + source.W, W);
  const std::int64_t y0 = std::max<std::int64_t>(y, 0);
  const std::int64_t y1 = std::min<std::int64_t>(y + source.H, H);
  if (x0 >= x1 || y0 >= y1) return;
  const int firstByte = static_cast<int>(x0 >> 3);
  const int lastByte = static_cast<int>((x1 - 1) >> 3);
  if ((x & 7) == 0 && (op == kOr || op == kReplace)) {
    // Byte-aligned: whole source bytes go straight in (the common case of
    // a full-width region at the left edge).
    const std::int64_t shift = x >> 3;
    const std::uint8_t headMask = static_cast<std::uint8_t>(0xFFu >> (x0 & 7));
    // For x1 = 13 the last pixel is column 12, position 4 in its byte, so the mask is 0xFF << 3 =
    // 0xF8 and columns 13 to 15 keep their values.
    const std::uint8_t tailMask = static_cast<std::uint8_t>(0xFFu << (7 - ((x1 - 1) & 7)));
    for (std::int64_t dy = y0; dy < y1; ++dy) {
      std::uint8_t* d = Row(static_cast<int>(dy));
      const std::uint8_t* s = source.Row(static_cast<int>(dy - y));
      for (int b = firstByte; b <= lastByte; ++b) {
        std::uint8_t m = 0xFF;
        if (b == firstByte) m &= headMask;
        if (b == lastByte) m &= tailMask;
        // Subtracting shift turns a destination byte index into a source index: with x = -8, shift
        // is -1 and destination byte 0 takes source byte 1. The clipping above keeps the index
        // inside the source row.
        const std::uint8_t v = s[b - shift];
        d[b] = op == kOr ? static_cast<std::uint8_t>(d[b] | (v & m))
                         : static_cast<std::uint8_t>((d[b] & ~m) | (v & m));
      }
    }
    return;
  }
  for (std::int64_t dy = y0; dy < y1; ++dy) {
    std::uint8_t* d = Row(static_cast<int>(dy));
    const std::uint8_t* s = source.Row(static_cast<int>(dy - y));
    for (int b = firstByte; b <= lastByte; ++b) {
      // When the span lies within one byte, both masks apply to it: x0 = 2 and x1 = 5 give 0x3F &
      // 0xF8 = 0x38, which is columns 2 to 4.
      std::uint8_t m = 0xFF;
      if (b == firstByte) m &= static_cast<std::uint8_t>(0xFFu >> (x0 & 7));
      if (b == lastByte) m &= static_cast<std::uint8_t>(0xFFu << (7 - ((x1 - 1) & 7)));
      // Destination column b * 8 corresponds to source column b * 8 - x. With x = 3 and b = 0 the
      // offset is -3, so source pixel 0 lands in column 3.
      const std::uint8_t v = BitsAt(s, source.RowBytes, static_cast<std::int64_t>(b) * 8 - x);
      std::uint8_t& t = d[b];
      switch (op) {
        case kOr:
          t = static_cast<std::uint8_t>(t | (v & m));
          break;
        case kAnd:
          // ORing with ~m puts 1 bits outside the span, and an AND with 1 leaves those pixels as
          // they were.
          t = static_cast<std::uint8_t>(t & (v | ~m));
          break;
        case kXor:
          t = static_cast<std::uint8_t>(t ^ (v & m));
          break;
        case kXnor:
          t = static_cast<std::uint8_t>((t & ~m) | (~(t ^ v) & m));
          break;
        default:
          t = static_cast<std::uint8_t>((t & ~m) | (v & m));
          break;
      }
    }
  }
}

// The result has the requested size even where the rectangle reaches outside this bitmap; the
// pixels out there are 0. Negative sizes count as 0, and x and y may be negative.
TJBIG2Bitmap TJBIG2Bitmap::Crop(int x, int y, int w, int h) const {
  TJBIG2Bitmap out(static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0)));
  for (int row = 0; row < out.H; ++row) {
    std::uint8_t* d = out.Row(row);
    const int sy = y + row;
    if (sy < 0 || sy >= H) continue;
    for (int b = 0; b < out.RowBytes; ++b)
      d[b] = BitsAt(Row(sy), RowBytes, static_cast<std::int64_t>(x) + b * 8);
    // The last byte fetched can carry source pixels beyond the requested width; clearing them
    // keeps the padding bits of the result at 0.
    if (out.W % 8 != 0) d[out.RowBytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - out.W % 8));
  }
  // Pixels right of this bitmap's width read as 0.
  if (x + w > W)
    for (int row = 0; row < out.H; ++row)
      for (int px = std::max(W - x, 0); px < out.W; ++px) out.Set(px, row, 0);
  return out;
}

// ------------------------------------------------------ arithmetic decoder

namespace {

// One state of the adaptive probability estimate. Qe is the size of the less probable symbol's
// (LPS) sub-interval, on the same scale as A. NMPS and NLPS are the next states after
// renormalising on the more probable symbol (MPS) or the LPS, and Switch = 1 makes the two symbols
// trade places on the LPS path.
struct TQeEntry {
  std::uint16_t Qe;
  std::uint8_t NMPS;
  std::uint8_t NLPS;
  std::uint8_t Switch;
};

// Probability estimation table (T.88 Table E.1).
constexpr TQeEntry kQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

}  // namespace

// The upper 16 bits of C are what DecodeBit compares with Qe; the bits below them wait to be
// shifted up. CT counts the shifts left before ByteIn must supply more, and A is the current
// interval size, kept at 0x8000 or above between decisions.
TArithmeticDecoder::TArithmeticDecoder(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {
  // INITDEC
  C = static_cast<std::uint32_t>(Pos < Size ? Data[Pos] : 0xFF) << 16;
  ByteIn();
  // ByteIn leaves CT at 8 or 7. Seven of those bits are shifted up here, so CT becomes 1 or 0 and
  // the next byte is fetched early in the first renormalisations.
  C <<= 7;
  CT -= 7;
  A = 0x8000;
}

// Adds the next byte below the bits still waiting in C and sets CT to the number of shifts it
// lasts. Pos stays on the byte added last, because whether that byte was 0xFF decides how the
// following one is read.
void TArithmeticDecoder::ByteIn() {
  // Past the end the data reads as 0xFF bytes, which act as a marker.
  const unsigned b = Pos < Size ? Data[Pos] : 0xFF;
  // FillReads records that the input is running out. One call can raise it twice: here for
  // standing on the last byte or past it, and below for meeting a marker.
  if (Pos + 1 >= Size) ++FillReads;
  if (b == 0xFF) {
    const unsigned b1 = Pos + 1 < Size ? Data[Pos + 1] : 0xFF;
    if (b1 > 0x8F) {
      // Pos does not move past a marker, so later calls find it again and go on feeding 1 bits
      // without reading beyond it.
      ++FillReads;
      C += 0xFF00;  // a marker: 1 bits from here on
      CT = 8;
    } else {
      ++Pos;
      // A byte after 0xFF carries a stuffed bit at its top, so it supplies seven new bits: it is
      // added one place higher than usual and CT is 7 instead of 8.
      C += b1 << 9;
      CT = 7;
    }
  } else {
    ++Pos;
    C += (Pos < Size ? Data[Pos] : 0xFFu) << 8;
    CT = 8;
  }
}

// Decodes one decision and adapts the context, which packs the kQe index in its upper bits and the
// current MPS in bit 0. For a fresh context 0 with A = 0x8000, Qe is 0x5601 and A drops to 0x29FF.
// If the upper half of C is below 0x5601, the result is 0 and the context becomes 2; otherwise the
// result is 1, Switch flips the MPS and the context becomes 3.
int TArithmeticDecoder::DecodeBit(std::uint8_t& context) {
  // The code register counts up from the interval's base: the lower Qe of
  // the interval belongs to the LPS unless the conditional exchange gives
  // it to the MPS.
  const TQeEntry& q = kQe[context >> 1];
  int mps = context & 1;
  int d;
  A -= q.Qe;
  if ((C >> 16) < q.Qe) {
    // LPS exchange
    if (A < q.Qe) {
      // The part left for the MPS has become smaller than Qe, so the two symbols trade
      // sub-intervals and the larger one goes to the MPS.
      d = mps;
      context = static_cast<std::uint8_t>(q.NMPS << 1 | mps);
    } else {
      d = 1 - mps;
      if (q.Switch) mps = 1 - mps;
      context = static_cast<std::uint8_t>(q.NLPS << 1 | mps);
    }
    A = q.Qe;
  } else {
    C -= static_cast<std::uint32_t>(q.Qe) << 16;
    // The common path: A is still at least 0x8000, so neither a shift nor a change of state is
    // needed. The context adapts only when the interval is renormalised.
    if (A & 0x8000) return mps;
    // MPS exchange
    if (A < q.Qe) {
      d = 1 - mps;
      if (q.Switch) mps = 1 - mps;
      context = static_cast<std::uint8_t>(q.NLPS << 1 | mps);
    } else {
      d = mps;
      context = static_cast<std::uint8_t>(q.NMPS << 1 | mps);
    }
  }
  // RENORMD
  do {
    // The byte has to arrive before the shift, since its bits must already lie below the ones
    // moving up. The loop runs at least once, because both paths that reach it leave A below
    // 0x8000.
    if (CT == 0) ByteIn();
    A <<= 1;
    C <<= 1;
    --CT;
  } while ((A & 0x8000) == 0);
  return d;
}

// Reads a sign, then a prefix of up to five 1 bits that picks the value range, then the offset
// within it. Bits 0, 1, 0, 0110 mean positive, second range, offset 6, so the value is 6 + 4 = 10.
// A false return is the out-of-band signal, not an error, and leaves value untouched.
bool TArithIntDecoder::Decode(TArithmeticDecoder& decoder, std::int32_t& value) {
  unsigned prev = 1;
  auto bit = [&] {
    const int d = decoder.DecodeBit(Contexts[prev]);
    // prev holds the bits read so far behind a leading 1 and selects the context. From 256 on it
    // keeps the last eight bits with bit 8 set, so the index stays within 1 to 511 however long
    // the number is.
    prev = prev < 256 ? ((prev << 1) | static_cast<unsigned>(d))
                      : ((((prev << 1) | static_cast<unsigned>(d)) & 511) | 256);
    return d;
  };
  auto bits = [&](int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | static_cast<std::uint32_t>(bit());
    return v;
  };
  const int sign = bit();
  std::int64_t v;
  if (!bit())
    v = bits(2);
  else if (!bit())
    v = bits(4) + 4;
  else if (!bit())
    v = bits(6) + 20;
  else if (!bit())
    v = bits(8) + 84;
  else if (!bit())
    v = bits(12) + 340;
  else
    v = static_cast<std::int64_t>(bits(32)) + 4436;
  // Negative zero is a spare code, which is why it can serve as the out-of-band signal.
  if (sign && v == 0) return false;  // OOB
  // A 32-bit offset plus 4436 can exceed int32, so the magnitude is clamped before the sign is
  // applied; the negative side then ends at -INT32_MAX.
  if (v > INT32_MAX) v = INT32_MAX;
  value = static_cast<std::int32_t>(sign ? -v : v);
  return true;
}

// The contexts form a binary tree with its root at index 1, so 2^codeLength entries cover the
// prefixes of a code. The shifts here and in Decode need a codeLength from 0 to 31.
TArithIAIDDecoder::TArithIAIDDecoder(int codeLength)
    : CodeLength(codeLength), Contexts(std::size_t{1} << codeLength, 0) {}

// Walks the context tree from the root, with prev as both node index and collected bits. For
// CodeLength 3 and bits 1, 0, 1, prev goes 1, 3, 6, 13, and removing the leading 1 (8) gives 5.
// CodeLength 0 reads nothing and returns 0.
std::uint32_t TArithIAIDDecoder::Decode(TArithmeticDecoder& decoder) {
  std::uint32_t prev = 1;
  for (int i = 0; i < CodeLength; ++i)
    prev = (prev << 1) | static_cast<std::uint32_t>(decoder.DecodeBit(Contexts[prev]));
  return prev - (1u << CodeLength);
}

// ------------------------------------------------------------------ Huffman

int THuffmanReader::ReadBit() {
  // Unlike the arithmetic decoder, which is fed 1 bits past the end, Huffman data that run out
  // stop the decoding with an exception.
  if (BitPos >= Size * 8) throw TJBIG2Error("Huffman data ends early");
  const int b = (Data[BitPos >> 3] >> (7 - (BitPos & 7))) & 1;
  ++BitPos;
  return b;
}

// Bits arrive most significant first. A count of 0 consumes nothing and returns 0; 32 is the
// largest count whose bits fit in the result.
std::uint32_t THuffmanReader::ReadBits(int count) {
  std::uint32_t v = 0;
  for (int i = 0; i < count; ++i) v = (v << 1) | static_cast<std::uint32_t>(ReadBit());
  return v;
}

// Builds the decoding tables from the prefix lengths alone, so the order of the lines matters:
// among lines of equal length, the earlier one gets the lower code. A line with prefix length 0
// gets no code and cannot be decoded.
THuffmanTable::THuffmanTable(std::vector<THuffmanLine> lines) : Lines(std::move(lines)) {
  if (Lines.size() > kMaxJBIG2HuffmanLines) throw TJBIG2Error("Huffman table too large");
  int maxLength = 0;
  for (const auto& l : Lines) {
    if (l.PrefixLength < 0 || l.PrefixLength > 32 || l.RangeLength < 0 || l.RangeLength > 32)
      throw TJBIG2Error("bad Huffman table line");
    maxLength = std::max(maxLength, l.PrefixLength);
  }
  // Canonical assignment (T.88 B.3): codes of each length follow in line order.
  LinesByLength.assign(static_cast<std::size_t>(maxLength) + 1, {});
  for (std::size_t i = 0; i < Lines.size(); ++i)
    if (Lines[i].PrefixLength > 0)
      LinesByLength[static_cast<std::size_t>(Lines[i].PrefixLength)].push_back(static_cast<int>(i));
  FirstCode.assign(static_cast<std::size_t>(maxLength) + 1, 0);
  std::uint64_t first = 0;
  for (int len = 1; len <= maxLength; ++len) {
    const std::size_t previous = len > 1 ? LinesByLength[static_cast<std::size_t>(len) - 1].size() : 0;
    // The first code of a length is the code after the last shorter one, with a 0 appended.
    // Standard table B.1 has lengths 1, 2, 3, 3: the first codes are 0, then (0 + 1) << 1 = 2
    // (binary 10), then (2 + 1) << 1 = 6 (binary 110), leaving 111 for the last line.
    first = (first + previous) << 1;
    if (len == 1) first = 0;
    const std::size_t count = LinesByLength[static_cast<std::size_t>(len)].size();
    // More codes than len bits can express would make codes collide. The check also keeps first
    // within 32 bits for the stored value.
    if (first + count > (std::uint64_t{1} << len)) throw TJBIG2Error("Huffman table is not a prefix code");
    FirstCode[static_cast<std::size_t>(len)] = static_cast<std::uint32_t>(first);
  }
}

// Lengthens the code bit by bit until it falls into the block of codes of that length, then reads
// the line's extra bits. In table B.1 the bits 110 match at length 3 with index 0, the third line,
// so 16 more bits are added to 272. False means out-of-band and leaves value untouched.
bool THuffmanTable::Decode(THuffmanReader& reader, std::int32_t& value) const {
  std::uint32_t code = 0;
  for (std::size_t len = 1; len < LinesByLength.size(); ++len) {
    code = (code << 1) | static_cast<std::uint32_t>(reader.ReadBit());
    // The subtraction is unsigned and wraps when code is below FirstCode[len]; the first half of
    // the next condition rules that case out.
    const std::uint32_t index = code - FirstCode[len];
    if (code >= FirstCode[len] && index < LinesByLength[len].size()) {
      const THuffmanLine& l = Lines[static_cast<std::size_t>(LinesByLength[len][index])];
      if (l.Type == THuffmanLine::OOB) return false;
      std::int64_t v;
      // A lower-range line counts downwards from its start: in table B.3 the line at -257 with
      // extra bits worth 5 gives -262.
      if (l.Type == THuffmanLine::Lower)
        v = static_cast<std::int64_t>(l.RangeLow) - reader.ReadBits(32);
      else
        v = static_cast<std::int64_t>(l.RangeLow) + reader.ReadBits(l.RangeLength);
      // The 32 extra bits of an open-ended line can carry the sum outside int32, hence the 64-bit
      // arithmetic above and the test before the cast.
      if (v < INT32_MIN || v > INT32_MAX) throw TJBIG2Error("Huffman value out of range");
      value = static_cast<std::int32_t>(v);
      return true;
    }
  }
  throw TJBIG2Error("invalid Huffman code");
}

bool THuffmanTable::HasOOB() const {
  return std::any_of(Lines.begin(), Lines.end(),
                     [](const THuffmanLine& l) { return l.Type == THuffmanLine::OOB; });
}

namespace {

using L = THuffmanLine;
// These aliases keep the tables below compact. The fields of a line are prefix length, number of
// extra bits, first value and type: {4, 3, 3, N} is a 4-bit code followed by 3 bits, covering 3 to
// 10.
constexpr auto N = THuffmanLine::Normal;
constexpr auto LO = THuffmanLine::Lower;
constexpr auto UP = THuffmanLine::Upper;
constexpr auto OB = THuffmanLine::OOB;

// The standard tables of T.88 Annex B.5, lines in table order.
const std::vector<THuffmanLine> kStandardLines[15] = {
    // B.1
    {{1, 4, 0, N}, {2, 8, 16, N}, {3, 16, 272, N}, {3, 32, 65808, UP}},
    // B.2
    {{1, 0, 0, N}, {2, 0, 1, N}, {3, 0, 2, N}, {4, 3, 3, N}, {5, 6, 11, N}, {6, 32, 75, UP}, {6, 0, 0, OB}},
    // B.3
    {{8, 8, -256, N},
     {1, 0, 0, N},
     {2, 0, 1, N},
     {3, 0, 2, N},
     {4, 3, 3, N},
     {5, 6, 11, N},
     {8, 32, -257, LO},
     {7, 32, 75, UP},
     {6, 0, 0, OB}},
    // B.4
    {{1, 0, 1, N}, {2, 0, 2, N}, {3, 0, 3, N}, {4, 3, 4, N}, {5, 6, 12, N}, {5, 32, 76, UP}},
    // B.5
    {{7, 8, -255, N},
     {1, 0, 1, N},
     {2, 0, 2, N},
     {3, 0, 3, N},
     {4, 3, 4, N},
     {5, 6, 12, N},
     {7, 32, -256, LO},
     {6, 32, 76, UP}},
    // B.6
    {{5, 10, -2048, N},
     {4, 9, -1024, N},
     {4, 8, -512, N},
     {4, 7, -256, N},
     {5, 6, -128, N},
     {5, 5, -64, N},
     {4, 5, -32, N},
     {2, 7, 0, N},
     {3, 7, 128, N},
     {3, 8, 256, N},
     {4, 9, 512, N},
     {4, 10, 1024, N},
     {6, 32, -2049, LO},
     {6, 32, 2048, UP}},
    // B.7
    {{4, 9, -1024, N},
     {3, 8, -512, N},
     {4, 7, -256, N},
     {5, 6, -128, N},
     {5, 5, -64, N},
     {4, 5, -32, N},
     {4, 5, 0, N},
     {5, 5, 32, N},
     {5, 6, 64, N},
     {4, 7, 128, N},
     {3, 8, 256, N},
     {3, 9, 512, N},
     {3, 10, 1024, N},
     {5, 32, -1025, LO},
     {5, 32, 2048, UP}},
    // B.8
    {{8, 3, -15, N},   {9, 1, -7, N},     {8, 1, -5, N},  {9, 0, -3, N},  {7, 0, -2, N},  {4, 0, -1, N},
     {2, 1, 0, N},     {5, 0, 2, N},      {6, 0, 3, N},   {3, 4, 4, N},   {6, 1, 20, N},  {4, 4, 22, N},
     {4, 5, 38, N},    {5, 6, 70, N},     {5, 7, 134, N}, {6, 7, 262, N}, {7, 8, 390, N}, {6, 10, 646, N},
     {9, 32, -16, LO}, {9, 32, 1670, UP}, {2, 0, 0, OB}},
    // B.9
    {{8, 4, -31, N},   {9, 2, -15, N},   {8, 2, -11, N},    {9, 1, -7, N},  {7, 1, -5, N},  {4, 1, -3, N},
     {3, 1, -1, N},    {3, 1, 1, N},     {5, 1, 3, N},      {6, 1, 5, N},   {3, 5, 7, N},   {6, 2, 39, N},
     {4, 5, 43, N},    {4, 6, 75, N},    {5, 7, 139, N},    {5, 8, 267, N}, {6, 8, 523, N}, {7, 9, 779, N},
     {6, 11, 1291, N}, {9, 32, -32, LO}, {9, 32, 3339, UP}, {2, 0, 0, OB}},
    // B.10
    {{7, 4, -21, N},   {8, 0, -5, N},     {7, 0, -4, N},  {5, 0, -3, N},  {2, 2, -2, N},    {5, 0, 2, N},
     {6, 0, 3, N},     {7, 0, 4, N},      {8, 0, 5, N},   {2, 6, 6, N},   {5, 5, 70, N},    {6, 5, 102, N},
     {6, 6, 134, N},   {6, 7, 198, N},    {6, 8, 326, N}, {6, 9, 582, N}, {6, 10, 1094, N}, {7, 11, 2118, N},
     {8, 32, -22, LO}, {8, 32, 4166, UP}, {2, 0, 0, OB}},
    // B.11
    {{1, 0, 1, N},
     {2, 1, 2, N},
     {4, 0, 4, N},
     {4, 1, 5, N},
     {5, 1, 7, N},
     {5, 2, 9, N},
     {6, 2, 13, N},
     {7, 2, 17, N},
     {7, 3, 21, N},
     {7, 4, 29, N},
     {7, 5, 45, N},
     {7, 6, 77, N},
     {7, 32, 141, UP}},
    // B.12
    {{1, 0, 1, N},
     {2, 0, 2, N},
     {3, 1, 3, N},
     {5, 0, 5, N},
     {5, 1, 6, N},
     {6, 1, 8, N},
     {7, 0, 10, N},
     {7, 1, 11, N},
     {7, 2, 13, N},
     {7, 3, 17, N},
     {7, 4, 25, N},
     {8, 5, 41, N},
     {8, 32, 73, UP}},
    // B.13
    {{1, 0, 1, N},
     {3, 0, 2, N},
     {4, 0, 3, N},
     {5, 0, 4, N},
     {4, 1, 5, N},
     {3, 3, 7, N},
     {6, 1, 15, N},
     {6, 2, 17, N},
     {6, 3, 21, N},
     {6, 4, 29, N},
     {6, 5, 45, N},
     {7, 6, 77, N},
     {7, 32, 141, UP}},
    // B.14
    {{3, 0, -2, N}, {3, 0, -1, N}, {1, 0, 0, N}, {3, 0, 1, N}, {3, 0, 2, N}},
    // B.15
    {{7, 4, -24, N},
     {6, 2, -8, N},
     {5, 1, -4, N},
     {4, 0, -2, N},
     {3, 0, -1, N},
     {1, 0, 0, N},
     {3, 0, 1, N},
     {4, 0, 2, N},
     {5, 1, 3, N},
     {6, 2, 5, N},
     {7, 4, 9, N},
     {7, 32, -25, LO},
     {7, 32, 25, UP}},
};

}  // namespace

// The argument is 1-based, matching B.1 to B.15. The first call builds the fifteen tables, and
// later calls return references into the same static array, so the references stay valid between
// calls.
const THuffmanTable& THuffmanTable::Standard(int n) {
  static const std::array<THuffmanTable, 15> tables = [] {
    std::array<THuffmanTable, 15> t;
    for (int i = 0; i < 15; ++i) t[static_cast<std::size_t>(i)] = THuffmanTable(kStandardLines[i]);
    return t;
  }();
  if (n < 1 || n > 15) throw TJBIG2Error("no such standard table");
  return tables[static_cast<std::size_t>(n) - 1];
}

// Reads a custom table: a flags byte, the low and high bounds as big-endian 32-bit integers, then
// bit-packed lines. The lines store no start value; each normal one begins where the previous
// range ended.
THuffmanTable THuffmanTable::FromSegment(const std::uint8_t* data, std::size_t size) {
  if (size < 9) throw TJBIG2Error("tables segment too short");
  const int flags = data[0];
  const bool oob = flags & 1;
  // Both field widths are stored minus one. Flags 0x42 give 2 bits per prefix length, 5 bits per
  // range length and no out-of-band line.
  const int prefixBits = ((flags >> 1) & 7) + 1;
  const int rangeBits = ((flags >> 4) & 7) + 1;
  auto be32 = [&](std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(data[at]) << 24 |
                                     static_cast<std::uint32_t>(data[at + 1]) << 16 |
                                     static_cast<std::uint32_t>(data[at + 2]) << 8 | data[at + 3]);
  };
  const std::int64_t low = be32(1);
  const std::int64_t high = be32(5);
  THuffmanReader reader(data + 9, size - 9);
  std::vector<THuffmanLine> lines;
  std::int64_t current = low;
  while (current < high) {
    if (lines.size() >= kMaxJBIG2HuffmanLines) throw TJBIG2Error("Huffman table too large");
    const int prefix = static_cast<int>(reader.ReadBits(prefixBits));
    const int range = static_cast<int>(reader.ReadBits(rangeBits));
    // The range field can be up to eight bits wide, so a value as large as 255 can be read; the
    // test keeps the shift below defined. Since 1 << range is at least 1, current advances with
    // each line.
    if (range > 31) throw TJBIG2Error("bad Huffman range length");
    lines.push_back({prefix, range, static_cast<std::int32_t>(current), N});
    current += std::int64_t{1} << range;
  }
  // The order of the closing lines is fixed: lower range, upper range, then the optional
  // out-of-band line. It is both the order in the data and the order in which codes of equal
  // length are assigned.
  lines.push_back(
      {static_cast<int>(reader.ReadBits(prefixBits)), 32, static_cast<std::int32_t>(low - 1), LO});
  lines.push_back({static_cast<int>(reader.ReadBits(prefixBits)), 32, static_cast<std::int32_t>(high), UP});
  if (oob) lines.push_back({static_cast<int>(reader.ReadBits(prefixBits)), 0, 0, OB});
  return THuffmanTable(std::move(lines));
}

// ----------------------------------------------------------- generic region

std::size_t GenericContextCount(int templateId) {
  // One context per combination of template pixels: 16 pixels for template 0, 13 for template 1
  // and 10 for templates 2 and 3.
  return templateId == 0 ? 65536 : templateId == 1 ? 8192 : 1024;
}

namespace {

// Templates whose adaptive pixels sit at their usual places (the common
// case): the adaptive pixels become part of the row windows, so each pixel
// costs two window fetches and one decision. Per template: window [left,
// right] in row y-2 (none for template 3) and in row y-1, and the number of
// decoded pixels left of x in row y.
struct TNominalLayout {
  int Left2, Right2, Left1, Right1, Count0;
};
// The window widths and Count0 add up to the context size: template 0 has 5 + 7 + 4 = 16 bits,
// template 1 has 4 + 6 + 3 = 13. The pair 0, -1 for template 3 makes an empty window in row y-2.
constexpr TNominalLayout kNominal[4] = {
    {-2, 2, -3, 3, 4}, {-1, 2, -2, 3, 3}, {-1, 1, -2, 2, 2}, {0, -1, -3, 2, 4}};
constexpr std::int8_t kNominalAT[4][8] = {{3, -1, -3, -1, 2, -2, -2, -2},
                                          {3, -1, 0, 0, 0, 0, 0, 0},
                                          {2, -1, 0, 0, 0, 0, 0, 0},
                                          {2, -1, 0, 0, 0, 0, 0, 0}};

// Template 0 has four adaptive pixels stored as x, y pairs, the other templates one, so eight or
// two values are compared and the unused ones are ignored.
bool HasNominalAT(const TGenericParams& p, int t) {
  const int n = t == 0 ? 8 : 2;
  for (int i = 0; i < n; ++i)
    if (p.AT[i] != kNominalAT[t][i]) return false;
  return true;
}

// The windows overhang the bitmap at its left, right and top edges; a missing row or a column
// outside the width reads as 0.
inline unsigned PixelAt(const std::uint8_t* row, int x, int width) {
  return (row != nullptr && x >= 0 && x < width) ? (row[x >> 3] >> (7 - (x & 7))) & 1u : 0u;
}

// Keeps three sliding windows of pixels, over rows y-2, y-1 and the decoded part of y, and joins
// them into the context number of each coded pixel. Pixels are only ever set to 1, so the bitmap
// must start out as zeros.
void DecodeGenericNominal(TArithmeticDecoder& decoder, TContexts& contexts, TJBIG2Bitmap& bitmap, int t,
                          bool tpgdon, std::uint32_t typicalContext, bool* truncated) {
  const TNominalLayout& l = kNominal[t];
  const bool rows2 = t != 3;
  const unsigned mask2 = rows2 ? (1u << (l.Right2 - l.Left2 + 1)) - 1 : 0;
  const unsigned mask1 = (1u << (l.Right1 - l.Left1 + 1)) - 1;
  const unsigned mask0 = (1u << l.Count0) - 1;
  const int shift1 = l.Count0;
  const int shift2 = l.Count0 + (l.Right1 - l.Left1 + 1);
  const int w = bitmap.Width();
  const int h = bitmap.Height();
  int ltp = 0;
  for (int y = 0; y < h; ++y) {
    // Checked once per row. With truncated given, the rows decoded so far are kept and the rest
    // stay 0; without it, running out of data is an error.
    if (decoder.Exhausted()) {
      if (truncated == nullptr) throw TJBIG2Error("arithmetic data ends early");
      *truncated = true;
      return;
    }
    std::uint8_t* row = bitmap.Row(y);
    if (tpgdon) {
      // The decoded bit says whether the typical state changes, not what it is: bits 1, 0, 1 over
      // three rows make ltp 1, 1, 0. That is why ltp lives outside the row loop.
      ltp ^= decoder.DecodeBit(contexts[typicalContext]);
      if (ltp) {
        // A typical row repeats the one above and costs no further bits. Row 0 has nothing above
        // it and stays 0.
        if (y > 0 && w > 0) std::memcpy(row, bitmap.Row(y - 1), static_cast<std::size_t>(bitmap.Stride()));
        continue;
      }
    }
    const std::uint8_t* up1 = y >= 1 ? bitmap.Row(y - 1) : nullptr;
    const std::uint8_t* up2 = y >= 2 ? bitmap.Row(y - 2) : nullptr;
    // The windows are primed with everything but their rightmost pixel, which the loop shifts in.
    // For template 0, w1 starts with columns -3 to 2, and column 3 completes it at x = 0.
    unsigned w2 = 0, w1 = 0, w0 = 0;
    if (rows2)
      for (int i = l.Left2; i < l.Right2; ++i) w2 = (w2 << 1) | PixelAt(up2, i, w);
    for (int i = l.Left1; i < l.Right1; ++i) w1 = (w1 << 1) | PixelAt(up1, i, w);
    for (int x = 0; x < w; ++x) {
      if (rows2) w2 = ((w2 << 1) | PixelAt(up2, x + l.Right2, w)) & mask2;
      w1 = ((w1 << 1) | PixelAt(up1, x + l.Right1, w)) & mask1;
      // The bit order must match the one in DecodeGenericArith, since contexts may be shared by
      // calls taking either path. For template 0 the adaptive pixels at columns -3 and 3 of row
      // y-1 fall on bits 10 and 4, as a2 and a1 do there.
      const unsigned cx = (w2 << shift2) | (w1 << shift1) | w0;
      const int bit = decoder.DecodeBit(contexts[cx]);
      if (bit) row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (0x80u >> (x & 7)));
      w0 = ((w0 << 1) | static_cast<unsigned>(bit)) & mask0;
    }
  }
}

}  // namespace

// Decodes a region pixel by pixel, using the fast routine when the adaptive pixels are in their
// usual places and no skip mask is given. Otherwise the adaptive pixels are fetched one by one, as
// their offsets can point elsewhere.
TJBIG2Bitmap DecodeGenericArith(TArithmeticDecoder& decoder, TContexts& contexts, std::uint32_t width,
                                std::uint32_t height, const TGenericParams& p, bool* truncated) {
  TJBIG2Bitmap bitmap(width, height);
  const int t = p.Template & 3;
  // A context array that is already large enough keeps its statistics, so a caller can carry them
  // from one region to the next; a smaller one is replaced by zeroed contexts.
  if (contexts.size() < GenericContextCount(t)) contexts.assign(GenericContextCount(t), 0);
  static constexpr std::uint32_t kTypical[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  if (p.Skip == nullptr && HasNominalAT(p, t)) {
    DecodeGenericNominal(decoder, contexts, bitmap, t, p.TPGDON, kTypical[t], truncated);
    return bitmap;
  }
  // Fixed pixels of the template per row: [left, right] around x in rows
  // y-2 and y-1, and the count of pixels left of x in row y.
  static constexpr int kLeft2[4] = {-1, -1, -1, 0};
  static constexpr int kRight2[4] = {1, 2, 1, -1};
  static constexpr int kLeft1[4] = {-2, -2, -2, -3};
  static constexpr int kRight1[4] = {2, 2, 1, 1};
  static constexpr int kCount0[4] = {4, 3, 2, 4};
  static constexpr std::uint32_t kTypicalContext[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  const bool rows2 = t != 3;
  const unsigned mask2 = rows2 ? (1u << (kRight2[t] - kLeft2[t] + 1)) - 1 : 0;
  const unsigned mask1 = (1u << (kRight1[t] - kLeft1[t] + 1)) - 1;
  const unsigned mask0 = (1u << kCount0[t]) - 1;
  const int w = bitmap.Width();
  const int h = bitmap.Height();
  int ltp = 0;
  for (int y = 0; y < h; ++y) {
    if (decoder.Exhausted()) {
      if (truncated == nullptr) throw TJBIG2Error("arithmetic data ends early");
      *truncated = true;
      break;
    }
    if (p.TPGDON) {
      std::uint8_t& cx = contexts[kTypicalContext[t]];
      ltp ^= decoder.DecodeBit(cx);
      if (ltp) {
        if (y > 0 && w > 0)
          std::memcpy(bitmap.Row(y), bitmap.Row(y - 1), static_cast<std::size_t>(bitmap.Stride()));
        continue;
      }
    }
    unsigned w2 = 0, w1 = 0, w0 = 0;
    if (rows2)
      for (int i = kLeft2[t]; i < kRight2[t]; ++i)
        w2 = (w2 << 1) | static_cast<unsigned>(bitmap.Get(i, y - 2));
    for (int i = kLeft1[t]; i < kRight1[t]; ++i) w1 = (w1 << 1) | static_cast<unsigned>(bitmap.Get(i, y - 1));
    for (int x = 0; x < w; ++x) {
      if (rows2) w2 = ((w2 << 1) | static_cast<unsigned>(bitmap.Get(x + kRight2[t], y - 2))) & mask2;
      w1 = ((w1 << 1) | static_cast<unsigned>(bitmap.Get(x + kRight1[t], y - 1))) & mask1;
      int bit = 0;
      // A skipped pixel is 0 and takes no bit from the decoder, yet it still enters w0 below, so
      // its neighbours see it in their contexts.
      if (p.Skip == nullptr || !p.Skip->Get(x, y)) {
        const unsigned a1 = static_cast<unsigned>(bitmap.Get(x + p.AT[0], y + p.AT[1]));
        unsigned cx;
        switch (t) {
          case 0: {
            const unsigned a2 = static_cast<unsigned>(bitmap.Get(x + p.AT[2], y + p.AT[3]));
            const unsigned a3 = static_cast<unsigned>(bitmap.Get(x + p.AT[4], y + p.AT[5]));
            const unsigned a4 = static_cast<unsigned>(bitmap.Get(x + p.AT[6], y + p.AT[7]));
            // The sixteen bits are a4 at 15, w2 at 12 to 14, a3 at 11, a2 at 10, w1 at 5 to 9, a1
            // at 4 and w0 at 0 to 3.
            cx = (a4 << 15) | (w2 << 12) | (a3 << 11) | (a2 << 10) | (w1 << 5) | (a1 << 4) | w0;
            break;
          }
          case 1:
            cx = (w2 << 9) | (w1 << 4) | (a1 << 3) | w0;
            break;
          case 2:
            cx = (w2 << 7) | (w1 << 3) | (a1 << 2) | w0;
            break;
          default:
            cx = (w1 << 5) | (a1 << 4) | w0;
            break;
        }
        bit = decoder.DecodeBit(contexts[cx]);
        if (bit) bitmap.Set(x, y, 1);
      }
      w0 = ((w0 << 1) | static_cast<unsigned>(bit)) & mask0;
    }
  }
  return bitmap;
}

// Hands the data to the fax decoder and copies its packed rows into the bitmap. If used is given,
// it receives 0 for an empty bitmap and is otherwise passed on to DecodeFaxRows.
TJBIG2Bitmap DecodeGenericMMR(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                              std::uint32_t height, std::size_t* used, bool* truncated) {
  TJBIG2Bitmap bitmap(width, height);
  if (bitmap.Empty()) {
    if (used != nullptr) *used = 0;
    return bitmap;
  }
  TCCITTParams params;
  // A negative K selects pure two-dimensional (Group 4) coding, and BlackIs1 makes the output
  // agree with the bitmap, where a 1 bit is black.
  params.K = -1;
  params.Columns = bitmap.Width();
  params.Rows = bitmap.Height();
  params.BlackIs1 = true;
  bool damaged = false;
  const std::string rows =
      DecodeFaxRows(std::string_view(reinterpret_cast<const char*>(data), size), params, &damaged, used);
  const std::size_t stride = static_cast<std::size_t>(bitmap.Stride());
  // Fewer decoded rows than the height leave the remaining rows at 0, and surplus rows are
  // ignored.
  for (std::size_t y = 0; y * stride < rows.size() && y < static_cast<std::size_t>(bitmap.Height()); ++y)
    std::memcpy(bitmap.Row(static_cast<int>(y)), rows.data() + y * stride, stride);
  if (damaged) {
    if (truncated == nullptr) throw TJBIG2Error("MMR data damaged");
    *truncated = true;
  }
  return bitmap;
}

// ------------------------------------------------------ refinement region

std::size_t RefinementContextCount(int templateId) { return templateId == 0 ? 8192 : 1024; }

// Decodes a bitmap as a correction of p.Reference, which is shifted by DX, DY. Contexts combine
// pixels of the reference with pixels already decoded here; as in DecodeGenericArith, an array
// that is large enough keeps its statistics.
TJBIG2Bitmap DecodeRefinement(TArithmeticDecoder& decoder, TContexts& contexts, std::uint32_t width,
                              std::uint32_t height, const TRefinementParams& p) {
  TJBIG2Bitmap bitmap(width, height);
  if (p.Reference == nullptr) throw TJBIG2Error("refinement without a reference");
  const TJBIG2Bitmap& r = *p.Reference;
  const int t = p.Template & 1;
  if (contexts.size() < RefinementContextCount(t)) contexts.assign(RefinementContextCount(t), 0);
  const int w = bitmap.Width();
  const int h = bitmap.Height();
  const std::int64_t dx64 = p.DX, dy64 = p.DY;
  // Bounding the offsets here, in 64 bits, keeps the int subtractions x - dx and y - dy below from
  // overflowing.
  if (dx64 < -static_cast<std::int64_t>(kMaxJBIG2Side) || dx64 > kMaxJBIG2Side ||
      dy64 < -static_cast<std::int64_t>(kMaxJBIG2Side) || dy64 > kMaxJBIG2Side)
    throw TJBIG2Error("refinement offset out of range");
  const int dx = p.DX, dy = p.DY;
  int ltp = 0;
  // Pixel (x, y) corresponds to (x - dx, y - dy) in the reference: with dx = 2, column 5 looks at
  // reference column 3. Template 0 yields 13 bits including two adaptive pixels, one from each
  // bitmap; template 1 yields 10 bits and has none.
  auto context = [&](int x, int y) -> unsigned {
    const int rx = x - dx, ry = y - dy;
    auto R = [&](int i, int j) { return static_cast<unsigned>(r.Get(rx + i, ry + j)); };
    auto Cur = [&](int i, int j) { return static_cast<unsigned>(bitmap.Get(x + i, y + j)); };
    if (t == 0)
      return (R(-1, -1) << 12) | (R(0, -1) << 11) | (R(1, -1) << 10) | (R(-1, 0) << 9) | (R(0, 0) << 8) |
             (R(1, 0) << 7) | (R(p.AT[2], p.AT[3]) << 6) | (R(0, 1) << 5) | (R(1, 1) << 4) |
             (Cur(p.AT[0], p.AT[1]) << 3) | (Cur(0, -1) << 2) | (Cur(1, -1) << 1) | Cur(-1, 0);
    return (R(0, -1) << 9) | (R(-1, 0) << 8) | (R(0, 0) << 7) | (R(1, 0) << 6) | (R(0, 1) << 5) |
           (R(1, 1) << 4) | (Cur(-1, -1) << 3) | (Cur(0, -1) << 2) | (Cur(1, -1) << 1) | Cur(-1, 0);
  };
  for (int y = 0; y < h; ++y) {
    // There is no truncated flag here, so data that run out reject the whole refinement instead of
    // leaving a partial bitmap.
    if (decoder.Exhausted()) throw TJBIG2Error("arithmetic data ends early");
    // As in the generic decoder, the bit toggles the state. Here, though, the state does not
    // settle the whole row: it enables a test made for each pixel.
    if (p.TPGRON) ltp ^= decoder.DecodeBit(contexts[t == 0 ? 0x0010 : 0x0008]);
    for (int x = 0; x < w; ++x) {
      if (ltp) {
        // Typical prediction: a pixel whose reference neighbourhood is all
        // one colour takes that colour without being coded.
        const int rx = x - dx, ry = y - dy;
        const int v = r.Get(rx, ry);
        bool uniform = true;
        for (int j = -1; j <= 1 && uniform; ++j)
          for (int i = -1; i <= 1; ++i)
            if (r.Get(rx + i, ry + j) != v) {
              uniform = false;
              break;
            }
        if (uniform) {
          if (v) bitmap.Set(x, y, 1);
          // Skipping the decoder here is part of the coding: reading a bit for a predicted pixel
          // would put all later decisions out of step. Pixels with a mixed neighbourhood are still
          // decoded below.
          continue;
        }
      }
      if (decoder.DecodeBit(contexts[context(x, y)])) bitmap.Set(x, y, 1);
    }
  }
  return bitmap;
}

}  // namespace leafcutter::engine::render::jbig2
