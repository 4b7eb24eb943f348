// CCITT fax decoding (ITU-T T.4 one- and two-dimensional, T.6 Group 4).
//
// Every row is decoded into its changing elements (the positions where the
// colour changes), which serve as the reference line of the next row and
// are turned into packed bits with whole-byte fills. Codes are looked up in
// tables indexed by the next 13 bits, so a run costs one lookup per code.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/render/images/CCITTFaxDecoder.h"
#include "engine/render/images/CodecLimits.h"
#include "engine/render/images/FaxCoding.h"

namespace leafcutter::engine::render {
namespace {

// Table entry values besides run lengths.
constexpr std::int16_t kCodeInvalid = -1;
constexpr std::int16_t kCodeEOL = -2;
constexpr std::int16_t kCodeUncompressed = -3;  // one-dimensional extension into uncompressed mode

struct TRunCode {
  const char* Bits;
  std::int16_t Run;
};

// T.4 terminating and make-up codes.
constexpr TRunCode kWhiteCodes[] = {
    {"00110101", 0},     {"000111", 1},       {"0111", 2},         {"1000", 3},         {"1011", 4},
    {"1100", 5},         {"1110", 6},         {"1111", 7},         {"10011", 8},        {"10100", 9},
    {"00111", 10},       {"01000", 11},       {"001000", 12},      {"000011", 13},      {"110100", 14},
    {"110101", 15},      {"101010", 16},      {"101011", 17},      {"0100111", 18},     {"0001100", 19},
    {"0001000", 20},     {"0010111", 21},     {"0000011", 22},     {"0000100", 23},     {"0101000", 24},
    {"0101011", 25},     {"0010011", 26},     {"0100100", 27},     {"0011000", 28},     {"00000010", 29},
    {"00000011", 30},    {"00011010", 31},    {"00011011", 32},    {"00010010", 33},    {"00010011", 34},
    {"00010100", 35},    {"00010101", 36},    {"00010110", 37},    {"00010111", 38},    {"00101000", 39},
    {"00101001", 40},    {"00101010", 41},    {"00101011", 42},    {"00101100", 43},    {"00101101", 44},
    {"00000100", 45},    {"00000101", 46},    {"00001010", 47},    {"00001011", 48},    {"01010010", 49},
    {"01010011", 50},    {"01010100", 51},    {"01010101", 52},    {"00100100", 53},    {"00100101", 54},
    {"01011000", 55},    {"01011001", 56},    {"01011010", 57},    {"01011011", 58},    {"01001010", 59},
    {"01001011", 60},    {"00110010", 61},    {"00110011", 62},    {"00110100", 63},    {"11011", 64},
    {"10010", 128},      {"010111", 192},     {"0110111", 256},    {"00110110", 320},   {"00110111", 384},
    {"01100100", 448},   {"01100101", 512},   {"01101000", 576},   {"01100111", 640},   {"011001100", 704},
    {"011001101", 768},  {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280}, {"011011010", 1344},
    {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600}, {"011000", 1664},
    {"010011011", 1728},
};

constexpr TRunCode kBlackCodes[] = {
    {"0000110111", 0},
    {"010", 1},
    {"11", 2},
    {"10", 3},
    {"011", 4},
    {"0011", 5},
    {"0010", 6},
    {"00011", 7},
    {"000101", 8},
    {"000100", 9},
    {"0000100", 10},
    {"0000101", 11},
    {"0000111", 12},
    {"00000100", 13},
    {"00000111", 14},
    {"000011000", 15},
    {"0000010111", 16},
    {"0000011000", 17},
    {"0000001000", 18},
    {"00001100111", 19},
    {"00001101000", 20},
    {"00001101100", 21},
    {"00000110111", 22},
    {"00000101000", 23},
    {"00000010111", 24},
    {"00000011000", 25},
    {"000011001010", 26},
    {"000011001011", 27},
    {"000011001100", 28},
    {"000011001101", 29},
    {"000001101000", 30},
    {"000001101001", 31},
    {"000001101010", 32},
    {"000001101011", 33},
    {"000011010010", 34},
    {"000011010011", 35},
    {"000011010100", 36},
    {"000011010101", 37},
    {"000011010110", 38},
    {"000011010111", 39},
    {"000001101100", 40},
    {"000001101101", 41},
    {"000011011010", 42},
    {"000011011011", 43},
    {"000001010100", 44},
    {"000001010101", 45},
    {"000001010110", 46},
    {"000001010111", 47},
    {"000001100100", 48},
    {"000001100101", 49},
    {"000001010010", 50},
    {"000001010011", 51},
    {"000000100100", 52},
    {"000000110111", 53},
    {"000000111000", 54},
    {"000000100111", 55},
    {"000000101000", 56},
    {"000001011000", 57},
    {"000001011001", 58},
    {"000000101011", 59},
    {"000000101100", 60},
    {"000001011010", 61},
    {"000001100110", 62},
    {"000001100111", 63},
    {"0000001111", 64},
    {"000011001000", 128},
    {"000011001001", 192},
    {"000001011011", 256},
    {"000000110011", 320},
    {"000000110100", 384},
    {"000000110101", 448},
    {"0000001101100", 512},
    {"0000001101101", 576},
    {"0000001001010", 640},
    {"0000001001011", 704},
    {"0000001001100", 768},
    {"0000001001101", 832},
    {"0000001110010", 896},
    {"0000001110011", 960},
    {"0000001110100", 1024},
    {"0000001110101", 1088},
    {"0000001110110", 1152},
    {"0000001110111", 1216},
    {"0000001010010", 1280},
    {"0000001010011", 1344},
    {"0000001010100", 1408},
    {"0000001010101", 1472},
    {"0000001011010", 1536},
    {"0000001011011", 1600},
    {"0000001100100", 1664},
    {"0000001100101", 1728},
};

// Make-up codes shared by both colours, and the special codes.
constexpr TRunCode kCommonCodes[] = {
    {"00000001000", 1792},  {"00000001100", 1856},      {"00000001101", 1920},
    {"000000010010", 1984}, {"000000010011", 2048},     {"000000010100", 2112},
    {"000000010101", 2176}, {"000000010110", 2240},     {"000000010111", 2304},
    {"000000011100", 2368}, {"000000011101", 2432},     {"000000011110", 2496},
    {"000000011111", 2560}, {"000000000001", kCodeEOL}, {"000000001111", kCodeUncompressed},
};

constexpr int kLookupBits = 13;

struct TLookupEntry {
  std::int16_t Run = kCodeInvalid;
  std::uint8_t Length = 0;
};

using TRunTable = std::array<TLookupEntry, 1 << kLookupBits>;

void AddCode(TRunTable& table, const TRunCode& code) {
  const int length = static_cast<int>(std::strlen(code.Bits));
  unsigned value = 0;
  for (int i = 0; i < length; ++i) value = (value << 1) | (code.Bits[i] == '1' ? 1u : 0u);
  const unsigned first = value << (kLookupBits - length);
  const unsigned count = 1u << (kLookupBits - length);
  for (unsigned i = 0; i < count; ++i) table[first + i] = {code.Run, static_cast<std::uint8_t>(length)};
}

template <std::size_t N>
TRunTable MakeRunTable(const TRunCode (&codes)[N]) {
  TRunTable table{};
  for (const auto& c : codes) AddCode(table, c);
  for (const auto& c : kCommonCodes) AddCode(table, c);
  return table;
}

const TRunTable& WhiteTable() {
  static const TRunTable table = MakeRunTable(kWhiteCodes);
  return table;
}

const TRunTable& BlackTable() {
  static const TRunTable table = MakeRunTable(kBlackCodes);
  return table;
}

// Two-dimensional mode codes, looked up by the next 7 bits.
enum class TMode : std::uint8_t { Invalid, Pass, Horizontal, V0, VR1, VR2, VR3, VL1, VL2, VL3, Extension };

struct TModeEntry {
  TMode Mode = TMode::Invalid;
  std::uint8_t Length = 0;
};

const std::array<TModeEntry, 128>& ModeTable() {
  static const std::array<TModeEntry, 128> table = [] {
    std::array<TModeEntry, 128> t{};
    const struct {
      const char* Bits;
      TMode Mode;
    } codes[] = {{"1", TMode::V0},        {"011", TMode::VR1},
                 {"010", TMode::VL1},     {"001", TMode::Horizontal},
                 {"0001", TMode::Pass},   {"000011", TMode::VR2},
                 {"000010", TMode::VL2},  {"0000011", TMode::VR3},
                 {"0000010", TMode::VL3}, {"0000001", TMode::Extension}};
    for (const auto& c : codes) {
      const int length = static_cast<int>(std::strlen(c.Bits));
      unsigned value = 0;
      for (int i = 0; i < length; ++i) value = (value << 1) | (c.Bits[i] == '1' ? 1u : 0u);
      for (unsigned i = 0; i < (1u << (7 - length)); ++i)
        t[(value << (7 - length)) + i] = {c.Mode, static_cast<std::uint8_t>(length)};
    }
    return t;
  }();
  return table;
}

// Reads bits most significant first; bits past the end read as 0.
class TBitReader {
 public:
  explicit TBitReader(std::string_view data)
      : Data(reinterpret_cast<const std::uint8_t*>(data.data())), Size(data.size()) {}

