// The header check, startxref, the section reader and the object table on
// hand-made and damaged files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/objects/Flate.h"
#include "engine/objects/XRefReader.h"
#include "engine/objects/XRefTable.h"
#include "tests/objects/PdfFixture.h"
#include "tests/xref/XRefTestSupport.h"

namespace leafcutter::engine {
namespace {

using testing::PdfFixture;
using testing::TableDocument;

// Objects 1 to 3 are numbered without a gap, which tests rely on when they take Offset(n + 1) as
// the end of object n. The fixture comes back without a table, so a test can call Build() for a
// complete file or Image() and append its own table.
PdfFixture ThreeObjects() {
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  return f;
}

// Formats one classic table entry: ten digits of offset, five of generation and the kind letter,
// 18 characters in all before the line end. Entry(9, 0, 'n') gives "0000000009 00000 n" plus a
// blank and a newline, 20 bytes. Passing "\n" as eol gives the 19-byte form.
std::string Entry(std::size_t offset, int generation, char kind, const char* eol = " \n") {
  char line[40];
  std::snprintf(line, sizeof line, "%010zu %05d %c%s", offset, generation, kind, eol);
  return line;
}

TEST(XRefHeader, VersionAndMarker) {
  struct Case {
    std::string image;
    bool pdf;
    const char* version;
    std::int64_t marker;
  } cases[] = {
      {"%PDF-1.7\n", true, "1.7", 0},
      {std::string(200, 'x') + "%PDF-1.6\n", true, "1.6", 200},
      {"%!PS-Adobe-3.0 PDF-1.3\n", true, "1.3", -1},
      {"%PDF-\n", true, "", 0},
      {"%PDF-1.2.3\n", false, "1.2.3", 0},
      {std::string(1100, ' ') + "%PDF-1.4\n", false, "", -1},
      {"hello", false, "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image.substr(0, 30));
    TPDFHeaderInfo info = ReadHeaderInfo(c.image);
    EXPECT_EQ(info.IsPdf, c.pdf);
    EXPECT_EQ(info.Version, c.version);
    EXPECT_EQ(info.MarkerOffset, c.marker);
  }
  // A marker too deep for ReadHeaderInfo() is reported here with its position. One at the very
  // start does not count as late, so the answer is npos.
  EXPECT_EQ(FindLateHeaderMarker(std::string(1100, ' ') + "%PDF-1.4"), 1100u);
  EXPECT_EQ(FindLateHeaderMarker("%PDF-1.4"), std::string::npos);
}

// An expected value of 0 stands for "no usable offset": the number is unreadable, or the end mark
// or the keyword is missing.
TEST(XRefStartXRef, EndMarksAndOffsetLines) {
  struct Case {
    std::string tail;
    std::int64_t expected;
  } cases[] = {
      {"startxref\n123\n%%EOF\n", 123},
      {"startxref\n123\n%%EO", 123},                         // truncated end
      {"startxref\n11\n%%EOF\nstartxref\n22\n%%EOF\n", 22},  // last of several
      {"startxref\n123 % a comment\n%%EOF", 123},
      {"startxref\n123\n% comment line\n%%EOF", 123},
      {"startxref\n\n\r\n123\r\n\r\n%%EOF", 123},  // empty lines
      {"startxref\nabc\n%%EOF", 0},
      {"no end mark here", 0},
      {"%%EOF without the keyword", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    // The 3000 blanks keep the tail away from the start of the image, so the offset can only be
    // found by looking near the end.
    EXPECT_EQ(FindStartXRef(std::string(3000, ' ') + c.tail), c.expected);
  }
}

TEST(XRefTable, ClassicTableRowsRangesAndTrailer) {
  PdfFixture f = ThreeObjects();
  // Keys that only describe cross-reference data are stripped from the trailer.
  const std::string image = f.Build("/Root 1 0 R /Type /XRef /W [1 2 1] /Filter /None");
  TPDFStructure pool;
  TPDFXRefTable table;
  table.Build(image, pool);
  ASSERT_TRUE(table.ReadSucceeded());
  EXPECT_FALSE(table.Repaired());
  // The table has four entries, "0 4", but the free head for object 0 gives no row.
  ASSERT_EQ(table.Rows().size(), 3u);
  EXPECT_EQ(table.HighestObjectNumber(), 3);
  // Searching for the subsection header along with the keyword pins the match to the table itself
  // and not to the tail of "startxref".
  const std::size_t xref = image.find("xref\n0 4");
  ASSERT_EQ(table.SectionOffsets().size(), 1u);
  EXPECT_EQ(table.SectionOffsets()[0], static_cast<std::int64_t>(xref));
  for (const auto& row : table.Rows()) {
    EXPECT_EQ(row.Offset, static_cast<std::int64_t>(f.Offset(row.ObjectNumber)));
    // A row's length runs to the start of the next object. Object 3 has no successor, so its
    // length ends where the table begins.
    std::size_t end = row.ObjectNumber == 3 ? xref : f.Offset(row.ObjectNumber + 1);
    EXPECT_EQ(row.Length, static_cast<std::int64_t>(end - row.Offset));
  }
  ASSERT_NE(table.Trailer(), nullptr);
  // Of the keys in the built trailer just /Size and /Root remain. /Size is 4 because it is the
  // highest object number plus one.
  EXPECT_EQ(table.Trailer()->Count(), 2u);
  EXPECT_EQ(table.Trailer()->GetInteger("Size", 0), 4);
  EXPECT_NE(table.Trailer()->Lookup("Root"), nullptr);
}

// Covers entries one byte shorter than the usual 20, first with a correct subsection header and
// then with one that starts at 1 although the free head comes first.
TEST(XRefTable, NineteenByteEntriesAndFreeHeadQuirk) {
  PdfFixture f = ThreeObjects();
  const std::string body = f.Image();
  // The table is appended straight after the body, so the body's size is the offset that startxref
  // must name.
  const std::size_t xref = body.size();
  for (bool quirk : {false, true}) {
    // Read literally, "1 4" would give the free head number 1 and move the catalog to object 2.
    // The checks below expect the catalog at 1 and the page at 3 in both rounds, so the numbering
    // has to be shifted down by one.
    std::string image = body + "xref\n" + (quirk ? "1 4\n" : "0 4\n");
    image += Entry(0, 65535, 'f', "\n");
    for (int n = 1; n <= 3; ++n) image += Entry(f.Offset(n), 0, 'n', "\n");
    image += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    TableDocument doc(image);
    SCOPED_TRACE(quirk);
    ASSERT_TRUE(doc.Table().ReadSucceeded());
    ASSERT_EQ(doc.Table().Rows().size(), 3u);
    auto* catalog = As<TPDFDictionary>(doc.Value(1));
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(catalog->TypeName(), "Catalog");
    EXPECT_EQ(As<TPDFDictionary>(doc.Value(3))->TypeName(), "Page");
  }
}

TEST(XRefTable, OffByOneTableIsRenumbered) {
  // Entries numbered from 1 without a free head: the first row claims 2.
  PdfFixture f = ThreeObjects();
  std::string image = f.Image();
  const std::size_t xref = image.size();
  // "2 3" claims objects 2, 3 and 4, while the three offsets lead to objects 1, 2 and 3. Without
  // renumbering, asking for object 1 would find no row and object 2 would yield the catalog.
  image += "xref\n2 3\n";
  for (int n = 1; n <= 3; ++n) image += Entry(f.Offset(n), 0, 'n');
  image += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  TableDocument doc(image);
  ASSERT_EQ(doc.Table().Rows().size(), 3u);
  EXPECT_EQ(As<TPDFDictionary>(doc.Value(1))->TypeName(), "Catalog");
  EXPECT_EQ(As<TPDFDictionary>(doc.Value(2))->TypeName(), "Pages");
}

// Appends an incremental update: the given objects, a table with the given
// entries and a trailer with /Prev.
std::string Update(std::string image, const std::vector<std::pair<int, std::string>>& objects,
                   const std::vector<std::pair<int, char>>& freeOrUsed, std::int64_t prev,
                   const std::string& extra = "") {
  // Each offset is noted before its object is appended, when the image's size is exactly where the
  // object will start.
  std::vector<std::pair<int, std::size_t>> offsets;
  for (const auto& [n, body] : objects) {
    offsets.emplace_back(n, image.size());
    image += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  const std::size_t xref = image.size();
  image += "xref\n";
  // Each object gets a subsection of its own, such as "2 1" followed by one entry, so the numbers
  // need be neither sorted nor consecutive.
  for (const auto& [n, offset] : offsets) image += std::to_string(n) + " 1\n" + Entry(offset, 0, 'n');
  // These entries carry offset 0 and generation 1, which suits free entries; no object text is
  // written for them.
  for (const auto& [n, kind] : freeOrUsed) image += std::to_string(n) + " 1\n" + Entry(0, 1, kind);
  // /Size is fixed at 9, unlike the 4 of the three-object base, so a test can tell which trailer
  // was kept.
  image += "trailer\n<< /Size 9 /Root 1 0 R /Prev " + std::to_string(prev) + extra + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
  return image;
}

// Gives the offset that the end of the file points to, which the next update needs for its /Prev.
std::int64_t LastStartXRef(const std::string& image) { return FindStartXRef(image); }

TEST(XRefTable, IncrementalUpdatesNewestWinsFreeHidesNothing) {
  PdfFixture f = ThreeObjects();
  std::string image = f.Build();
  // Update() gets a copy of the image, and the assignment comes last, so LastStartXRef() still
  // sees the old file and /Prev names the base table.
  image = Update(image, {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Updated true >>"}}, {{3, 'f'}},
                 LastStartXRef(image));
  TableDocument doc(image);
  ASSERT_TRUE(doc.Table().ReadSucceeded());
  // One section comes from the update and one from the base table reached through /Prev.
  EXPECT_EQ(doc.Table().SectionOffsets().size(), 2u);
  auto* pages = As<TPDFDictionary>(doc.Value(2));
  ASSERT_NE(pages, nullptr);
  EXPECT_NE(pages->Lookup("Updated"), nullptr);
  // The newer section marks 3 free; the older in-use entry still counts.
  auto* page = As<TPDFDictionary>(doc.Value(3));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->TypeName(), "Page");
  // The first (newest) trailer is kept, without /Prev.
  EXPECT_EQ(doc.Table().Trailer()->Lookup("Prev"), nullptr);
  // A /Size of 9 proves the trailer is the update's; the base trailer would say 4.
  EXPECT_EQ(doc.Table().Trailer()->GetInteger("Size", 0), 9);
}

// A loop in the /Prev chain has to end the reading and make ReadSection() return false. Each block
// builds another shape of loop on the same base file.
TEST(XRefReader, PrevCyclesEndTheChain) {
  PdfFixture f = ThreeObjects();
  const std::string base = f.Build();
  const std::int64_t first = LastStartXRef(base);
  // One step: a section whose /Prev is itself.
  {
    std::string image = base;
    const std::size_t xref = image.size();
    image += "xref\n1 1\n" + Entry(f.Offset(1), 0, 'n') + "trailer\n<< /Size 4 /Root 1 0 R /Prev " +
             std::to_string(xref) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    TPDFXRefReader reader(image);
    int sections = 0;
    // The counter skips offsets of 0 or less, so only sections at a real position in the file are
    // counted.
    reader.OnSectionStart = [&](std::int64_t o) {
      if (o > 0) ++sections;
    };
    EXPECT_FALSE(reader.ReadSection(static_cast<std::int64_t>(xref)));
    // The bound leaves room for the section to be announced a second time before the loop is
    // noticed, but not for more.
    EXPECT_LE(sections, 2);
    // The looping section lists object 1 alone. Finding object 3 therefore shows that the repair
    // went back to the objects in the file body.
    TableDocument doc(image);
    EXPECT_TRUE(doc.Table().Repaired());
    EXPECT_NE(doc.Value(3), nullptr);
  }
  // Three sections in a ring: A -> B -> C -> A.
  {
    std::string image = base;
    // Section A must name B's offset before B has been written, so the sections are first laid out
    // with placeholders and their positions collected here.
    std::vector<std::size_t> at;
    for (int i = 0; i < 3; ++i) {
      at.push_back(image.size());
      // The placeholder is ten characters wide. The real offset is later written over it at the
      // same width, so none of the collected positions move.
      image += "xref\n1 1\n" + Entry(f.Offset(1), 0, 'n') + "trailer\n<< /Size 4 /Root 1 0 R /Prev " +
               std::string(10, '#') + " >>\n";
    }
    for (int i = 0; i < 3; ++i) {
      // Section i points at section (i + 1) % 3, so 0 leads to 1, 1 to 2 and 2 back to 0.
      std::string target = std::to_string(at[(i + 1) % 3]);
      // Padding with blanks keeps the width at ten; inside a dictionary the extra blanks are only
      // white space.
      target.resize(10, ' ');
      // The search hits the first placeholder still left. As earlier ones are already overwritten,
      // round i fills in section i.
      image.replace(image.find(std::string(10, '#')), 10, target);
    }
    image += "startxref\n" + std::to_string(at[0]) + "\n%%EOF\n";
    TPDFXRefReader reader(image);
    EXPECT_FALSE(reader.ReadSection(static_cast<std::int64_t>(at[0])));
    // Each section of the ring is counted once, even though the last one leads back to the first.
    EXPECT_EQ(reader.SectionCount(), 3u);
  }
  // A cycle through cross-reference streams: a stream whose /Prev is itself
  // and a second one pointing back at the first.
  {
    std::string image = base;
    const std::size_t s1 = image.size();
    std::string s2text = "20 0 obj\n<< /Type /XRef /Size 21 /W [1 2 1] /Index [1 1] /Length 4 /Prev " +
                         std::to_string(s1) + " >>\nstream\n\x01\x00\x09\x00\nendstream\nendobj\n";
    const std::size_t s2 = s1 + s2text.size();
    image += s2text;
    image += "21 0 obj\n<< /Type /XRef /Size 22 /W [1 2 1] /Index [1 1] /Length 4 /Prev " +
             std::to_string(s1) + " >>\nstream\n\x01\x00\x09\x00\nendstream\nendobj\n";
    (void)first;
    image += "startxref\n" + std::to_string(s2) + "\n%%EOF\n";
    TPDFXRefReader reader(image);
    EXPECT_FALSE(reader.ReadSection(static_cast<std::int64_t>(s1)));
    TPDFXRefReader again(image);
    EXPECT_FALSE(again.ReadSection(static_cast<std::int64_t>(s2)));
    // Starting from s2 the chain goes to s1, whose /Prev is s1 again, so two different sections
    // are counted.
    EXPECT_EQ(again.SectionCount(), 2u);
  }
}

TEST(XRefTable, AllOffsetsZeroTriggersRepair) {
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>").Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  for (int n = 3; n <= 7; ++n) f.Object(n, "(object " + std::to_string(n) + ")");
  // Only the offsets written to the table become 0. The objects stay in the body, which lets the
  // repair find them again.
  for (int n = 1; n <= 7; ++n) f.SetOffset(n, 0);
  TableDocument doc(f.Build());
  // Both flags are set: the section itself could be read, and its contents were rejected
  // afterwards.
  EXPECT_TRUE(doc.Table().ReadSucceeded());
  EXPECT_TRUE(doc.Table().Repaired());
  ASSERT_EQ(doc.Table().Rows().size(), 7u);
  EXPECT_EQ(As<TPDFString>(doc.Value(5))->Value(), "object 5");
  ASSERT_NE(doc.Table().Trailer(), nullptr);
  // The highest object is 7, hence a /Size of 8.
  EXPECT_EQ(doc.Table().Trailer()->GetInteger("Size", 0), 8);
  // Five zero rows are not enough to distrust the table.
  PdfFixture g;
  for (int n = 1; n <= 5; ++n) g.Object(n, "null").SetOffset(n, 0);
  TableDocument small(g.Build());
  EXPECT_FALSE(small.Table().Repaired());
}

TEST(XRefTable, JunkBeforeHeaderAndBrokenEnds) {
  PdfFixture f = ThreeObjects();
  const std::string clean = f.Build();
  // Offsets that count from the header: the sections are read from there,
  // and every object is found at its true position.
  const std::string junk(200, 'J');
  // The table and startxref inside the clean file know nothing of the 200 bytes now in front, so
  // each stored offset is 200 too small.
  TableDocument shifted(junk + clean);
  EXPECT_FALSE(shifted.Table().Repaired());
  EXPECT_TRUE(shifted.Table().RelativeOffsets());
  ASSERT_NE(shifted.Value(1), nullptr);
  EXPECT_EQ(As<TPDFDictionary>(shifted.Value(1))->TypeName(), "Catalog");
  // Start is a position in the whole image, junk included, so it can index the image directly.
  EXPECT_EQ(shifted.Find(1)->Start, 200 + f.Offset(1));

  // Truncated end mark, several end marks, comment after the offset.
  std::string truncated = clean.substr(0, clean.size() - 3);  // "...%%EO"
  // The last end mark has no startxref of its own; the offset has to come from the one before the
  // earlier mark.
  std::string several = clean + "% appended\n%%EOF\n";
  std::string commented = clean;
  // Inserting ahead of the last "\n%%EOF" puts the comment on the same line as the offset.
  commented.insert(commented.rfind("\n%%EOF"), " % the offset");
  for (const std::string* image : {&truncated, &several, &commented}) {
    TableDocument doc(*image);
    EXPECT_TRUE(doc.Table().ReadSucceeded());
    EXPECT_FALSE(doc.Table().Repaired());
    EXPECT_EQ(doc.Table().Rows().size(), 3u);
  }
}

// /Length is taken from the size of the data, and the data is added as a std::string, so zero
// bytes in binary rows are kept. The caller supplies /Size, /W and any filter entries.
std::string XRefStreamObject(int number, const std::string& dictEntries, const std::string& data) {
  return std::to_string(number) + " 0 obj\n<< /Type /XRef " + dictEntries + " /Length " +
         std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

// Packs one row for /W [1 2 1]: a type byte, two bytes with the high one first, and a last byte.
// Row(1, 300, 0) gives 01 01 2C 00. The middle field holds at most 65535, so the test images must
// stay smaller than that.
std::string Row(int type, std::uint32_t f2, int f3) {
  std::string r;
  r += static_cast<char>(type);
  r += static_cast<char>((f2 >> 8) & 0xFF);
  r += static_cast<char>(f2 & 0xFF);
  r += static_cast<char>(f3);
  return r;
}

TEST(XRefStream, ObjectStreamsAndPredictors) {
  // Objects 2 and 3 live in object stream 4; 5 is an index naming 9.
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // The blank at the end belongs to the member's size and separates it from the next one.
  const std::string m2 = "<</Type/Pages/Kids[3 0 R]/Count 1>> ";
  const std::string m3 = "<</Type/Page/Parent 2 0 R>> ";
  // The index pairs each object number with an offset counted from /First. m2 has 36 bytes and m3
  // has 28, so this is "2 0 3 36 9 64 ", and /First becomes 14.
  const std::string header =
      "2 0 3 " + std::to_string(m2.size()) + " 9 " + std::to_string(m2.size() + m3.size()) + " ";
  const std::string decoded = header + m2 + m3 + "(five)";
  const std::string packed = DeflateData(decoded);
  std::string image = f.Image();
  const std::size_t objStm = image.size();
  image += "4 0 obj\n<< /Type /ObjStm /N 3 /First " + std::to_string(header.size()) +
           " /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n" + packed +
           "\nendstream\nendobj\n";
  const std::size_t xrefAt = image.size();
  // There is no /Index, so the seven rows stand for objects 0 to 6 in order. In a type 2 row the
  // middle field is the number of the containing stream and the last field the position in its
  // index; object 5 is thus the third member of stream 4.
  std::string rows = Row(0, 0, 0) + Row(1, f.Offset(1), 0) + Row(2, 4, 0) + Row(2, 4, 1) + Row(1, objStm, 0) +
                     Row(2, 4, 2) + Row(1, xrefAt, 0);
  // PNG Up predictor over 4-byte rows.
  std::string predicted;
  // The first row has no row above it, and the predictor treats that one as all zeros.
  std::string previous(4, '\0');
  for (std::size_t i = 0; i < rows.size(); i += 4) {
    // Each row gets a leading filter byte, 2 for Up, which /Columns 4 does not count. The 28 bytes
    // of rows therefore grow to 35.
    predicted += '\x02';
    // Stores the difference from the byte above, modulo 256. The rows 02 00 04 00 and 02 00 04 01
    // of objects 2 and 3 make the second one 00 00 00 01.
    for (int k = 0; k < 4; ++k) predicted += static_cast<char>(rows[i + k] - previous[k]);
    previous = rows.substr(i, 4);
  }
  image += XRefStreamObject(6,
                            "/Size 7 /W [1 2 1] /Root 1 0 R /Filter /FlateDecode "
                            "/DecodeParms << /Predictor 12 /Columns 4 >>",
                            DeflateData(predicted));
  image += "startxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";

  TableDocument doc(image);
  ASSERT_TRUE(doc.Table().ReadSucceeded());
  EXPECT_TRUE(doc.Table().SawXRefStream());
  EXPECT_FALSE(doc.Table().Repaired());
  // Seven entries give six rows, as the free entry for object 0 gives none.
  EXPECT_EQ(doc.Table().Rows().size(), 6u);
  ASSERT_NE(doc.Table().Trailer(), nullptr);
  EXPECT_EQ(doc.Table().Trailer()->Lookup("W"), nullptr);
  EXPECT_EQ(doc.Table().Trailer()->Lookup("Filter"), nullptr);
  EXPECT_NE(doc.Table().Trailer()->Lookup("Root"), nullptr);
  EXPECT_EQ(As<TPDFDictionary>(doc.Value(2))->TypeName(), "Pages");
  EXPECT_EQ(As<TPDFDictionary>(doc.Value(3))->TypeName(), "Page");
  // The index names 9 where 5 was expected: object 5 loads as null.
  EXPECT_EQ(doc.Value(5)->Kind(), TPDFObjectKind::Null);
  // The row itself is kept as a compressed one; just the value is replaced by null.
  EXPECT_EQ(doc.Find(5)->InObjectStream, true);
}

TEST(XRefStream, HybridFileClassicEntriesWin) {
  PdfFixture f = ThreeObjects();
  std::string image = f.Image();
  // The hidden stream lists 3 at a wrong place and 4 that only it knows.
  std::size_t obj4 = image.size();
  image += "4 0 obj\n(hidden)\nendobj\n";
  const std::size_t stm = image.size();
  // /Index [3 2] covers objects 3 and 4. The row for 3 holds the offset of object 1, so object 3
  // would not load as the page if the stream won over the table.
  image += XRefStreamObject(5, "/Size 6 /W [1 2 1] /Index [3 2]", Row(1, f.Offset(1), 0) + Row(1, obj4, 0));
  const std::size_t xref = image.size();
  // The classic table stops at object 3, so object 4 can only be reached through /XRefStm.
  image += "xref\n0 4\n" + Entry(0, 65535, 'f');
  for (int n = 1; n <= 3; ++n) image += Entry(f.Offset(n), 0, 'n');
  image += "trailer\n<< /Size 6 /Root 1 0 R /XRefStm " + std::to_string(stm) + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
  TableDocument doc(image);
  ASSERT_TRUE(doc.Table().ReadSucceeded());
  EXPECT_EQ(As<TPDFDictionary>(doc.Value(3))->TypeName(), "Page");
  ASSERT_NE(doc.Value(4), nullptr);
  EXPECT_EQ(As<TPDFString>(doc.Value(4))->Value(), "hidden");
  // The classic table and the stream it names through /XRefStm count as separate sections.
  EXPECT_EQ(doc.Table().SectionOffsets().size(), 2u);
}

// The number of entries must be limited by the data present, not by what the dictionary claims.
// With /W [0 0 0] a row uses up no data at all, so running out of data cannot be what ends the
// loop.
TEST(XRefStream, HugeCountsAllocateNothing) {
  PdfFixture f = ThreeObjects();
  const std::string base = f.Image();
  const std::size_t at = base.size();
  struct Case {
    std::string dict;
    std::string data;
  } cases[] = {
      {"/Size 2147483648 /W [1 2 1]", Row(1, 9, 0)},
      {"/Size 5 /W [1 2 1] /Index [0 2147483647 4000000000 99999999999]", Row(1, 9, 0) + Row(1, 9, 0)},
      {"/Size 5 /W [0 0 0]", ""},
      {"/Size 5 /W [0 0 0] /Index [0 100000000]", "x"},
      {"/Size 5 /W [99999999999 -4 1e30]", Row(1, 9, 0)},
      {"/Size 5 /W [1 2 1] /Index [8388600 100]", Row(1, 9, 0) + Row(1, 9, 0) + Row(1, 9, 0) + Row(1, 9, 0) +
                                                      Row(1, 9, 0) + Row(1, 9, 0) + Row(1, 9, 0) +
                                                      Row(1, 9, 0) + Row(1, 9, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dict);
    std::string image =
        base + XRefStreamObject(9, c.dict, c.data) + "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    std::size_t entries = 0;
    std::int64_t highest = 0;
    TPDFXRefReader reader(image);
    reader.OnEntry = [&](std::int64_t n, std::int64_t, char, std::int64_t) {
      ++entries;
      highest = std::max(highest, n);
    };
    // The result is ignored on purpose: a case may be read in part or refused, and only the limits
    // below matter.
    reader.ReadSection(static_cast<std::int64_t>(at));
    // The longest data here has nine rows of four bytes, so no case can properly yield more than
    // nine entries.
    EXPECT_LE(entries, 9u);
    // This matters for /Index [8388600 100], whose nine rows would take the numbers 8388600 to
    // 8388608.
    EXPECT_LE(highest, kMaxObjectNumber);
  }
  // A classic subsection that claims far more entries than the file holds.
  std::string image = base + "xref\n0 4000000000\n" + Entry(0, 65535, 'f') +
                      "trailer\n<< /Size 2147483648 >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  TPDFStructure pool;
  TPDFXRefTable table;
  table.Build(image, pool);
  EXPECT_LE(table.HighestObjectNumber(), kMaxObjectNumber);
}

TEST(XRefRepairScan, FindsHeadersAndWritesTheLog) {
  const std::string image =
      "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n 12  3 obj\n(x)\nendobj\nxobj 4 0 obj\n"
      "9 0obj 5 0 objx\ntrailer\n<< /Size 13 /Info << /Title (a>>b) >> >>\n";
  // "9 0obj" is the one near miss that must not count, as nothing separates the generation from
  // the keyword. The two blanks in "12  3 obj" are accepted.
  TPDFRepairScan scan;
  scan.ScanFile(image);
  ASSERT_EQ(scan.FoundCount(), 4u);
  EXPECT_EQ(scan.FoundNumber(0), 1);
  // The header line "%PDF-1.4\n" is nine bytes long, so object 1 starts at 9.
  EXPECT_EQ(scan.FoundOffset(0), 9);
  EXPECT_EQ(scan.FoundNumber(1), 12);
  EXPECT_EQ(scan.FoundGeneration(1), 3);
  // The offset is that of the first digit, not of the blank in front of it.
  EXPECT_EQ(scan.FoundOffset(1), static_cast<std::int64_t>(image.find("12  3")));
  EXPECT_EQ(scan.FoundNumber(2), 4);  // "xobj 4 0 obj": the header after "xobj" counts
  EXPECT_EQ(scan.FoundNumber(3), 5);  // "5 0 objx": the scan looks at "obj" only
  // An index past the last find gives 0.
  EXPECT_EQ(scan.FoundNumber(99), 0);
  // The ">>" inside the string (a>>b) must not close a dictionary; the text ends at the bracket
  // that matches the first "<<".
  EXPECT_EQ(scan.FoundTrailer(), "<< /Size 13 /Info << /Title (a>>b) >> >>");
  const std::size_t os = std::count(image.begin(), image.end(), 'o');
  // The closing count of 4 equals FoundCount(): the "obj" in "endobj" and in "9 0obj" is not
  // included.
  EXPECT_EQ(scan.ScanLog(), std::to_string(os) +
                                " \"o\" characters in the file\r\n"
                                "Object (1 0 obj) found at 9\r\n"
                                "Object (12 3 obj) found at " +
                                std::to_string(image.find("12  3")) +
                                "\r\n"
                                "Object (4 0 obj) found at " +
                                std::to_string(image.find("4 0 obj")) +
                                "\r\n"
                                "Object (5 0 obj) found at " +
                                std::to_string(image.find("5 0 objx")) +
                                "\r\n"
                                "4 \"obj\" tokens in the file\r\n");
}

TEST(XRefRepairScan, LinearOnLargeJunk) {
  // 20 MB of "o" and of "obj" fragments: the scan and a whole-table build
  // must stay linear (timings are printed, not asserted).
  std::string os(20u << 20, 'o');
  std::string objs;
  objs.reserve(20u << 20);
  while (objs.size() < (20u << 20)) objs += "1 obj 0 0 obj\n";
  // The first image makes each byte a possible start of "obj" that leads nowhere. The second
  // repeats the keyword with digits before it, which makes the scan look backwards each time.
  for (const std::string* image : {&os, &objs}) {
    auto start = std::chrono::steady_clock::now();
    TPDFStructure pool;
    TPDFXRefTable table;
    table.Build(*image, pool);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("table build over %zu bytes: %.0f ms, %zu rows\n", image->size(), ms, table.Rows().size());
    // Neither image has a table or a startxref, so repair is the only way left.
    EXPECT_TRUE(table.Repaired());
  }
}

TEST(XRefObjectStream, MemberTextRules) {
  TPDFStructure pool;
  auto make = [&](const std::string& dict, const std::string& data) {
    auto* d = As<TPDFDictionary>(pool.ParseText(dict));
    return pool.NewStreamWith(d, data);
  };
  // The index "7 0 8 5 " fills the first eight bytes, matching /First 8. Member 0 starts at 8 + 0
  // and member 1 at 8 + 5 = 13.
  const std::string data = "7 0 8 5 (a)  (bb)";
  TPDFStream* s = make("<< /Type /ObjStm /N 2 /First 8 >>", data);
  // A member runs up to the start of the next one, so the two blanks after (a) are part of its
  // text. The last member runs to the end of the data.
  EXPECT_EQ(ObjectStreamMemberText(s, 7, 0, 0), "7 0 obj\r(a)  ");
  EXPECT_EQ(ObjectStreamMemberText(s, 8, 0, 1), "8 0 obj\r(bb)");
  EXPECT_EQ(ObjectStreamMemberText(s, 8, 0, 0), NullObjectText(8, 0));  // index names 7
  EXPECT_EQ(ObjectStreamMemberText(s, 8, 0, 2), NullObjectText(8, 0));  // past /N
  EXPECT_EQ(ObjectStreamMemberText(s, 8, 0, -1), NullObjectText(8, 0));
  EXPECT_EQ(NullObjectText(8, 0), "8 0 obj\rnull\rendobj");
  // The calls above leave the parsed index on the stream itself.
  ASSERT_NE(s->Cache(), nullptr);
  EXPECT_EQ(s->Cache()->N, 2);
  // Not an object stream, too few index values, /First 0, a huge /N.
  EXPECT_EQ(ObjectStreamMemberText(make("<< /N 2 /First 8 >>", data), 7, 0, 0), NullObjectText(7, 0));
  // Three members need six index numbers, but only four stand before /First.
  EXPECT_EQ(ObjectStreamMemberText(make("<< /Type /ObjStm /N 3 /First 8 >>", data), 7, 0, 0),
            NullObjectText(7, 0));
  EXPECT_EQ(ObjectStreamMemberText(make("<< /Type /ObjStm /N 2 /First 0 >>", data), 7, 0, 0),
            NullObjectText(7, 0));
  EXPECT_EQ(
      ObjectStreamMemberText(make("<< /Type /ObjStm /N 4611686018427387904 /First 8 >>", data), 7, 0, 0),
      NullObjectText(7, 0));
  // The member would start at 4 + 99 = 103, while the data has eight bytes.
  EXPECT_EQ(ObjectStreamMemberText(make("<< /Type /ObjStm /N 1 /First 4 >>", "7 99 (x)"), 7, 0, 0),
            NullObjectText(7, 0));  // member starts past the data
  EXPECT_EQ(ObjectStreamMemberText(nullptr, 7, 0, 0), NullObjectText(7, 0));
}

}  // namespace
}  // namespace leafcutter::engine
