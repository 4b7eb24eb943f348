// Inline images: the BI dictionary, the data after ID and the search for the
// EI that ends them.
#include <algorithm>
#include <cstring>

#include "engine/objects/Flate.h"
#include "engine/objects/TextFilters.h"
#include "engine/render/color/ColorSpace.h"
#include "engine/render/images/ImageDecodeInternal.h"
#include "engine/render/images/ImageLimits.h"

namespace leafcutter::engine::render {
namespace {

bool IsSpace(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

std::string FullKey(const std::string& key) {
  static constexpr std::pair<std::string_view, std::string_view> kShort[] = {
      {"BPC", "BitsPerComponent"},
      {"CS", "ColorSpace"},
      {"D", "Decode"},
      {"DP", "DecodeParms"},
      {"F", "Filter"},
      {"H", "Height"},
      {"IM", "ImageMask"},
      {"I", "Interpolate"},
      {"W", "Width"},
      {"L", "Length"},
  };
  for (const auto& [abbreviation, full] : kShort)
    if (key == abbreviation) return std::string(full);
  return key;
}

// Expands filter abbreviations in a /Filter value (a name or an array).
TPDFObject* ExpandFilters(TPDFStructure& pool, TPDFObject* value) {
  if (auto* name = As<TPDFName>(value)) return pool.NewName(FullFilterName(name->Value()));
  if (auto* list = As<TPDFArray>(value)) {
    TPDFArray* expanded = pool.NewArray();
    for (std::size_t i = 0; i < list->Count(); ++i)
      expanded->Add(ExpandFilters(pool, list->Item(static_cast<std::ptrdiff_t>(i))));
    return expanded;
  }
  return value;
}

// A candidate end: "EI", then a white-space byte, then ten bytes of white
// space or printable text (fewer when the content ends sooner).
bool IsEndCandidate(std::string_view content, std::size_t at) {
  if (at + 2 > content.size() || content[at] != 'E' || content[at + 1] != 'I') return false;
  if (at + 2 == content.size()) return true;
  if (!IsSpace(static_cast<unsigned char>(content[at + 2]))) return false;
  for (std::size_t i = at + 3; i < content.size() && i < at + 13; ++i) {
    const auto c = static_cast<unsigned char>(content[i]);
    if (!IsSpace(c) && (c < 32 || c > 122)) return false;
  }
  return true;
}

std::size_t FindCandidate(std::string_view content, std::size_t from) {
  for (std::size_t at = content.find("EI", from); at != std::string_view::npos;
       at = content.find("EI", at + 1))
    if (IsEndCandidate(content, at)) return at;
  return std::string_view::npos;
}

// Any "EI" that stands as a token, for data whose end is known already.
std::size_t FindToken(std::string_view content, std::size_t from) {
  for (std::size_t at = content.find("EI", from); at != std::string_view::npos;
       at = content.find("EI", at + 1)) {
    const bool before = at == 0 || IsSpace(static_cast<unsigned char>(content[at - 1])) || at == from;
    const bool after = at + 2 >= content.size() || IsSpace(static_cast<unsigned char>(content[at + 2]));
    if (before && after) return at;
  }
  return FindCandidate(content, from);
}

// The end of JPEG data: markers walked from the start marker to the end
// marker. npos when the data do not end properly.
std::size_t JpegEnd(std::string_view content, std::size_t start) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(content[i]); };
  std::size_t p = start;
  while (p + 1 < content.size() && !(byte(p) == 0xFF && byte(p + 1) == 0xD8)) {
    if (p - start > 16) return std::string_view::npos;
    ++p;
  }
  p += 2;
  while (p + 1 < content.size()) {
    if (byte(p) != 0xFF) {
      ++p;  // entropy-coded data between markers
      continue;
    }
    const unsigned char marker = byte(p + 1);
    if (marker == 0xD9) return p + 2;
    if (marker == 0x00 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      p += marker == 0xFF ? 1 : 2;
      continue;
    }
    if (p + 3 >= content.size()) return std::string_view::npos;
    const std::size_t length = (static_cast<std::size_t>(byte(p + 2)) << 8) | byte(p + 3);
    p += 2 + length;
  }
  return std::string_view::npos;
}

}  // namespace

