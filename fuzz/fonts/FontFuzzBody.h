// Body of the font fuzz target, shared with the test that replays saved
// inputs. The first byte chooses what the rest is: CMap text (split and
// looked up), or a font program embedded in a simple or composite font whose
// every code is measured and outlined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/document/Document.h"
#include "engine/render/fonts/CMap.h"
#include "engine/render/fonts/FontCollection.h"
#include "tests/objects/PdfFixture.h"

namespace leafcutter::fuzz {

inline void MeasureAll(engine::render::TPDFRenderFont& font, const std::string& sample) {
  std::vector<engine::render::TPDFCharCode> codes;
  font.SplitCodes(sample, codes);
  for (const auto& c : codes) {
    font.Advance(c);
    font.GlyphPath(c);
    font.Unicode(c);
    font.VerticalOrigin(c);
  }
}

inline void FontFuzzBody(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const int mode = data[0] % 5;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string sample;
  for (int c = 0; c < 256; ++c) sample += static_cast<char>(c);
  sample += body.substr(0, 64);

  if (mode == 0) {
    auto map = engine::render::TPDFCMap::Parse(
        body, [](std::string_view name, int depth) { return engine::render::PredefinedCMap(name, depth); });
    std::vector<engine::render::TPDFCharCode> codes;
    map->SplitCodes(sample, codes);
    for (const auto& c : codes) {
      map->Lookup(c);
      map->Unicode(c);
    }
    return;
  }
  // A font dictionary around the program: TrueType, Type 1, CFF, or a
  // composite font with an embedded CMap made of the same bytes.
  static const char* const kFonts[4] = {
      "<< /Type /Font /Subtype /TrueType /BaseFont /F /FontDescriptor 6 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /F /FontDescriptor 6 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /F /Encoding << /Differences [0 /A /B 65 /uni0041 /g3] >> "
      "/FontDescriptor 7 0 R >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /F /Encoding 9 0 R /DescendantFonts [8 0 R] >>",
  };
  const std::string stream =
      "<< /Length " + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
  testing::PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  f.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  f.Object(5, kFonts[mode - 1]);
  f.Object(6, mode == 1 ? "<< /Flags 4 /FontFile2 10 0 R >>" : "<< /Flags 32 /FontFile 10 0 R >>");
  f.Object(7, "<< /Flags 32 /FontFile3 10 0 R >>");
  f.Object(8,
           "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /F /W [0 [1 2 3] 5 9 100] /W2 [1 [1 2 3]] "
           "/CIDToGIDMap 10 0 R /FontDescriptor 6 0 R >>");
  f.Object(9, stream);
  f.Object(10, stream);
  auto doc = std::make_unique<engine::TPDFDocument>();
  if (doc->LoadFromBytes(f.Build("/Root 1 0 R"), u"") != engine::kLoadOk) return;
  engine::render::TPDFFontCollection fonts(*doc);
  engine::render::TPDFRenderReport report;
  auto* dict = engine::As<engine::TPDFDictionary>(doc->ResolveObjectNumber(5));
  if (engine::render::TPDFRenderFont* font = fonts.FontFor(dict, report)) MeasureAll(*font, sample);
}

}  // namespace leafcutter::fuzz
