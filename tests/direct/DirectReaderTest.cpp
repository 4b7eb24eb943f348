// The direct-access reader and the facts of TDirectFileInfo on small files.
#include <gtest/gtest.h>

#include "engine/document/DirectFileInfo.h"
#include "engine/document/FileAnalysis.h"
#include "tests/direct/DirectTestSupport.h"

namespace {

using namespace leafcutter::engine;
using leafcutter::testing::PdfFixture;

// The given body becomes object 2, the node that the catalog's /Pages names. Object 3 is a page
// for its /Kids, and object 4 is the bare number 12, there for a body that writes /Count 4 0 R.
std::string Simple(const std::string& pagesBody, const std::string& extraObjects = "") {
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, pagesBody);
  f.Object(3, "<< /Type /Page /Parent 2 0 R >>");
  f.Object(4, "12");
  (void)extraObjects;
  return f.Build();
}

TEST(DirectReader, HeaderStates) {
  EXPECT_EQ(TDirectReader(std::string_view("plain text, no header")).State(), TDirectReader::kStateNoHeader);
  // A header beyond the first bytes starts the file there, as the full
  // loader reads it.
  const std::string late = std::string(1100, ' ') + Simple("<< /Count 1 >>");
  EXPECT_EQ(TDirectReader(late).State(), TDirectReader::kStateReadable);
  EXPECT_EQ(TDirectReader(std::string_view("%PDF-1.4\n1 0 obj\n<< >>\nendobj\n")).State(),
            TDirectReader::kStateNoXRef);
  const std::string sound = Simple("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  TDirectReader ok(sound);
  EXPECT_EQ(ok.State(), TDirectReader::kStateReadable);
  EXPECT_EQ(ok.Version(), "1.4");
}

TEST(DirectReader, JunkBeforeHeaderWithRelativeOffsets) {
  // The junk is 15 bytes with its newline and is put in front after Build has written the table,
  // so the offsets still count from the header and miss their objects by 15 when counted from the
  // first byte.
  const std::string bytes = "JUNK junk junk\n" + Simple("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  TDirectReader reader(bytes);
  ASSERT_EQ(reader.State(), 0);
  EXPECT_TRUE(reader.RelativeOffsets());
  EXPECT_EQ(reader.HeaderOffset(), 15);
  auto* catalog = reader.TrailerDictionary("Root");
  ASSERT_NE(catalog, nullptr);
  EXPECT_EQ(catalog->TypeName(), "Catalog");
}

TEST(DirectReader, NewerFreeEntryHidesNothing) {
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  f.Object(7, "(seven)");
  std::string bytes = f.Build();
  // An update whose section frees object 7.
  const std::size_t firstXref = bytes.rfind("startxref\n") + 10;
  // firstXref stands just past the ten characters of "startxref\n", so this takes the digits up to
  // the end of that line.
  const std::string prev = bytes.substr(firstXref, bytes.find('\n', firstXref) - firstXref);
  // Taken before anything is appended: the new section begins at the old end of the bytes, and the
  // new startxref must name that place.
  const std::size_t xref = bytes.size();
  bytes += "xref\n7 1\n0000000000 00001 f \ntrailer\n<< /Size 8 /Root 1 0 R /Prev " + prev +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  // As the full loader reads it: the older entry still gives the object.
  TDirectReader reader(bytes);
  ASSERT_EQ(reader.State(), 0);
  auto* seven = As<TPDFString>(reader.ReadObject(7));
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->Value(), "seven");
  // The update lists object 7 alone, so the entry of object 2 stands only in the older table,
  // behind /Prev.
  EXPECT_NE(reader.ReadObject(2), nullptr);
}

TEST(DirectReader, TableNumberedFromOneIsShifted) {
  // Entry 1 of the table describes object 1 at entry 2's place.
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  std::string image = f.Image();
  const std::size_t xref = image.size();
  char line[64];
  // Row 1 carries generation 65535, the mark of the free list's head, which belongs in row 0. The
  // offsets of objects 1 and 2 thus come in rows 2 and 3, and read literally the table calls
  // object 1 free.
  image += "xref\n0 4\n0000000000 00000 f \n0000000000 65535 f \n";
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", f.Offset(1));
  image += line;
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", f.Offset(2));
  image += line;
  image += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  TDirectReader reader(image);
  ASSERT_EQ(reader.State(), 0);
  auto* catalog = reader.TrailerDictionary("Root");
  ASSERT_NE(catalog, nullptr);
  EXPECT_EQ(catalog->TypeName(), "Catalog");
}

TEST(DirectReader, WrongOffsetsAreFoundByTheHeaderOrLeadNowhere) {
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  f.Object(3, "(three)");
  f.SetOffset(3, 999999);
  f.Mark(4).SetOffset(4, 999999);  // no "4 0 obj" anywhere
  f.Object(5, "(five)");
  f.SetOffset(5, f.Offset(1) + 3);  // inside the catalog
  const std::string bytes = f.Build();
  TDirectReader reader(bytes);
  ASSERT_EQ(reader.State(), 0);
  auto* three = As<TPDFString>(reader.ReadObject(3));
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->Value(), "three");
  EXPECT_EQ(reader.ReadObject(4), nullptr);
  auto* five = As<TPDFString>(reader.ReadObject(5));
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five->Value(), "five");
  EXPECT_NE(reader.ReadObject(1), nullptr);
  // Counts objects 3 and 5, found away from their table offsets. Object 4 was found nowhere and
  // object 1 lies where the table says, so neither adds to it.
  EXPECT_EQ(reader.MovedObjects(), 2u);
}

