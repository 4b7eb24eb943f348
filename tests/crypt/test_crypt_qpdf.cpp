// The security handler judged by qpdf: a small PDF is written at test time,
// qpdf encrypts it in several ways, and our handler must derive the key qpdf
// reports, accept and refuse the right passwords, and decrypt the strings and
// streams qpdf wrote. The /Encrypt values and raw objects are read from the
// file by a small reader in this test, independent of the engine's parser.
#include "engine/objects/CryptoPrimitives.h"
#include "engine/objects/StandardSecurity.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include "tests/crypt/CryptTestUtil.h"
#include "tests/support/TestFiles.h"

using namespace leafcutter::engine;
namespace fs = std::filesystem;

namespace {

// ---- running qpdf ---------------------------------------------------------

std::string Quote(const std::string& arg) {
  // Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
  // the string, adds an escaped quote and opens a new string. An empty argument becomes '' and
  // still reaches the program, which the variants with an empty user password depend on.
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

struct CommandResult {
  // Stays -1 when the pipe cannot be opened, and is also -1 when the command did not exit
  // normally.
  int exitCode = -1;
  std::string output;
};

CommandResult RunCommand(const std::vector<std::string>& args) {
  std::string cmd;
  for (const auto& a : args) cmd += Quote(a) + " ";
  // Standard error is dropped so that warnings do not mix with the output, which is compared byte
  // for byte with stream data.
  cmd += "2>/dev/null";
  CommandResult r;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return r;
  // Read in counted blocks, not as lines or C strings, because raw stream data may hold zero
  // bytes.
  std::array<char, 4096> buf{};
  std::size_t got;
  while ((got = fread(buf.data(), 1, buf.size(), pipe)) > 0) r.output.append(buf.data(), got);
  const int status = pclose(pipe);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool QpdfAvailable() {
  // The function-local static runs the probe once per process. A shell that cannot find qpdf exits
  // with a non-zero code, so a missing program and a failing one both count as unavailable.
  static const bool available = RunCommand({"qpdf", "--version"}).exitCode == 0;
  return available;
}

// ---- a tiny PDF value reader (enough for qpdf's output) -------------------

struct Value {
  enum class Kind { Null, Bool, Number, Name, String, Array, Dict, Ref };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // name without '/', or string bytes
  std::vector<Value> items;
  std::map<std::string, Value> dict;
  // Only the object number is kept; the generation is read and dropped, and the callers work with
  // generation 0.
  int refNum = 0;

  // Gives null for a missing key and for a value that is no dictionary, since its map is empty.
  // The pointer refers into this Value and lives no longer than it does.
  const Value* Get(const std::string& key) const {
    auto it = dict.find(key);
    return it == dict.end() ? nullptr : &it->second;
  }
};

// A recursive-descent reader over a view: the text must outlive the reader, but the values it
// returns own their strings and may outlive both.
class Reader {
 public:
  Reader(std::string_view s, std::size_t pos = 0) : S_(s), Pos_(pos) {}
  std::size_t Pos() const { return Pos_; }

  // Comments up to the end of the line count as space, and so does the zero byte, which isspace
  // does not cover.
  void SkipSpace() {
    while (Pos_ < S_.size()) {
      const char c = S_[Pos_];
      if (c == '%') {
        while (Pos_ < S_.size() && S_[Pos_] != '\n' && S_[Pos_] != '\r') ++Pos_;
      } else if (std::isspace(static_cast<unsigned char>(c)) || c == '\0') {
        ++Pos_;
      } else {
        break;
      }
    }
  }

  // Reads one value and leaves the position just behind it, so a caller can go on from Pos(). The
  // end of the text, null and unknown words all give a Null value.
  Value Parse() {
    SkipSpace();
    Value v;
    if (Pos_ >= S_.size()) return v;
    const char c = S_[Pos_];
    // The two-character test must come before the one for a single '<', or each dictionary would
    // be taken for a hexadecimal string.
    if (S_.compare(Pos_, 2, "<<") == 0) {
      Pos_ += 2;
      v.kind = Value::Kind::Dict;
      for (;;) {
        SkipSpace();
        if (Pos_ >= S_.size()) break;
        if (S_.compare(Pos_, 2, ">>") == 0) {
          Pos_ += 2;
          break;
        }
        Value key = Parse();
        // Keys must be names; anything else ends the dictionary with the entries read so far.
        if (key.kind != Value::Kind::Name) break;
        v.dict[key.text] = Parse();
      }
    } else if (c == '<') {
      const std::size_t end = S_.find('>', Pos_);
      v.kind = Value::Kind::String;
      v.text = crypttest::Hex(S_.substr(Pos_ + 1, end - Pos_ - 1));
      Pos_ = end + 1;
    } else if (c == '(') {
      v.kind = Value::Kind::String;
      v.text = LiteralString();
    } else if (c == '[') {
      ++Pos_;
      v.kind = Value::Kind::Array;
      for (;;) {
        SkipSpace();
        if (Pos_ >= S_.size()) break;
        if (S_[Pos_] == ']') {
          ++Pos_;
          break;
        }
        v.items.push_back(Parse());
      }
    } else if (c == '/') {
      ++Pos_;
      v.kind = Value::Kind::Name;
      while (Pos_ < S_.size() && !Delimiter(S_[Pos_])) v.text += S_[Pos_++];
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
      v.kind = Value::Kind::Number;
      v.number = Number();
      // "n g R" is a reference.
      const std::size_t save = Pos_;
      // Looks ahead for a second number and an R, and goes back if they are not there. In [0 0 200
      // 200] the first 0 is followed by a number but then by 200, so the position returns to just
      // after the first 0 and it stays a plain number.
      SkipSpace();
      if (Pos_ < S_.size() && std::isdigit(static_cast<unsigned char>(S_[Pos_]))) {
        Number();
        SkipSpace();
        if (Pos_ < S_.size() && S_[Pos_] == 'R') {
          ++Pos_;
          v.kind = Value::Kind::Ref;
          v.refNum = static_cast<int>(v.number);
          return v;
        }
      }
      Pos_ = save;
    } else {
      std::string word;
      while (Pos_ < S_.size() && !Delimiter(S_[Pos_])) word += S_[Pos_++];
      if (word == "true" || word == "false") {
        v.kind = Value::Kind::Bool;
        v.boolean = word == "true";
      } else if (word.empty()) {
        // The step also guarantees progress: without it the array loop would call Parse on the
        // same character for ever.
        ++Pos_;  // skip an unexpected delimiter
      }
    }
    return v;
  }

 private:
  static bool Delimiter(char c) {
    // strchr also finds the terminating zero of its list, so a zero byte is a delimiter here, in
    // line with SkipSpace.
    return std::isspace(static_cast<unsigned char>(c)) || std::strchr("()<>[]{}/%", c) != nullptr;
  }

  double Number() {
    const std::size_t start = Pos_;
    while (Pos_ < S_.size() && (std::isdigit(static_cast<unsigned char>(S_[Pos_])) || S_[Pos_] == '-' ||
                                S_[Pos_] == '+' || S_[Pos_] == '.'))
      ++Pos_;
    return std::stod(std::string(S_.substr(start, Pos_ - start)));
  }

  std::string LiteralString() {
    std::string out;
    // Counts the open inner parentheses only. In (a(b)c) the inner pair takes the depth to 1 and
    // back to 0 and is kept as text; the last parenthesis finds 0 and ends the string.
    int depth = 0;
    ++Pos_;
    while (Pos_ < S_.size()) {
      char c = S_[Pos_++];
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (depth-- == 0) break;
      } else if (c == '\\' && Pos_ < S_.size()) {
        // Encrypted strings are arbitrary bytes, so each escape must be undone exactly or
        // decryption gets the wrong input. Cases that have dealt with their output use continue to
        // go to the next character; a break falls through to the append below the switch.
        c = S_[Pos_++];
        switch (c) {
          case 'n':
            out += '\n';
            continue;
          case 'r':
            out += '\r';
            continue;
          case 't':
            out += '\t';
            continue;
          case 'b':
            out += '\b';
            continue;
          case 'f':
            out += '\f';
            continue;
          // A backslash at the end of a line joins the lines and adds nothing; a carriage return
          // with a line feed counts as one line end.
          case '\r':
            if (Pos_ < S_.size() && S_[Pos_] == '\n') ++Pos_;
            continue;
          case '\n':
            continue;
          default:
            if (c >= '0' && c <= '7') {
              int code = c - '0';
              // Takes at most two more octal digits. For \0533 the code goes 0, 5, 5 * 8 + 3 = 43,
              // which is '+', and the last 3 is left as an ordinary character.
              for (int i = 0; i < 2 && Pos_ < S_.size() && S_[Pos_] >= '0' && S_[Pos_] <= '7'; ++i)
                code = code * 8 + (S_[Pos_++] - '0');
              out += static_cast<char>(code);
              continue;
            }
            break;  // \( \) \\ and unknown escapes give the character
        }
      }
      out += c;
    }
    return out;
  }

  std::string_view S_;
  std::size_t Pos_;
};

struct RawObject {
  Value value;
  std::string streamBytes;  // raw, still encrypted
  bool isStream = false;
};

// Finds "num 0 obj" in the file bytes and reads its value and raw stream body.
RawObject FindRawObject(const std::string& file, int num) {
  RawObject obj;
  // The number must follow a line end or the start of the file, so that a search for object 4 does
  // not stop inside "14 0 obj". The first match is used.
  const std::regex header("(^|[\\r\\n])" + std::to_string(num) + " 0 obj");
  std::smatch m;
  // An object that is not found comes back as a Null value with isStream false, which the callers'
  // assertions catch.
  if (!std::regex_search(file, m, header)) return obj;
  Reader reader(file, static_cast<std::size_t>(m.position(0) + m.length(0)));
  obj.value = reader.Parse();
  reader.SkipSpace();
  if (file.compare(reader.Pos(), 6, "stream") == 0) {
    std::size_t start = reader.Pos() + 6;
    // The keyword is followed by a line feed, or by a carriage return and a line feed; neither
    // belongs to the data.
    if (file[start] == '\r') ++start;
    if (file[start] == '\n') ++start;
    const Value* length = obj.value.Get("Length");
    // Only a direct /Length is accepted. With a reference isStream stays false, and the callers
    // that need the stream stop there.
    if (length != nullptr && length->kind == Value::Kind::Number) {
      obj.isStream = true;
      obj.streamBytes = file.substr(start, static_cast<std::size_t>(length->number));
    }
  }
  return obj;
}

// This and the next two helpers give nullopt both for a missing entry and for one of the wrong
// type, so the handler sees an unset field in either case.
std::optional<std::string> NameOf(const Value* v) {
  if (v == nullptr || v->kind != Value::Kind::Name) return std::nullopt;
  return v->text;
}
std::optional<std::string> StringOf(const Value* v) {
  if (v == nullptr || v->kind != Value::Kind::String) return std::nullopt;
  return v->text;
}
std::optional<std::int64_t> IntOf(const Value* v) {
  if (v == nullptr || v->kind != Value::Kind::Number) return std::nullopt;
  // A double holds each 32-bit integer exactly, so the permission bits of /P, which may be
  // negative, lose nothing on the way.
  return static_cast<std::int64_t>(v->number);
}

// What the object layer's glue will do: pick the values out of /Encrypt.
EncryptDictValues ExtractEncryptValues(const Value& d) {
  EncryptDictValues v;
  v.Filter = NameOf(d.Get("Filter"));
  v.V = IntOf(d.Get("V"));
  v.R = IntOf(d.Get("R"));
  v.Length = IntOf(d.Get("Length"));
  v.O = StringOf(d.Get("O"));
  v.U = StringOf(d.Get("U"));
  v.OE = StringOf(d.Get("OE"));
  v.UE = StringOf(d.Get("UE"));
  v.Perms = StringOf(d.Get("Perms"));
  v.P = IntOf(d.Get("P"));
  // Assigned only when the entry is there and a boolean; otherwise the default of
  // EncryptDictValues stands.
  if (const Value* em = d.Get("EncryptMetadata"); em && em->kind == Value::Kind::Bool)
    v.EncryptMetadata = em->boolean;
  v.StmF = NameOf(d.Get("StmF"));
  v.StrF = NameOf(d.Get("StrF"));
  if (const Value* cf = d.Get("CF"); cf && cf->kind == Value::Kind::Dict) {
    if (const Value* std = cf->Get("StdCF"); std && std->kind == Value::Kind::Dict) {
      v.HasStdCF = true;
      v.StdCFMethod = NameOf(std->Get("CFM"));
      v.StdCFLength = IntOf(std->Get("Length"));
    }
  }
  return v;
}

// ---- the plain input document ---------------------------------------------

const std::string kContent = "BT /F1 24 Tf 20 100 Td (Leafcutter) Tj ET\n";
const std::string kXmp =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>"
    "<?xpacket end=\"w\"?>";
// Goes between parentheses in the file without escaping, so it must hold no backslash and no
// unbalanced parenthesis.
const std::string kTitle = "Leafcutter crypt test";

// Writes a one-page PDF with a content stream, an XMP stream and an
// information dictionary; offsets and cross-reference table are computed.
void WritePlainPdf(const fs::path& path) {
  // The position in this list fixes the object number: entry i becomes object i + 1. The
  // references inside the objects and the /Root and /Info entries of the trailer rely on that
  // order.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(kContent.size()) + " >>\nstream\n" + kContent + "\nendstream",
      "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(kXmp.size()) + " >>\nstream\n" + kXmp +
          "\nendstream",
      "<< /Title (" + kTitle + ") >>",
  };
  std::string pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so the offset points at its number, as the
    // cross-reference table needs.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    // A cross-reference entry is exactly 20 bytes: 10 digits, a space, 5 digits, a space, the
    // letter, a space and the line feed. The 21st byte holds the terminating zero.
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(path, std::ios::binary) << pdf;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "leafcutter-crypt-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, hence the writable copy. If it fails
    // the path stays empty, which SetUp checks and the destructor respects.
    if (mkdtemp(pattern.data()) != nullptr) Path_ = pattern;
  }
  ~TempDir() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    if (!Path_.empty()) fs::remove_all(Path_, ec);
  }
  const fs::path& Path() const { return Path_; }

 private:
  fs::path Path_;
};

