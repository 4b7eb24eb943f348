// The blank-page verdict on pages whose only marks are transparent: drawn
// marks keep the page, marks that a mask hides entirely do not, and what the
// renderer cannot draw keeps the page with the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/BlankPagesJob.h"
#include "tests/app/BlankFixtures.h"

using namespace leafcutter;
using namespace leafcutter::app;
using namespace leafcutter::testing;
namespace fs = std::filesystem;

namespace {

// A document of 200 x 200 pages sharing the resources below; page k shows
// pages[k-1].
std::string TransparentPages(const std::vector<std::string>& pages) {
  PdfFixture f("1.6");
  const int n = static_cast<int>(pages.size());
  // Objects 1 to 7 are shared; the page at index k takes 10 + 2k and its content 11 + 2k, so index
  // 3 uses 16 and 17 and no numbers collide.
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int k = 0; k < n; ++k) kids += std::to_string(10 + 2 * k) + " 0 R ";
  // The pages inherit size and resources from this node, so their own dictionaries need neither.
  // /Sparkle is not a blend mode of the PDF standard.
  f.Object(2,
           "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) +
               " /MediaBox [0 0 200 200] /Resources << /ExtGState << /Half << /ca 0.5 >> "
               "/Lum << /SMask << /S /Luminosity /G 6 0 R >> >> /Hide << /SMask << /S /Alpha /G 7 0 R >> >> "
               "/Screen << /BM /Screen >> /Odd << /BM /Sparkle >> >> /XObject << /G 5 0 R >> >> >>");
  const std::string group =
      " /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>";
  f.Object(5, StreamObject("0 0 1 rg 40 40 80 80 re f", group));
  // As a luminosity mask, this grey square lets marks through at part strength inside it and hides
  // them outside, where the group's backdrop is black by default.
  f.Object(6, StreamObject("0.5 g 20 20 100 100 re f", group));
  // An empty group has zero alpha everywhere, so as an alpha mask it hides whatever is painted
  // under it.
  f.Object(7, StreamObject("", group));
  for (int k = 0; k < n; ++k) {
    f.Object(10 + 2 * k, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(11 + 2 * k) + " 0 R >>");
    f.Object(11 + 2 * k, StreamObject(pages[static_cast<std::size_t>(k)]));
  }
  return f.Build("/Root 1 0 R");
}

TEST(appBlankJob, TransparentMarksAreSeenAndHiddenOnesAreNot) {
  const fs::path dir = JobTestDir("blank-transparency");
  const fs::path file = dir / "t.pdf";
  struct Case {
    const char* Name;
    std::string Content;
    bool Blank;
    const char* Missing;  // part of the reason the page was kept; "" when drawn whole
  } cases[] = {
      {"50 % grey transparent rectangle", "/Half gs 0.5 g 50 50 100 100 re f", false, ""},
      {"black at half opacity", "/Half gs 0 g 50 50 100 100 re f", false, ""},
      {"rectangle under a luminosity mask", "/Lum gs 1 0 0 rg 0 0 200 200 re f", false, ""},
      {"group at half opacity", "/Half gs /G Do", false, ""},
      {"Screen on bare paper keeps its colour", "/Screen gs 0 1 0 rg 50 50 100 100 re f", false, ""},
      {"mark hidden by an empty alpha mask", "/Hide gs 0 g 0 0 200 200 re f", true, ""},
      {"unknown blend mode is reported", "/Odd gs 0 g 0 0 0 0 re f", false, "blend mode"},
  };
  std::vector<std::string> pages;
  // Page order must match the case order, because the loop below finds the page of a case by its
  // index.
  for (const auto& c : cases) pages.push_back(c.Content);
  fs::create_directories(dir);
  WriteBytes(file, TransparentPages(pages));
  RunSettings settings;
  const BlankJudgeSettings judge = ParseJudgeSettings(settings, ".");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Name);
    // Page numbers start at 1, so case 0 is judged on page 1.
    const PageVerdict v = JudgePage(file.string(), static_cast<int>(i) + 1, judge);
    EXPECT_EQ(v.Blank, cases[i].Blank) << v.Share << " " << v.Missing;
    // An empty expectation demands that no reason is given at all; otherwise a part of the message
    // is enough. The rectangle of the unknown blend mode case has no area, so that page is
    // expected to be kept for the reported reason and not for a visible mark.
    if (*cases[i].Missing == 0)
      EXPECT_EQ(v.Missing, "");
    else
      EXPECT_NE(v.Missing.find(cases[i].Missing), std::string::npos) << v.Missing;
  }
}

}  // namespace