TEST(DirectReader, StreamDelimiting) {
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog >>");
  f.Object(2, "<< /Length 5 >>\nstream\nhello\nendstream");        // exact
  f.Object(3, "<< /Length 9 0 R >>\nstream\r\nhello\nendstream");  // by reference
  f.Object(4, "<< /Length 3 >>\nstream\nhello\nendstream");        // too short
  f.Object(5, "<< /Length 500 >>\nstream\nhello\nendstream");      // too long
  f.Object(6, "<< /Length 5 >> stream hello endstream");           // no end of line
  f.Object(9, "5");
  const std::string bytes = f.Build("/Root 1 0 R");
  TDirectReader reader(bytes);
  ASSERT_EQ(reader.State(), 0);
  // Comparing five bytes allows for more data after "hello". For object 4 the stated length would
  // give "hel", so a /Length that does not end at "endstream" must not be taken as it stands.
  for (int n : {2, 3, 4}) {
    auto* s = As<TPDFStream>(reader.ReadObject(n));
    ASSERT_NE(s, nullptr) << n;
    EXPECT_EQ(s->RawData().substr(0, 5), "hello") << n;
  }
  auto* longOne = As<TPDFStream>(reader.ReadObject(5));
  ASSERT_NE(longOne, nullptr);
  EXPECT_EQ(longOne->RawData(), "hello");  // up to the end of line before "endstream"
  // Without an end of line after the keyword there is no stream, but the dictionary before it is
  // still the object's value. As gives null for an object of another type, which tells the two
  // results apart.
  EXPECT_EQ(As<TPDFStream>(reader.ReadObject(6)), nullptr);
  EXPECT_NE(As<TPDFDictionary>(reader.ReadObject(6)), nullptr);
}

TEST(DirectReader, CacheKeepsAtMostItsSize) {
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog >>");
  for (int n = 2; n < 400; ++n) f.Object(n, "[" + std::to_string(n) + "]");
  const std::string bytes = f.Build();
  TDirectReader reader(bytes);
  ASSERT_EQ(reader.State(), 0);
  // Counting from here leaves out what opening the file has put in the pool. The loop reads 398
  // arrays, 796 objects if all were kept, so the limit proves something only while
  // kDirectObjectCacheSize is below 396.
  const std::size_t before = reader.Pool().Count();
  for (int n = 2; n < 400; ++n) ASSERT_NE(reader.ReadObject(n), nullptr);
  // Each cached array holds one number: two objects per entry.
  EXPECT_LE(reader.Pool().Count() - before, 2 * kDirectObjectCacheSize + 4);
}

