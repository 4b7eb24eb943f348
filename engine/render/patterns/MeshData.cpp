// Mesh data decoding.
#include "engine/render/patterns/MeshData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/render/color/ColorLimits.h"
#include "engine/render/patterns/ShadingLimits.h"

namespace leafcutter::engine::render {
namespace {

// Reads big-endian bit fields of up to 32 bits.
class TBitReader {
 public:
  // Holds only a view, so the bytes must outlive the reader.
  explicit TBitReader(std::string_view data) : data_(data) {}
  bool Read(int bits, std::uint32_t& value) {
    // A field that does not fit whole is refused before the position or value changes, so a
    // truncated record ends the caller's loop.
    if (static_cast<std::size_t>(bits) > Remaining()) return false;
    std::uint64_t v = 0;
    for (int i = 0; i < bits;) {
      const std::size_t byte = bit_ >> 3;
      const int offset = static_cast<int>(bit_ & 7);
      const int take = std::min(8 - offset, bits - i);
      const unsigned b = static_cast<unsigned char>(data_[byte]);
      // Appends the next bits of the byte, high bits first. At offset 2 with 3 bits wanted, the
      // byte moves right by 3 and the mask is 7. A field may start in one byte and end several
      // bytes later.
      v = (v << take) | ((b >> (8 - offset - take)) & ((1u << take) - 1));
      bit_ += static_cast<std::size_t>(take);
      i += take;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
  }
  std::size_t Remaining() const { return data_.size() * 8 - bit_; }

 private:
  std::string_view data_;
  std::size_t bit_ = 0;
};

struct TVertex {
  TPDFPoint P;
  TPDFColor C;
};

// Turns raw fields into points and colours. It keeps references to the format and the colour
// callback, and relies on the checks DecodeMesh makes before building it.
class TMeshReader {
 public:
  TMeshReader(std::string_view data, const TPDFMeshFormat& f, const TPDFMeshColour& colour)
      : bits_(data), f_(f), colour_(colour) {
    // The largest raw value of a field, 255 for 8 bits. Working in double lets 32-bit fields
    // through without an integer shift overflowing, and at least one bit per field keeps the
    // divisors above zero.
    coordMax_ = std::ldexp(1.0, f.BitsPerCoordinate) - 1;
    compMax_ = std::ldexp(1.0, f.BitsPerComponent) - 1;
  }

  bool Flag(int& flag) {
    std::uint32_t v = 0;
    if (!bits_.Read(f_.BitsPerFlag, v)) return false;
    // Only the low two bits count, so an 8-bit flag of 5 reads as 1.
    flag = static_cast<int>(v & 3);
    return true;
  }
  bool Point(TPDFPoint& p) {
    std::uint32_t x = 0, y = 0;
    if (!bits_.Read(f_.BitsPerCoordinate, x) || !bits_.Read(f_.BitsPerCoordinate, y)) return false;
    // Raw 0 gives the low end of the range and the largest raw value exactly the high end: 8 bits
    // over -100 to 100 turn 255 into 100.
    p.X = f_.Decode[0] + x * (f_.Decode[1] - f_.Decode[0]) / coordMax_;
    p.Y = f_.Decode[2] + y * (f_.Decode[3] - f_.Decode[2]) / coordMax_;
    return true;
  }
  bool Colour(TPDFColor& c) {
    double values[kMaxColorComponents];
    for (int i = 0; i < f_.Values; ++i) {
      std::uint32_t v = 0;
      if (!bits_.Read(f_.BitsPerComponent, v)) return false;
      // The value pairs follow the four coordinate entries, so value 0 uses entries 4 and 5.
      const double lo = f_.Decode[4 + 2 * i], hi = f_.Decode[5 + 2 * i];
      values[i] = lo + v * (hi - lo) / compMax_;
    }
    c = colour_(values);
    return true;
  }
  bool Vertex(TVertex& v) { return Point(v.P) && Colour(v.C); }

