// Saving: the byte format, and independent tools judging saved files.
#include <gtest/gtest.h>

#include "engine/document/Document.h"
#include "engine/facade/internal/DocumentEdits.h"
#include "engine/include/PdfEngine.h"
#include "engine/objects/Flate.h"
#include "tests/document/DocumentTestSupport.h"

namespace leafcutter::engine {
namespace {

namespace fs = std::filesystem;
using testing::NestedFivePages;
using testing::PdfFixture;

class SaveTest : public ::testing::Test {
 protected:
  // Loads the file at input through the engine's API, removes the listed
  // pages and writes the saved bytes to output.
  static void RemoveAndSave(const fs::path& input, const std::vector<int>& pages, int remaining,
                            const fs::path& output) {
    PdfResult<PdfDocument> pdf = LoadDocumentFile(input.string(), "");
    ASSERT_TRUE(pdf) << pdf.Error().Message;
    PdfResult<int> removed = pdf->RemovePages(pages);
    ASSERT_TRUE(removed) << removed.Error().Message;
    ASSERT_EQ(pdf->PageCount(), remaining);
    PdfResult<std::string> saved = pdf->Save();
    ASSERT_TRUE(saved) << saved.Error().Message;
    testing::WriteBytes(output, *saved);
  }
  static std::vector<int> PageRun(int start, int count) {
    std::vector<int> pages;
    for (int n = start; n < start + count; ++n) pages.push_back(n);
    return pages;
  }
  // A loaded document, for what the typed API does not show.
  static std::unique_ptr<TPDFDocument> Loaded(const std::string& bytes) {
    auto doc = std::make_unique<TPDFDocument>();
    EXPECT_EQ(doc->LoadFromBytes(bytes, u""), kLoadOk);
    return doc;
  }
};

TEST_F(SaveTest, NewDocumentLayout) {
  std::unique_ptr<TPDFDocument> pdf = facade_internal::MakeEmptyDocument(DefaultLoadHooks());
  std::string bytes = facade_internal::SaveDocumentBytes(*pdf);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  // Objects 1 to 6 in order: tree root, page, catalog, info, drawing layer, XMP.
  std::size_t last = 0;
  for (int n = 1; n <= 6; ++n) {
    std::size_t at = bytes.find("\n" + std::to_string(n) + " 0 obj\n");
    ASSERT_NE(at, std::string::npos) << n;
    EXPECT_GT(at, last);
    last = at;
  }
  EXPECT_NE(bytes.find("xref\n0 7\n0000000000 65535 f \n"), std::string::npos);
  std::size_t trailer = bytes.find("trailer\n");
  ASSERT_NE(trailer, std::string::npos);
  std::string tail = bytes.substr(trailer);
  EXPECT_NE(tail.find("/Root 3 0 R"), std::string::npos);
  EXPECT_NE(tail.find("/Info 4 0 R"), std::string::npos);
  EXPECT_NE(tail.find("/ID"), std::string::npos);
  std::size_t xref = bytes.rfind("xref\n0 7");
  EXPECT_NE(bytes.find("startxref\n" + std::to_string(xref) + "\n%%EOF\n"), std::string::npos);
  // Every in-use entry points at its object header.
  for (int n = 1; n <= 6; ++n) {
    std::string entry = bytes.substr(xref + 9 + 20 * n, 20);
    std::size_t offset = std::stoull(entry.substr(0, 10));
    EXPECT_EQ(bytes.compare(offset, std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"), 0) << n;
  }
  EXPECT_NE(bytes.find("/Type/Metadata"), std::string::npos);
  EXPECT_NE(bytes.find("<?xpacket end="), std::string::npos);
}

TEST_F(SaveTest, ToolsAcceptSavedFilesAndKeptPagesRenderIdentically) {
  const fs::path input = testing::ScratchDir() / "nested.pdf";
  testing::WriteBytes(input, NestedFivePages());
  struct Case {
    int start, count;
    std::vector<int> kept;
  } cases[] = {{1, 1, {2, 3, 4, 5}}, {3, 1, {1, 2, 4, 5}}, {5, 1, {1, 2, 3, 4}}, {1, 5, {5}}, {2, 3, {1, 5}}};
  std::vector<std::string> inputPages;
  for (int n = 1; n <= 5; ++n) inputPages.push_back(testing::RenderPage(input, n));
  ASSERT_FALSE(inputPages[0].empty()) << "pdftoppm produced nothing";
  EXPECT_NE(inputPages[0], inputPages[1]);  // the pages really differ
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.count));
    const fs::path output = testing::ScratchDir() / "out.pdf";
    ASSERT_NO_FATAL_FAILURE(
        RemoveAndSave(input, PageRun(c.start, c.count), static_cast<int>(c.kept.size()), output));
    std::string check;
    EXPECT_EQ(testing::Run("qpdf --check '" + output.string() + "'", &check), 0) << check;
    EXPECT_EQ(testing::PdfInfoPages(output), static_cast<int>(c.kept.size()));
    for (std::size_t i = 0; i < c.kept.size(); ++i)
      EXPECT_EQ(testing::RenderPage(output, static_cast<int>(i) + 1), inputPages[c.kept[i] - 1]) << c.kept[i];
  }
}

// Reals read from the file keep their value through a save: a rotated
// shading pattern and Type 3 fonts with tiny font matrices draw exactly as
// before (rounding them moves the gradient, scales or hides the glyphs).
TEST_F(SaveTest, KeptPageWithFinePrecisionRendersPixelIdentical) {
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 600 400] >>");
  f.Object(3,
           "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Pattern << /P1 6 0 R >> "
           "/Font << /F1 7 0 R /F2 8 0 R >> >> >>");
  f.Object(4, "<< /Type /Page /Parent 2 0 R /Contents 9 0 R >>");
  f.Object(5, testing::StreamObject("/Pattern cs /P1 scn 0 0 600 400 re f "
                                    "BT /F1 100 Tf 20 20 Td (a) Tj /F2 50 Tf 200 0 Td (b) Tj ET"));
  f.Object(6,
           "<< /Type /Pattern /PatternType 2 /Matrix [0.70711 0.70711 -0.70711 0.70711 479.43146 0.33333] "
           "/Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 137.77777 0] /Extend [true true] "
           "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0.2 0] /C1 [0 0.3 1] /N 1 >> >> >>");
  auto type3 = [](const std::string& matrix, const std::string& procs) {
    return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix " + matrix + " /CharProcs " +
           procs +
           " /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
           "/FirstChar 97 /LastChar 98 /Widths [0 0] /Resources << >> >>";
  };
  f.Object(7, type3("[0.00048828 0 0 0.00048828 0 0]", "<< /a 10 0 R >>"));
  f.Object(8, type3("[0.00001 0 0 0.00001 0 0]", "<< /b 11 0 R >>"));
  f.Object(9, testing::StreamObject("0 0 1 rg 10 10 50 50 re f"));
  f.Object(10, testing::StreamObject("0 0 d0 0 g 0 0 2000 1900 re f"));
  f.Object(11, testing::StreamObject("0 0 d0 1 g 0 0 100000 90000 re f"));
  const fs::path input = testing::ScratchDir() / "precision.pdf";
  testing::WriteBytes(input, f.Build("/Root 1 0 R"));
  const fs::path output = testing::ScratchDir() / "precision-out.pdf";
  ASSERT_NO_FATAL_FAILURE(RemoveAndSave(input, {2}, 1, output));
  std::string check;
  EXPECT_EQ(testing::Run("qpdf --check '" + output.string() + "'", &check), 0) << check;
  auto render = [](const fs::path& file) {
    const fs::path base = testing::ScratchDir() / ("fine-" + std::to_string(::rand()));
    testing::Run("pdftoppm -r 72 -f 1 -l 1 -singlefile '" + file.string() + "' '" + base.string() + "'");
    std::string bytes = testing::ReadBytes(base.string() + ".ppm");
    fs::remove(base.string() + ".ppm");
    return bytes;
  };
  const std::string before = render(input);
  ASSERT_FALSE(before.empty()) << "pdftoppm produced nothing";
  EXPECT_TRUE(render(output) == before) << "the kept page renders differently";
}

