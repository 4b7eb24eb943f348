// Saving: the byte format, and independent tools judging saved files.
#include <gtest/gtest.h>

#include "engine/facade/CorvanePDFLibrary1111.h"
#include "tests/document/DocumentTestSupport.h"

namespace leafcutter::engine {
namespace {

namespace fs = std::filesystem;
using testing::NestedFivePages;
using testing::PdfFixture;

class SaveTest : public ::testing::Test {
 protected:
};

TEST_F(SaveTest, NewDocumentLayout) {
  TTesselPDF pdf;
  std::string bytes = pdf.SaveDocumentString();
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
  EXPECT_NE(bytes.find("/Type /Metadata"), std::string::npos);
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
    TTesselPDF pdf;
    ASSERT_EQ(pdf.LoadDocumentFile(input.u16string(), u""), 1);
    pdf.RemovePages(c.start, c.count);
    const fs::path output = testing::ScratchDir() / "out.pdf";
    ASSERT_EQ(pdf.SaveDocumentFile(output.u16string()), 1);
    std::string check;
    EXPECT_EQ(testing::Run("qpdf --check '" + output.string() + "'", &check), 0) << check;
    EXPECT_EQ(testing::PdfInfoPages(output), static_cast<int>(c.kept.size()));
    for (std::size_t i = 0; i < c.kept.size(); ++i)
      EXPECT_EQ(testing::RenderPage(output, static_cast<int>(i) + 1), inputPages[c.kept[i] - 1]) << c.kept[i];
  }
}

TEST_F(SaveTest, BlankPagesDocumentPassesTools) {
  TTesselPDF pdf;
  pdf.CurrentDocument().PageTree().InsertBlankPages(2, 4, 300, 200);
  const fs::path output = testing::ScratchDir() / "blank.pdf";
  ASSERT_EQ(pdf.SaveDocumentFile(output.u16string()), 1);
  std::string check;
  EXPECT_EQ(testing::Run("qpdf --check '" + output.string() + "'", &check), 0) << check;
  EXPECT_EQ(testing::PdfInfoPages(output), 5);
}

TEST_F(SaveTest, SavingOverTheLoadedFileAndFailedSaves) {
  const fs::path file = testing::ScratchDir() / "inplace.pdf";
  testing::WriteBytes(file, NestedFivePages());
  TTesselPDF pdf;
  ASSERT_EQ(pdf.LoadDocumentFile(file.u16string(), u""), 1);
  ASSERT_EQ(pdf.RemovePages(2, 2), 3);
  ASSERT_EQ(pdf.SaveDocumentFile(file.u16string()), 1);
  EXPECT_EQ(testing::PdfInfoPages(file), 3);
  // A save that cannot be written reports 0, code 0, and leaves the old file whole.
  const std::string before = testing::ReadBytes(file);
  EXPECT_EQ(pdf.SaveDocumentFile((testing::ScratchDir() / "missing-dir" / "x.pdf").u16string()), 0);
  EXPECT_EQ(pdf.LastErrorValue(), 0);
  fs::path locked = testing::ScratchDir() / "locked";
  fs::create_directories(locked);
  testing::WriteBytes(locked / "x.pdf", before);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) {
    EXPECT_EQ(pdf.SaveDocumentFile((locked / "x.pdf").u16string()), 0);
    EXPECT_EQ(testing::ReadBytes(locked / "x.pdf"), before);
  }
  fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(SaveTest, ReloadedSaveKeepsPagesAndAddsNoLayers) {
  TTesselPDF pdf;
  ASSERT_EQ(pdf.LoadDocumentString(NestedFivePages(), u""), 1);
  std::string first = pdf.SaveDocumentString();
  ASSERT_EQ(pdf.LoadDocumentString(first, u""), 1);
  const std::size_t objects = pdf.CurrentDocument().ObjectCount();
  std::string second = pdf.SaveDocumentString();
  ASSERT_EQ(pdf.LoadDocumentString(second, u""), 1);
  EXPECT_EQ(pdf.CurrentDocument().ObjectCount(), objects);
  EXPECT_EQ(pdf.GetPageTotal(), 5);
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
  TTesselPDF pdf;
  pdf.SetLoadHooks(hooks);
  ASSERT_EQ(pdf.LoadDocumentString(f.Build("/Root 1 0 R /Info 5 0 R /Encrypt 4 0 R /ID [<01> <01>]"), u""), 1);
  EXPECT_EQ(pdf.ReadInfoEntry(2), u"abc");  // decrypted on load
  std::string saved = pdf.CurrentDocument().SaveToString();
  EXPECT_NE(saved.find("/Title (ABC)"), std::string::npos);
  EXPECT_NE(saved.find("/Encrypt 4 0 R"), std::string::npos);
  EXPECT_EQ(pdf.ReadInfoEntry(2), u"abc");  // plain again in memory
  // Without /ID the document is decrypted for good.
  TTesselPDF clear;
  clear.SetLoadHooks(hooks);
  ASSERT_EQ(clear.LoadDocumentString(f.Build("/Root 1 0 R /Info 5 0 R /Encrypt 4 0 R"), u""), 1);
  EXPECT_FALSE(clear.CurrentDocument().Encrypted());
  std::string plain = clear.SaveDocumentString();
  EXPECT_EQ(plain.find("/Encrypt"), std::string::npos);
  EXPECT_NE(plain.find("/ID"), std::string::npos);
  EXPECT_NE(plain.find("/Title (abc)"), std::string::npos);
}

}  // namespace
}  // namespace leafcutter::engine