 private:
  TBitReader bits_;
  const TPDFMeshFormat& f_;
  const TPDFMeshColour& colour_;
  double coordMax_ = 1;
  double compMax_ = 1;
};

bool OneOf(int v, std::initializer_list<int> allowed) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

TPDFMeshPatch Triangle(const TVertex& a, const TVertex& b, const TVertex& c) {
  TPDFMeshPatch t;
  t.Triangle = true;
  t.Points[0] = a.P;
  t.Points[1] = b.P;
  t.Points[2] = c.P;
  t.Colors[0] = a.C;
  t.Colors[1] = b.C;
  t.Colors[2] = c.C;
  return t;
}

// Room for one more patch; sets cut at the bound.
bool Room(const std::vector<TPDFMeshPatch>& out, bool& cut) {
  if (out.size() < kMaxMeshPatches) return true;
  cut = true;
  return false;
}

// Keeps the last triangle as a, b, c. After A, B, C, a vertex D with flag 1 makes B, C, D, and
// with flag 2 makes A, C, D. An incomplete record adds nothing.
void FreeForm(TMeshReader& r, std::vector<TPDFMeshPatch>& out, bool& cut) {
  TVertex a, b, c;
  bool haveTriangle = false;
  std::size_t vertices = 0;
  for (;;) {
    int flag = 0;
    TVertex v;
    if (!r.Flag(flag) || !r.Vertex(v)) return;
    if (++vertices > kMaxMeshVertices) {
      cut = true;
      return;
    }
    if (flag == 0) {
      // A new triangle: two more vertices follow, their flags unused.
      TVertex v2, v3;
      int ignored = 0;
      if (!r.Flag(ignored) || !r.Vertex(v2) || !r.Flag(ignored) || !r.Vertex(v3)) return;
      vertices += 2;
      a = v;
      b = v2;
      c = v3;
      haveTriangle = true;
    } else if (!haveTriangle || flag == 3) {
      return;  // continues a triangle that never began, or an unknown flag: damaged
    } else if (flag == 1) {
      a = b;
      b = c;
      c = v;
    } else {
      b = c;
      c = v;
    }
    if (!Room(out, cut)) return;
    out.push_back(Triangle(a, b, c));
  }
}

// Joins each row to the one before it, two triangles per cell, so two rows of 3 vertices give 4
// triangles. The first row only fills previous, and a row cut short by the end of the data is
// dropped.
void Lattice(TMeshReader& r, int perRow, std::vector<TPDFMeshPatch>& out, bool& cut) {
  std::vector<TVertex> previous, row;
  std::size_t vertices = 0;
  for (;;) {
    row.clear();
    for (int i = 0; i < perRow; ++i) {
      TVertex v;
      if (!r.Vertex(v)) return;
      if (++vertices > kMaxMeshVertices) {
        cut = true;
        return;
      }
      // Rows grow vertex by vertex instead of being reserved from perRow, which may be far larger
      // than the data can fill.
      row.push_back(v);
    }
    if (!previous.empty()) {
      for (int i = 0; i + 1 < perRow; ++i) {
        if (!Room(out, cut)) return;
        out.push_back(Triangle(previous[i], previous[i + 1], row[i]));
        if (!Room(out, cut)) return;
        out.push_back(Triangle(previous[i + 1], row[i + 1], row[i]));
      }
    }
    // Swapping keeps both buffers' storage; the old row is cleared at the top of the loop.
    previous.swap(row);
  }
}

void Patches(TMeshReader& r, bool tensor, std::vector<TPDFMeshPatch>& out, bool& cut) {
  TPDFMeshPatch last;
  bool haveLast = false;
  for (;;) {
    int flag = 0;
    if (!r.Flag(flag)) return;
    TPDFMeshPatch p;
    p.HasInterior = tensor;
    int firstPoint = 0, firstColour = 0;
    if (flag != 0) {
      // The first side and its two corner colours continue the last patch:
      // flag 1 its second side, 2 its third, 3 its fourth.
      if (!haveLast) return;
      // The modulo closes the outline: flag 3 takes points 9, 10, 11 and 0, and colours 3 and 0.
      for (int i = 0; i < 4; ++i) p.Points[i] = last.Points[(flag * 3 + i) % 12];
      p.Colors[0] = last.Colors[flag];
      p.Colors[1] = last.Colors[(flag + 1) % 4];
      firstPoint = 4;
      firstColour = 2;
    }
    // Boundary points, then (tensor) the inner ones: the data lists them
    // next to corners 0, 1, 2 and 3 in turn, as Points[12..15] keeps them.
    const int points = tensor ? 16 : 12;
    for (int i = firstPoint; i < points; ++i)
      if (!r.Point(p.Points[i])) return;
    for (int i = firstColour; i < 4; ++i)
      if (!r.Colour(p.Colors[i])) return;
    // Tested only after a whole patch was read, so cut is not set when the data ends exactly at
    // the bound.
    if (!Room(out, cut)) return;
    out.push_back(p);
    // Stored complete, inherited side included, so that the next patch can continue any of its
    // sides.
    last = p;
    haveLast = true;
  }
}

}  // namespace

// Checks everything the readers index or divide by, then hands over to one of them. Damaged data
// still returns true with what was decoded. cut is only ever set here, so the caller must clear it
// first.
bool DecodeMesh(std::string_view data, const TPDFMeshFormat& f, const TPDFMeshColour& colour,
                std::vector<TPDFMeshPatch>& out, bool& cut) {
  if (!OneOf(f.BitsPerCoordinate, {1, 2, 4, 8, 12, 16, 24, 32})) return false;
  if (!OneOf(f.BitsPerComponent, {1, 2, 4, 8, 12, 16})) return false;
  if (f.Values < 1 || f.Values > kMaxColorComponents) return false;
  // Three values per vertex need 10 entries: four for x and y, and six for the values.
  if (f.Decode.size() < 4 + 2 * static_cast<std::size_t>(f.Values)) return false;
  for (double d : f.Decode)
    if (!std::isfinite(d)) return false;
  TMeshReader reader(data, f, colour);
  switch (f.ShadingType) {
    case 4:
      if (!OneOf(f.BitsPerFlag, {2, 4, 8})) return false;
      FreeForm(reader, out, cut);
      return true;
    case 5:
      // A row of one vertex has no neighbour to form a cell with.
      if (f.VerticesPerRow < 2) return false;
      Lattice(reader, f.VerticesPerRow, out, cut);
      return true;
    case 6:
    case 7:
      if (!OneOf(f.BitsPerFlag, {2, 4, 8})) return false;
      Patches(reader, f.ShadingType == 7, out, cut);
      return true;
    default:
      return false;
  }
}

}  // namespace leafcutter::engine::render
