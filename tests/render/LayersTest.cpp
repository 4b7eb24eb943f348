// Optional content and annotations: group states and membership rules,
// hidden content on a trace canvas, annotation appearances and link
// borders, what stays in the render report, 72-dpi renders against mutool
// or pdftoppm, and the blank-page verdicts they lead to.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/BlankPagesJob.h"
#include "engine/document/PageQueries.h"
#include "engine/render/PageRender.h"
#include "engine/render/content/ContentInterpreter.h"
#include "engine/render/content/LayerLimits.h"
#include "engine/render/content/OptionalContent.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TraceCanvas.h"

namespace leafcutter::engine::render {
namespace {

// Two layers: object 5 is the group "On", object 6 the group "Off" (hidden
// by the default configuration).
const std::string kTwoLayers = "<< /OCGs [5 0 R 6 0 R] /D << /OFF [6 0 R] >> >>";

// A one-page document on a 200 x 200 page whose resources name the two
// layers /On and /Off in /Properties; Extra objects are numbered from 7 on.
struct Layered {
  std::string Content;
  std::string Resources;   // more resource entries
  std::string Properties;  // more /Properties entries
  std::string PageEntries;
  std::vector<std::string> Extra;
  std::string OCProperties = kTwoLayers;  // empty: none in the catalog
  std::string OnEntries, OffEntries;      // more entries of the two groups
  std::string MediaBox = "[0 0 200 200]";

  // Writes objects 1 to 6 and then Extra in order, so 7 0 R in a test means Extra[0] and 8 0 R
  // means Extra[1]. Reordering Extra without changing those references makes them point at other
  // objects.
  std::string Build() const {
    testing::PdfFixture f;
    f.Object(1, "<< /Type /Catalog /Pages 2 0 R" +
                    (OCProperties.empty() ? std::string() : " /OCProperties " + OCProperties) + " >>");
    f.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // Properties lands inside the /Properties dictionary and Resources beside it, while
    // PageEntries goes into the page itself. Each has to consist of complete key and value pairs,
    // as it is pasted in unchanged.
    f.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox " + MediaBox +
                    " /Resources << /Properties << /On 5 0 R /Off 6 0 R " + Properties + " >> " + Resources +
                    " >> " + PageEntries + " /Contents 4 0 R >>");
    f.Object(4, "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream");
    f.Object(5, "<< /Type /OCG /Name (On) " + OnEntries + " >>");
    f.Object(6, "<< /Type /OCG /Name (Off) " + OffEntries + " >>");
    int n = 7;
    for (const auto& body : Extra) f.Object(n++, body);
    return f.Build();
  }
};

// The length is taken from the string object, so the data may contain zero bytes, as the one-pixel
// images below do. /Length is added here, so callers must not put it among the entries.
std::string Stream(const std::string& data, const std::string& entries) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Passing entries replaces the default box instead of adding to it: a caller that wants /OC or
// /Matrix has to spell out /BBox too.
std::string Appearance(const std::string& content, const std::string& entries = "/BBox [0 0 100 50]") {
  return Stream(content, "/Type /XObject /Subtype /Form " + entries);
}

// A font whose glyphs are 500 units wide lines, so text shows as paths.
class LineFont : public TPDFRenderFont {
 public:
  void SplitCodes(std::string_view bytes, std::vector<TPDFCharCode>& codes) const override {
    for (unsigned char b : bytes) codes.push_back({b, 1});
  }
  double Advance(const TPDFCharCode&) const override { return 500; }
  const TPDFPathData* GlyphPath(const TPDFCharCode&) override {
    if (path_.Empty()) {
      path_.Ops = {TPDFPathData::Op::Move, TPDFPathData::Op::Line};
      path_.Points = {{0, 0}, {500, 0}};
    }
    return &path_;
  }

