// Files written by another producer (qpdf): object streams, cross-reference
// streams, linearization and every standard encryption. Each is loaded, has a
// page removed and is saved; qpdf, pdfinfo and pdftoppm judge the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/facade/NumberedFacade.h"
#include "tests/document/DocumentTestSupport.h"

namespace leafcutter::engine {
namespace {

namespace fs = std::filesystem;

struct Variant {
  const char* name;
  std::string qpdfArgs;      // how qpdf rewrites the plain file
  std::u16string password;   // what we open it with
  std::string toolPassword;  // what qpdf and poppler open our output with
  bool staysEncrypted;
};

std::vector<Variant> Variants() {
  return {
      {"plain", "", u"", "", false},
      {"object streams", "--object-streams=generate", u"", "", false},
      {"linearized", "--linearize", u"", "", false},
      {"linearized object streams", "--linearize --object-streams=generate", u"", "", false},
      {"rc4-40", "--allow-weak-crypto --encrypt '' owner 40 --", u"", "", true},
      {"rc4-128 user password", "--allow-weak-crypto --encrypt user owner 128 --use-aes=n --", u"user",
       "user", true},
      {"aes-128 object streams", "--object-streams=generate --encrypt '' owner 128 --use-aes=y --", u"", "",
       true},
      {"aes-256 owner password", "--encrypt user owner 256 --", u"owner", "owner", true},
      {"aes-256 non-ascii", "--encrypt 'p\xC3\xA4ss' owner 256 --", u"p\u00E4ss", "p\xC3\xA4ss", true},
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

    TNumberedFacade pdf;
    ASSERT_EQ(pdf.LoadDocumentFile(input.u16string(), v.password), 1) << pdf.LastErrorValue();
    ASSERT_EQ(pdf.GetPageTotal(), 5);
    ASSERT_EQ(pdf.RemovePages(2, 1), 4);
    ASSERT_EQ(pdf.SaveDocumentFile(output.u16string()), 1) << pdf.LastErrorValue();

    const std::string pw = v.toolPassword.empty() ? "" : " --password='" + v.toolPassword + "'";
    EXPECT_EQ(testing::Run("qpdf --check" + pw + " " + Quoted(output), &log), 0) << log;
    if (v.qpdfArgs.find("--object-streams") != std::string::npos) {
      // A small file's cross-reference stream: the narrowest fields, rows
      // compressed after the PNG Up predictor.
      const std::string bytes = testing::ReadBytes(output);
      const std::size_t xref = bytes.rfind("/Type/XRef");
      ASSERT_NE(xref, std::string::npos);
      const std::string dict = bytes.substr(xref, bytes.find("stream", xref) - xref);
      for (const char* want : {"/W[1 2 1]", "/Filter/FlateDecode", "/Predictor 12", "/Columns 4"})
        EXPECT_NE(dict.find(want), std::string::npos) << want << " in " << dict;
    }
    testing::Run("qpdf --show-encryption" + pw + " " + Quoted(output), &log);
    EXPECT_EQ(log.find("File is not encrypted") == std::string::npos, v.staysEncrypted) << log;

    // Pages 1, 3, 4, 5 of the input, each drawn exactly as before.
    const fs::path decrypted = testing::ScratchDir() / "producer-out-clear.pdf";
    ASSERT_EQ(testing::Run("qpdf --decrypt" + pw + " " + Quoted(output) + " " + Quoted(decrypted), &log), 0)
        << log;
    EXPECT_EQ(testing::PdfInfoPages(decrypted), 4);
    const int kept[] = {1, 3, 4, 5};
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
  for (const std::u16string& password : {std::u16string(u""), std::u16string(u"nope")}) {
    TNumberedFacade pdf;
    EXPECT_EQ(pdf.LoadDocumentFile(input.u16string(), password), 0);
    EXPECT_EQ(pdf.LastErrorValue(), 404);
  }
  TNumberedFacade pdf;
  EXPECT_EQ(pdf.LoadDocumentFile(input.u16string(), u"user"), 1);
}

}  // namespace
}  // namespace leafcutter::engine
