// Page copy by direct access and the file analysis, judged by qpdf, pdfinfo
// and pdftoppm on files from several producers.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/document/FileAnalysis.h"
#include "engine/document/PageRanges.h"
#include "engine/facade/NumberedFacade.h"
#include "tests/direct/DirectTestSupport.h"

namespace {

using namespace leafcutter::engine;
using namespace leafcutter::testing;
namespace fs = std::filesystem;

std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The sample in several producers' forms, made once.
class DirectPageCopy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path dir = DirectScratch();
    const fs::path base = dir / "base.pdf";
    WriteBytes(base, FivePageSample());
    files_ = new std::map<std::string, fs::path>;
    (*files_)["fixture"] = base;
    auto qpdf = [&](const std::string& name, const std::string& args) {
      const fs::path out = dir / (name + ".pdf");
      std::string log;
      const int rc = leafcutter::testing::Run("qpdf " + args + " " + Quoted(base) + " " + Quoted(out), &log);
      if (rc == 0 || rc == 3)
        (*files_)[name] = out;
      else
        ADD_FAILURE() << name << ": " << log;
    };
    qpdf("objstm", "--object-streams=generate");
    qpdf("linearized", "--linearize");
    qpdf("ownerlocked", "--encrypt '' owner 256 --");
    qpdf("ownerrc4", "--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --");
    qpdf("userlocked", "--encrypt u o 256 --");
    qpdf("user-aes128-objstm", "--object-streams=generate --encrypt u o 128 --use-aes=y --");
    qpdf("user-rc4-40", "--allow-weak-crypto --encrypt u o 40 --");
    for (const char* name : {"fixture", "objstm"}) {
      const fs::path junk = dir / (std::string("junk-") + name + ".pdf");
      WriteBytes(junk, "Some mail header junk\r\n\r\n" + ReadBytes((*files_)[name]));
      (*files_)[std::string("junk-") + name] = junk;
    }
  }
  static void TearDownTestSuite() {
    delete files_;
    files_ = nullptr;
  }
  static fs::path File(const std::string& name) { return files_->at(name); }
  static std::map<std::string, fs::path>* files_;
};
std::map<std::string, fs::path>* DirectPageCopy::files_ = nullptr;

TEST_F(DirectPageCopy, OutputsPassTheJudges) {
  const char* lists[] = {"1", "3,1", "2,2", "5-2"};
  for (const char* variant :
       {"fixture", "objstm", "linearized", "junk-fixture", "junk-objstm", "ownerlocked", "ownerrc4"}) {
    const fs::path input = File(variant);
    for (const char* list : lists) {
      SCOPED_TRACE(std::string(variant) + " pages " + list);
      const fs::path out = DirectScratch() / (std::string("out-") + variant + ".pdf");
      TNumberedFacade pdf;
      ASSERT_EQ(pdf.CopyPagesToFile(U(input.string()), u"", U(list), U(out.string())), 1)
          << pdf.LastErrorValue();
      std::string log;
      EXPECT_EQ(leafcutter::testing::Run("qpdf --check " + Quoted(out), &log), 0) << log;
      const std::vector<int> pages = ParsePageRanges(U(list), 1, 5, false, true, false, false, false);
      EXPECT_EQ(PdfInfoField(out, "Pages"), std::to_string(pages.size()));
      // An encrypted input's copy stays encrypted as it was.
      EXPECT_EQ(PdfInfoField(out, "Encrypted"), PdfInfoField(input, "Encrypted"));
      for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string want = RenderAt20(File("fixture"), pages[i]);
        ASSERT_FALSE(want.empty());
        EXPECT_TRUE(RenderAt20(out, static_cast<int>(i) + 1) == want) << "output page " << i + 1;
      }
    }
  }
}