bool DecodeInlineImage(TPDFDocument& document, std::string_view content, std::size_t& position,
                       TPDFDictionary* resources, const TPDFImageHints& hints, TPDFDecodedImage& out,
                       std::string& error) {
  out = TPDFDecodedImage{};
  TPDFStructure pool;
  pool.OnResolveReference = [&document](TPDFIndRef& ref, std::int32_t, std::int32_t) -> TPDFObject* {
    return document.Resolve(&ref);
  };
  TPDFDictionary* dict = pool.NewDictionary();

  // The dictionary: key and value pairs up to ID.
  std::size_t p = position;
  bool sawId = false;
  for (int entries = 0; p < content.size(); ++entries) {
    while (p < content.size() && IsSpace(static_cast<unsigned char>(content[p]))) ++p;
    if (p < content.size() && content[p] == '%') {
      while (p < content.size() && content[p] != '\n' && content[p] != '\r') ++p;
      continue;
    }
    if (p + 1 < content.size() && content[p] == 'I' && content[p + 1] == 'D' &&
        (p + 2 >= content.size() || IsSpace(static_cast<unsigned char>(content[p + 2])))) {
      sawId = true;
      p += 2;
      break;
    }
    if (p >= content.size() || entries >= kMaxInlineImageEntries || content[p] != '/') break;
    std::size_t consumed = 0;
    auto* key = As<TPDFName>(pool.ParseObject(content.substr(p), consumed));
    if (key == nullptr || consumed == 0) break;
    p += consumed;
    consumed = 0;
    TPDFObject* value = pool.ParseObject(content.substr(p), consumed);
    if (consumed == 0) break;
    p += consumed;
    const std::string full = FullKey(key->Value());
    dict->SetItem(full, full == "Filter" ? ExpandFilters(pool, value) : value);
  }
  if (!sawId) {
    // Without ID there is no data to skip: resume after the next EI, if any.
    const std::size_t ei = FindToken(content, p);
    position = ei == std::string_view::npos ? content.size() : ei + 2;
    error = "inline image without ID";
    return false;
  }
  // The data begin after the one white-space byte that follows ID.
  const std::size_t start = std::min(content.size(), p + 1);

  // Filters decide how the end is found.
  std::vector<std::string> filters;
  if (TPDFObject* f = dict->Lookup("Filter")) {
    if (auto* name = As<TPDFName>(f)) filters.push_back(name->Value());
    if (auto* list = As<TPDFArray>(f))
      for (std::size_t i = 0; i < list->Count(); ++i)
        if (auto* n = As<TPDFName>(list->Item(static_cast<std::ptrdiff_t>(i)))) filters.push_back(n->Value());
  }
  const bool imageMask = [&] {
    auto* b = As<TPDFBoolean>(dict->Lookup("ImageMask"));
    return b != nullptr && b->Value();
  }();
  auto integer = [&](std::string_view key) -> std::int64_t {
    auto* n = As<TPDFNumeric>(document.Resolve(dict->Lookup(key)));
    return n != nullptr ? std::clamp<std::int64_t>(n->AsInteger(), 0, kMaxImageSide) : 0;
  };
  int components = 1;
  if (!imageMask) {
    if (TPDFObject* spec = dict->Lookup("ColorSpace")) {
      if (auto space = MakeColorSpace(document, spec, resources, nullptr)) components = space->Components();
    }
  }
  std::int64_t bits = imageMask ? 1 : integer("BitsPerComponent");
  if (bits == 0) {
    // Writers leave /BPC out of one-bit grey images.
    bits = 1;
    if (!imageMask && components == 1) dict->SetItem("BitsPerComponent", pool.NewNumeric(1));
  }
  const std::uint64_t expected = static_cast<std::uint64_t>(integer("Height")) *
                                 ((static_cast<std::uint64_t>(integer("Width")) * components * bits + 7) / 8);

  std::size_t dataEnd = std::string_view::npos;  // where the data end
  std::size_t ei = std::string_view::npos;       // where EI is
  const std::string first = filters.empty() ? std::string() : filters.front();
  if (first == "DCTDecode" && filters.size() == 1) {
    dataEnd = JpegEnd(content, start);
    if (dataEnd != std::string_view::npos) ei = FindToken(content, dataEnd);
  } else if (first == "ASCII85Decode") {
    const std::size_t tilde = content.find("~>", start);
    if (tilde != std::string_view::npos) {
      dataEnd = tilde + 2;
      ei = FindToken(content, dataEnd);
    }
  } else if (filters.empty()) {
    if (expected <= content.size() - start) {
      dataEnd = start + static_cast<std::size_t>(expected);
      ei = FindToken(content, dataEnd);
    }
  } else if (first == "FlateDecode" &&
             (filters.size() == 1 || (filters.size() == 2 && filters[1] == "RunLengthDecode"))) {
    // Compressed data may hold "EI" themselves: take the first candidate
    // whose data inflate to (nearly) the size the image needs.
    int tries = 0;
    for (std::size_t at = FindCandidate(content, start); at != std::string_view::npos;
         at = FindCandidate(content, at + 1)) {
      if (++tries > kMaxInlineEndCandidates || content.size() - at < 16) {
        ei = at;
        break;
      }
      std::string inflated =
          InflateData(content.substr(start, at - start), static_cast<std::size_t>(expected) + 16);
      if (filters.size() == 2) inflated = DecodeRunLength(inflated, static_cast<std::size_t>(expected) + 16);
      if (inflated.size() + 4 > expected) {
        ei = at;
        break;
      }
    }
  }
  if (ei == std::string_view::npos) ei = FindCandidate(content, start);
  if (ei == std::string_view::npos) {
    position = content.size();
    error = "inline image without EI";
    return false;
  }
  if (dataEnd == std::string_view::npos || dataEnd > ei) dataEnd = ei;
  position = ei + 2;
  return DecodeImageData(document, *dict, content.substr(start, dataEnd - start), resources, hints, out,
                         error);
}

}  // namespace leafcutter::engine::render
