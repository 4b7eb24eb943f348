// Page copy by direct access and the file analysis, judged by qpdf, pdfinfo
// and pdftoppm on files from several producers.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/document/FileAnalysis.h"
#include "engine/document/PageRanges.h"
#include "engine/include/PdfEngine.h"
#include "tests/direct/DirectTestSupport.h"

namespace {

using namespace leafcutter::engine;
using namespace leafcutter::testing;
namespace fs = std::filesystem;

std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// What the file analysis and the copy by file name return.
constexpr int kCopied = 0;
constexpr int kInputFile = 401;
constexpr int kDeleteOutput = 402;
constexpr int kPassword = 404;
constexpr int kNotPdf = 409;
constexpr int kNoPages = 412;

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
      ASSERT_EQ(CopyPagesToFileByName(input.string(), u"", U(list), out.string()), kCopied);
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
  std::string bytes;
  ASSERT_EQ(CopyPagesToBytes(File("fixture").string(), u"", u"1", bytes), kCopied);
  EXPECT_EQ(bytes.substr(0, 9), "%PDF-1.4\n");
  EXPECT_EQ(CopyPagesToBytes("/no/such/file.pdf", u"", u"1", bytes), kInputFile);
  // The typed copy the programs use says the same.
  auto typed = CopyPagesOfFile(File("fixture").string(), "", {1});
  ASSERT_TRUE(typed) << typed.Error().Message;
  EXPECT_EQ(typed->substr(0, 9), "%PDF-1.4\n");
  auto missing = CopyPagesOfFile("/no/such/file.pdf", "", {1});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.Error().Kind, PdfErrorKind::FileUnreadable);
  EXPECT_EQ(missing.Error().EngineCode, kPdfCodeUnreadable);
}

TEST_F(DirectPageCopy, FailuresLeaveNoOutput) {
  const fs::path out = DirectScratch() / "failed.pdf";
  const fs::path text = DirectScratch() / "notes.txt";
  WriteBytes(text, "just some text\n");
  struct Case {
    std::string input;
    std::u16string password;
    std::u16string list;
    int error;
  };
  const Case cases[] = {
      {"/no/such/input.pdf", u"", u"1", kInputFile},
      {text.string(), u"", u"1", kNotPdf},
      {File("fixture").string(), u"", u"9-12", kNoPages},
      {File("fixture").string(), u"", u"x", kNoPages},
      {File("userlocked").string(), u"", u"1", kPassword},
      {File("userlocked").string(), u"wrong", u"1", kPassword},
  };
  for (const auto& c : cases) {
    WriteBytes(out, "old output");
    EXPECT_EQ(CopyPagesToFileByName(c.input, c.password, c.list, out.string()), c.error) << c.input;
    // 401 stops before the output is touched; later failures have removed
    // the old output and write nothing in its place.
    EXPECT_EQ(fs::exists(out), c.error == kInputFile) << c.input;
  }
  // The user password opens it.
  ASSERT_EQ(CopyPagesToFileByName(File("userlocked").string(), u"u", u"3", out.string()), kCopied);
  // An output name that is a folder cannot be deleted; neither can the input.
  const fs::path folder = DirectScratch() / "a-folder.pdf";
  fs::create_directories(folder);
  EXPECT_EQ(CopyPagesToFileByName(File("fixture").string(), u"", u"1", folder.string()), kDeleteOutput);
  EXPECT_EQ(CopyPagesToFileByName(File("fixture").string(), u"", u"1", File("fixture").string()),
            kDeleteOutput);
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
      ASSERT_EQ(CopyPagesToFileByName(File(variant).string(), U(password), u"4,2", out.string()), kCopied);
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
      TFileAnalysisRecord record;
      ASSERT_EQ(AnalyseFile(out.string(), U(password), record), kCopied);
      EXPECT_EQ(record.Items[kAnalysisPageCount], "2");
      EXPECT_EQ(record.Items[kAnalysisAuthor + 1], "Five pages");
    }
  }
}

