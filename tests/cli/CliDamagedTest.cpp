// Pages whose content could not be read, or that draw nothing where they
// should, are kept by `scan` with the reason, never judged blank: files cut
// short at several points, content parts missing from the file or cut
// short, XObjects that are not there, glyphs a font does not have, and
// annotations drawn without an appearance.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "engine/objects/Flate.h"
#include "engine/render/fonts/FontFace.h"
#include "tests/app/JobFixtures.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/objects/PdfFixture.h"

using namespace leafcutter;
using namespace leafcutter::testing;
namespace fs = std::filesystem;

namespace {

const char* const kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

fs::path Write(const std::string& name, const std::string& bytes) {
  const fs::path path = JobTestDir("damaged") / name;
  WriteBytes(path, bytes);
  return path;
}

struct PageLine {
  std::string Verdict;  // "blank" or "kept"
  double Share = 0;
  std::string Reason;  // the fifth field
};

// `scan` of one file, page by page.
std::vector<PageLine> Scan(const fs::path& file) {
  const Result r = Cli({"scan", "--jobs", "1", file.string()});
  std::vector<PageLine> pages;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream f(line);
    for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
    if (fields.size() < 4) continue;
    pages.push_back({fields[3], std::stod(fields[2]), fields.size() > 4 ? fields[4] : ""});
  }
  return pages;
}

// A text file of Pages pages, Helvetica, Flate-compressed content: the page
// dictionaries first and the content streams after them, or each page
// followed by its content.
std::string TextFile(int pages, bool interleaved) {
  PdfFixture pdf;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  pdf.Object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  auto page = [&](int i) {
    pdf.Object(4 + 2 * i,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 "
               "0 R >> >> /Contents " +
                   std::to_string(5 + 2 * i) + " 0 R >>");
  };
  auto content = [&](int i) {
    std::string text = "BT /F1 11 Tf 50 740 Td 14 TL\n";
    for (int line = 0; line < 40; ++line)
      text += "(Page " + std::to_string(i + 1) + " line " + std::to_string(line) +
              ": the quick brown fox jumps over the lazy dog) '\n";
    text += "ET";
    pdf.Object(5 + 2 * i, StreamObject(engine::DeflateData(text), " /Filter /FlateDecode"));
  };
  for (int i = 0; i < pages; ++i) {
    page(i);
    if (interleaved) content(i);
  }
  if (!interleaved)
    for (int i = 0; i < pages; ++i) content(i);
  return pdf.Build();
}

TEST(cliDamaged, FilesCutShortKeepEveryPage) {
  for (const bool interleaved : {false, true}) {
    const std::string whole = TextFile(8, interleaved);
    const std::vector<PageLine> intact = Scan(Write("whole.pdf", whole));
    ASSERT_EQ(intact.size(), 8u);
    for (const PageLine& p : intact) {
      EXPECT_EQ(p.Verdict, "kept");
      EXPECT_GT(p.Share, 0.05);
      EXPECT_EQ(p.Reason, "");
    }
    // Cut -> no page judged blank; the pages whose content lay in the lost part say why.
    for (const int percent : {10, 30, 50, 70, 90}) {
      const std::string name = "cut" + std::to_string(percent) + (interleaved ? "i" : "") + ".pdf";
      const fs::path file = Write(name, whole.substr(0, whole.size() * percent / 100));
      const std::vector<PageLine> pages = Scan(file);
      EXPECT_FALSE(pages.empty()) << name;
      int lost = 0;
      for (const PageLine& p : pages) {
        EXPECT_EQ(p.Verdict, "kept") << name << ": " << p.Reason;
        if (p.Share == 0) {
          ++lost;
          EXPECT_FALSE(p.Reason.empty()) << name;
        }
      }
      // Below 90 % content streams are lost; at 90 % only the table is.
      if (percent < 90) {
        EXPECT_GT(lost, 0) << name;
      }
    }
  }
}

