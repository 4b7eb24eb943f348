// Files written by an independent producer (qpdf): object streams,
// cross-reference streams, linearization and every standard security handler
// revision. Every object qpdf lists must be found, and each must decrypt to
// the value qpdf itself shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/objects/PdfFixture.h"
#include "tests/support/PdfObjects.h"
#include "tests/support/TestFiles.h"
#include "tests/xref/XRefTestSupport.h"

namespace leafcutter::engine {
namespace {

namespace fs = std::filesystem;
using testing::PdfFixture;
using testing::ReadBytes;
using testing::StreamObject;
using testing::TableDocument;

// Has qpdf rewrite one small document with different options, opens each result with the engine
// and compares it with what qpdf prints about the same file. The fixture writes the plain input
// before the test body runs, and the test then takes the variants one at a time: produce the file,
// open it with its passwords, compare the object numbers, then the values. Both sides' values go
// through one canonical text form, so differences in spelling or key order do not count.
constexpr const char* kQpdf = "/usr/bin/qpdf";

// Runs a shell command; stdout, and the exit status in status.
std::string RunCommand(const std::string& command, int& status) {
  std::string out;
  // The command goes through the shell, so callers quote their paths. Error output is dropped, so
  // warnings do not mix with the text that is parsed.
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int rc = pclose(pipe);
  // pclose returns a wait status, not the exit code: exit code 3 arrives as 768 on Linux and
  // WEXITSTATUS turns it back into 3. A command ended by a signal gives -1.
  status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// Wraps the text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again: a'b becomes 'a'\''b'. Empty text becomes '', which still stands as an
// argument.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A three-page file with an information dictionary, a metadata stream, a
// font and strings that need escaping.
std::string PlainFile() {
  const std::string xmp =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta>"
      "<?xpacket end='w'?>";
  PdfFixture f("1.5");
  // Strings appear in different notations: escaped parentheses in object 5, hexadecimal in 8,
  // UTF-16 and an octal escape in 11. The metadata length is computed from the packet, so it stays
  // right when the packet is edited.
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 9 0 R >>")
      .Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>")
      .Object(3,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
              "/Resources << /Font << /F1 10 0 R >> >> >>")
      .Object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 7 0 R >>")
      .Object(5,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 8 0 R "
              "/Annots [<< /Type /Annot /Subtype /Text /Rect [10 10 50 50] "
              "/Contents (A note \\(with parens\\)) >>] >>")
      .Object(6, StreamObject("BT /F1 24 Tf 72 700 Td (Page one) Tj ET"))
      .Object(7, StreamObject("0 0 1 rg 100 100 200 200 re f"))
      .Object(8, StreamObject("BT /F1 12 Tf 10 10 Td <50616765> Tj ET"))
      .Object(9, "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" +
                     xmp + "\nendstream")
      .Object(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
      .Object(11,
              "<< /Title <FEFF00540069007400720065002000E9> /Author (Ann \\351 Author) "
              "/CreationDate (D:20240101120000Z) >>");
  return f.Build("/Root 1 0 R /Info 11 0 R");
}

// One way to run qpdf. The arguments reach the shell as they stand, so an entry quotes its own
// passwords. password and qpdfPassword are the same password, in UTF-16 for the engine and as
// UTF-8 bytes for the command line.
struct Variant {
  const char* name;
  std::string arguments;  // qpdf options between input and output
  std::u16string password;
  std::string qpdfPassword;
  std::u16string otherPassword;  // also accepted (empty: not checked)
};

class XRefQpdf : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kQpdf)) GTEST_SKIP() << "qpdf not installed";
    dir_ = fs::path(LEAFCUTTER_BINARY_DIR) / "xref-qpdf";
    fs::create_directories(dir_);
    plain_ = dir_ / "plain.pdf";
    // The temporary stream closes at the end of the statement, so the file is complete before qpdf
    // reads it.
    std::ofstream(plain_, std::ios::binary) << PlainFile();
  }