// ASCII85 and ASCIIHex layers in front of a stream's other filters are
// decoded on save (the data spelt out in text at 5/4 or twice its size);
// layers that are not strictly well formed stay as they are. The kept pages
// draw as before, the output is smaller, and qpdf finds nothing to report.
TEST_F(SaveTest, TextFilterLayersAreDecodedAndPagesRenderAlike) {
  auto ascii85 = [](const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      std::uint32_t group = 0;
      const std::size_t n = std::min<std::size_t>(4, bytes.size() - i);
      for (std::size_t k = 0; k < 4; ++k)
        group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
      if (n == 4 && group == 0) {
        out += 'z';
        continue;
      }
      char digits[5];
      for (int k = 4; k >= 0; --k, group /= 85) digits[k] = static_cast<char>('!' + group % 85);
      out.append(digits, n + 1);
      if (out.size() % 64 < 5) out += '\n';
    }
    return out + "~>";
  };
  auto hex = [](const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
      out += "0123456789abcdef"[c >> 4];
      out += "0123456789abcdef"[c & 15];
    }
    return out + ">";
  };
  const std::string content1 = testing::PageContent(1) + " 0 0 1 rg 5 5 30 30 re f";
  const std::string flate = DeflateData(content1, 6);
  // Page 1: ASCII85 over Flate; page 2 (removed) plain; page 3: ASCIIHex
  // alone, its image ASCII85 alone; page 4: ASCII85 with bytes after the
  // end marker, which stays.
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 200 200] >>");
  for (int k = 1; k <= 4; ++k)
    f.Object(2 + k, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(10 + k) +
                        " 0 R /Resources << /XObject << /Im0 " + std::to_string(20 + k) + " 0 R >> >> >>");
  f.Object(11, testing::StreamObject(ascii85(flate),
                                     " /Filter [/ASCII85Decode /FlateDecode] /DecodeParms [null null]"));
  f.Object(12, testing::StreamObject(testing::PageContent(2)));
  f.Object(13, testing::StreamObject(hex(testing::PageContent(3)), " /Filter /AHx"));
  f.Object(14, testing::StreamObject(ascii85(testing::PageContent(4)) + " x", " /Filter /A85"));
  for (int k = 1; k <= 4; ++k) {
    std::string image = testing::ImageObject(k);
    if (k == 3) {
      const std::size_t data = image.find("stream\n") + 7;
      const std::string pixels = image.substr(data, 12);
      image =
          "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
          "/BitsPerComponent 8 /Filter [/A85] >>\nstream\n" +
          ascii85(pixels) + "\nendstream";
    }
    f.Object(20 + k, image);
  }
  const fs::path input = testing::ScratchDir() / "text-layers.pdf";
  testing::WriteBytes(input, f.Build("/Root 1 0 R"));
  std::vector<std::string> before;
  for (int n : {1, 3, 4}) before.push_back(testing::RenderPage(input, n));
  ASSERT_FALSE(before[0].empty()) << "pdftoppm produced nothing";

  const fs::path output = testing::ScratchDir() / "text-layers-out.pdf";
  ASSERT_NO_FATAL_FAILURE(RemoveAndSave(input, {2}, 3, output));
  std::string check;
  EXPECT_EQ(testing::Run("qpdf --check '" + output.string() + "'", &check), 0) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(testing::RenderPage(output, n), before[static_cast<std::size_t>(n - 1)]) << n;
  // Only page 4's malformed layer is left, and page 1's Flate data is the
  // input's, byte for byte.
  const std::string saved = testing::ReadBytes(output);
  EXPECT_EQ(saved.find("AHx"), std::string::npos);
  std::size_t count = 0;
  for (std::string_view name : {"/A85", "/ASCII85Decode"})
    for (std::size_t at = saved.find(name); at != std::string::npos; at = saved.find(name, at + 1)) ++count;
  EXPECT_EQ(count, 1u);
  EXPECT_NE(saved.find(flate), std::string::npos);
}