// Planning (phase 1) and then writing (phase 2), each rising to 100.
TEST_F(DirectPageCopy, ProgressRisesToOneHundred) {
  std::vector<std::pair<int, int>> seen;
  TDirectCopyOptions options;
  options.Progress = [&](int phase, int percent) { seen.emplace_back(phase, percent); };
  const fs::path out = DirectScratch() / "progress.pdf";
  ASSERT_EQ(CopyPagesToFileByName(File("fixture").string(), u"", u"1-5", out.string(), options), kCopied);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().first, 1);
  EXPECT_EQ(seen.back(), std::make_pair(2, 100));
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_LE(seen[i - 1], seen[i]) << i;  // phase, then percent, never back
    EXPECT_TRUE(seen[i].second >= 0 && seen[i].second <= 100) << seen[i].second;
  }
}

TEST_F(DirectPageCopy, AnalysisAgreesWithPdfinfo) {
  for (const char* variant : {"fixture", "objstm", "linearized", "junk-fixture", "ownerlocked", "ownerrc4"}) {
    SCOPED_TRACE(variant);
    const fs::path file = File(variant);
    TFileAnalysisRecord record;
    ASSERT_EQ(AnalyseFile(file.string(), u"", record), kCopied);
    const auto& item = record.Items;
    EXPECT_EQ(item[kAnalysisPageCount], PdfInfoField(file, "Pages"));
    EXPECT_EQ(item[kAnalysisVersion], PdfInfoField(file, "PDF version"));
    EXPECT_EQ(item[kAnalysisFileSize], std::to_string(fs::file_size(file)));
    EXPECT_EQ(item[kAnalysisAuthor + 1], PdfInfoField(file, "Title"));
    EXPECT_EQ(item[kAnalysisAuthor + 5], PdfInfoField(file, "Producer"));
    const bool encrypted = PdfInfoField(file, "Encrypted").rfind("yes", 0) == 0;
    EXPECT_EQ(item[kAnalysisEncryption], encrypted ? "1" : "0");
    EXPECT_EQ(item[kAnalysisPasswordKind], encrypted ? "User" : "None");
    EXPECT_EQ(item[kAnalysisFullPath], fs::absolute(file).lexically_normal().string());
    // The typed facts the programs read are the same.
    auto opened = PdfFile::Open(file.string());
    ASSERT_TRUE(opened) << opened.Error().Message;
    EXPECT_EQ(std::to_string(opened->Facts().PageCount), PdfInfoField(file, "Pages"));
    EXPECT_EQ(opened->Facts().Version, PdfInfoField(file, "PDF version"));
    EXPECT_EQ(opened->Facts().FileSize, fs::file_size(file));
    EXPECT_EQ(opened->Facts().Title, PdfInfoField(file, "Title"));
    EXPECT_EQ(opened->Facts().Encrypted, encrypted);
  }
  TFileAnalysisRecord record;
  const fs::path text = DirectScratch() / "notes.txt";
  WriteBytes(text, "just some text\n");
  EXPECT_EQ(AnalyseFile(text.string(), u"", record), kNotPdf);
  EXPECT_EQ(AnalyseFile("/no/such/file.pdf", u"", record), kInputFile);
  EXPECT_EQ(AnalyseFile(File("userlocked").string(), u"", record), kPassword);
  TFileAnalysisRecord owner;
  ASSERT_EQ(AnalyseFile(File("userlocked").string(), u"o", owner), kCopied);
  EXPECT_EQ(owner.Items[kAnalysisPasswordKind], "Owner");
  EXPECT_EQ(owner.Items[kAnalysisAuthor + 1], "Five pages");  // decrypted
  EXPECT_EQ(owner.Items[kAnalysisEncryptionKind], "15");
  EXPECT_EQ(owner.Items[kAnalysisIsOwnerPassword], "3");
  // The same through the typed facts.
  auto refused = PdfFile::Open(File("userlocked").string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.Error().Kind, PdfErrorKind::Password);
  auto opened = PdfFile::Open(File("userlocked").string(), "o");
  ASSERT_TRUE(opened) << opened.Error().Message;
  EXPECT_TRUE(opened->Facts().OwnerPassword);
  EXPECT_EQ(opened->Facts().EncryptionKind, "AES-256");
  EXPECT_EQ(opened->Facts().Title, "Five pages");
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

namespace {

// Five pages, each drawing one 160 x 128 grey image of its own whose samples
// are all the digit of the page ('1'...'5'). Page 3's image refers to a soft
// mask, so it cannot be copied ahead; page 4's indirect /Length is made
// direct by the reading, as in any copy.
std::string ImagePages() {
  constexpr int kSamples = 160 * 128;
  const std::string image = " /Type /XObject /Subtype /Image /Width 160 /Height 128 /ColorSpace /DeviceGray "
                            "/BitsPerComponent 8";
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R] /Count 5 /MediaBox [0 0 200 200] >>");
  for (int k = 1; k <= 5; ++k) {
    f.Object(9 + k, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(19 + k) +
                        " 0 R /Resources << /XObject << /Im0 " + std::to_string(29 + k) + " 0 R >> >> >>");
    f.Object(19 + k, StreamObject("q 160 0 0 128 20 36 cm /Im0 Do Q"));
    const std::string samples(kSamples, static_cast<char>('0' + k));
    if (k == 3) {
      f.Object(29 + k, StreamObject(samples, image + " /SMask 40 0 R"));
    } else if (k == 4) {
      f.Object(29 + k, "<<" + image + " /Length 41 0 R >>\nstream\n" + samples + "\nendstream");
    } else {
      f.Object(29 + k, StreamObject(samples, image));
    }
  }
  f.Object(40, StreamObject(std::string(kSamples, '\xff'), image));
  f.Object(41, std::to_string(kSamples));
  return f.Build();
}

bool Holds(const std::string& bytes, int page) {
  return bytes.find(std::string(160 * 128, static_cast<char>('0' + page))) != std::string::npos;
}

}  // namespace