  fs::path Make(const Variant& v) {
    fs::path out = dir_ / (std::string(v.name) + ".pdf");
    int status = 0;
    RunCommand(std::string(kQpdf) + " --static-id " + v.arguments + " " + Quote(plain_.string()) + " " +
                   Quote(out.string()),
               status);
    // Exit code 3 means qpdf finished with warnings. An ASSERT cannot be used here, since the
    // function returns a value.
    EXPECT_TRUE(status == 0 || status == 3) << v.name << " qpdf status " << status;
    return out;
  }

  // Object numbers qpdf lists as present (in use or compressed).
  std::set<int> QpdfObjects(const fs::path& file, const std::string& password) {
    int status = 0;
    std::string text = RunCommand(
        std::string(kQpdf) + " --password=" + Quote(password) + " --show-xref " + Quote(file.string()),
        status);
    std::set<int> numbers;
    // Matches the start of lines such as "7/0: compressed; ...", from which the 7 is kept. If the
    // command prints nothing, the set stays empty and the caller's check catches it.
    std::regex line(R"((\d+)/(\d+): (uncompressed|compressed))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
      numbers.insert(std::stoi((*it)[1]));
    return numbers;
  }

  fs::path dir_;
  fs::path plain_;
};

// A text form independent of key order and string notation; /Length is
// left out of stream dictionaries because the encrypted body's length differs
// from the plain one.
std::string Canonical(TPDFObject* value, bool dropLength, int depth = 0) {
  // The depth limit ends the recursion on very deep nesting; anything below it reads as "?".
  if (value == nullptr || depth > 32) return "?";
  if (auto* stream = As<TPDFStream>(value)) return Canonical(stream->Dictionary(), true, depth + 1);
  if (auto* s = As<TPDFString>(value)) {
    std::string hex = "<";
    // unsigned char keeps a byte such as E9 at two digits; a negative char would be widened to
    // FFFFFFE9 and cut off by the buffer.
    for (unsigned char c : s->Value()) {
      char b[3];
      std::snprintf(b, sizeof b, "%02X", c);
      hex += b;
    }
    return hex + ">";
  }
  if (auto* a = As<TPDFArray>(value)) {
    std::string out = "[";
    for (std::size_t i = 0; i < a->Count(); ++i)
      out += Canonical(a->Item(static_cast<std::ptrdiff_t>(i)), false, depth + 1) + " ";
    return out + "]";
  }
  if (auto* d = As<TPDFDictionary>(value)) {
    std::map<std::string, std::string> sorted;
    for (std::size_t i = 0; i < d->Count(); ++i) {
      TPDFPair pair = d->Pair(static_cast<std::ptrdiff_t>(i));
      // The flag is not handed on to nested values, so a /Length deeper down still counts.
      if (dropLength && pair.Key->Value() == "Length") continue;
      sorted[pair.Key->Value()] = Canonical(pair.Value, false, depth + 1);
    }
    // Keys come out sorted: << /B (a) /A 1 >> gives <</A 1 /B <61> >>.
    std::string out = "<<";
    for (const auto& [k, v] : sorted) out += "/" + k + " " + v + " ";
    return out + ">>";
  }
  return value->Text();
}

TEST_F(XRefQpdf, EveryObjectFoundAndDecrypted) {
  const std::vector<Variant> variants = {
      {"plain-copy", "", u"", "", u""},
      {"objstm", "--object-streams=generate", u"", "", u""},
      {"linearized", "--linearize", u"", "", u""},
      {"linearized-objstm", "--linearize --object-streams=generate", u"", "", u""},
      {"r2-rc4-40", "--allow-weak-crypto --encrypt u o 40 --", u"u", "u", u"o"},
      {"r3-rc4-128", "--allow-weak-crypto --encrypt u o 128 --use-aes=n --", u"u", "u", u"o"},
      {"r4-aes-128", "--encrypt u o 128 --use-aes=y --", u"u", "u", u"o"},
      {"r4-aes-128-objstm", "--object-streams=generate --encrypt u o 128 --use-aes=y --", u"u", "u", u"o"},
      {"r4-cleartext-metadata", "--encrypt u o 128 --use-aes=y --cleartext-metadata --", u"u", "u", u"o"},
      {"r6-aes-256", "--encrypt u o 256 --", u"u", "u", u"o"},
      {"r6-non-ascii", "--encrypt 'p\xC3\xA4ss\xE2\x82\xAC' '\xC3\xB6wner' 256 --", u"p\u00E4ss\u20AC",
       "p\xC3\xA4ss\xE2\x82\xAC", u"\u00F6wner"},
      {"r6-owner-only", "--encrypt '' o 256 --", u"", "", u"o"},
      {"r6-cleartext-metadata-objstm", "--object-streams=generate --encrypt u o 256 --cleartext-metadata --",
       u"u", "u", u"o"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    fs::path file = Make(v);
    const std::string image = ReadBytes(file);
    ASSERT_FALSE(image.empty());

    TableDocument doc(image);
    EXPECT_TRUE(doc.Table().ReadSucceeded());
    // The variant must be read through its own cross-reference data, not through a repair.
    EXPECT_FALSE(doc.Table().Repaired());
    ASSERT_TRUE(doc.Open(v.password));
    if (!v.otherPassword.empty()) {
      TableDocument other(image);
      EXPECT_TRUE(other.Open(v.otherPassword));
      TableDocument wrong(image);
      EXPECT_FALSE(wrong.Open(u"wrong"));
    }

    std::set<int> expected = QpdfObjects(file, v.qpdfPassword);
    ASSERT_FALSE(expected.empty());
    std::set<int> ours;
    for (const auto& row : doc.Table().Rows()) ours.insert(row.ObjectNumber);
    EXPECT_EQ(ours, expected);

    const std::string pw = " --password=" + Quote(v.qpdfPassword) + " ";
    TPDFStructure scratch;
    std::size_t compared = 0;
    for (int n : expected) {
      SCOPED_TRACE(n);
      TPDFObject* value = doc.Value(n);
      ASSERT_NE(value, nullptr);
      auto* stream = As<TPDFStream>(value);
      if (stream != nullptr && stream->Dictionary()->TypeName() == "XRef") continue;
      int status = 0;
      std::string shown = RunCommand(
          std::string(kQpdf) + pw + "--show-object=" + std::to_string(n) + " " + Quote(file.string()),
          status);
      if (status != 0 && status != 3) continue;  // qpdf does not show this one
      // For a stream qpdf writes a line of prose before the dictionary.
      ++compared;
      if (shown.rfind("Object is stream.", 0) == 0) shown.erase(0, shown.find("<<"));
      // The engine's value is a stream, for which Canonical drops /Length by itself; qpdf's text
      // is parsed as a bare dictionary and needs the flag.
      EXPECT_EQ(Canonical(value, stream != nullptr), Canonical(scratch.ParseText(shown), stream != nullptr));
      // Bodies of object streams are left out; the objects inside them are listed by qpdf and take
      // their own turn in this loop.
      if (stream != nullptr && stream->Dictionary()->TypeName() != "ObjStm") {
        std::string data = RunCommand(std::string(kQpdf) + pw + "--show-object=" + std::to_string(n) +
                                          " --filtered-stream-data " + Quote(file.string()),
                                      status);
        EXPECT_EQ(stream->Decode(), data);
      }
    }
    // Without a lower bound the loop could skip everything and still pass. With 11 objects
    // expected, 9 comparisons are enough and 8 are not.
    EXPECT_GE(compared + 2, expected.size());  // at most the xref stream and one more skipped
    // With cleartext metadata the XMP packet stands readable in the file and
    // is read unchanged.
    if (std::string(v.name).find("cleartext") != std::string::npos) {
      // The search runs on the raw file bytes, so a match shows the packet is neither encrypted
      // nor compressed.
      EXPECT_NE(image.find("<x:xmpmeta"), std::string::npos);
      EXPECT_FALSE(doc.Crypt().Record().EncryptMetadata);
    }
  }
}

}  // namespace
}  // namespace leafcutter::engine
