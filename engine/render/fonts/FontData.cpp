// Lookups over the generated tables and the compressed CMap blob.
#include "engine/render/fonts/FontData.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine/render/fonts/FontLimits.h"

// The CMap blob is linked in as read-only data; the build passes its path.
asm(".section .rodata\n"
    ".balign 16\n"
    ".global leafcutter_cmap_blob_begin\n"
    ".hidden leafcutter_cmap_blob_begin\n"
    "leafcutter_cmap_blob_begin:\n"
    ".incbin \"" LEAFCUTTER_CMAP_BLOB
    "\"\n"
    ".global leafcutter_cmap_blob_end\n"
    ".hidden leafcutter_cmap_blob_end\n"
    "leafcutter_cmap_blob_end:\n"
    ".byte 0\n"
    ".previous\n");
// Declared as arrays so that each name yields the address of its label; the blob's length is the
// difference of the two.
extern "C" const unsigned char leafcutter_cmap_blob_begin[];
extern "C" const unsigned char leafcutter_cmap_blob_end[];

namespace leafcutter::engine::render::fontdata {
namespace {

// Binary search by byte order, so rows must be sorted by Name the way string_view compares. A
// missing name or a count of 0 gives nullptr.
const TNameCode* FindName(const TNameCode* rows, std::size_t count, std::string_view name) {
  const TNameCode* end = rows + count;
  const TNameCode* it = std::lower_bound(rows, end, name, [](const TNameCode& row, std::string_view key) {
    return std::string_view(row.Name) < key;
  });
  return (it != end && std::string_view(it->Name) == name) ? it : nullptr;
}

// Little-endian and read byte by byte, so p needs no alignment: bytes 01 02 00 00 give 513.
std::uint32_t ReadU32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

}  // namespace

std::optional<std::uint32_t> GlyphNameUnicode(std::string_view name) {
  if (const TNameCode* row = FindName(kGlyphList, kGlyphListCount, name)) return row->Value;
  if (const TNameCode* row = FindName(kDingbatsList, kDingbatsListCount, name)) return row->Value;
  return std::nullopt;
}

std::optional<int> StandardWidth(int k, std::string_view glyphName) {
  // k is one-based, so font 1 is row 0. An unlisted glyph also gives nullopt, which keeps it apart
  // from a listed width of 0.
  if (k < 1 || k > 14) return std::nullopt;
  const TStandardMetrics& m = kStandardMetrics[k - 1];
  if (const TNameCode* row = FindName(m.Widths, m.WidthCount, glyphName)) return row->Value;
  return std::nullopt;
}

// Walks the blob from the front: "LCMP", an entry count, then per entry a 2-byte name length, the
// name, the unpacked size, the packed size and the zlib data. Only the matching entry is
// decompressed.
std::optional<std::string> PredefinedCMapText(std::string_view name) {
  const unsigned char* p = leafcutter_cmap_blob_begin;
  const unsigned char* end = leafcutter_cmap_blob_end;
  if (end - p < 8 || std::memcmp(p, "LCMP", 4) != 0) return std::nullopt;
  const std::uint32_t count = ReadU32(p + 4);
  p += 8;
  for (std::uint32_t i = 0; i < count && end - p >= 2; ++i) {
    const std::size_t nameLength = p[0] | (p[1] << 8);
    // The fixed part of an entry is 2 + nameLength + 8 bytes; it must fit before the sizes are
    // read.
    if (std::size_t(end - p) < 2 + nameLength + 8) break;
    const std::string_view entryName(reinterpret_cast<const char*>(p + 2), nameLength);
    const std::uint32_t size = ReadU32(p + 2 + nameLength);
    const std::uint32_t packed = ReadU32(p + 6 + nameLength);
    const unsigned char* data = p + 10 + nameLength;
    if (std::size_t(end - data) < packed) break;
    if (entryName == name) {
      // Checked before the string is allocated, since size comes straight from the blob.
      if (size > kMaxCMapTextBytes) return std::nullopt;
      std::string text(size, '\0');
      uLongf outSize = size;
      if (uncompress(reinterpret_cast<Bytef*>(text.data()), &outSize, data, packed) != Z_OK)
        return std::nullopt;
      // uncompress sets outSize to the bytes really written, which may be fewer than size.
      text.resize(outSize);
      return text;
    }
    p = data + packed;
  }
  return std::nullopt;
}

}  // namespace leafcutter::engine::render::fontdata