// The blank job names kept pages while it judges: what they bring unchanged
// is handed out at once and the copy goes on after it. The file made is the
// copy of the final list; a page named but left out leaves nothing in it.
TEST(DirectCopyAhead, BytesHandedOutStartTheCopyOfTheFinalList) {
  const fs::path dir = DirectScratch();
  const fs::path input = dir / "ahead-images.pdf";
  WriteBytes(input, ImagePages());
  const fs::path locked = dir / "ahead-images-locked.pdf";
  ASSERT_EQ(leafcutter::testing::Run("qpdf --encrypt u o 256 -- " + Quoted(input) + " " + Quoted(locked)), 0);
  struct Case {
    const char* name;
    fs::path file;
    std::string password;
    std::vector<int> named, final;
    bool goesOn;
  } cases[] = {
      {"all named are kept", input, "", {1, 2, 3, 4}, {1, 2, 3, 4}, true},
      {"a named page is left out", input, "", {1, 5, 2}, {1, 2, 3}, false},
      {"encrypted", locked, "u", {1, 2}, {1, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = PdfFile::Open(c.file.string(), c.password);
    ASSERT_TRUE(file) << file.Error().Message;
    PdfCopyAhead copy = file->BeginCopy();
    std::string handed;
    for (int page : c.named) copy.PageKept(page, [&](std::string_view bytes) { handed += bytes; });
    std::size_t prefix = 99;
    auto rest = copy.Finish(c.final, prefix);
    ASSERT_TRUE(rest) << rest.Error().Message;
    const std::string whole = c.goesOn ? handed + *rest : *rest;
    if (c.goesOn) {
      EXPECT_EQ(prefix, handed.size());
      // Only the images that refer to nothing are handed out.
      EXPECT_TRUE(Holds(handed, 1) && Holds(handed, 2) && Holds(handed, 4));
      EXPECT_FALSE(Holds(handed, 3));
    } else {
      EXPECT_EQ(prefix, 0u);
    }
    if (c.password.empty()) EXPECT_FALSE(handed.empty());
    else EXPECT_TRUE(handed.empty()) << "an encrypted file writes nothing ahead";
    const fs::path out = dir / "ahead-out.pdf";
    WriteBytes(out, whole);
    std::string log;
    EXPECT_EQ(leafcutter::testing::Run("qpdf --check --password=" + c.password + " " + Quoted(out), &log), 0)
        << log;
    if (!c.password.empty()) continue;
    EXPECT_EQ(PdfInfoField(out, "Pages"), std::to_string(c.final.size()));
    for (int page = 1; page <= 5; ++page) {
      const bool kept = std::find(c.final.begin(), c.final.end(), page) != c.final.end();
      EXPECT_EQ(Holds(whole, page), kept) << "page " << page;
    }
    for (std::size_t i = 0; i < c.final.size(); ++i)
      EXPECT_TRUE(RenderAt20(out, static_cast<int>(i) + 1) == RenderAt20(input, c.final[i])) << i;
  }
}