// After removal every kept page keeps its label, and outline entries that led
// to a removed page (directly or through a named destination) keep their
// title and children but lose their destination. Judged by qpdf and mutool.
TEST_F(SaveTest, PageLabelsAndOutlineFollowTheRemoval) {
  PdfFixture f;
  f.Object(1,
           "<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R "
           "/PageLabels << /Nums [0 << /S /r >> 2 << /S /D /P (A-) >> 4 << /S /D /St 10 >>] >> "
           "/Names << /Dests << /Names [(fifth) << /D [7 0 R /Fit] >> (four) 30 0 R (third) [5 0 R /Fit]] >> "
           ">> >>");
  std::string kids;
  for (int k = 0; k < 6; ++k) kids += std::to_string(3 + k) + " 0 R ";
  f.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count 6 /MediaBox [0 0 200 200] >>");
  for (int k = 0; k < 6; ++k) f.Object(3 + k, "<< /Type /Page /Parent 2 0 R >>");
  f.Object(20, "<< /Type /Outlines /First 21 0 R /Last 24 0 R /Count 4 >>");
  f.Object(21,
           "<< /Title (Two) /Parent 20 0 R /Next 22 0 R /Dest [4 0 R /XYZ 0 200 0] /First 25 0 R /Last 25 0 "
           "R /Count 1 >>");
  f.Object(25, "<< /Title (Two child) /Parent 21 0 R /Dest [8 0 R /Fit] >>");
  f.Object(22, "<< /Title (Three) /Parent 20 0 R /Prev 21 0 R /Next 23 0 R /A << /S /GoTo /D (third) >> >>");
  f.Object(23, "<< /Title (Four) /Parent 20 0 R /Prev 22 0 R /Next 24 0 R /Dest (four) >>");
  f.Object(24, "<< /Title (Five) /Parent 20 0 R /Prev 23 0 R /A << /S /GoTo /D (fifth) >> >>");
  f.Object(30, "[6 0 R /Fit]");
  const fs::path input = testing::ScratchDir() / "labels-in.pdf";
  testing::WriteBytes(input, f.Build("/Root 1 0 R"));
  // Old labels: i ii A-1 A-2 10 11; pages 2 and 3 go.
  const fs::path output = testing::ScratchDir() / "labels.pdf";
  ASSERT_NO_FATAL_FAILURE(RemoveAndSave(input, {2, 3}, 4, output));
  std::string check;
  EXPECT_EQ(testing::Run("qpdf --check '" + output.string() + "'", &check), 0) << check;

  std::string json;
  ASSERT_EQ(testing::Run("qpdf --json=2 --json-key=pagelabels '" + output.string() + "'", &json), 0);
  // qpdf lists the ranges: index 0 roman, 1 "A-" from 2, 2 decimal from 10.
  for (const char* want : {"\"index\": 0", "\"/S\": \"/r\"", "\"index\": 1", "\"/P\": \"u:A-\"", "\"/St\": 2",
                           "\"index\": 2", "\"/St\": 10"})
    EXPECT_NE(json.find(want), std::string::npos) << want << " in " << json;
  EXPECT_EQ(json.find("\"index\": 3"), std::string::npos) << json;

  std::string outline;
  ASSERT_EQ(testing::Run("mutool show '" + output.string() + "' outline", &outline), 0) << outline;
  // An entry that led to a removed page goes, unless it heads kept entries
  // (it is then listed with "(null)"); the others lead to the kept pages'
  // new numbers.
  for (const char* line :
       {"\"Two\"\t(null)", "\"Two child\"\t#page=4&", "\"Four\"\t#page=2&", "\"Five\"\t#page=3&"})
    EXPECT_NE(outline.find(line), std::string::npos) << line << " in " << outline;
  EXPECT_EQ(outline.find("\"Three\""), std::string::npos) << outline;
  EXPECT_EQ(outline.find("undefined link destination"), std::string::npos) << outline;
  TPDFDocument reread;
  ASSERT_EQ(reread.LoadFromBytes(testing::ReadBytes(output), u""), kLoadOk);
  std::vector<std::string> withTarget;
  for (TPDFDictionary* item : reread.OutlineItems()) {
    auto* title = As<TPDFString>(item->Lookup("Title"));
    ASSERT_NE(title, nullptr);
    if (item->Lookup("Dest") != nullptr || item->Lookup("A") != nullptr) withTarget.push_back(title->Value());
  }
  EXPECT_EQ(withTarget, (std::vector<std::string>{"Two child", "Four", "Five"}));
}

