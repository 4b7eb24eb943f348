// What a removed page leaves behind, on the cases the end-to-end marker test
// does not reach: structure elements that span kept and removed pages, forms
// left without fields, parent-tree keys, and a link or open action that lead
// to a removed page by name.
#include <gtest/gtest.h>

#include "engine/document/Document.h"
#include "engine/include/PdfEngine.h"
#include "tests/document/DocumentTestSupport.h"

namespace leafcutter::engine {
namespace {

using testing::PdfFixture;

// The bytes of the file with page 2 removed, through the engine's API.
std::string WithoutPageTwo(const std::string& bytes) {
  PdfResult<PdfDocument> pdf = PdfDocument::FromBytes(bytes);
  EXPECT_TRUE(pdf) << pdf.Error().Message;
  if (!pdf) return {};
  PdfResult<int> removed = pdf->RemovePages({2});
  EXPECT_TRUE(removed) << removed.Error().Message;
  if (removed) EXPECT_EQ(*removed, 1);
  EXPECT_EQ(pdf->PageCount(), 2);
  PdfResult<std::string> saved = pdf->Save();
  EXPECT_TRUE(saved) << saved.Error().Message;
  return saved ? *saved : std::string();
}

// Three pages (objects 3, 4, 5) with the given catalog entries and page 1
// annotations; page 2 is removed, the result saved and loaded again.
class Leftovers {
 public:
  Leftovers(const std::string& catalog, const std::string& objects) {
    PdfFixture f;
    f.Object(1, "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>");
    f.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 100 100] >>");
    f.Object(3, "<< /Type /Page /Parent 2 0 R /StructParents 0 /Annots [10 0 R] >>");
    f.Object(4, "<< /Type /Page /Parent 2 0 R /StructParents 1 /Annots [11 0 R] >>");
    f.Object(5, "<< /Type /Page /Parent 2 0 R /StructParents 2 >>");
    std::size_t start = 0;
    int number = 10;
    // Objects 10, 11, ... separated by '|'.
    while (start <= objects.size()) {
      std::size_t bar = objects.find('|', start);
      if (bar == std::string::npos) bar = objects.size();
      f.Object(number++, objects.substr(start, bar - start));
      start = bar + 1;
    }
    Bytes = WithoutPageTwo(f.Build());
    EXPECT_EQ(saved_.LoadFromBytes(Bytes, u""), kLoadOk);
  }
  TPDFDocument& Doc() { return saved_; }
  TPDFDictionary* Catalog() { return Doc().Catalog(); }
  TPDFDictionary* Get(TPDFDictionary* dict, const char* key) {
    return Doc().ResolveAs<TPDFDictionary>(dict->Lookup(key));
  }
  std::string Bytes;

 private:
  TPDFDocument saved_;
};

TEST(RemovedPageLeftovers, StructureElementsSpanningPagesKeepTheirKeptContent) {
  // A section on page 2 that also holds content on page 3 through a
  // marked-content reference, and a note element on page 2.
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 20 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 100 100] >>");
  f.Object(3, "<< /Type /Page /Parent 2 0 R /StructParents 0 /Annots [10 0 R] >>");
  f.Object(4, "<< /Type /Page /Parent 2 0 R /StructParents 1 /Annots [11 0 R] >>");
  f.Object(5, "<< /Type /Page /Parent 2 0 R /StructParents 2 >>");
  f.Object(10, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /StructParent 3 >>");
  f.Object(11, "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /Contents (gone) /StructParent 4 >>");
  f.Object(20, "<< /Type /StructTreeRoot /K [21 0 R 22 0 R] /ParentTree 30 0 R >>");
  f.Object(21, "<< /Type /StructElem /S /Sect /Pg 4 0 R /K [0 << /Type /MCR /Pg 5 0 R /MCID 0 >> 23 0 R] >>");
  f.Object(22, "<< /Type /StructElem /S /Link /Pg 3 0 R /K [0 << /Type /OBJR /Obj 10 0 R >>] >>");
  f.Object(23, "<< /Type /StructElem /S /Note /Pg 4 0 R /K << /Type /OBJR /Obj 11 0 R >> >>");
  f.Object(30, "<< /Kids [31 0 R] >>");
  f.Object(31, "<< /Limits [0 4] /Nums [0 [22 0 R] 1 [21 0 R] 2 [21 0 R] 3 22 0 R 4 23 0 R] >>");
  const std::string bytes = WithoutPageTwo(f.Build());
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(bytes, u""), kLoadOk);
  auto* root = doc.ResolveAs<TPDFDictionary>(doc.Catalog()->Lookup("StructTreeRoot"));
  ASSERT_NE(root, nullptr);
  auto* kids = doc.ResolveAs<TPDFArray>(root->Lookup("K"));
  ASSERT_NE(kids, nullptr);
  ASSERT_EQ(kids->Count(), 2u);
  // The section keeps its reference to page 3, loses its page-2 content and
  // note, and names no page of its own any more.
  auto* section = doc.ResolveAs<TPDFDictionary>(kids->Item(0));
  EXPECT_EQ(section->Lookup("Pg"), nullptr);
  auto* sectionKids = doc.ResolveAs<TPDFArray>(section->Lookup("K"));
  ASSERT_NE(sectionKids, nullptr);
  ASSERT_EQ(sectionKids->Count(), 1u);
  EXPECT_EQ(doc.ResolveAs<TPDFDictionary>(sectionKids->Item(0))->TypeName(), "MCR");
  // The parent tree keeps the keys of pages 1 and 3 and of the link.
  auto* parents = doc.ResolveAs<TPDFDictionary>(root->Lookup("ParentTree"));
  auto* nums = doc.ResolveAs<TPDFArray>(parents->Lookup("Nums"));
  ASSERT_NE(nums, nullptr);
  std::vector<std::int64_t> keys;
  for (std::size_t i = 0; i < nums->Count(); i += 2)
    keys.push_back(As<TPDFNumeric>(nums->Item(static_cast<std::ptrdiff_t>(i)))->AsInteger());
  EXPECT_EQ(keys, (std::vector<std::int64_t>{0, 2, 3}));
  EXPECT_EQ(bytes.find("(gone)"), std::string::npos);
}