// ---- the encrypted variants ----------------------------------------------

struct Variant {
  const char* name;
  std::string user;               // UTF-8
  std::string owner;              // UTF-8
  std::vector<std::string> args;  // key length and options after the passwords
  TPDFCipherKind kind;
  int revision;
  int keyBits;
  bool encryptMetadata;
  // What SecurityInfo(10) must return: 7 for 40-bit RC4, 8 for 128-bit RC4, 12 for AES-128, 13 for
  // AES-256 under revision 5 and 15 under revision 6.
  int cipherCode;
};

// Does no validation: the input must be well-formed UTF-8, as the passwords in the table are.
std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    int len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if (c < 0xE0) {
      cp = c & 0x1F;
      len = 2;
    } else if (c < 0xF0) {
      cp = c & 0x0F;
      len = 3;
    } else {
      cp = c & 0x07;
      len = 4;
    }
    // Each further byte adds six bits. For C3 A4 the lead byte gives 3, and 3 * 64 + 0x24 makes
    // U+00E4.
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      // Characters above U+FFFF need a surrogate pair. F0 9F 94 91 is U+1F511; less 0x10000 that
      // is 0xF511, whose upper part 0x3D gives D83D and whose lower ten bits 0x111 give DD11.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::vector<Variant> Variants() {
  using K = TPDFCipherKind;
  // The rows cover revisions 2 to 6. Names serve as test names and as file names, so keep them to
  // letters, digits and underscores; aes256_r5 is also looked up by name in the test.
  return {
      {"rc4_40", "user", "owner", {"40"}, K::RC4, 2, 40, true, 7},
      {"rc4_40_owner_only",
       "",
       "owner",
       {"40", "--print=n", "--modify=n", "--extract=n", "--annotate=n"},
       K::RC4,
       2,
       40,
       true,
       7},
      {"rc4_128", "user", "owner", {"128", "--use-aes=n"}, K::RC4, 3, 128, true, 8},
      {"rc4_128_latin1",
       "p\xc3\xa4ssw\xc3\xb6rd",
       "\xc3\xb3wner",
       {"128", "--use-aes=n"},
       K::RC4,
       3,
       128,
       true,
       8},
      {"rc4_128_v4", "user", "owner", {"128", "--use-aes=n", "--force-V4"}, K::RC4, 4, 128, true, 8},
      {"aes128",
       "user",
       "owner",
       {"128", "--use-aes=y", "--print=low", "--modify=form"},
       K::AES128,
       4,
       128,
       true,
       12},
      {"aes128_clear_metadata",
       "",
       "owner",
       {"128", "--use-aes=y", "--cleartext-metadata"},
       K::AES128,
       4,
       128,
       false,
       12},
      {"aes256_r5", "user", "owner", {"256", "--force-R5"}, K::AES256, 5, 256, true, 13},
      {"aes256_r6", "user", "owner", {"256", "--print=none", "--extract=n"}, K::AES256, 6, 256, true, 15},
      {"aes256_r6_non_ascii",
       "p\xc3\xa4ssw\xc3\xb6rd\xe2\x82\xac\xf0\x9f\x94\x91",
       "\xc3\xb3wner",
       {"256"},
       K::AES256,
       6,
       256,
       true,
       15},
      {"aes256_r6_owner_only", "", "owner", {"256", "--cleartext-metadata"}, K::AES256, 6, 256, false, 15},
  };
}