// A one-page file whose page draws Content with the given resources and extra objects.
std::string OnePage(const std::string& contentsEntry, const std::string& resources,
                    const std::vector<std::pair<int, std::string>>& objects,
                    const std::string& pageExtra = "") {
  PdfFixture pdf;
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << " + resources +
                    " >> /Contents " + contentsEntry + pageExtra + " >>");
  for (const auto& [number, body] : objects) pdf.Object(number, body);
  return pdf.Build();
}

TEST(cliDamaged, UnreadContentKeepsThePage) {
  const std::string text = "BT /F1 24 Tf 20 90 Td (Quill) Tj ET";
  const std::string packed = engine::DeflateData(text);
  const std::string font = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
  struct Case {
    const char* Name;
    std::string Pdf;
    const char* Reason;  // expected in the fifth field
  } cases[] = {
      {"array-part-missing", OnePage("[4 0 R 9 0 R]", font, {{4, StreamObject("")}}),
       "stands in for the page content 9 0 R"},
      {"flate-ends-early",
       OnePage("4 0 R", font,
               {{4, StreamObject(packed.substr(0, packed.size() / 2), " /Filter /FlateDecode")}}),
       "Flate data ends early"},
      {"xobject-absent", OnePage("4 0 R", "", {{4, StreamObject("q 100 0 0 100 10 10 cm /Im9 Do Q")}}),
       "XObject /Im9 not found"},
      {"font-missing", OnePage("4 0 R", "/Font << /F1 8 0 R >>", {{4, StreamObject(text)}}),
       "object 8 is missing from the file"},
      {"image-short",
       OnePage("4 0 R", "/XObject << /Im1 5 0 R >>",
               {{4, StreamObject("q 100 0 0 100 10 10 cm /Im1 Do Q")},
                {5, StreamObject("",
                                 " /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 8")}}),
       "its data ends before its last sample"},
  };
  // A content stream the table puts where another object lies: where it is
  // not found (or not yet found by the reading of the table), it is skipped,
  // and the page says so.
  PdfFixture misplaced;
  misplaced.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  misplaced.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  misplaced.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << " + font +
                          " >> /Contents 4 0 R >>");
  misplaced.Object(4, StreamObject(text));
  misplaced.SetOffset(4, misplaced.Offset(2));
  const std::vector<PageLine> skipped = Scan(Write("misplaced.pdf", misplaced.Build()));
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].Verdict, "kept");
  // The reading finds the object by its header: the page is drawn whole.
  EXPECT_GT(skipped[0].Share, 0.001) << skipped[0].Reason;
  EXPECT_EQ(skipped[0].Reason, "");

  for (const Case& c : cases) {
    const std::vector<PageLine> pages = Scan(Write(std::string(c.Name) + ".pdf", c.Pdf));
    ASSERT_EQ(pages.size(), 1u) << c.Name;
    EXPECT_EQ(pages[0].Verdict, "kept") << c.Name;
    EXPECT_NE(pages[0].Reason.find(c.Reason), std::string::npos) << c.Name << ": " << pages[0].Reason;
  }
}

// The glyph numbers of a string in the installed Liberation Sans.
std::vector<std::uint32_t> Glyphs(const std::string& text) {
  auto face = engine::render::TPDFFontFace::FromFile(kLiberationSans, 0);
  std::vector<std::uint32_t> glyphs;
  if (face != nullptr)
    for (char c : text) glyphs.push_back(face->UnicodeIndex(static_cast<unsigned char>(c)));
  return glyphs;
}