  // The next n bits (n <= 24) without consuming them.
  std::uint32_t Peek(int n) const {
    const std::size_t byte = Position >> 3;
    std::uint32_t word;
    if (byte + 4 <= Size) {
      word = static_cast<std::uint32_t>(Data[byte]) << 24 | static_cast<std::uint32_t>(Data[byte + 1]) << 16 |
             static_cast<std::uint32_t>(Data[byte + 2]) << 8 | Data[byte + 3];
    } else {
      word = 0;
      for (std::size_t i = 0; i < 4; ++i) word = (word << 8) | (byte + i < Size ? Data[byte + i] : 0u);
    }
    return (word << (Position & 7)) >> (32 - n);
  }
  void Skip(int n) { Position += static_cast<std::size_t>(n); }
  std::uint32_t Read(int n) {
    const std::uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  void AlignToByte() { Position = (Position + 7) & ~std::size_t{7}; }
  bool AtEnd() const { return Position >= Size * 8; }
  std::size_t BitPosition() const { return Position; }
  std::size_t BitSize() const { return Size * 8; }

  // True when nothing but 0 bits remain.
  bool OnlyZerosLeft() const {
    if (AtEnd()) return true;
    const std::size_t byte = Position >> 3;
    if ((Data[byte] & (0xFFu >> (Position & 7))) != 0) return false;
    for (std::size_t i = byte + 1; i < Size; ++i)
      if (Data[i] != 0) return false;
    return true;
  }

  // An end-of-line code, possibly after fill bits (extra 0 bits), starts
  // here: consumes fill and code and returns true; else consumes nothing.
  bool SkipEOL() {
    std::size_t p = Position;
    while (p < Size * 8 && ((Data[p >> 3] >> (7 - (p & 7))) & 1) == 0) ++p;
    if (p >= Size * 8 || p - Position < 11) return false;
    Position = p + 1;
    return true;
  }

  // Moves just past the next end-of-line code; false when there is none.
  bool SeekEOL() {
    while (!AtEnd()) {
      if (SkipEOL()) return true;
      ++Position;
    }
    return false;
  }

 private:
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t Position = 0;
};

// Sets bits [start, end) of a packed row.
void SetBits(std::uint8_t* row, int start, int end) {
  if (start >= end) return;
  const int first = start >> 3;
  const int last = (end - 1) >> 3;
  const std::uint8_t headMask = static_cast<std::uint8_t>(0xFFu >> (start & 7));
  const std::uint8_t tailMask = static_cast<std::uint8_t>(0xFFu << (7 - ((end - 1) & 7)));
  if (first == last) {
    row[first] |= headMask & tailMask;
    return;
  }
  row[first] |= headMask;
  if (last > first + 1) std::memset(row + first + 1, 0xFF, static_cast<std::size_t>(last - first - 1));
  row[last] |= tailMask;
}

enum class TRowResult { Ok, Damaged, EndOfData };

// Decodes rows into changing-element lists and packed bits.
class TCCITTFaxDecoder {
 public:
  TCCITTFaxDecoder(std::string_view data, const TCCITTParams& params)
      : Bits(data), Params(params), Columns(params.Columns) {
    Reference.assign(static_cast<std::size_t>(Columns) + 4, Columns);
    Coding.assign(static_cast<std::size_t>(Columns) + 4, Columns);
    ReferenceCount = 0;
  }

