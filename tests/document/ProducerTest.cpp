// Files written by another producer (qpdf): object streams, cross-reference
// streams, linearization and every standard encryption. Each is loaded, has a
// page removed and is saved; qpdf, pdfinfo and pdftoppm judge the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/include/PdfEngine.h"
#include "tests/document/DocumentTestSupport.h"

namespace leafcutter::engine {
namespace {

namespace fs = std::filesystem;

// Rewrites one five-page PDF with qpdf in several ways, then runs load, page removal and save on
// each result through the public API. Each table row pairs qpdf's arguments with the passwords and
// encryption state that the later checks rely on. The rows reuse the same scratch file names, so
// they have to run one after another. The plain file stays untouched as the rendering reference. A
// second test covers refused passwords, and both tests skip when qpdf cannot be run.
struct Variant {
  const char* name;
  std::string qpdfArgs;      // how qpdf rewrites the plain file
  std::string password;      // what we open it with (UTF-8)
  // Empty means the tools get no --password option at all.
  std::string toolPassword;  // what qpdf and poppler open our output with
  bool staysEncrypted;
};

// The '' argument is an empty user password, so those files open without one; the closing -- ends
// qpdf's encryption options. \xC3\xA4 is UTF-8 for ä, and the escape stops there only because s is
// not a hex digit.
std::vector<Variant> Variants() {
  return {
      {"plain", "", "", "", false},
      {"object streams", "--object-streams=generate", "", "", false},
      {"linearized", "--linearize", "", "", false},
      {"linearized object streams", "--linearize --object-streams=generate", "", "", false},
      {"rc4-40", "--allow-weak-crypto --encrypt '' owner 40 --", "", "", true},
      {"rc4-128 user password", "--allow-weak-crypto --encrypt user owner 128 --use-aes=n --", "user", "user",
       true},
      {"aes-128 object streams", "--object-streams=generate --encrypt '' owner 128 --use-aes=y --", "", "",
       true},
      {"aes-256 owner password", "--encrypt user owner 256 --", "owner", "owner", true},
      {"aes-256 non-ascii", "--encrypt 'p\xC3\xA4ss' owner 256 --", "p\xC3\xA4ss", "p\xC3\xA4ss", true},
  };
}

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(DocumentProducers, LoadRemoveSaveAcrossQpdfVariants) {
  if (testing::Run("qpdf --version") != 0) GTEST_SKIP() << "qpdf is not installed";
  const fs::path plain = testing::ScratchDir() / "producer-plain.pdf";
  testing::WriteBytes(plain, testing::NestedFivePages());

  for (const Variant& v : Variants()) {
    SCOPED_TRACE(v.name);
    const fs::path input = testing::ScratchDir() / ("producer-in.pdf");
    const fs::path output = testing::ScratchDir() / ("producer-out.pdf");
    std::string log;
    ASSERT_EQ(testing::Run("qpdf " + Quoted(plain) + " " + v.qpdfArgs + " " + Quoted(input), &log), 0) << log;

    PdfResult<PdfDocument> pdf = LoadDocumentFile(input.string(), v.password);
    ASSERT_TRUE(pdf) << pdf.Error().Message;
    ASSERT_EQ(pdf->PageCount(), 5);
    // Page numbers count from 1, so this drops the second page.
    PdfResult<int> removed = pdf->RemovePages({2});
    ASSERT_TRUE(removed) << removed.Error().Message;
    ASSERT_EQ(*removed, 1);
    ASSERT_EQ(pdf->PageCount(), 4);
    PdfResult<std::string> saved = pdf->Save();
    ASSERT_TRUE(saved) << saved.Error().Message;
    testing::WriteBytes(output, *saved);

    const std::string pw = v.toolPassword.empty() ? "" : " --password='" + v.toolPassword + "'";
    // qpdf exits with 3 for mere warnings, so zero demands a file free of those too.
    EXPECT_EQ(testing::Run("qpdf --check" + pw + " " + Quoted(output), &log), 0) << log;
    // Matches three rows, including the linearized and the AES-128 one.
    if (v.qpdfArgs.find("--object-streams") != std::string::npos) {
      // A small file's cross-reference stream: the narrowest fields, rows
      // compressed after the PNG Up predictor.
      const std::string bytes = testing::ReadBytes(output);
      const std::size_t xref = bytes.rfind("/Type/XRef");
      ASSERT_NE(xref, std::string::npos);
      // The slice starts at /Type/XRef, so the keys below must be written after it and before the
      // stream keyword.
      const std::string dict = bytes.substr(xref, bytes.find("stream", xref) - xref);
      // The widths 1 + 2 + 1 make rows of 4 bytes, which /Columns has to equal for the predictor
      // to line up.
      for (const char* want : {"/W[1 2 1]", "/Filter/FlateDecode", "/Predictor 12", "/Columns 4"})
        EXPECT_NE(dict.find(want), std::string::npos) << want << " in " << dict;
    }
    testing::Run("qpdf --show-encryption" + pw + " " + Quoted(output), &log);
    // Comparing the two booleans catches lost encryption as well as encryption added to a plain
    // file.
    EXPECT_EQ(log.find("File is not encrypted") == std::string::npos, v.staysEncrypted) << log;

    // Pages 1, 3, 4, 5 of the input, each drawn exactly as before.
    const fs::path decrypted = testing::ScratchDir() / "producer-out-clear.pdf";
    // The page count and rendering helpers take no password, so they work on a decrypted copy.
    ASSERT_EQ(testing::Run("qpdf --decrypt" + pw + " " + Quoted(output) + " " + Quoted(decrypted), &log), 0)
        << log;
    EXPECT_EQ(testing::PdfInfoPages(decrypted), 4);
    const int kept[] = {1, 3, 4, 5};
    // Output page i + 1 pairs with input page kept[i]: at i = 1, page 2 is compared with page 3.
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(testing::RenderPage(decrypted, i + 1), testing::RenderPage(plain, kept[i]))
          << "page " << kept[i];
  }
}

TEST(DocumentProducers, WrongPasswordIsRefused) {
  if (testing::Run("qpdf --version") != 0) GTEST_SKIP() << "qpdf is not installed";
  const fs::path plain = testing::ScratchDir() / "producer-pw-plain.pdf";
  const fs::path input = testing::ScratchDir() / "producer-pw.pdf";
  testing::WriteBytes(plain, testing::NestedFivePages());
  ASSERT_EQ(testing::Run("qpdf " + Quoted(plain) + " --encrypt user owner 256 -- " + Quoted(input)), 0);
  // The empty password must fail here because the user password is not empty.
  for (const char* password : {"", "nope"}) {
    PdfResult<PdfDocument> pdf = LoadDocumentFile(input.string(), password);
    ASSERT_FALSE(pdf);
    EXPECT_EQ(pdf.Error().Kind, PdfErrorKind::Password);
    EXPECT_EQ(pdf.Error().EngineCode, kPdfCodePassword);
  }
  // Opening with the right password shows that the refusals came from the password, not the file.
  EXPECT_TRUE(LoadDocumentFile(input.string(), "user"));
}

}  // namespace
}  // namespace leafcutter::engine
