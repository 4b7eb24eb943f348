// Body of the shading fuzz target.
#include "fuzz/render/ShadingFuzzEntries.h"

#include <string>
#include <string_view>

#include "engine/document/Document.h"
#include "engine/render/PageRender.h"
#include "tests/objects/PdfFixture.h"

namespace leafcutter::fuzzing {

void FuzzRenderShading(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Only the first zero byte splits the input, so "ab", zero, "cd" gives entries "ab" and data
  // "cd", and later zeros stay in the data. Without a zero, the whole input becomes entries and
  // the data is empty.
  const std::size_t zero = input.find('\0');
  const std::string_view entries = input.substr(0, zero);
  const std::string_view bytes = zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);
  const std::string content =
      "q 0 0 32 48 re W n /Sh sh Q /Pattern cs /P0 scn 32 0 32 24 re f 4 w /Pattern CS /P1 SCN 34 26 m 62 46 "
      "l S";
  testing::PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  f.Object(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 64 48] /Contents 4 0 R /Resources << /Shading << /Sh "
           "5 0 R "
           ">> /Pattern << /P0 6 0 R /P1 7 0 R >> >> >>");
  f.Object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  f.Object(5, "<< /Length " + std::to_string(bytes.size()) + " " + std::string(entries) + " >>\nstream\n" +
                  std::string(bytes) + "\nendstream");
  // The matrix halves the shading and shifts it by 3, so (10, 10) moves to (8, 8).
  f.Object(6, "<< /PatternType 2 /Shading 5 0 R /Matrix [0.5 0 0 0.5 3 3] >>");
  const std::string cell = "0 0 10 10 re W n /Sh sh";
  // The steps are smaller than the 10 by 10 cell, so neighbouring cells overlap by 3 units across
  // and 1 unit up.
  f.Object(7,
           "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 7 /YStep 9 "
           "/Resources << /Shading << /Sh 5 0 R >> >> /Length " +
               std::to_string(cell.size()) + " >>\nstream\n" + cell + "\nendstream");
  engine::TPDFDocument doc;
  if (doc.LoadFromBytes(f.Build(), u"") != engine::kLoadOk) return;
  const engine::render::TPDFPageBitmap bitmap = engine::render::DrawPage(doc, 1, 72);
  (void)bitmap.Report.Summary();
}

}  // namespace leafcutter::fuzzing