  std::string Run(bool* damagedOut, std::size_t* bytesUsed);
  // One row at a time: Step decodes the next row (false once the data ends,
  // by its end, the rows wanted or damage), EmitRow appends it to out, and
  // Finish says whether the data was damaged and how many bytes it took.
  bool Step();
  void EmitRow(std::string& out) const;
  void Finish(bool* damagedOut, std::size_t* bytesUsed);
  std::size_t Rows() const { return rows_; }

 private:
  // The coding line being built.
  void AddChange(int position) {
    if (position >= Columns) return;
    if (CodingCount > 0 && Coding[CodingCount - 1] == position) {
      --CodingCount;  // a zero-length run: the two changes cancel
      return;
    }
    Coding[CodingCount++] = position;
  }

  // Run length of one colour: make-up codes followed by a terminating code.
  // Negative: kCodeInvalid, kCodeEOL or kCodeUncompressed.
  int DecodeRun(const TRunTable& table) {
    int total = 0;
    for (;;) {
      const TLookupEntry e = table[Bits.Peek(kLookupBits)];
      if (e.Length == 0) return kCodeInvalid;
      if (e.Run < 0) {
        if (total > 0) return kCodeInvalid;
        Bits.Skip(e.Length);
        return e.Run;
      }
      Bits.Skip(e.Length);
      total += e.Run;
      if (e.Run < 64) return total;
      if (total > Columns + 2560) return kCodeInvalid;  // make-up codes without end
    }
  }