TEST_F(DirectPageCopy, FlatTreeWithoutOutlineOrOpenAction) {
  std::string bytes;
  TDirectCopyOptions options;
  ASSERT_EQ(CopyPagesToBytes(File("fixture").string(), u"", u"2,2", bytes, options), 0);
  TDirectReader reader(bytes);
  ASSERT_EQ(reader.State(), 0);
  auto* catalog = reader.TrailerDictionary("Root");
  ASSERT_NE(catalog, nullptr);
  EXPECT_EQ(catalog->Lookup("Outlines"), nullptr);
  EXPECT_EQ(catalog->Lookup("OpenAction"), nullptr);
  auto* root = As<TPDFDictionary>(catalog->Lookup("Pages", true));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetInteger("Count", -1), 2);
  auto* kids = As<TPDFArray>(root->Lookup("Kids"));
  ASSERT_NE(kids, nullptr);
  ASSERT_EQ(kids->Count(), 2u);
  EXPECT_NE(kids->Item(0)->Text(), kids->Item(1)->Text());  // a repeated page is a copy
  // The identifier keeps its first half and gets a new second one.
  auto* ids = As<TPDFArray>(reader.Trailer()->Lookup("ID"));
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(As<TPDFString>(ids->Item(0))->Value(),
            std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16));
  EXPECT_NE(As<TPDFString>(ids->Item(1))->Value(), As<TPDFString>(ids->Item(0))->Value());
}

TEST_F(DirectPageCopy, MemoryCopyWritesTheFileBytes) {
  TDirectCopyOptions options;
  options.NewIdentifier = [] { return std::string(16, '\x42'); };
  const fs::path out = DirectScratch() / "same.pdf";
  // (RC4, not AES: an AES copy draws fresh initialisation vectors each time.)
  for (const char* variant : {"fixture", "objstm", "ownerrc4"}) {
    std::string bytes;
    ASSERT_EQ(CopyPagesToBytes(File(variant).string(), u"", u"4,1", bytes, options), 0);
    ASSERT_EQ(CopyPagesToFileByName(File(variant).string(), u"", u"4,1", out.string(), options), 0);
    EXPECT_TRUE(ReadBytes(out) == bytes) << variant;
  }
  TNumberedFacade pdf;
  EXPECT_EQ(pdf.CopyPagesToString(U(File("fixture").string()), u"", u"1").substr(0, 9), "%PDF-1.4\n");
  EXPECT_TRUE(pdf.CopyPagesToString(u"/no/such/file.pdf", u"", u"1").empty());
  EXPECT_EQ(pdf.LastErrorValue(), kErrInputFile);
}

TEST_F(DirectPageCopy, FailuresLeaveNoOutput) {
  const fs::path out = DirectScratch() / "failed.pdf";
  const fs::path text = DirectScratch() / "notes.txt";
  WriteBytes(text, "just some text\n");
  struct Case {
    std::string input;
    std::u16string password;
    std::u16string list;
    std::int32_t error;
  };
  const Case cases[] = {
      {"/no/such/input.pdf", u"", u"1", kErrInputFile},
      {text.string(), u"", u"1", kErrNotPdf},
      {File("fixture").string(), u"", u"9-12", kErrNoPages},
      {File("fixture").string(), u"", u"x", kErrNoPages},
      {File("userlocked").string(), u"", u"1", kErrPassword},
      {File("userlocked").string(), u"wrong", u"1", kErrPassword},
  };
  for (const auto& c : cases) {
    WriteBytes(out, "old output");
    TNumberedFacade pdf;
    EXPECT_EQ(pdf.CopyPagesToFile(U(c.input), c.password, c.list, U(out.string())), 0) << c.input;
    EXPECT_EQ(pdf.LastErrorValue(), c.error) << c.input;
    // 401 stops before the output is touched; later failures have removed
    // the old output and write nothing in its place.
    EXPECT_EQ(fs::exists(out), c.error == kErrInputFile) << c.input;
  }
  // The user password opens it.
  TNumberedFacade pdf;
  ASSERT_EQ(pdf.CopyPagesToFile(U(File("userlocked").string()), u"u", u"3", U(out.string())), 1);
  // An output name that is a folder cannot be deleted; neither can the input.
  const fs::path folder = DirectScratch() / "a-folder.pdf";
  fs::create_directories(folder);
  EXPECT_EQ(pdf.CopyPagesToFile(U(File("fixture").string()), u"", u"1", U(folder.string())), 0);
  EXPECT_EQ(pdf.LastErrorValue(), kErrDeleteOutput);
  EXPECT_EQ(pdf.CopyPagesToFile(U(File("fixture").string()), u"", u"1", U(File("fixture").string())), 0);
  EXPECT_EQ(pdf.LastErrorValue(), kErrDeleteOutput);
  EXPECT_TRUE(fs::exists(File("fixture")));
}