std::string CidFontPage(const std::string& cidToGid, const std::string& shown) {
  const std::string program = ReadBytes(kLiberationSans);
  return OnePage(
      "4 0 R", "/Font << /F1 5 0 R >>",
      {{4, StreamObject("BT /F1 36 Tf 20 80 Td <" + shown + "> Tj ET")},
       {5,
        "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+LiberationSans /Encoding /Identity-H "
        "/DescendantFonts [6 0 R] >>"},
       {6,
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+LiberationSans /CIDToGIDMap 8 0 R "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
        "/FontDescriptor 7 0 R /DW 600 >>"},
       {7,
        "<< /Type /FontDescriptor /FontName /ABCDEF+LiberationSans /Flags 4 /FontBBox [-203 -303 "
        "1050 910] /ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 700 /StemV 80 /FontFile2 9 "
        "0 R >>"},
       {8, StreamObject(cidToGid)},
       {9, StreamObject(program, " /Length1 " + std::to_string(program.size()))}});
}

TEST(cliDamaged, CidTrueTypeDrawsThroughItsMapAndReportsCodesWithoutGlyphs) {
  ASSERT_TRUE(fs::exists(kLiberationSans));
  const std::vector<std::uint32_t> glyphs = Glyphs("Quill");
  ASSERT_EQ(glyphs.size(), 5u);
  // CIDs 1..5 map to the glyphs of "Quill"; CID 6 maps to glyph 0.
  std::string map(2, '\0');
  for (std::uint32_t g : glyphs) map += {static_cast<char>(g >> 8), static_cast<char>(g & 0xFF)};
  map += std::string(2, '\0');
  const std::vector<PageLine> drawn = Scan(Write("cid-map.pdf", CidFontPage(map, "00010002000300040005")));
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].Verdict, "kept");
  EXPECT_GT(drawn[0].Share, 0.01);
  EXPECT_EQ(drawn[0].Reason, "");
  const std::vector<PageLine> missing = Scan(Write("cid-nothing.pdf", CidFontPage(map, "0006")));
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].Verdict, "kept");
  EXPECT_NE(missing[0].Reason.find("has no glyph"), std::string::npos) << missing[0].Reason;
}

// A symbolic subset without /Encoding whose only cmap is (3,0): one-byte
// codes reach the glyphs through it, at the codes themselves or at 0xF000
// above them. Made from Liberation Sans by renaming its (3,1) subtable.
TEST(cliDamaged, SymbolicTrueTypeReachesGlyphsThroughItsSymbolCmap) {
  std::string program = ReadBytes(kLiberationSans);
  ASSERT_FALSE(program.empty());
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(program[at]) << 8 |
                                 static_cast<unsigned char>(program[at + 1]));
  };
  auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  std::size_t cmap = 0;
  for (unsigned t = 0; t < u16(4); ++t)
    if (program.compare(12 + 16 * t, 4, "cmap") == 0) cmap = u32(12 + 16 * t + 8);
  ASSERT_NE(cmap, 0u);
  bool renamed = false;
  for (unsigned s = 0; s < u16(cmap + 2); ++s) {
    const std::size_t record = cmap + 4 + 8 * s;
    // Every other subtable gets an unknown platform, the (3,1) one becomes (3,0).
    if (u16(record) == 3 && u16(record + 2) == 1) {
      program[record + 3] = 0;
      renamed = true;
    } else {
      program[record + 1] = 9;
    }
  }
  ASSERT_TRUE(renamed);
  const std::string pdf = OnePage(
      "4 0 R", "/Font << /F1 5 0 R >>",
      {{4, StreamObject("BT /F1 36 Tf 20 80 Td (Quill) Tj ET")},
       {5,
        "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans /FirstChar 32 /LastChar 126 "
        "/FontDescriptor 6 0 R >>"},
       {6,
        "<< /Type /FontDescriptor /FontName /ABCDEF+LiberationSans /Flags 4 /FontBBox [-203 -303 1050 "
        "910] /ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>"},
       {7, StreamObject(program, " /Length1 " + std::to_string(program.size()))}});
  const std::vector<PageLine> pages = Scan(Write("symbolic-30.pdf", pdf));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Verdict, "kept");
  EXPECT_GT(pages[0].Share, 0.01);
  EXPECT_EQ(pages[0].Reason, "");
}