  // Consumes an end-of-line code with its fill bits when one comes next.
  // Without promised end-of-line codes, rows of byte-aligned data start on
  // the boundary: padding before a row whose first code starts with 0 bits
  // would otherwise read as an end-of-line code.
  bool NextEOL() {
    if (Params.EncodedByteAlign && !Params.EndOfLine) {
      TBitReader probe = Bits;
      probe.AlignToByte();
      if (!probe.SkipEOL()) return false;
      Bits = probe;
      return true;
    }
    return Bits.SkipEOL();
  }

  TRowResult DecodeUncompressed(int& a0, int& color);
  TRowResult DecodeOneDimensional();
  TRowResult DecodeTwoDimensional();
  void AcceptRow() {
    std::swap(Reference, Coding);
    ReferenceCount = CodingCount;
    std::fill(Reference.begin() + ReferenceCount, Reference.begin() + ReferenceCount + 3, Columns);
  }

  TBitReader Bits;
  const TRunTable& White = WhiteTable();
  const TRunTable& Black = BlackTable();
  const std::array<TModeEntry, 128>& Modes = ModeTable();
  const TCCITTParams& Params;
  int Columns;
  std::vector<int> Reference;  // changing elements of the previous row, then 3 x Columns
  std::vector<int> Coding;
  int ReferenceCount = 0;
  int CodingCount = 0;
  // The row loop's state between steps.
  std::size_t rows_ = 0;
  int tolerated_ = 0;
  bool previousDamaged_ = false;
  bool resynced_ = false;  // an end-of-line code was consumed while skipping a damaged row
  bool damaged_ = false;
  bool ended_ = false;
};

// Uncompressed mode: the pixels are sent literally until an exit code.
TRowResult TCCITTFaxDecoder::DecodeUncompressed(int& a0, int& color) {
  if (a0 < 0) a0 = 0;
  auto put = [&](int pixelColor, int count) {
    if (count <= 0) return;
    if (pixelColor != color) {
      AddChange(a0);
      color = pixelColor;
    }
    a0 = std::min(a0 + count, Columns);
  };
  for (;;) {
    int zeros = 0;
    while (zeros < 11 && Bits.Peek(1) == 0 && !Bits.AtEnd()) {
      Bits.Skip(1);
      ++zeros;
    }
    if (Bits.AtEnd() || zeros > 10) return TRowResult::Damaged;
    Bits.Skip(1);  // the 1 that ends the code
    if (zeros <= 4) {
      put(0, zeros);
      put(1, 1);
    } else if (zeros == 5) {
      put(0, 5);
    } else {
      put(0, zeros - 6);
      const int next = static_cast<int>(Bits.Read(1));
      if (next != color) {
        AddChange(a0);
        color = next;
      }
      return TRowResult::Ok;
    }
  }
}

TRowResult TCCITTFaxDecoder::DecodeOneDimensional() {
  CodingCount = 0;
  int a0 = 0;
  int color = 0;
  while (a0 < Columns) {
    const int run = DecodeRun(color == 0 ? White : Black);
    if (run == kCodeUncompressed) {
      if (DecodeUncompressed(a0, color) != TRowResult::Ok) return TRowResult::Damaged;
      continue;
    }
    if (run < 0) return TRowResult::Damaged;
    a0 = std::min(a0 + run, Columns);
    AddChange(a0);
    color ^= 1;
  }
  return TRowResult::Ok;
}

TRowResult TCCITTFaxDecoder::DecodeTwoDimensional() {
  CodingCount = 0;
  int a0 = -1;  // the imaginary white pixel before the row
  int color = 0;
  int lower = 0;  // every reference element before this index is <= a0
  const int* ref = Reference.data();
  // Every mode but pass adds a change or moves a0; bound zero-progress
  // loops (a vertical code that repeats a0) by the row's worth of codes.
  int budget = 2 * Columns + 16;
  while (a0 < Columns) {
    if (--budget < 0) return TRowResult::Damaged;
    while (ref[lower] <= a0 && lower < ReferenceCount) ++lower;
    int b1Index = lower;
    if ((b1Index & 1) != color) ++b1Index;
    const int b1 = ref[b1Index];
    const TModeEntry mode = Modes[Bits.Peek(7)];
    Bits.Skip(mode.Length);
    int delta = 0;
    switch (mode.Mode) {
      case TMode::Pass: {
        const int b2 = ref[b1Index + 1];
        a0 = b2;
        continue;
      }
      case TMode::Horizontal: {
        const int start = std::max(a0, 0);
        const int first = DecodeRun(color == 0 ? White : Black);
        if (first < 0) return TRowResult::Damaged;
        const int second = DecodeRun(color == 0 ? Black : White);
        if (second < 0) return TRowResult::Damaged;
        const int a1 = std::min(start + first, Columns);
        const int a2 = std::min(a1 + second, Columns);
        AddChange(a1);
        AddChange(a2);
        a0 = a2;
        continue;
      }
      case TMode::V0:
        delta = 0;
        break;
      case TMode::VR1:
        delta = 1;
        break;
      case TMode::VR2:
        delta = 2;
        break;
      case TMode::VR3:
        delta = 3;
        break;
      case TMode::VL1:
        delta = -1;
        break;
      case TMode::VL2:
        delta = -2;
        break;
      case TMode::VL3:
        delta = -3;
        break;
      case TMode::Extension: {
        if (Bits.Read(3) != 7) return TRowResult::Damaged;  // only uncompressed mode is defined
        if (DecodeUncompressed(a0, color) != TRowResult::Ok) return TRowResult::Damaged;
        continue;
      }
      case TMode::Invalid:
        return TRowResult::Damaged;
    }
    const int a1 = b1 + delta;
    if (a1 < std::max(a0, 0) || a1 > Columns) return TRowResult::Damaged;
    AddChange(a1);
    a0 = a1;
    color ^= 1;
  }
  return TRowResult::Ok;
}

void TCCITTFaxDecoder::EmitRow(std::string& out) const {
  const std::size_t rowBytes = (static_cast<std::size_t>(Columns) + 7) / 8;
  const std::size_t at = out.size();
  out.resize(at + rowBytes, '\0');
  auto* row = reinterpret_cast<std::uint8_t*>(out.data() + at);
  // Reference holds the row just accepted.
  for (int i = 0; i < ReferenceCount; i += 2) {
    const int end = i + 1 < ReferenceCount ? Reference[i + 1] : Columns;
    SetBits(row, Reference[i], end);
  }
  if (!Params.BlackIs1)
    for (std::size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
}

std::string TCCITTFaxDecoder::Run(bool* damagedOut, std::size_t* bytesUsed) {
  std::string out;
  const std::size_t rowBytes = (static_cast<std::size_t>(Columns) + 7) / 8;
  const std::size_t rowBound = kMaxFaxDecodedBytes / rowBytes;
  const std::size_t wanted = Params.Rows > 0 ? static_cast<std::size_t>(Params.Rows) : 0;
  if (wanted > 0) out.reserve(std::min(wanted, rowBound) * rowBytes);
  while (Step()) EmitRow(out);
  Finish(damagedOut, bytesUsed);
  return out;
}

bool TCCITTFaxDecoder::Step() {
  if (ended_) return false;
  const std::size_t rowBytes = (static_cast<std::size_t>(Columns) + 7) / 8;
  const std::size_t rowBound = kMaxFaxDecodedBytes / rowBytes;
  const std::size_t wanted = Params.Rows > 0 ? static_cast<std::size_t>(Params.Rows) : 0;
  const bool tolerant = Params.K >= 0 && Params.EndOfLine;
  ended_ = true;  // until a row comes out
  if (wanted > 0 && rows_ >= wanted) return false;
  if (rows_ >= rowBound) {
    damaged_ = true;
    return false;
  }
  TRowResult result;
  if (Params.K < 0) {
    if (Params.EncodedByteAlign && Bits.Peek(24) != 0x001001) Bits.AlignToByte();
    if (Bits.Peek(24) == 0x001001) {  // end of facsimile block
      Bits.Skip(24);
      return false;
    }
    if (Bits.OnlyZerosLeft()) return false;
    result = DecodeTwoDimensional();
  } else {
    bool sawEOL = resynced_ || NextEOL();
    resynced_ = false;
    if (!sawEOL && Params.EncodedByteAlign) Bits.AlignToByte();
    bool endOfData = false;
    if (sawEOL) {
      // Consecutive end-of-line codes (each followed by its tag bit in
      // mixed coding) return to control: the data ends.
      const TBitReader afterEOL = Bits;
      if (Params.K > 0) Bits.Skip(1);
      if (NextEOL())
        endOfData = true;
      else
        Bits = afterEOL;
    }
    if (endOfData || Bits.OnlyZerosLeft()) return false;
    // Promised end-of-line codes that are missing mean the data lost step.
    if (Params.EndOfLine && !sawEOL && rows_ > 0) {
      result = TRowResult::Damaged;
    } else {
      const bool twoD = Params.K > 0 && Bits.Read(1) == 0;
      result = twoD ? DecodeTwoDimensional() : DecodeOneDimensional();
      // With promised end-of-line codes a row must end at one; otherwise
      // the row took wrong codes for right ones.
      if (result == TRowResult::Ok && Params.EndOfLine) {
        TBitReader probe = Bits;
        if (!probe.SkipEOL() && !probe.OnlyZerosLeft()) result = TRowResult::Damaged;
      }
    }
  }
  if (result == TRowResult::Damaged) {
    if (tolerant && tolerated_ < Params.DamagedRowsBeforeError && Bits.SeekEOL()) {
      // Tolerated damage: the previous row again, or white after damage.
      ++tolerated_;
      if (previousDamaged_ || rows_ == 0) {
        ReferenceCount = 0;
        std::fill(Reference.begin(), Reference.begin() + 3, Columns);
      }
      previousDamaged_ = true;
      ++rows_;
      resynced_ = true;
      ended_ = false;
      return true;
    }
    damaged_ = true;
    return false;
  }
  previousDamaged_ = false;
  AcceptRow();
  ++rows_;
  ended_ = false;
  return true;
}

void TCCITTFaxDecoder::Finish(bool* damagedOut, std::size_t* bytesUsed) {
  const std::size_t wanted = Params.Rows > 0 ? static_cast<std::size_t>(Params.Rows) : 0;
  if (wanted > 0 && rows_ < wanted) damaged_ = true;
  // An end-of-block code after the last row belongs to this data.
  if (Params.K < 0 && !damaged_ && Bits.Peek(24) == 0x001001) Bits.Skip(24);
  if (damagedOut != nullptr) *damagedOut = damaged_;
  if (bytesUsed != nullptr) *bytesUsed = std::min((Bits.BitPosition() + 7) / 8, Bits.BitSize() / 8);
}

}  // namespace

std::string DecodeFaxRows(std::string_view data, const TCCITTParams& params, bool* damaged,
                          std::size_t* bytesUsed) {
  if (params.Columns <= 0 || params.Columns > kMaxFaxColumns || params.Rows < 0) {
    if (damaged != nullptr) *damaged = true;
    if (bytesUsed != nullptr) *bytesUsed = 0;
    return {};
  }
  TCCITTFaxDecoder decoder(data, params);
  return decoder.Run(damaged, bytesUsed);
}

std::string DecodeCCITTFax(std::string_view data, const TCCITTParams& params, bool* damaged) {
  return DecodeFaxRows(data, params, damaged, nullptr);
}

struct TCCITTRowReader::TState {
  TState(std::string_view data, const TCCITTParams& params) : Params(params), Decoder(data, Params) {}
  TCCITTParams Params;  // the decoder keeps a reference
  TCCITTFaxDecoder Decoder;
  std::string Row;
  bool Finished = false;
  bool Damaged = false;
};

TCCITTRowReader::TCCITTRowReader(std::string_view data, const TCCITTParams& params) {
  if (params.Columns <= 0 || params.Columns > kMaxFaxColumns || params.Rows < 0) {
    damaged_ = true;
    return;
  }
  state_ = std::make_unique<TState>(data, params);
}

TCCITTRowReader::~TCCITTRowReader() = default;

const std::uint8_t* TCCITTRowReader::Next() {
  if (state_ == nullptr || state_->Finished) return nullptr;
  if (!state_->Decoder.Step()) {
    state_->Finished = true;
    state_->Decoder.Finish(&damaged_, nullptr);
    return nullptr;
  }
  state_->Row.clear();
  state_->Decoder.EmitRow(state_->Row);
  return reinterpret_cast<const std::uint8_t*>(state_->Row.data());
}

std::size_t TCCITTRowReader::Rows() const { return state_ != nullptr ? state_->Decoder.Rows() : 0; }

}  // namespace leafcutter::engine::render