struct PageCountCase {
  const char* pages;
  int expected;
};

TEST(DirectFileInfo, PageCountIsThePagesTheTreeHolds) {
  // The kids decide, not /Count: the first case claims 12 (or 4 0 R, which is also 12, in the
  // second) and holds one page, and a kid listed twice counts twice.
  const PageCountCase cases[] = {
      {"<< /Kids [3 0 R] /Count 12 >>", 1},                  // no /Type, but /Kids
      {"<< /Type /Pages /Kids [3 0 R] /Count 4 0 R >>", 1},  // /Count by reference
      {"<< /Type /Pages /Kids [3 0 R] >>", 1},               // no /Count
      {"<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 9999999999 >>", 2},
      {"<< /Count 7 >>", 0},  // neither /Type nor /Kids
  };
  for (const auto& c : cases) {
    const std::string bytes = Simple(c.pages);
    TDirectReader reader(bytes);
    TDirectFileInfo info(reader);
    info.UsePassword(u"");
    EXPECT_EQ(info.PageCount(), c.expected) << c.pages;
  }
}

TEST(DirectFileInfo, InfoTextInBothEncodings) {
  PdfFixture f;
  f.Object(1,
           "<< /Type /Catalog /Pages 2 0 R /Perms << /UR3 << /Name (Reader rights) >> >> "
           "/AcroForm << /Fields [5 0 R 6 0 R] >> >>");
  f.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  // The title is UTF-16 after its byte order mark: 00C9, 0074, 00E9. The subject has the same
  // letters as single bytes, octal 311 being C9 and 351 being E9, so both must read alike.
  f.Object(3, "<< /Title <FEFF00C9007400E9> /Subject (\\311t\\351) /Author 4 0 R >>");
  f.Object(4, "(By reference)");
  const std::string bytes = f.Build("/Root 1 0 R /Info 3 0 R");
  TDirectReader reader(bytes);
  TDirectFileInfo info(reader);
  info.UsePassword(u"");
  EXPECT_EQ(info.InfoText("Title"), u"\u00c9t\u00e9");
  EXPECT_EQ(info.InfoText("Subject"), u"\u00c9t\u00e9");
  EXPECT_EQ(info.InfoText("Author"), u"By reference");
  EXPECT_EQ(info.InfoText("Keywords"), u"");
  EXPECT_TRUE(info.HasUsageRights());
  EXPECT_EQ(info.UsageRightsName(), u"Reader rights");
  // Objects 5 and 6 are not in the file, so this counts the entries of /Fields and not the fields
  // that can be read.
  EXPECT_EQ(info.ReadFormFieldCount(), 2);
}

TEST(DirectFileInfo, UnencryptedSecurityCodes) {
  TFileAnalysisRecord record;
  ASSERT_EQ(AnalyseBytes(leafcutter::testing::FivePageSample(), u"", record), 0);
  EXPECT_EQ(record.Items[20], "0");
  EXPECT_EQ(record.Items[13], "None");
  // expected[i] belongs to item 21 + i: the first "2" is item 21, the "11" is item 30.
  const char* expected[] = {"2", "2", "4", "6", "6", "6", "6", "6", "6", "11"};
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(record.Items[static_cast<std::size_t>(21 + i)], expected[i]) << 21 + i;
  EXPECT_EQ(record.Items[9], "5");
  EXPECT_EQ(record.Items[3], "Five pages");
  // Texts in the record are UTF-8, unlike the UTF-16 of InfoText: C3 B6 is one letter, o with two
  // dots.
  EXPECT_EQ(record.Items[2], "Auth\xC3\xB6");
  EXPECT_EQ(record.Items[14], "No");
  EXPECT_EQ(record.Items[31], "0");
  EXPECT_EQ(record.Items[12], "");
}

}  // namespace