TEST_F(SaveTest, BlankPagesDocumentPassesTools) {
  std::unique_ptr<TPDFDocument> pdf = facade_internal::MakeEmptyDocument(DefaultLoadHooks());
  pdf->PageTree().InsertBlankPages(2, 4, 300, 200);
  const fs::path output = testing::ScratchDir() / "blank.pdf";
  ASSERT_TRUE(pdf->SaveToFile(output.string()));
  std::string check;
  EXPECT_EQ(testing::Run("qpdf --check '" + output.string() + "'", &check), 0) << check;
  EXPECT_EQ(testing::PdfInfoPages(output), 5);
}

TEST_F(SaveTest, SavingOverTheLoadedFileAndFailedSaves) {
  const fs::path file = testing::ScratchDir() / "inplace.pdf";
  testing::WriteBytes(file, NestedFivePages());
  std::unique_ptr<TPDFDocument> pdf = Loaded(testing::ReadBytes(file));
  ASSERT_EQ(facade_internal::RemovePageRun(*pdf, 2, 2), 3);
  ASSERT_TRUE(pdf->SaveToFile(file.string()));
  EXPECT_EQ(testing::PdfInfoPages(file), 3);
  // A save that cannot be written reports failure and leaves the old file whole.
  const std::string before = testing::ReadBytes(file);
  EXPECT_FALSE(pdf->SaveToFile((testing::ScratchDir() / "missing-dir" / "x.pdf").string()));
  fs::path locked = testing::ScratchDir() / "locked";
  fs::create_directories(locked);
  testing::WriteBytes(locked / "x.pdf", before);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) {
    EXPECT_FALSE(pdf->SaveToFile((locked / "x.pdf").string()));
    EXPECT_EQ(testing::ReadBytes(locked / "x.pdf"), before);
  }
  fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(SaveTest, ReloadedSaveKeepsPagesAndAddsNoLayers) {
  std::unique_ptr<TPDFDocument> pdf = Loaded(NestedFivePages());
  std::string first = facade_internal::SaveDocumentBytes(*pdf);
  pdf = Loaded(first);
  const std::size_t objects = pdf->ObjectCount();
  std::string second = facade_internal::SaveDocumentBytes(*pdf);
  pdf = Loaded(second);
  EXPECT_EQ(pdf->ObjectCount(), objects);
  EXPECT_EQ(pdf->PageTree().PageCount(), 5);
}