TEST(RemovedPageLeftovers, FormWithoutFieldsGoesOrKeepsItsDefaults) {
  struct Case {
    std::string page1Annotation;  // object 10
    bool formStays;
  } cases[] = {
      // Only a link on the kept page: the form goes.
      {"<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>", false},
      // A widget outside the field list still draws with /DR and /DA.
      {"<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /AP << >> >>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page1Annotation);
    Leftovers l(
        "/AcroForm << /Fields [11 0 R] /CO [11 0 R] /NeedAppearances true /DA (/Helv 0 Tf 0 g) "
        "/DR << /Font << >> >> /XFA (values) >>",
        c.page1Annotation +
            "|<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /V (secret) "
            "/Rect [0 0 1 1] /P 4 0 R >>");
    auto* form = l.Get(l.Catalog(), "AcroForm");
    EXPECT_EQ(l.Bytes.find("secret"), std::string::npos);
    EXPECT_EQ(l.Bytes.find("(values)"), std::string::npos);
    if (!c.formStays) {
      EXPECT_EQ(form, nullptr);
      continue;
    }
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(l.Doc().ResolveAs<TPDFArray>(form->Lookup("Fields"))->Count(), 0u);
    EXPECT_NE(form->Lookup("DA"), nullptr);
    EXPECT_NE(form->Lookup("DR"), nullptr);
    EXPECT_EQ(form->Lookup("CO"), nullptr);
    EXPECT_EQ(form->Lookup("NeedAppearances"), nullptr);
  }
}

TEST(RemovedPageLeftovers, NamedDestinationsOfRemovedPagesGoWithWhatUsesThem) {
  Leftovers l(
      "/Names << /Dests << /Kids [12 0 R] >> >> /OpenAction << /S /GoTo /D (two) >> "
      "/Dests << /old [4 0 R /XYZ 0 0 0] /kept [5 0 R /Fit] >>",
      // 10: a link on page 1 to page 2 by name; 11: page 2's note.
      "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A << /S /GoTo /D /old >> >>|"
      "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>|"
      "<< /Limits [(one) (two)] /Names [(one) [3 0 R /Fit] (two) << /D [4 0 R /Fit] >>] >>");
  EXPECT_EQ(l.Catalog()->Lookup("OpenAction"), nullptr);
  auto* dests = l.Get(l.Get(l.Catalog(), "Names"), "Dests");
  ASSERT_NE(dests, nullptr);
  auto* names = l.Doc().ResolveAs<TPDFArray>(dests->Lookup("Names"));
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(names->Count(), 2u);
  EXPECT_EQ(As<TPDFString>(names->Item(0))->Value(), "one");
  auto* old = l.Get(l.Catalog(), "Dests");
  EXPECT_EQ(old->Lookup("old"), nullptr);
  EXPECT_NE(old->Lookup("kept"), nullptr);
  auto* page = l.Doc().PageTree().FindPage(1);
  auto* link =
      l.Doc().ResolveAs<TPDFDictionary>(l.Doc().ResolveAs<TPDFArray>(page->Lookup("Annots"))->Item(0));
  EXPECT_EQ(link->Lookup("A"), nullptr);
  std::string check;
  const auto file = testing::ScratchDir() / "named-leftovers.pdf";
  testing::WriteBytes(file, l.Bytes);
  EXPECT_EQ(testing::Run("qpdf --check '" + file.string() + "'", &check), 0) << check;
}

}  // namespace
}  // namespace leafcutter::engine