// qpdf's own reading of the permission bits, from --show-encryption.
std::map<std::string, bool> QpdfCapabilities(const std::string& text) {
  std::map<std::string, bool> caps;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // "modify forms: not allowed" is split into the label "modify forms" and the value false.
    // Lines with any other value are passed over.
    const auto colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string value = line.substr(colon + 2);
    if (value == "allowed" || value == "not allowed") caps[line.substr(0, colon)] = value == "allowed";
  }
  return caps;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Variant;
// failures then show the name.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class cryptQpdf : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    // A skip or a fatal failure in SetUp keeps the test body from running, so the body can count
    // on a plain input file.
    if (!QpdfAvailable()) GTEST_SKIP() << "qpdf is not installed";
    ASSERT_FALSE(Dir_.Path().empty());
    Plain_ = Dir_.Path() / "plain.pdf";
    WritePlainPdf(Plain_);
  }

  TempDir Dir_;
  fs::path Plain_;
};

// Works from the outside in: qpdf makes the file and reports the key, the handler is built from
// the file's own /Encrypt, passwords are tried, and only then are strings and streams decrypted
// with the handler opened as owner.
TEST_P(cryptQpdf, HandlerAgreesWithQpdf) {
  const Variant& v = GetParam();
  const fs::path out = Dir_.Path() / (std::string(v.name) + ".pdf");
  // Object streams and compression are turned off so that FindRawObject can find the objects in
  // the file bytes and the decrypted content equals kContent. RC4 needs the weak-crypto option.
  std::vector<std::string> cmd = {
      "qpdf", "--allow-weak-crypto", "--compress-streams=n", "--object-streams=disable", "--encrypt", v.user,
      v.owner};
  cmd.insert(cmd.end(), v.args.begin(), v.args.end());
  cmd.insert(cmd.end(), {"--", Plain_.string(), out.string()});
  const CommandResult made = RunCommand(cmd);
  if (made.exitCode != 0 && std::string(v.name) == "aes256_r5")
    GTEST_SKIP() << "this qpdf cannot write revision 5";
  ASSERT_EQ(made.exitCode, 0) << "qpdf could not encrypt";

  const std::string pw = "--password=" + v.owner;
  const CommandResult info =
      RunCommand({"qpdf", "--show-encryption-key", "--show-encryption", pw, out.string()});
  ASSERT_EQ(info.exitCode, 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(info.output, m, std::regex("Encryption key = ([0-9a-f]+)")));
  // Copied out because m is used again for the content stream's number.
  const std::string qpdfKey = m[1];

  const std::string file = leafcutter::testing::ReadBytes(out);
  const CommandResult trailerText = RunCommand({"qpdf", "--show-object=trailer", pw, out.string()});
  ASSERT_EQ(trailerText.exitCode, 0);
  const Value trailer = Reader(trailerText.output).Parse();
  const Value* encryptRef = trailer.Get("Encrypt");
  const Value* ids = trailer.Get("ID");
  ASSERT_TRUE(encryptRef && encryptRef->kind == Value::Kind::Ref);
  ASSERT_TRUE(ids && ids->kind == Value::Kind::Array && !ids->items.empty());
  const RawObject encryptObj = FindRawObject(file, encryptRef->refNum);
  ASSERT_EQ(encryptObj.value.kind, Value::Kind::Dict);

  // Reading /Encrypt.
  const EncryptDictValues values = ExtractEncryptValues(encryptObj.value);
  const TPDFEncryptionRecord record = ReadEncryptionRecord(values);
  EXPECT_EQ(record.CipherKind, v.kind);
  EXPECT_EQ(record.Revision, v.revision);
  EXPECT_EQ(record.KeyBits, v.keyBits);
  EXPECT_EQ(record.EncryptMetadata, v.encryptMetadata);
  // Gives a fresh handler each time, so a password accepted in one block does not carry over to
  // the next. The /Encrypt object's number is set here for the ObjectKey check further down.
  auto makeCrypt = [&] {
    TPDFSecurityHandler crypt(record, ids->items[0].text, EncryptedStateOf(values));
    crypt.SetEncryptObjectNumber(encryptRef->refNum);
    return crypt;
  };
  const std::u16string user = Utf16(v.user), owner = Utf16(v.owner);

  // Password checks and the file key.
  {
    TPDFSecurityHandler crypt = makeCrypt();
    EXPECT_TRUE(crypt.CheckUserPassword(user));
    EXPECT_EQ(BytesToHex(crypt.FileKey()), qpdfKey);
    EXPECT_FALSE(crypt.CheckUserPassword(owner));
    EXPECT_FALSE(crypt.CheckUserPassword(user + u"!"));
    EXPECT_TRUE(crypt.CheckOwnerPassword(owner));
    EXPECT_EQ(BytesToHex(crypt.FileKey()), qpdfKey);
    // The user password must not pass as owner, also where it is empty; this needs the two
    // passwords of a variant to differ.
    EXPECT_FALSE(crypt.CheckOwnerPassword(user));
    EXPECT_FALSE(crypt.CheckOwnerPassword(u"wrong"));
    EXPECT_FALSE(crypt.ApplyPassword(u"wrong"));
    // Earlier checks on this handler succeeded, so this shows that a refused ApplyPassword leaves
    // no accepted password behind.
    EXPECT_FALSE(crypt.HasAcceptedPassword());
  }

  // The load rule: a wrong password fails even when the empty one opens.
  TPDFSecurityHandler crypt = makeCrypt();
  TPasswordOutcome wrong = AcceptDocumentPassword(crypt, u"wrong");
  EXPECT_FALSE(wrong.Accepted());
  EXPECT_EQ(wrong.EmptyPasswordOpens, v.user.empty());
  if (!v.user.empty()) {
    TPasswordOutcome asUser = AcceptDocumentPassword(crypt, user);
    EXPECT_TRUE(asUser.UserAccepted);
    EXPECT_FALSE(asUser.OwnerAccepted);
    // After the owner password the same three entries must read 2, 3 and 2.
    EXPECT_EQ(crypt.SecurityInfo(11), 3);
    EXPECT_EQ(crypt.SecurityInfo(12), 2);
    EXPECT_EQ(crypt.SecurityInfo(2), 3);
  }
  // The owner opens last on this handler, because all checks below expect the owner's state and
  // key.
  TPasswordOutcome asOwner = AcceptDocumentPassword(crypt, owner);
  ASSERT_TRUE(asOwner.OwnerAccepted);
  EXPECT_EQ(asOwner.UserAccepted, false);
  EXPECT_EQ(BytesToHex(crypt.FileKey()), qpdfKey);

  // Security information after opening with the owner password.
  EXPECT_EQ(crypt.SecurityInfo(0), 1);
  EXPECT_EQ(crypt.SecurityInfo(1), v.user.empty() ? 2 : 3);
  EXPECT_EQ(crypt.SecurityInfo(2), 2);
  EXPECT_EQ(crypt.SecurityInfo(10), v.cipherCode);
  EXPECT_EQ(crypt.SecurityInfo(11), 2);
  EXPECT_EQ(crypt.SecurityInfo(12), 3);
  EXPECT_EQ(crypt.SecurityInfo(13), 0);
  auto caps = QpdfCapabilities(info.output);
  // The map's operator[] gives false for a label that qpdf did not print, so missing labels would
  // read as refused rights.
  ASSERT_TRUE(caps.count("print low resolution") && caps.count("modify other"));
  auto code = [](bool allowed) { return allowed ? 6 : 5; };
  // 5 is no printing, 4 full printing and 10 low resolution only. With 40-bit keys low resolution
  // is not told apart, so allowed gives 4; aes128 is made with --print=low and must give 10.
  EXPECT_EQ(crypt.SecurityInfo(3), !caps["print low resolution"]                      ? 5
                                   : v.keyBits == 40 || caps["print high resolution"] ? 4
                                                                                      : 10);
  EXPECT_EQ(crypt.SecurityInfo(4), code(caps["modify other"]));
  EXPECT_EQ(crypt.SecurityInfo(5), code(caps["extract for any purpose"]));
  EXPECT_EQ(crypt.SecurityInfo(6), code(caps["modify annotations"]));
  // Under revision 2 these rights come with the modify, annotate and copy
  // bits; qpdf reads them the same way.
  EXPECT_EQ(crypt.SecurityInfo(7), code(caps["modify forms"]));
  EXPECT_EQ(crypt.SecurityInfo(8), code(caps["extract for accessibility"]));
  EXPECT_EQ(crypt.SecurityInfo(9), code(caps["modify document assembly"]));

  // The /Encrypt object itself is never transformed.
  EXPECT_TRUE(crypt.ObjectKey(encryptRef->refNum, 0).empty());

  // A string: the information dictionary's /Title.
  const Value* infoRef = trailer.Get("Info");
  ASSERT_TRUE(infoRef && infoRef->kind == Value::Kind::Ref);
  const RawObject infoObj = FindRawObject(file, infoRef->refNum);
  const Value* title = infoObj.value.Get("Title");
  ASSERT_TRUE(title && title->kind == Value::Kind::String);
  const std::string infoKey = crypt.ObjectKey(infoRef->refNum, 0);
  EXPECT_EQ(crypt.DecryptBytes(infoKey, title->text), kTitle);

  // The page's content stream, compared with what qpdf decrypts.
  const CommandResult pages = RunCommand({"qpdf", "--show-pages", pw, out.string()});
  ASSERT_TRUE(std::regex_search(pages.output, m, std::regex("content:\\s+(\\d+) 0 R")));
  // The number is read from qpdf's output, not taken as 4, because qpdf may renumber objects when
  // it writes.
  const int contentNum = std::stoi(m[1]);
  const RawObject content = FindRawObject(file, contentNum);
  ASSERT_TRUE(content.isStream);
  const CommandResult qpdfRaw = RunCommand(
      {"qpdf", "--show-object=" + std::to_string(contentNum), "--raw-stream-data", pw, out.string()});
  ASSERT_EQ(qpdfRaw.exitCode, 0);
  const std::string contentKey = crypt.ObjectKey(contentNum, 0);
  EXPECT_TRUE(crypt.ShouldTransformStream(""));
  const std::string decrypted = crypt.DecryptBytes(contentKey, content.streamBytes);
  EXPECT_EQ(decrypted, qpdfRaw.output);
  EXPECT_EQ(decrypted, kContent);
  // Re-encrypting gives what decrypts back (and, for RC4, the same bytes).
  const std::string resealed = crypt.EncryptBytes(contentKey, decrypted);
  EXPECT_EQ(crypt.DecryptBytes(contentKey, resealed), kContent);
  // RC4 has no random part, so the same key and text give the same bytes. AES starts from a fresh
  // initialisation vector, so there only the round trip can be compared.
  if (v.kind == TPDFCipherKind::RC4) {
    EXPECT_EQ(resealed, content.streamBytes);
  }

  // The XMP stream: encrypted unless the document keeps metadata in the clear.
  const Value* rootRef = trailer.Get("Root");
  ASSERT_TRUE(rootRef && rootRef->kind == Value::Kind::Ref);
  const RawObject root = FindRawObject(file, rootRef->refNum);
  const Value* metaRef = root.value.Get("Metadata");
  ASSERT_TRUE(metaRef && metaRef->kind == Value::Kind::Ref);
  const RawObject meta = FindRawObject(file, metaRef->refNum);
  ASSERT_TRUE(meta.isStream);
  const auto type = NameOf(meta.value.Get("Type"));
  ASSERT_TRUE(type);
  EXPECT_EQ(crypt.ShouldTransformStream(*type), v.encryptMetadata);
  if (v.encryptMetadata) {
    // The raw bytes are compared too, so that a handler that wrongly treats a stream as encrypted
    // or clear is not the only evidence.
    EXPECT_NE(meta.streamBytes, kXmp);
    EXPECT_EQ(crypt.DecryptBytes(crypt.ObjectKey(metaRef->refNum, 0), meta.streamBytes), kXmp);
  } else {
    EXPECT_EQ(meta.streamBytes, kXmp);
  }

  // A file made by our encryption is one qpdf can read: swap the content
  // stream's bytes for a fresh encryption of new text of the same length.
  std::string replacement = kContent;
  replacement.replace(replacement.find("Leafcutter"), 10, "LEAFCUTTER");
  std::string sealedNew = crypt.EncryptBytes(contentKey, replacement);
  // Equal size lets the bytes be swapped in place, with /Length and the cross-reference offsets
  // still right. Under AES both 42-byte texts are padded to 48 and get a 16-byte vector, 64 in
  // all.
  if (sealedNew.size() == content.streamBytes.size()) {
    std::string patched = file;
    patched.replace(file.find(content.streamBytes), content.streamBytes.size(), sealedNew);
    const fs::path patchedPath = Dir_.Path() / (std::string(v.name) + "-patched.pdf");
    std::ofstream(patchedPath, std::ios::binary) << patched;
    const CommandResult readBack = RunCommand({"qpdf", "--show-object=" + std::to_string(contentNum),
                                               "--raw-stream-data", pw, patchedPath.string()});
    EXPECT_EQ(readBack.output, replacement);
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, cryptQpdf, ::testing::ValuesIn(Variants()),
                         [](const auto& info) { return std::string(info.param.name); });

// An AES-256 file whose owner password is empty opens with the empty
// password as its owner, as qpdf opens it, also when the user password is
// unknown.
TEST(cryptQpdfRules, EmptyOwnerPasswordOfAES256OpensAsOwner) {
  if (!QpdfAvailable()) GTEST_SKIP() << "qpdf is not installed";
  TempDir dir;
  const fs::path plain = dir.Path() / "plain.pdf", out = dir.Path() / "insecure.pdf";
  WritePlainPdf(plain);
  // The empty argument after "user" is the owner password. qpdf wants --allow-insecure before it
  // writes such a 256-bit file.
  ASSERT_EQ(RunCommand({"qpdf", "--encrypt", "user", "", "256", "--allow-insecure", "--", plain.string(),
                        out.string()})
                .exitCode,
            0);
  const std::string file = leafcutter::testing::ReadBytes(out);
  const Value trailer =
      Reader(RunCommand({"qpdf", "--show-object=trailer", "--password=user", out.string()}).output).Parse();
  const Value* encryptRef = trailer.Get("Encrypt");
  ASSERT_TRUE(encryptRef && trailer.Get("ID"));
  const RawObject encryptObj = FindRawObject(file, encryptRef->refNum);
  const EncryptDictValues values = ExtractEncryptValues(encryptObj.value);
  TPDFSecurityHandler crypt(ReadEncryptionRecord(values), trailer.Get("ID")->items.at(0).text,
                            EncryptedStateOf(values));
  EXPECT_TRUE(crypt.CheckOwnerPassword(u""));
  EXPECT_EQ(crypt.SecurityInfo(2), 2);
  TPasswordOutcome empty = AcceptDocumentPassword(crypt, u"");
  EXPECT_TRUE(empty.OwnerAccepted);
  EXPECT_FALSE(empty.UserAccepted);
  // Copied before the next password is applied to the same handler, so the two keys can be
  // compared.
  const std::string ownerKey = crypt.FileKey();
  EXPECT_FALSE(ownerKey.empty());
  EXPECT_TRUE(AcceptDocumentPassword(crypt, u"user").UserAccepted);
  EXPECT_EQ(crypt.FileKey(), ownerKey) << "both passwords lead to the one file key";
}

}  // namespace