TEST(cliDamaged, AnnotationsWithoutAppearance) {
  // A line with a rectangle of no height is drawn from /L; a note of text
  // without an appearance is reported.
  const std::string line = OnePage("4 0 R", "",
                                   {{4, StreamObject("")},
                                    {5,
                                     "<< /Type /Annot /Subtype /Line /Rect [20 100 280 100] /L [20 100 "
                                     "280 100] /C [1 0 0] /BS << /W 4 >> >>"}},
                                   " /Annots [5 0 R]");
  const std::vector<PageLine> drawn = Scan(Write("line-annotation.pdf", line));
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].Verdict, "kept");
  EXPECT_GT(drawn[0].Share, 0.01);
  EXPECT_EQ(drawn[0].Reason, "");
  const std::string note = OnePage("4 0 R", "",
                                   {{4, StreamObject("")},
                                    {5,
                                     "<< /Type /Annot /Subtype /FreeText /Rect [20 20 280 180] "
                                     "/Contents (Quill) /DA (/Helv 12 Tf 0 g) /RC (<p>Quill</p>) >>"}},
                                   " /Annots [5 0 R]");
  const std::vector<PageLine> reported = Scan(Write("freetext.pdf", note));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].Verdict, "kept");
  EXPECT_NE(reported[0].Reason.find("FreeText"), std::string::npos) << reported[0].Reason;
}

}  // namespace

namespace {

// A one-page file whose page has the given boxes and draws content.
std::string BoxedPage(const std::string& boxes, const std::string& content) {
  PdfFixture pdf;
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Object(3, "<< /Type /Page /Parent 2 0 R " + boxes + " /Contents 4 0 R >>");
  pdf.Object(4, StreamObject(content));
  return pdf.Build();
}

// A MediaBox that is no rectangle: another box gives the page its size;
// without one the letter page is a guess, and a page that draws anything,
// inside it or beyond, is not judged blank on a guessed size.
TEST(cliDamaged, MediaBoxThatIsNoRectangle) {
  const std::string square = "0 0 1 rg 10 10 40 50 re f";  // 0.4 % of a letter page, 5 % of 200 x 200
  struct Case {
    const char* Name;
    std::string Pdf;
    const char* Verdict;
    const char* Reason;  // expected in the fifth field ("" for none)
  } cases[] = {
      {"crop-box-gives-the-size",
       BoxedPage("/MediaBox [0 0 200] /CropBox [0 0 1000 1000]", "0 0 1 rg 880 880 100 100 re f"), "kept",
       ""},
      {"guessed-size-small-square", BoxedPage("/MediaBox [0 0 200]", square), "kept", "size is not known"},
      {"guessed-size-content-beyond", BoxedPage("/MediaBox [0 0 200]", "0 0 1 rg 700 900 80 80 re f"), "kept",
       "size is not known"},
      {"guessed-size-nothing-drawn", BoxedPage("/MediaBox [0 0 200]", "q Q"), "blank", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path file = Write(std::string(c.Name) + ".pdf", c.Pdf);
    const std::vector<PageLine> pages = Scan(file);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].Verdict, c.Verdict) << pages[0].Reason;
    if (*c.Reason == '\0')
      EXPECT_EQ(pages[0].Reason, "");
    else
      EXPECT_NE(pages[0].Reason.find(c.Reason), std::string::npos) << pages[0].Reason;
  }
  // The page drawn with the CropBox's size, beyond the letter page.
  const fs::path cropBoxFile = Write("crop-box.pdf", cases[0].Pdf);  // Write empties the folder first
  const fs::path png = cropBoxFile.parent_path() / "crop-box.png";
  const Result r =
      Cli({"render", cropBoxFile.string(), "--page", "1", "--dpi", "72", "--output", png.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string bytes = ReadBytes(png);
  ASSERT_GT(bytes.size(), 24u);
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
           (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
  };
  EXPECT_EQ(be32(16), 1000);  // PNG width and height at 72 dpi
  EXPECT_EQ(be32(20), 1000);
}

}  // namespace
