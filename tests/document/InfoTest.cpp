// Information entries, date normalisation, date stamps and the XMP packet.
#include <gtest/gtest.h>

#include "engine/document/DocumentInfo.h"
#include "engine/facade/internal/DocumentEdits.h"
#include "tests/document/DocumentTestSupport.h"

namespace leafcutter::engine {
namespace {

using testing::PdfFixture;

// A document with its information entries by number, as the document keeps
// them; Error is the code of the last read or write (0 when it went well).
struct InfoDocument {
  std::unique_ptr<TPDFDocument> Doc = facade_internal::MakeEmptyDocument(DefaultLoadHooks());
  int Error = 0;

  bool Load(const std::string& bytes) {
    Doc = std::make_unique<TPDFDocument>();
    return Doc->LoadFromBytes(bytes, u"") == kLoadOk;
  }
  std::u16string Read(int item) {
    Error = 0;
    return Doc->ReadInfoEntry(item, Error);
  }
  int Write(int item, std::u16string_view value) {
    Error = 0;
    return Doc->WriteInfoEntry(item, value, Error);
  }
  // Stamps ModDate (unless pinned) and saves, as the engine does.
  std::string Save() { return facade_internal::SaveDocumentBytes(*Doc); }
};

TEST(DocumentInfo, DateNormalisation) {
  struct Case {
    std::u16string in;
    std::u16string out;  // empty: rejected
  } cases[] = {
      {u"D:2015", u"D:20150101000000-00'00'"},
      {u"D:20150612", u"D:20150612000000-00'00'"},
      {u"20150612093000", u"D:20150612093000-00'00'"},
      {u"D:20150612093000+02'00'", u"D:20150612093000+02'00'"},
      {u"D:20150612093000Z", u"D:20150612093000Z00'00'"},
      {u"D:20150612093000+02'00'x", u""},
      {u"", u""},
      {u"D:201", u""},
  };
  for (const Case& c : cases) {
    auto r = NormalizePdfDate(c.in);
    EXPECT_EQ(r.value_or(u""), c.out);
  }
}

TEST(DocumentInfo, DateStampAndXmpDates) {
  platform::LocalTime t{2015, 6, 12, 9, 30, 5, 0};
  EXPECT_EQ(FormatDateStamp(t), "D:20150612093005Z");
  t.UtcOffsetSeconds = -5 * 3600;
  EXPECT_EQ(FormatDateStamp(t), "D:20150612093005-05'00'");
  t.UtcOffsetSeconds = 5 * 3600 + 1800;
  EXPECT_EQ(FormatDateStamp(t), "D:20150612093005+05'30'");
  EXPECT_EQ(XmpDateFromPdf("D:20150612093000+02'00'"), "2015-06-12T09:30:00+02:00");
  EXPECT_EQ(XmpDateFromPdf("D:20150612093000Z"), "2015-06-12T09:30:00Z");
  EXPECT_EQ(XmpDateFromPdf("yesterday"), "yesterday");
}

TEST(DocumentInfo, ReadAndWriteEntries) {
  InfoDocument pdf;
  // Items and round trips through the text-string coding.
  EXPECT_EQ(pdf.Write(2, u"R\u00e9sum\u00e9"), 1);
  EXPECT_EQ(pdf.Read(2), u"R\u00e9sum\u00e9");
  auto* info = pdf.Doc->InfoDictionary();
  EXPECT_EQ(As<TPDFString>(info->Lookup("Title"))->Value(), "R\xE9sum\xE9");
  EXPECT_EQ(pdf.Write(2, u"\u03b1\u03b2"), 1);
  EXPECT_EQ(As<TPDFString>(info->Lookup("Title"))->Value(), std::string("\xFE\xFF\x03\xB1\x03\xB2", 6));
  EXPECT_EQ(pdf.Write(1, u"Ann"), 1);
  EXPECT_EQ(pdf.Read(1), u"Ann");
  EXPECT_EQ(pdf.Read(6), facade_internal::kIdentification);
  // Versions.
  EXPECT_EQ(pdf.Write(0, u"1.8"), 0);
  EXPECT_EQ(pdf.Read(0), u"1.4");
  EXPECT_EQ(pdf.Write(0, u"1.3"), 1);
  EXPECT_EQ(pdf.Save().substr(0, 9), "%PDF-1.3\n");
  // Items out of range.
  EXPECT_EQ(pdf.Write(10, u"x"), 0);
  EXPECT_EQ(pdf.Error, 202);
  EXPECT_EQ(pdf.Write(-1, u"x"), 0);
  EXPECT_EQ(pdf.Error, 202);
  EXPECT_EQ(pdf.Read(9), u"");
  EXPECT_EQ(pdf.Write(9, u"topic"), 1);
  EXPECT_EQ(pdf.Error, 0);
  // Dates: a pinned ModDate survives saves; a short date is stored as given.
  EXPECT_EQ(pdf.Write(8, u"D:20150612093000+02'00'"), 1);
  pdf.Save();
  EXPECT_EQ(pdf.Read(8), u"D:20150612093000+02'00'");
  EXPECT_EQ(pdf.Write(7, u"D:2015"), 0);
  EXPECT_EQ(pdf.Read(7), u"D:20150101000000-00'00'");
  EXPECT_EQ(pdf.Error, 0);
}

TEST(DocumentInfo, MissingDateAndStreamValuedEntries) {
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  f.Object(3, "<< /Type /Page /Parent 2 0 R >>");
  f.Object(4, std::string("<< /Title <FFFE41004200> /Author 5 0 R >>"));
  f.Object(5, testing::StreamObject("Bob"));
  InfoDocument pdf;
  ASSERT_TRUE(pdf.Load(f.Build("/Root 1 0 R /Info 4 0 R")));
  EXPECT_EQ(pdf.Read(2), u"AB");  // UTF-16LE with its mark
  EXPECT_EQ(pdf.Read(1), u"Bob");
  EXPECT_EQ(pdf.Read(7), u"");
  EXPECT_EQ(pdf.Error, 999);
  EXPECT_EQ(pdf.Write(1, u"Carl"), 1);
  EXPECT_EQ(pdf.Read(1), u"Carl");
  EXPECT_EQ(As<TPDFStream>(pdf.Doc->ResolveObjectNumber(5))->RawData(), "");
}

TEST(DocumentInfo, XmpPacketInSavedFile) {
  InfoDocument pdf;
  pdf.Write(1, u"Ann");
  pdf.Write(1, u"Ann");
  pdf.Write(2, u"T\u00eetle");
  pdf.Write(8, u"D:20150612093000+02'00'");
  std::string bytes = pdf.Save();
  std::size_t begin = bytes.find("<?xpacket begin=");
  ASSERT_NE(begin, std::string::npos);
  std::string packet = bytes.substr(begin, bytes.find("endstream", begin) - begin);
  EXPECT_NE(packet.find("W5M0MpCehiHzreSzNTczkc9d"), std::string::npos);
  EXPECT_NE(packet.find("\xEF\xBB\xBF"), std::string::npos);
  EXPECT_NE(packet.find("<dc:format>application/pdf</dc:format>"), std::string::npos);
  EXPECT_NE(packet.find("T\xC3\xAEtle"), std::string::npos);
  EXPECT_NE(packet.find("2015-06-12T09:30:00+02:00"), std::string::npos);
  // No padding: the packet ends right after the metadata.
  EXPECT_NE(packet.find("</x:xmpmeta><?xpacket end="), std::string::npos);
  // dc:creator: one sequence with one item.
  std::size_t creator = packet.find("<dc:creator>");
  ASSERT_NE(creator, std::string::npos);
  EXPECT_EQ(packet.find("<dc:creator>", creator + 1), std::string::npos);
  std::string part = packet.substr(creator, packet.find("</dc:creator>") - creator);
  EXPECT_NE(part.find("<rdf:Seq>"), std::string::npos);
  EXPECT_NE(part.find("<rdf:li>Ann</rdf:li>"), std::string::npos);
  // The saved file's XMP is read back by a second document.
  InfoDocument again;
  ASSERT_TRUE(again.Load(bytes));
  again.Write(3, u"About");
  std::string second = again.Save();
  EXPECT_NE(second.find("<rdf:li>Ann</rdf:li>"), std::string::npos);
  EXPECT_NE(second.find("About"), std::string::npos);
}

// Empty values, as a job copies them from a file that has no such entries,
// add nothing: no empty information entry, no empty XMP property; they read
// back empty all the same. A value set empty removes the XMP property
// (Creator, which the source had, is emptied there).
TEST(DocumentInfo, EmptyValuesAddNothing) {
  InfoDocument source;
  ASSERT_EQ(source.Write(6, u"Maker"), 1);
  InfoDocument pdf;
  ASSERT_TRUE(pdf.Load(source.Save()));
  for (int item = 1; item <= 5; ++item) EXPECT_EQ(pdf.Write(item, u""), 1) << item;
  std::string bytes = pdf.Save();
  for (const char* key : {"/Author", "/Title", "/Subject", "/Keywords"})
    EXPECT_EQ(bytes.find(key), std::string::npos) << key;
  for (const char* element : {"dc:creator", "dc:title", "dc:description", "pdf:Keywords", "xmp:CreatorTool"})
    EXPECT_EQ(bytes.find(element), std::string::npos) << element;
  EXPECT_NE(bytes.find("<pdf:Producer>Maker</pdf:Producer>"), std::string::npos);
  for (int item = 1; item <= 5; ++item) EXPECT_EQ(pdf.Read(item), u"") << item;

  ASSERT_EQ(pdf.Write(2, u"Heading"), 1);
  EXPECT_NE(pdf.Save().find("Heading</rdf:li>"), std::string::npos);
  ASSERT_EQ(pdf.Write(2, u""), 1);
  EXPECT_EQ(pdf.Save().find("dc:title"), std::string::npos);
}

}  // namespace
}  // namespace leafcutter::engine
