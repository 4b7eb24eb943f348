// What a load reports: the error that ends a failed load (kind, object, and
// the engine's error for it) and the diagnostics of a damaged file that still
// loads, one damaged fixture per kind.
#include <gtest/gtest.h>

#include <map>

#include "engine/document/Document.h"
#include "engine/include/PdfEngine.h"
#include "engine/objects/Flate.h"
#include "tests/document/DocumentTestSupport.h"

namespace leafcutter::engine {
namespace {

using testing::PdfFixture;

// One page whose content (object 4) is Flate data; its /Length is the
// data's size unless given.
PdfFixture OnePage(const std::string& flate, std::string length = "") {
  if (length.empty()) length = std::to_string(flate.size());
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  f.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
  f.Object(4, "<< /Length " + length + " /Filter /FlateDecode >>\nstream\n" + flate + "\nendstream");
  return f;
}

const std::string kContent = DeflateData(std::string(40, ' ') + "0 0 1 rg 10 10 50 50 re f\n");

std::vector<PdfDiagnostic> LoadAndCheck(const std::string& bytes) {
  PdfResult<PdfDocument> doc = PdfDocument::FromBytes(bytes);
  EXPECT_TRUE(doc) << doc.Error().Message;
  if (!doc) return {};
  return doc->CheckAllObjects().Entries;
}

TEST(DocumentDiagnostics, SoundFileHasNone) { EXPECT_TRUE(LoadAndCheck(OnePage(kContent).Build()).empty()); }

TEST(DocumentDiagnostics, EachKindOfDamageIsNotedOnce) {
  struct Case {
    const char* name;
    std::string bytes;
    TPDFDiagnosticKind kind;
    std::int64_t object;
    const char* says;
  };
  std::string badStartXRef = OnePage(kContent).Build();
  badStartXRef.replace(badStartXRef.rfind("startxref\n") + 10, 1, "9");
  PdfFixture beyondEnd = OnePage(kContent);
  beyondEnd.Mark(5).SetOffset(5, 900000);  // and no "5 0 obj" anywhere
  PdfFixture moved = OnePage(kContent);
  moved.Object(5, "(unused)").SetOffset(5, 900000);
  PdfFixture noHeader = OnePage(kContent);
  noHeader.Mark(5).Raw("% a comment where object 5 should start, long enough to miss\n");
  noHeader.SetOffset(5, noHeader.Offset(5) + 20);
  const std::string shortFlate = kContent.substr(0, kContent.size() / 2);
  const std::string longLength = OnePage(kContent, std::to_string(kContent.size() + 7)).Build();
  const std::string noLength = OnePage(kContent, "99 0 R").Build();
  const Case cases[] = {
      {"startxref leads nowhere", badStartXRef, TPDFDiagnosticKind::Repaired, -1, "rebuilt by scanning"},
      {"1100 bytes before the header", std::string(1100, 'x') + OnePage(kContent).Build(),
       TPDFDiagnosticKind::Repaired, -1, "preceded by 1100 bytes"},
      {"offset beyond the end", beyondEnd.Build(), TPDFDiagnosticKind::ObjectSkipped, 5, "beyond the end"},
      {"offset beyond the end, header elsewhere", moved.Build(), TPDFDiagnosticKind::Repaired, 5,
       "puts the object at byte 900000; it was found by its header"},
      {"no object at the offset", noHeader.Build(), TPDFDiagnosticKind::ObjectSkipped, 5, "no object header"},
      {"Flate data cut in half", OnePage(shortFlate).Build(), TPDFDiagnosticKind::StreamCutShort, 4,
       "ends early"},
      {"a /Length past the data", longLength, TPDFDiagnosticKind::Repaired, 4, "is wrong"},
      {"a /Length that is no number", noLength, TPDFDiagnosticKind::Repaired, 4, "no usable /Length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PdfDiagnostic> found = LoadAndCheck(c.bytes);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Kind, DiagnosticKindName(c.kind));
    EXPECT_EQ(found[0].ObjectNumber, c.object);
    EXPECT_NE(found[0].Message.find(c.says), std::string::npos) << found[0].Message;
  }
}

// The check reads every object but holds none it read only for itself:
// what was loaded before stays as it was, the rest is let go.
TEST(DocumentDiagnostics, CheckLetsGoWhatItReadForItself) {
  // Page 4's content (object 23) says a /Length past its data (the file
  // keeps its size: the cross-reference offsets stay right).
  std::string bytes = testing::NestedFivePages();
  const std::size_t length = bytes.find("/Length ", bytes.find("23 0 obj")) + 8;
  bytes[length] = '9';
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(bytes, u""), kLoadOk);
  std::map<std::int32_t, TPDFObject*> before;
  for (std::int32_t n = 1; n <= 34; ++n)
    if (TPDFIndObj* obj = doc.FindObject(n); obj != nullptr && obj->Loaded()) before[n] = obj->Value();
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(before.count(23));
  doc.CheckAllObjects();
  const std::size_t found = doc.Diagnostics().Entries().size();
  ASSERT_EQ(found, 1u);
  EXPECT_EQ(doc.Diagnostics().Entries()[0].ObjectNumber, 23);
  for (std::int32_t n = 1; n <= 34; ++n) {
    TPDFIndObj* obj = doc.FindObject(n);
    if (obj == nullptr) continue;
    SCOPED_TRACE(n);
    const auto it = before.find(n);
    EXPECT_EQ(obj->Loaded(), it != before.end());
    if (it != before.end()) EXPECT_EQ(obj->Value(), it->second);
  }
  doc.CheckAllObjects();  // the same again (an entry met again is kept once)
  EXPECT_EQ(doc.Diagnostics().Entries().size(), found);
  EXPECT_FALSE(doc.FindObject(23)->Loaded());
}

TEST(DocumentDiagnostics, RenderAddsWhatWasNotDrawn) {
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  f.Object(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
           "/Resources << /XObject << /Im0 5 0 R >> >> >>");
  f.Object(4, testing::StreamObject("q 50 0 0 50 10 10 cm /Im0 Do Q"));
  f.Object(5, testing::StreamObject("not a JPEG at all",
                                    " /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace "
                                    "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode"));
  PdfResult<PdfDocument> doc = PdfDocument::FromBytes(f.Build());
  ASSERT_TRUE(doc) << doc.Error().Message;
  EXPECT_TRUE(doc->CheckAllObjects().Entries.empty());
  std::vector<std::uint8_t> bmp;
  const PdfRenderReport report = doc->RenderPageBmp(1, 72, bmp);
  ASSERT_FALSE(report.Complete());
  const PdfDiagnostics after = doc->CheckAllObjects();
  const auto& entries = after.Entries;
  ASSERT_EQ(entries.size(), report.Items.size());
  EXPECT_EQ(entries[0].Kind, DiagnosticKindName(TPDFDiagnosticKind::NotDrawn));
  EXPECT_EQ(entries[0].Message.rfind("page 1: image: ", 0), 0u) << entries[0].Message;
}

// A failed load says why with the document's error; the typed API passes its
// kind on, with the code messages show for an unreadable file.
TEST(DocumentDiagnostics, FailedLoadCarriesItsError) {
  PdfFixture noPages;
  noPages.Object(1, "<< /Type /Catalog >>");
  PdfFixture rootNoDict;
  rootNoDict.Object(1, "[1 2 3]");
  struct Case {
    const char* name;
    std::string bytes;
    TPDFErrorKind kind;
    PdfErrorKind typedKind;
    std::int64_t object;
  };
  const Case cases[] = {
      {"no header", "just text", TPDFErrorKind::NotPdf, PdfErrorKind::NotPdf, -1},
      {"nothing a scan can use", "%PDF-1.4\nnothing here\n%%EOF\n", TPDFErrorKind::NoCrossReference,
       PdfErrorKind::NoCrossReference, -1},
      {"catalog without /Pages", noPages.Build(), TPDFErrorKind::NoPageTree, PdfErrorKind::NoPageTree, 1},
      {"/Root is an array", rootNoDict.Build(), TPDFErrorKind::NoCatalog, PdfErrorKind::NoCatalog, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDocument doc;
    EXPECT_EQ(doc.LoadFromBytes(c.bytes, u""), kLoadUnreadable);
    ASSERT_NE(doc.LoadError(), nullptr);
    EXPECT_EQ(doc.LoadError()->Kind(), c.kind) << doc.LoadError()->what();
    EXPECT_EQ(doc.LoadError()->ObjectNumber(), c.object);
    PdfResult<PdfDocument> typed = PdfDocument::FromBytes(c.bytes);
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.Error().EngineCode, kPdfCodeUnreadable);
    EXPECT_EQ(typed.Error().Kind, c.typedKind);
    EXPECT_EQ(typed.Error().ObjectNumber, c.object);
  }
  TPDFDocument good;
  ASSERT_EQ(good.LoadFromBytes(OnePage(kContent).Build(), u""), kLoadOk);
  EXPECT_EQ(good.LoadError(), nullptr);
}

// A hostile file cannot grow the list without end.
TEST(DocumentDiagnostics, ListIsBounded) {
  TPDFDiagnostics list;
  for (std::size_t i = 0; i < kMaxDiagnostics + 10; ++i)
    list.Add(TPDFDiagnosticKind::ObjectSkipped, "gone", static_cast<std::int64_t>(i));
  list.Add(TPDFDiagnosticKind::ObjectSkipped, "gone", 0);  // a repeat is counted, not listed again
  EXPECT_EQ(list.Entries().size(), kMaxDiagnostics);
  EXPECT_EQ(list.Total(), kMaxDiagnostics + 11);
}

}  // namespace
}  // namespace leafcutter::engine