// What qpdf says of a file's encryption opened with password (revision, /P,
// permissions, ciphers); empty when it cannot open it.
std::string QpdfEncryption(const fs::path& file, const std::string& password) {
  std::string out;
  if (leafcutter::testing::Run(
          "(qpdf --show-encryption --password=" + password + " " + Quoted(file) + " 2>/dev/null)", &out) != 0)
    return {};
  return out;
}

TEST_F(DirectPageCopy, EncryptedInputsGiveCopiesUnderTheSameHandler) {
  for (const char* variant : {"userlocked", "user-aes128-objstm", "user-rc4-40"}) {
    for (const char* password : {"u", "o"}) {
      SCOPED_TRACE(std::string(variant) + " opened with " + password);
      const fs::path out = DirectScratch() / (std::string("kept-") + variant + ".pdf");
      TNumberedFacade pdf;
      ASSERT_EQ(pdf.CopyPagesToFile(U(File(variant).string()), U(password), u"4,2", U(out.string())), 1)
          << pdf.LastErrorValue();
      std::string log;
      EXPECT_EQ(leafcutter::testing::Run(
                    "qpdf --check --password=" + std::string(password) + " " + Quoted(out), &log),
                0)
          << log;
      EXPECT_NE(leafcutter::testing::Run("qpdf --check " + Quoted(out), &log), 0) << "opens without password";
      const std::string encryption = QpdfEncryption(File(variant), password);
      ASSERT_FALSE(encryption.empty());
      EXPECT_EQ(QpdfEncryption(out, password), encryption);
      // Both passwords open the copy; the pages are the input's.
      const fs::path plain = DirectScratch() / "kept-decrypted.pdf";
      ASSERT_EQ(leafcutter::testing::Run(
                    "qpdf --decrypt --password=" + std::string(password == std::string("u") ? "o" : "u") +
                    " " + Quoted(out) + " " + Quoted(plain)),
                0);
      EXPECT_TRUE(RenderAt20(plain, 1) == RenderAt20(File("fixture"), 4));
      EXPECT_TRUE(RenderAt20(plain, 2) == RenderAt20(File("fixture"), 2));
      // Our analysis reads it back with the same password.
      const std::int32_t handle = pdf.OpenFileAnalysis(U(out.string()), U(password));
      ASSERT_NE(handle, 0);
      EXPECT_EQ(pdf.ReadAnalysisItem(handle, 9), u"2");
      EXPECT_EQ(pdf.ReadAnalysisItem(handle, 3), u"Five pages");
    }
  }
}

TEST_F(DirectPageCopy, ProgressRisesToOneHundred) {
  TNumberedFacade pdf;
  std::vector<int> seen;
  pdf.SetProgressCallback([&](int p) { seen.push_back(p); });
  const fs::path out = DirectScratch() / "progress.pdf";
  ASSERT_EQ(pdf.CopyPagesToFile(U(File("fixture").string()), u"", u"1-5", U(out.string())), 1);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
  seen.clear();
  pdf.SetProgressParts(2, 2);
  ASSERT_EQ(pdf.CopyPagesToFile(U(File("fixture").string()), u"", u"1", U(out.string())), 1);
  EXPECT_GE(seen.front(), 50);
}