 private:
  TPDFPathData path_;
};

struct Traced {
  std::string Calls;
  TPDFRenderReport Report;
  std::string Message;
};

// Runs page 1 (content and annotations) under the identity matrix.
Traced Trace(const std::string& pdf, const TPDFAnnotationSwitches& switches = {}) {
  auto doc = testing::LoadPdf(pdf);
  testing::TraceCanvas canvas;
  // Canvas and font are declared before the renderer that works with them, so they are destroyed
  // after it. The resolver returns this font for whatever dictionary it gets, so a font only has
  // to exist in the resources.
  LineFont font;
  Traced t;
  TContentInterpreter renderer(*doc, canvas, nullptr, t.Report);
  renderer.SetFontResolver([&](TPDFDictionary*, TPDFRenderReport&) { return &font; });
  renderer.SetAnnotationSwitches(switches);
  renderer.RunPage(LookupPage(*doc, 1), {});
  t.Calls = canvas.Joined();
  t.Message = renderer.Message();
  return t;
}

// What a trace painted, in order: the first point of each filled or stroked
// path ("x y"), and "image" for each image; discarded paths and clips are
// left out.
std::string Painted(const std::string& calls) {
  std::string out, first;
  std::size_t p = 0;
  auto emit = [&](const std::string& what) {
    if (!out.empty()) out += " | ";
    out += what;
  };
  while (p < calls.size()) {
    std::size_t end = calls.find("; ", p);
    // The last call has no separator behind it; p then lands beyond the end and stops the loop.
    if (end == std::string::npos) end = calls.size();
    const std::string call = calls.substr(p, end - p);
    p = end + 2;
    // Clearing here keeps the start of a discarded clip path from being taken for that of the next
    // painted one.
    if (call == "begin") first.clear();
    if (call.rfind("move ", 0) == 0 && first.empty()) first = call.substr(5);
    // Whole calls are compared, so "fillcolor ..." and "strokecolor ..." do not count as painting.
    if (call == "fill" || call == "stroke" || call == "fillstroke") emit(first);
    if (call.rfind("image ", 0) == 0) emit("image");
  }
  return out;
}

// ---------------------------------------------------------------- states

TEST(OptionalContent, GroupStatesForViewing) {
  // A group's usage counts only through an /AS entry of the default configuration that is for the
  // event /View, lists the group and names the category /View. Cases with the event /Print or the
  // category /Zoom therefore expect the usage to be ignored. Where it does apply, it wins over the
  // configured state and can even show a group that /OFF hides.
  const std::string viewOff = "/Usage << /View << /ViewState /OFF >> >>";
  const std::string viewOn = "/Usage << /View << /ViewState /ON >> >>";
  struct Case {
    const char* Name;
    std::string OCProperties;
    std::string GroupA, GroupB;  // entries of the groups 5 and 6
    bool A, B;
  } cases[] = {
      {"no optional-content properties", "", "", "", true, true},
      {"no default configuration", "<< /OCGs [5 0 R 6 0 R] >>", "", "", true, true},
      {"listed in /OFF", kTwoLayers, "", "", true, false},
      {"base state OFF shows only /ON", "<< /OCGs [5 0 R 6 0 R] /D << /BaseState /OFF /ON [6 0 R] >> >>", "",
       "", false, true},
      {"base state Unchanged counts as ON", "<< /OCGs [5 0 R 6 0 R] /D << /BaseState /Unchanged >> >>", "",
       "", true, true},
      {"view usage hides a group",
       "<< /OCGs [5 0 R 6 0 R] /D << /AS [<< /Event /View /OCGs [5 0 R] /Category [/View] >>] >> >>", viewOff,
       "", false, true},
      {"view usage shows a group that /OFF hides",
       "<< /OCGs [5 0 R 6 0 R] /D << /OFF [6 0 R] /AS [<< /Event /View /OCGs [6 0 R] /Category [/View] >>] "
       ">> "
       ">>",
       "", viewOn, true, true},
      {"print usage is not for viewing",
       "<< /OCGs [5 0 R 6 0 R] /D << /AS [<< /Event /Print /OCGs [5 0 R] /Category [/View] >>] >> >>",
       viewOff, "", true, true},
      {"a zoom category says nothing of the view state",
       "<< /OCGs [5 0 R 6 0 R] /D << /AS [<< /Event /View /OCGs [5 0 R] /Category [/Zoom] >>] >> >>", viewOff,
       "", true, true},
      {"a listed group without usage keeps its state",
       "<< /OCGs [5 0 R 6 0 R] /D << /OFF [6 0 R] /AS [<< /Event /View /OCGs [6 0 R] /Category [/View] >>] "
       ">> "
       ">>",
       "", "", true, false},
      {"junk entries are skipped",
       "<< /OCGs [5 0 R 12 (x) 6 0 R 99 0 R] /D << /OFF [null 6 0 R /x] /AS 7 >> >>", "", "", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    testing::PdfFixture f;
    f.Object(1, "<< /Type /Catalog /Pages 2 0 R" +
                    (c.OCProperties.empty() ? std::string() : " /OCProperties " + c.OCProperties) + " >>");
    f.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    f.Object(3, "<< /Type /Page /Parent 2 0 R >>");
    f.Object(5, "<< /Type /OCG /Name (A) " + c.GroupA + " >>");
    f.Object(6, "<< /Type /OCG /Name (B) " + c.GroupB + " >>");
    auto doc = testing::LoadPdf(f.Build());
    const std::size_t objects = doc->ObjectCount();
    const TOptionalContentStates states = ComputeOcgStates(*doc);
    EXPECT_EQ(states.Visible(doc->ResolveObjectNumber(5)), c.A);
    EXPECT_EQ(states.Visible(doc->ResolveObjectNumber(6)), c.B);
    // Reading the states changes nothing: no object, no /AS added.
    EXPECT_EQ(doc->ObjectCount(), objects);
    auto* props = doc->ResolveAs<TPDFDictionary>(doc->Catalog()->Lookup("OCProperties"));
    auto* d = props != nullptr ? doc->ResolveAs<TPDFDictionary>(props->Lookup("D")) : nullptr;
    // The check is limited to cases that wrote no /AS themselves; otherwise the lookup would find
    // the case's own entry.
    if (d != nullptr && c.OCProperties.find("/AS") == std::string::npos) {
      EXPECT_EQ(d->Lookup("AS"), nullptr);
    }
  }
}

// Membership dictionaries over the group On (visible) and Off (hidden).
TEST(OptionalContent, MembershipPoliciesAndExpressions) {
  std::string deep = "5 0 R";
  // Because of the <= the loop runs kMaxVisibilityExpressionDepth + 1 times, which nests the
  // expression one level deeper than the constant. The first two passes give "[/Not [/Not 5 0
  // R]]".
  for (int i = 0; i <= kMaxVisibilityExpressionDepth; ++i) deep = "[/Not " + deep + "]";
  // The expected value tells how an unusable /VE was handled. Where /OCGs lists the hidden group
  // alone, the fallback to AnyOn must hide the content; "[/Not 5 0 R 6 0 R]" falls back to the
  // visible group alone and must show it.
  struct Case {
    const char* Name;
    std::string Membership;
    bool Visible;
  } cases[] = {
      {"AnyOn is the default", "/OCGs [5 0 R 6 0 R]", true},
      {"AllOn", "/OCGs [5 0 R 6 0 R] /P /AllOn", false},
      {"AnyOn", "/OCGs [6 0 R 5 0 R] /P /AnyOn", true},
      {"AllOff", "/OCGs [5 0 R 6 0 R] /P /AllOff", false},
      {"AnyOff", "/OCGs [5 0 R 6 0 R] /P /AnyOff", true},
      {"AllOff of hidden groups", "/OCGs [6 0 R] /P /AllOff", true},
      {"one group, not an array", "/OCGs 6 0 R", false},
      {"no group has no effect", "/OCGs [] /P /AllOn", true},
      {"a group outside the list is on", "/OCGs [9 0 R] /P /AllOn", true},
      {"unknown policy is AnyOn", "/OCGs [6 0 R] /P /Sometimes", false},
      {"VE And", "/VE [/And 5 0 R 6 0 R]", false},
      {"VE Or", "/VE [/Or 6 0 R 5 0 R]", true},
      {"VE Not", "/VE [/Not 6 0 R]", true},
      {"VE nested", "/VE [/And 5 0 R [/Not [/Or 6 0 R 6 0 R]]]", true},
      {"VE wins over /OCGs and /P", "/OCGs [5 0 R] /P /AllOn /VE [/Not 5 0 R]", false},
      {"malformed VE falls back to /P", "/OCGs [6 0 R] /VE [/Xor 5 0 R]", false},
      {"Not with two operands is malformed", "/OCGs [5 0 R] /VE [/Not 5 0 R 6 0 R]", true},
      {"VE deeper than the bound falls back", "/OCGs [6 0 R] /VE " + deep, false},
      {"VE that contains itself falls back", "/OCGs [6 0 R] /VE 8 0 R", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Layered page;
    page.Content = "/OC /M BDC 0 0 1 1 re f EMC";
    page.Properties = "/M 7 0 R";
    // Object 7 is the membership dictionary, and object 8 is an /And expression that has itself as
    // its second operand. The last case refers to object 8, and its evaluation has to stop instead
    // of recursing for ever.
    page.Extra = {"<< /Type /OCMD " + c.Membership + " >>", "[/And 5 0 R 8 0 R]"};
    EXPECT_EQ(Painted(Trace(page.Build()).Calls), c.Visible ? "0 0" : "");
  }
}

// ---------------------------------------------------------------- hidden content

TEST(OptionalContent, HiddenContentDrawsNothing) {
  // One zero byte is the single sample of a 1 x 1 image with 8 bits of grey. The string is made
  // from a count and a character because one made from a literal would end at the zero.
  const std::string image =
      Stream(std::string(1, '\0'),
             "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8");
  // In each case the hidden shapes start at another x than the visible ones, so the result shows
  // which were painted. Hidden text advances as usual: at size 10 (AB) takes 2 * 5, so C starts at
  // 20 + 10 = 30. An EMC with nothing open must not upset the state, so the fill after the stray
  // ones is visible.
  struct Case {
    const char* Name;
    std::string Content;
    std::string Painted;
  } cases[] = {
      {"paths", "/OC /Off BDC 1 0 1 1 re f 1 0 m 2 0 l S EMC /OC /On BDC 2 0 1 1 re f EMC", "2 0"},
      {"nested hidden stays hidden until the outer EMC",
       "/OC /Off BDC /OC /On BDC 1 0 1 1 re f EMC 2 0 1 1 re f EMC 3 0 1 1 re f", "3 0"},
      {"a plain sequence inside a hidden one",
       "/OC /Off BDC /Span <</MCID 0>> BDC /P BMC 1 0 1 1 re f EMC EMC "
       "2 0 1 1 re f EMC 3 0 1 1 re f",
       "3 0"},
      {"text still moves the pen", "BT /F1 10 Tf 20 0 Td /OC /Off BDC (AB) Tj EMC (C) Tj ET", "30 0"},
      {"forms and images", "/OC /Off BDC /Fm Do /Im Do EMC /Im Do", "image"},
      {"inline images", "/OC /Off BDC BI /W 1 /H 1 /CS /G /BPC 8 ID \x7f EI EMC 1 0 1 1 re f", "1 0"},
      {"an unbalanced EMC shows what follows", "EMC /OC /Off BDC EMC EMC 1 0 1 1 re f", "1 0"},
      {"a name missing from /Properties tags nothing", "/OC /Nowhere BDC 1 0 1 1 re f EMC", "1 0"},
      {"a form starts visible", "/OC /On BDC /Fm Do EMC", "7 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Layered page;
    page.Content = c.Content;
    page.Resources = "/XObject << /Fm 7 0 R /Im 8 0 R >> /Font << /F1 << /Type /Font >> >>";
    page.Extra = {Appearance("7 0 1 1 re f", "/BBox [0 0 200 200]"), image};
    const Traced t = Trace(page.Build());
    EXPECT_EQ(Painted(t.Calls), c.Painted) << t.Calls;
    // Neither hidden forms, images and text nor a name missing from /Properties may leave an entry
    // in the report.
    EXPECT_TRUE(t.Report.Complete()) << t.Report.Summary();
  }
}

TEST(OptionalContent, HiddenContentIsNotReportedAndItsClipStillApplies) {
  Layered page;
  // The shading and the pattern fill would be reported if they were visible. q and Q confine the
  // pattern colour to them; otherwise the last fill, which is visible, would still use it. The
  // clip is set after Q, so it stays in force beyond EMC and has to reach the canvas although its
  // sequence is hidden.
  page.Content = "/OC /Off BDC q /Sh sh /Pattern cs /P0 scn 0 0 5 5 re f Q 0 0 9 9 re W n EMC 1 0 1 1 re f";
  page.Resources = "/Shading << /Sh << /ShadingType 2 >> >>";
  const Traced t = Trace(page.Build());
  EXPECT_TRUE(t.Report.Complete()) << t.Report.Summary();
  EXPECT_NE(t.Calls.find("clip nonzero; endpath"), std::string::npos) << t.Calls;
  EXPECT_EQ(Painted(t.Calls), "1 0");
}

TEST(OptionalContent, XObjectsFollowTheirOwnOC) {
  const std::string image =
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8";
  Layered page;
  page.Content = "/A Do /B Do /C Do /D Do";
  page.Resources = "/XObject << /A 7 0 R /B 8 0 R /C 9 0 R /D 10 0 R >>";
  // /OC refers to a group in the first three objects, while the fourth has a membership dictionary
  // written in place. That one is hidden because /AllOn fails with the Off group in the list, so
  // the fill at x = 2 is all that remains.
  page.Extra = {
      Appearance("1 0 1 1 re f", "/BBox [0 0 9 9] /OC 6 0 R"),
      Appearance("2 0 1 1 re f", "/BBox [0 0 9 9] /OC 5 0 R"),
      Stream(std::string(1, '\0'), image + " /OC 6 0 R"),
      Appearance("4 0 1 1 re f", "/BBox [0 0 9 9] /OC << /Type /OCMD /OCGs [5 0 R 6 0 R] /P /AllOn >>")};
  EXPECT_EQ(Painted(Trace(page.Build()).Calls), "2 0");
}

// ---------------------------------------------------------------- annotations

TEST(Annotations, AppearanceBoxIsFittedOntoTheRectangle) {
  // The box, turned by the form's matrix, is scaled and shifted onto the sorted rectangle. /BBox
  // [-10 -10 90 40] and [200 200 300 250] have the same size and are 210 apart, so (0, 0) lands on
  // (210, 210). The quarter turn maps (x, y) to (-y, x), which makes the box -50..0 by 0..100;
  // fitting that onto 200..250 by 200..300 adds (250, 200), so (100, 50) lands on (200, 300).
  struct Case {
    const char* Name;
    std::string Rect, FormEntries;
    std::string Fill;  // the corners of the appearance's 0 0 100 50 rectangle
  } cases[] = {
      {"same size: shifted only", "[200 200 300 250]", "/BBox [0 0 100 50]",
       "move 200 200; line 300 200; line 300 250; line 200 250"},
      {"twice the size", "[0 0 200 100]", "/BBox [0 0 100 50]",
       "move 0 0; line 200 0; line 200 100; line 0 100"},
      {"box corner off the origin, rectangle corners swapped", "[300 250 200 200]", "/BBox [-10 -10 90 40]",
       "move 210 210; line 310 210; line 310 260; line 210 260"},
      {"quarter turn: the turned box is fitted", "[200 200 250 300]",
       "/BBox [0 0 100 50] /Matrix [0 1 -1 0 0 0]", "move 250 200; line 250 300; line 200 300; line 200 200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Layered page;
    page.PageEntries = "/Annots [7 0 R]";
    page.Extra = {"<< /Type /Annot /Subtype /Square /Rect " + c.Rect + " /AP << /N 8 0 R >> >>",
                  Appearance("0 0 100 50 re f", c.FormEntries)};
    const Traced t = Trace(page.Build());
    // The text behind the corners ties them to the fill. The clip to /BBox can have the same
    // corners, but there "clip nonzero" follows instead of the fill rule.
    EXPECT_NE(t.Calls.find(c.Fill + "; close; rule nonzero; fillcolor 0 0 0; fill"), std::string::npos)
        << t.Calls;
    EXPECT_TRUE(t.Report.Complete()) << t.Report.Summary();
  }
}

// Which annotations are painted, and in which order around the page
// content (a fill at 50 0): each appearance fills at x = its object number.
TEST(Annotations, FlagsStatesSwitchesAndOrder) {
  // Annotation 7 + i has its appearance in object 16 + i.
  auto annot = [](int n, const std::string& entries) {
    const std::string rect = entries.find("/Rect") == std::string::npos ? " /Rect [0 0 10 10]" : "";
    // The 9 is the number of annotations listed below: they take objects 7 to 15 and their
    // appearances 16 to 24. Adding an annotation means raising it.
    return "<< /Type /Annot " + entries + rect + " /AP << /N " + std::to_string(n + 9) + " 0 R >> >>";
  };
  std::vector<std::string> extra;
  // Annotation 14 has no /FT, so its /Parent alone must make it a form field; object 5 merely
  // fills that place. Annotation 15 has a width of 0, so its height of 5 does not help.
  const std::vector<std::string> annots = {
      "/Subtype /Square",                       // 7: above the content
      "/Subtype /Highlight",                    // 8: beneath it
      "/Subtype /Square /F 2",                  // 9: hidden
      "/Subtype /Square /F 32",                 // 10: no view
      "/Subtype /Square /F 4",                  // 11: print flag only
      "/Subtype /Square /OC 6 0 R",             // 12: in the hidden layer
      "/Subtype /Widget /FT /Tx",               // 13: a form field
      "/Subtype /Widget /Parent 5 0 R",         // 14: a widget whose field is its parent
      "/Subtype /Square /F 0 /Rect [0 0 0 5]",  // 15: covers nothing
  };
  for (std::size_t i = 0; i < annots.size(); ++i) extra.push_back(annot(static_cast<int>(7 + i), annots[i]));
  // The x of the fill is the number of the annotation, not of the appearance stream: object 16
  // fills at 7. The traces below can therefore be read as lists of annotations.
  for (std::size_t i = 0; i < annots.size(); ++i)
    extra.push_back(Appearance(std::to_string(7 + i) + " 0 1 1 re f", "/BBox [0 0 10 10]"));
  std::string list;
  for (std::size_t i = 0; i < annots.size(); ++i) list += std::to_string(7 + i) + " 0 R ";
  Layered page;
  page.Content = "50 0 1 1 re f";
  page.PageEntries = "/Annots [" + list + "]";
  page.Extra = extra;
  EXPECT_EQ(Painted(Trace(page.Build()).Calls), "8 0 | 50 0 | 7 0 | 11 0 | 13 0 | 14 0");

  // With FormFieldsOnly the page content at x = 50 disappears too, not just the other annotations.
  // DrawFormFields = false takes away 13 and 14 and leaves the order of the rest as it was.
  TPDFAnnotationSwitches fieldsOnly;
  fieldsOnly.FormFieldsOnly = true;
  EXPECT_EQ(Painted(Trace(page.Build(), fieldsOnly).Calls), "13 0 | 14 0");
  TPDFAnnotationSwitches noFields;
  noFields.DrawFormFields = false;
  EXPECT_EQ(Painted(Trace(page.Build(), noFields).Calls), "8 0 | 50 0 | 7 0 | 11 0");
}

TEST(Annotations, AppearanceStateIsChosenByAS) {
  // Here /N is a dictionary of appearances, so /AS has to select one. /On and /Off are names of
  // states and have nothing to do with the two layers; object 8 fills at x = 1 and object 9 at x =
  // 2.
  const std::string states = "/AP << /N << /On 8 0 R /Off 9 0 R >> >>";
  struct Case {
    std::string State;
    std::string Painted;
    bool Reported;
  } cases[] = {
      {"/AS /On", "1 0", false},
      {"/AS /Off", "2 0", false},
      {"/AS /Maybe", "", false},  // a state without an appearance shows nothing
      {"", "", true},             // no state chosen among several
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.State);
    Layered page;
    page.PageEntries = "/Annots [7 0 R]";
    page.Extra = {
        "<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [0 0 10 10] " + c.State + " " + states + " >>",
        Appearance("1 0 1 1 re f", "/BBox [0 0 10 10]"), Appearance("2 0 1 1 re f", "/BBox [0 0 10 10]")};
    const Traced t = Trace(page.Build());
    EXPECT_EQ(Painted(t.Calls), c.Painted);
    EXPECT_EQ(t.Report.Complete(), !c.Reported) << t.Report.Summary();
  }
}

TEST(Annotations, LinkBordersWithoutAppearance) {
  // A pen of 1 centred on 10.5 covers 10 to 11, and a pen of 2 centred on 10 covers 9 to 11, so
  // the path is shifted by half a pixel for the first and not for the second. Grey 0.5 is 127.5 of
  // 255 and is rounded up to 128.
  struct Case {
    const char* Name;
    std::string Entries;
    std::string Border;  // the border's paint and pen, or empty for none
  } cases[] = {
      // Borders of whole pixels lie on whole pixels.
      {"default: one black pixel", "",
       "move 10.5 20.5; line 110.5 20.5; line 110.5 80.5; line 10.5 80.5; close; strokecolor 0 0 0; pen 1 "
       "cap0 "
       "join0; stroke"},
      {"Border width 0", "/Border [0 0 0]", ""},
      {"empty colour", "/C []", ""},
      {"grey", "/C [0.5]", "strokecolor 128 128 128; pen 1"},
      {"RGB", "/C [1 0 0] /Border [0 0 2]",
       "move 10 20; line 110 20; line 110 80; line 10 80; close; strokecolor 255 0 0; pen 2 cap0 join0; "
       "stroke"},
      {"CMYK", "/C [0 0 0 1]", "strokecolor 35 31 32; pen 1"},
      {"Border dash, odd count repeated", "/Border [0 0 1 [3]]", "pen 1 cap0 join0 dash 3 3 phase 0"},
      {"a dash entry that is no array: none", "/Border [0 0 1 5]", ""},
      {"BS wins over Border", "/Border [0 0 0] /BS << /W 3 >>", "pen 3 cap0 join0; stroke"},
      {"BS dashed with its default dash", "/BS << /S /D >>", "pen 1 cap0 join0 dash 3 3 phase 0"},
      {"BS dashed", "/BS << /S /D /D [4 2] >>", "dash 4 2 phase 0"},
      {"BS solid ignores its dash", "/BS << /S /S /D [4 2] >>", "pen 1 cap0 join0; stroke"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Layered page;
    page.PageEntries = "/Annots [7 0 R]";
    page.Extra = {"<< /Type /Annot /Subtype /Link /Rect [10 20 110 80] " + c.Entries + " >>"};
    const Traced t = Trace(page.Build());
    // The page has no content, so "stroke" anywhere in the trace could come only from the border.
    // In the other cases Border may be just a fragment of the trace, long enough to show the point
    // in question.
    if (c.Border.empty())
      EXPECT_EQ(t.Calls.find("stroke"), std::string::npos) << t.Calls;
    else
      EXPECT_NE(t.Calls.find(c.Border), std::string::npos) << t.Calls;
    EXPECT_TRUE(t.Report.Complete()) << t.Report.Summary();
  }
  // Checked apart because an underline is no closed frame: "strokecolor" right behind the first
  // line shows that the path is the bottom edge alone.
  Layered underline;
  underline.PageEntries = "/Annots [7 0 R]";
  underline.Extra = {"<< /Type /Annot /Subtype /Link /Rect [10 20 110 80] /BS << /W 2 /S /U >> >>"};
  EXPECT_NE(Trace(underline.Build()).Calls.find("begin; move 10 20; line 110 20; strokecolor"),
            std::string::npos);
}

// A page is deleted as blank only when it was seen whole: annotations we
// could not draw stay in the report.
TEST(Annotations, WhatIsNotDrawnStaysInTheReport) {
  const std::string square = "/Type /Annot /Subtype /Square /Rect [0 0 10 10] ";
  // The annotations are written straight into the /Annots array, so Extra starts with the
  // appearance and 7 0 R refers to that. Reported is false where leaving the annotation out loses
  // nothing that should be visible.
  struct Case {
    const char* Name;
    std::string Annots;
    std::vector<std::string> Extra;
    bool Reported;
  } cases[] = {
      {"square without appearance", "[<< " + square + " >>]", {}, true},
      {"note without appearance", "[<< /Subtype /Text /Rect [0 0 10 10] >>]", {}, true},
      {"stamp without appearance", "[<< /Subtype /Stamp /Rect [0 0 10 10] >>]", {}, true},
      {"highlight without appearance", "[<< /Subtype /Highlight /Rect [0 0 10 10] >>]", {}, true},
      {"appearance without a box",
       "[<< " + square + " /AP << /N 7 0 R >> >>]",
       {Stream("0 0 1 1 re f", "")},
       true},
      {"appearance that draws itself",
       "[<< " + square + " /AP << /N 7 0 R >> >>]",
       {Appearance("/X Do", "/BBox [0 0 10 10] /Resources << /XObject << /X 7 0 R >> >>")},
       true},
      {"link and popup need none",
       "[<< /Subtype /Link /Rect [0 0 10 10] >> << /Subtype /Popup /Rect [0 0 9 9] >>]",
       {},
       false},
      {"hidden annotation needs none", "[<< " + square + " /F 2 >>]", {}, false},
      {"annotation in a hidden layer needs none", "[<< " + square + " /OC 6 0 R >>]", {}, false},
      {"annotation without a rectangle covers nothing", "[<< /Subtype /Square >>]", {}, false},
      {"empty state dictionary", "[<< " + square + " /AP << /N << >> >> >>]", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Layered page;
    page.PageEntries = "/Annots " + c.Annots;
    page.Extra = c.Extra;
    const Traced t = Trace(page.Build());
    EXPECT_EQ(t.Report.Complete(), !c.Reported) << t.Report.Summary();
  }
}

TEST(Annotations, BoundsAndContentErrors) {
  // More annotations than the bound: the rest is reported, never drawn.
  std::string many;
  // One reference more than the bound, each to the same link. Its border width of 0 leaves nothing
  // to draw, so the trace stays short and the report is what counts.
  for (std::size_t i = 0; i <= kMaxAnnotationsPerPage; ++i) many += "7 0 R ";
  Layered page;
  page.PageEntries = "/Annots [" + many + "]";
  page.Extra = {"<< /Subtype /Link /Rect [0 0 10 10] /Border [0 0 0] >>"};
  const Traced bounded = Trace(page.Build());
  EXPECT_NE(bounded.Report.Summary().find("annotations beyond the bound"), std::string::npos);

  // After a content error the annotations above the content are left out and said to be.
  Layered broken;
  // The text needs a font and the resolver below throws, so the run breaks off after the first
  // fill. This link would get the default border, so a trace without any "stroke" shows that it
  // was left out.
  broken.Content = "0 0 1 1 re f BT /F1 10 Tf (A) Tj ET";
  broken.Resources = "/Font << /F1 << /Type /Font >> >>";
  broken.PageEntries = "/Annots [7 0 R]";
  broken.Extra = {"<< /Subtype /Link /Rect [0 0 10 10] >>"};
  auto doc = testing::LoadPdf(broken.Build());
  testing::TraceCanvas canvas;
  TPDFRenderReport report;
  TContentInterpreter renderer(*doc, canvas, nullptr, report);
  // The return type has to be written out: for a lambda that only throws it would be deduced as
  // void, which does not convert to a font pointer.
  renderer.SetFontResolver(
      [](TPDFDictionary*, TPDFRenderReport&) -> TPDFRenderFont* { throw std::runtime_error("broken font"); });
  renderer.RunPage(LookupPage(*doc, 1), {});
  EXPECT_FALSE(renderer.Message().empty());
  EXPECT_EQ(canvas.Joined().find("stroke"), std::string::npos);
  EXPECT_NE(report.Summary().find("annotations not drawn"), std::string::npos) << report.Summary();
}

// ---------------------------------------------------------------- judges

// Page 1 drawn by us and by the peer (mutool or pdftoppm) at 72 dpi: the
// same dominant colour and share of other pixels.
void ExpectShareLikePeer(const std::string& peer, const std::filesystem::path& file) {
  SCOPED_TRACE(peer);
  // Any peer name other than "mutool" selects pdftoppm. The file must be complete on disk by now,
  // as its bytes are read here and its path is passed on as well.
  const testing::JudgedPage j = testing::JudgePage(
      testing::ReadBytes(file), file, peer == "mutool" ? testing::MutoolRender : testing::PopplerRender);
  ASSERT_TRUE(j.Ok);
  EXPECT_EQ(j.MineShare.Dominant, j.PeerShare.Dominant);
  // On a 200 x 200 page at 72 dpi, 0.1 percent is 40 of 40000 pixels, which leaves room for edges
  // that are smoothed differently.
  EXPECT_NEAR(j.MineShare.OtherPercent, j.PeerShare.OtherPercent, 0.1);
}

bool PeersInstalled() {
  // Both tools are required although a single comparison uses one of them, so the tests are
  // skipped as a whole when either is absent.
  return std::system("mutool -v >/dev/null 2>&1") == 0 && std::system("pdftoppm -v >/dev/null 2>&1") == 0;
}

// Hand-written layers and annotations at 72 dpi, each judged by a peer that
// follows the standard on that point: mutool judges a membership's /P by
// its first group only, ignores /VE and draws no link borders; pdftoppm
// ignores the /AS usage of the default configuration.
TEST(LayersJudge, HandWrittenPagesMatchThePeers) {
  if (!PeersInstalled()) GTEST_SKIP() << "mutool or pdftoppm is not installed";
  // The rectangles do not overlap and differ in area, 80 * 60 = 4800 against 60 * 70 = 4200
  // pixels, so the share of other pixels reveals which of them is missing.
  const std::string blue = "0 0 1 rg 20 20 80 60 re f";
  const std::string red = "1 0 0 rg 100 110 60 70 re f";
  // The visible group comes first in /OCGs. Judged by that group alone, the sequence is hidden for
  // /AllOff, which is right, but it is also hidden for /AnyOff and shown for /AllOn, which are
  // both wrong. That is why the latter two are given to pdftoppm below.
  auto ocmd = [&](const std::string& entries) {
    Layered p;
    p.Content = "/OC /M BDC " + blue + " EMC " + red;
    p.Properties = "/M 7 0 R";
    p.Extra = {"<< /Type /OCMD /OCGs [5 0 R 6 0 R] " + entries + " >>"};
    return p;
  };
  // The grey square puts something on the page even when the annotation is not drawn, so the
  // hidden annotation is judged on more than an empty page.
  auto annotated = [&](const std::string& annot, const std::string& form) {
    Layered p;
    p.Content = "0.5 g 10 10 30 30 re f";
    p.PageEntries = "/Annots [7 0 R]";
    p.Extra = {"<< /Type /Annot " + annot + " /AP << /N 8 0 R >> >>", form};
    return p;
  };
  Layered layers;
  layers.Content = "/OC /On BDC " + blue + " EMC /OC /Off BDC " + red + " EMC";
  // The view usage hides the group /D shows and shows the one it hides.
  Layered viewUsage = layers;
  // Both states are swapped against the copied page: the blue rectangle disappears and the red one
  // appears. Their areas differ, so ignoring /AS would change the share.
  viewUsage.OCProperties =
      "<< /OCGs [5 0 R 6 0 R] /D << /OFF [6 0 R] /AS [<< /Event /View /OCGs [5 0 R 6 0 R] /Category [/View] "
      ">>] "
      ">> >>";
  viewUsage.OnEntries = "/Usage << /View << /ViewState /OFF >> >>";
  viewUsage.OffEntries = "/Usage << /View << /ViewState /ON >> >>";
  Layered hiddenForm;
  hiddenForm.Content = "/Fm Do " + red;
  hiddenForm.Resources = "/XObject << /Fm 7 0 R >>";
  hiddenForm.Extra = {Appearance(blue, "/BBox [0 0 200 200] /OC 6 0 R")};
  const std::string square = "0 0 1 rg 0 0 100 50 re f 1 0 0 RG 4 w 10 10 80 30 re S";
  Layered link;
  link.PageEntries = "/Annots [7 0 R 8 0 R]";
  link.Extra = {"<< /Type /Annot /Subtype /Link /Rect [20 20 120 80] /Border [0 0 3] /C [1 0 0] >>",
                "<< /Type /Annot /Subtype /Link /Rect [30 100 170 180] >>"};
  struct Case {
    const char* Name;
    Layered Page;
    const char* Peer;
  } cases[] = {
      {"a hidden and a visible layer", layers, "mutool"},
      {"view usage", viewUsage, "mutool"},
      {"membership AllOff", ocmd("/P /AllOff"), "mutool"},
      {"membership AnyOff", ocmd("/P /AnyOff"), "pdftoppm"},
      {"membership AllOn", ocmd("/P /AllOn"), "pdftoppm"},
      {"visibility expression", ocmd("/VE [/Or 6 0 R [/Not 6 0 R]]"), "pdftoppm"},
      {"form in a hidden layer", hiddenForm, "mutool"},
      {"annotation with an appearance",
       annotated("/Subtype /Square /Rect [100 100 180 140]", Appearance(square)), "mutool"},
      {"hidden annotation", annotated("/Subtype /Square /F 2 /Rect [20 20 120 70]", Appearance(square)),
       "mutool"},
      {"appearance box 0 0 100 50 in rectangle 200 200 300 250",
       [&] {
         // The rectangle lies outside the default 200 x 200 page, so the page is enlarged to 400 x
         // 300 to have the appearance on it.
         Layered p = annotated("/Subtype /FreeText /Rect [200 200 300 250]", Appearance(square));
         p.MediaBox = "[0 0 400 300]";
         return p;
       }(),
       "mutool"},
      {"turned appearance",
       annotated("/Subtype /Square /Rect [40 40 160 160]",
                 Appearance(square, "/BBox [0 0 100 50] /Matrix [0.8 0.6 -0.6 0.8 0 0]")),
       "mutool"},
      {"highlight beneath the content",
       annotated("/Subtype /Highlight /Rect [0 0 60 60]",
                 Appearance("1 1 0 rg 0 0 60 60 re f", "/BBox [0 0 60 60]")),
       "mutool"},
      {"link borders", link, "pdftoppm"},
  };
  const auto dir = testing::ProcessScratchDir("layers-judge");
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto file = dir / ("case" + std::to_string(k++) + ".pdf");
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before it is read for the comparison.
    std::ofstream(file, std::ios::binary) << c.Page.Build();
    ExpectShareLikePeer(c.Peer, file);
  }
}

// Forms and links written by ReportLab (widgets with its own appearance
// streams for check boxes, radio buttons, text, choice and list fields).
TEST(LayersJudge, ReportLabFormsAndLinksMatchThePeers) {
  if (!PeersInstalled()) GTEST_SKIP() << "mutool or pdftoppm is not installed";
  if (std::system("/usr/bin/python3 -c 'import reportlab' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ReportLab is not installed";
  const auto dir = testing::ProcessScratchDir("layers-reportlab");
  // Both paths stand in single quotes so that the shell keeps spaces in them. The script gets the
  // scratch directory as its argument and has to leave the two PDFs named below there.
  const std::string cmd = std::string("/usr/bin/python3 '") + LEAFCUTTER_SOURCE_DIR +
                          "/tests/render/make_annotation_fixtures.py' '" + dir.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  {
    SCOPED_TRACE("form");
    ExpectShareLikePeer("mutool", dir / "rl_form.pdf");
  }
  {
    SCOPED_TRACE("links");
    ExpectShareLikePeer("pdftoppm", dir / "rl_links.pdf");
  }
}

// ---------------------------------------------------------------- blank verdicts

TEST(LayersVerdict, AnnotationsKeepPagesAndHiddenContentIsBlank) {
  const std::string square = Appearance("0 0 1 rg 0 0 100 50 re f");
  Layered onlyAppearance;
  onlyAppearance.PageEntries = "/Annots [7 0 R]";
  onlyAppearance.Extra = {"<< /Type /Annot /Subtype /Stamp /Rect [20 20 120 70] /AP << /N 8 0 R >> >>",
                          square};
  // The fill covers the entire page and would turn it black if the layer were shown, so the
  // expected blank verdict depends on the layer state being respected.
  Layered onlyHidden;
  onlyHidden.Content = "/OC /Off BDC 0 g 0 0 200 200 re f BT /F1 24 Tf 20 20 Td (hidden) Tj ET EMC";
  onlyHidden.Resources = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
  // Only Extra[0], object 7, is replaced, by the same stamp in the hidden layer; the copied
  // Extra[1] stays its appearance as object 8.
  Layered hiddenAnnotation = onlyAppearance;
  hiddenAnnotation.Extra[0] =
      "<< /Type /Annot /Subtype /Stamp /OC 6 0 R /Rect [20 20 120 70] /AP << /N 8 0 R >> >>";
  Layered noAppearance;
  noAppearance.PageEntries = "/Annots [7 0 R]";
  noAppearance.Extra = {"<< /Type /Annot /Subtype /Stamp /Name /Approved /Rect [20 20 120 70] >>"};
  // Missing stands for a verdict that names something not drawn. In the last case nothing can be
  // painted for the stamp, yet the page must not count as blank, because the gap is known; in the
  // hidden cases nothing is missing, so blank is the right answer.
  struct Case {
    const char* Name;
    Layered Page;
    bool Blank;
    bool Missing;
  } cases[] = {
      {"only an annotation appearance", onlyAppearance, false, false},
      {"only hidden content", onlyHidden, true, false},
      {"only an annotation in a hidden layer", hiddenAnnotation, true, false},
      {"only an annotation without appearance", noAppearance, false, true},
  };
  app::RunSettings settings;
  const app::BlankJudgeSettings judge = app::ParseJudgeSettings(settings, ".");
  const auto dir = testing::ProcessScratchDir("layers-verdict");
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto file = dir / ("page" + std::to_string(k++) + ".pdf");
    std::ofstream(file, std::ios::binary) << c.Page.Build();
    const app::PageVerdict v = app::JudgePage(file.string(), 1, judge);
    EXPECT_EQ(v.Blank, c.Blank) << v.Missing;
    EXPECT_EQ(!v.Missing.empty(), c.Missing) << v.Missing;
  }
}

}  // namespace
}  // namespace leafcutter::engine::render