TEST_F(SaveTest, EncryptHookRunsPerObjectAndDocumentStaysPlain) {
  // A stand-in cipher (XOR 0x20 on strings) shows that each object is
  // encrypted for writing and decrypted again in memory.
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  f.Object(3, "<< /Type /Page /Parent 2 0 R >>");
  f.Object(4, "<< /Filter /Standard /V 1 /R 2 >>");
  f.Object(5, "<< /Title (ABC) >>");
  auto flip = [](TPDFDocument&, TPDFObject& value, std::int32_t, std::int32_t) {
    if (auto* d = As<TPDFDictionary>(&value))
      if (auto* s = As<TPDFString>(d->Lookup("Title"))) {
        std::string v = s->Value();
        for (char& c : v) c ^= 0x20;
        s->SetValue(v);
      }
  };
  TPDFLoadHooks hooks = DefaultLoadHooks();
  hooks.OpenEncrypted = [](TPDFDocument&, TPDFDictionary&, std::int32_t number, std::u16string_view) {
    EXPECT_EQ(number, 4);
    return TPDFPasswordCheck{true, false};
  };
  hooks.DecryptObject = flip;
  hooks.EncryptObject = flip;
  int error = 0;
  TPDFDocument pdf;
  pdf.SetLoadHooks(hooks);
  ASSERT_EQ(pdf.LoadFromBytes(f.Build("/Root 1 0 R /Info 5 0 R /Encrypt 4 0 R /ID [<01> <01>]"), u""),
            kLoadOk);
  EXPECT_EQ(pdf.ReadInfoEntry(2, error), u"abc");  // decrypted on load
  std::string saved = pdf.SaveToString();
  EXPECT_NE(saved.find("/Title(ABC)"), std::string::npos);
  EXPECT_NE(saved.find("/Encrypt 4 0 R"), std::string::npos);
  EXPECT_EQ(pdf.ReadInfoEntry(2, error), u"abc");  // plain again in memory
  EXPECT_EQ(error, 0);
  // Without /ID the document is decrypted for good.
  TPDFDocument clear;
  clear.SetLoadHooks(hooks);
  ASSERT_EQ(clear.LoadFromBytes(f.Build("/Root 1 0 R /Info 5 0 R /Encrypt 4 0 R"), u""), kLoadOk);
  EXPECT_FALSE(clear.Encrypted());
  std::string plain = facade_internal::SaveDocumentBytes(clear);
  EXPECT_EQ(plain.find("/Encrypt"), std::string::npos);
  EXPECT_NE(plain.find("/ID"), std::string::npos);
  EXPECT_NE(plain.find("/Title(abc)"), std::string::npos);
}

}  // namespace
}  // namespace leafcutter::engine