TEST_F(DirectPageCopy, AnalysisAgreesWithPdfinfo) {
  for (const char* variant : {"fixture", "objstm", "linearized", "junk-fixture", "ownerlocked", "ownerrc4"}) {
    SCOPED_TRACE(variant);
    const fs::path file = File(variant);
    TNumberedFacade pdf;
    const std::int32_t handle = pdf.OpenFileAnalysis(U(file.string()), u"");
    ASSERT_NE(handle, 0) << pdf.LastErrorValue();
    auto item = [&](int i) {
      const std::u16string t = pdf.ReadAnalysisItem(handle, i);
      return std::string(t.begin(), t.end());
    };
    EXPECT_EQ(item(9), PdfInfoField(file, "Pages"));
    EXPECT_EQ(item(8), PdfInfoField(file, "PDF version"));
    EXPECT_EQ(item(1), std::to_string(fs::file_size(file)));
    EXPECT_EQ(item(3), PdfInfoField(file, "Title"));
    EXPECT_EQ(item(7), PdfInfoField(file, "Producer"));
    const bool encrypted = PdfInfoField(file, "Encrypted").rfind("yes", 0) == 0;
    EXPECT_EQ(item(20), encrypted ? "1" : "0");
    EXPECT_EQ(item(13), encrypted ? "User" : "None");
    EXPECT_EQ(item(0), fs::absolute(file).lexically_normal().string());
    EXPECT_EQ(pdf.ReadAnalysisItem(handle, 44), u"");
    EXPECT_EQ(pdf.ReadAnalysisItem(handle, -1), u"");
    EXPECT_EQ(pdf.FreeFileAnalysis(handle), 1);
    EXPECT_EQ(pdf.ReadAnalysisItem(handle, 9), u"");
    EXPECT_EQ(pdf.FreeFileAnalysis(handle), 0);
  }
  TNumberedFacade pdf;
  const fs::path text = DirectScratch() / "notes.txt";
  WriteBytes(text, "just some text\n");
  EXPECT_EQ(pdf.OpenFileAnalysis(U(text.string()), u""), 0);
  EXPECT_EQ(pdf.LastErrorValue(), kErrNotPdf);
  EXPECT_EQ(pdf.OpenFileAnalysis(u"/no/such/file.pdf", u""), 0);
  EXPECT_EQ(pdf.LastErrorValue(), kErrInputFile);
  EXPECT_EQ(pdf.OpenFileAnalysis(U(File("userlocked").string()), u""), 0);
  EXPECT_EQ(pdf.LastErrorValue(), kErrPassword);
  const std::int32_t owner = pdf.OpenFileAnalysis(U(File("userlocked").string()), u"o");
  ASSERT_NE(owner, 0);
  EXPECT_EQ(pdf.ReadAnalysisItem(owner, 13), u"Owner");
  EXPECT_EQ(pdf.ReadAnalysisItem(owner, 3), u"Five pages");  // decrypted
  EXPECT_EQ(pdf.ReadAnalysisItem(owner, 3), u"Five pages");
  EXPECT_EQ(pdf.ReadAnalysisItem(owner, 30), u"15");
  EXPECT_EQ(pdf.ReadAnalysisItem(owner, 42), u"3");
  // A document handle is not an analysis handle.
  EXPECT_EQ(pdf.ReadAnalysisItem(pdf.CurrentHandle(), 9), u"");
  EXPECT_EQ(pdf.FreeFileAnalysis(pdf.CurrentHandle()), 0);
}

TEST(DirectPageCopyBounds, CyclicAndDeepPageTrees) {
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // Node 3 lists itself; the root claims pages it does not hold.
  f.Object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 3 >>");
  f.Object(3, "<< /Type /Pages /Parent 3 0 R /Kids [3 0 R] /Count 2 >>");
  f.Object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [6 0 R] >>");
  f.Object(6, "<< /Type /Annot /Subtype /Link /Dest [7 0 R /Fit] /Next 6 0 R >>");
  f.Object(7, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>");
  f.Object(8, StreamObject("0 0 m"));
  const std::string bytes = f.Build();
  std::string out;
  EXPECT_EQ(DirectCopyPages(bytes, u"", u"2-3", out), 412);  // the tree holds one page only
  ASSERT_EQ(DirectCopyPages(bytes, u"", u"1", out), 0);
  TDirectReader reader(out);
  ASSERT_EQ(reader.State(), 0);
  auto* root = As<TPDFDictionary>(reader.TrailerDictionary("Root")->Lookup("Pages", true));
  EXPECT_EQ(root->GetInteger("Count", -1), 1);
  // The linked page is not one of the copy's: neither it nor anything it
  // refers to is copied, and the link loses its destination.
  EXPECT_EQ(out.find("0 0 m"), std::string::npos);
  EXPECT_EQ(out.find("/Contents"), std::string::npos);
  EXPECT_EQ(out.find("/Dest"), std::string::npos);
  EXPECT_NE(out.find("/Subtype /Link"), std::string::npos);
}

}  // namespace
