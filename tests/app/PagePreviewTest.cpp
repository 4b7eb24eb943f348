// The page-selection dialog's services: the previewed page, its blankness
// figures, and the automatic tolerance against a step-by-step search.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/PagePreview.h"
#include "blank/Blankness.h"
#include "tests/app/BlankFixtures.h"

namespace leafcutter::testing {
namespace {

namespace fs = std::filesystem;

// A white width x height raster whose first `marks` pixels (row by row) are black.
blank::Raster MarkedRaster(int width, int height, int marks) {
  blank::Raster r(width, height, 24);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = r.Row(y);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t v = y * width + x < marks ? 0 : 255;
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
    }
  }
  return r;
}

// What raising the tolerance by one thousandth at a time until the page
// counts as blank finds; 0 when even 1.000 does not.
int SteppedTolerance(const blank::Raster& r) {
  for (int k = 1; k <= 1000; ++k)
    if (blank::IsBlankRaster(r, k / 1000.0)) return k;
  return 0;
}

TEST(appPagePreview, AutoToleranceEqualsTheSteppedSearch) {
  // Mark counts around every thousandth of a 200 x 200 raster (40 pixels
  // apart), where the rounding of the share decides, and a few far ones.
  std::vector<int> marks = {20000, 39999, 12345};
  for (int m = 0; m <= 30; ++m)
    for (int d : {-1, 0, 1})
      if (40 * m + d >= 0) marks.push_back(40 * m + d);
  for (int count : marks) {
    SCOPED_TRACE(count);
    const blank::Raster r = MarkedRaster(200, 200, count);
    EXPECT_EQ(app::AutoToleranceThousandths(blank::DominantColorShare(r)), SteppedTolerance(r));
  }
  // The letter page of 0.413 % marks stops at the first thousandth above.
  const blank::Raster letter = MarkedRaster(612, 792, 2000);
  EXPECT_EQ(app::AutoToleranceThousandths(blank::DominantColorShare(letter)), 5);
  EXPECT_EQ(SteppedTolerance(letter), 5);
  // Nothing to judge: no tolerance at all.
  EXPECT_EQ(app::AutoToleranceThousandths(blank::DominantColorShare(blank::Raster())), 0);
  EXPECT_EQ(SteppedTolerance(blank::Raster()), 0);
}

TEST(appPagePreview, RendersAPageOfTheFileAndJudgesItInsideTheMargins) {
  const fs::path dir = JobTestDir("preview-render");
  const fs::path file = WriteDoc(dir, "p.pdf", {kMark, kDarkEdge, kBrokenImage});

  const app::PagePreview mark = app::RenderPagePreview(file.string(), 1);
  ASSERT_TRUE(mark.Rendered) << mark.Missing;
  EXPECT_EQ(mark.PageCount, 3);
  EXPECT_EQ(mark.Raster.Width(), 200);
  EXPECT_EQ(mark.Raster.Height(), 200);
  EXPECT_TRUE(mark.Missing.empty());
  const app::PreviewJudgement j = app::JudgePreview(mark.Raster, {}, 0.05);
  EXPECT_DOUBLE_EQ(j.Share, 0.03);
  EXPECT_TRUE(j.Blank);
  EXPECT_FALSE(app::JudgePreview(mark.Raster, {}, 0.03).Blank);  // equality is not blank

  // The dark edge is cut away by a left margin of 5; a crop that leaves
  // nothing cannot be judged.
  const app::PagePreview edge = app::RenderPagePreview(file.string(), 2);
  ASSERT_TRUE(edge.Rendered);
  EXPECT_FALSE(app::JudgePreview(edge.Raster, {}, 0.02).Blank);
  EXPECT_TRUE(app::JudgePreview(edge.Raster, {true, 5, 1, 1, 1}, 0.001).Blank);
  EXPECT_EQ(app::JudgePreview(edge.Raster, {true, 100, 0, 100, 0}, 1).Share, -1);

  // What was not drawn keeps the page, as in the job.
  const app::PagePreview broken = app::RenderPagePreview(file.string(), 3);
  ASSERT_TRUE(broken.Rendered);
  EXPECT_FALSE(broken.Missing.empty());
  EXPECT_FALSE(app::JudgePreview(broken.Raster, {}, 1, broken.Missing).Blank);

  // Outside the file: nothing rendered, nothing to report.
  for (int page : {0, 4}) {
    const app::PagePreview none = app::RenderPagePreview(file.string(), page);
    EXPECT_FALSE(none.Rendered);
    EXPECT_EQ(none.PageCount, 3);
    EXPECT_TRUE(none.Missing.empty());
  }
}

TEST(appPagePreview, AutoToleranceOfARenderedPageAndOfOnesThatCannotBeJudged) {
  const fs::path dir = JobTestDir("preview-auto");
  const fs::path file = WriteDoc(dir, "a.pdf", {kMark, kDarkEdge});
  const fs::path damaged = dir / "damaged.pdf";
  WriteBytes(damaged, "%PDF-1.4\nthis is not a PDF body\n");

  EXPECT_EQ(app::ComputeAutoTolerance(file.string(), 1, {}).Thousandths, 31);  // 3 % marked
  EXPECT_EQ(app::ComputeAutoTolerance(file.string(), 2, {}).Thousandths, 26);  // 2.5 % edge
  EXPECT_EQ(app::ComputeAutoTolerance(file.string(), 2, {true, 5, 0, 0, 0}).Thousandths, 1);

  // Auto searches under the colour fuzz given.
  const fs::path tones = WriteDoc(dir, "t.pdf", {kTwoTonePaper});
  EXPECT_EQ(app::ComputeAutoTolerance(tones.string(), 1, {}).Thousandths, 501);
  EXPECT_EQ(app::ComputeAutoTolerance(tones.string(), 1, {}, 8).Thousandths, 1);
  const app::PagePreview page = app::RenderPagePreview(tones.string(), 1);
  ASSERT_TRUE(page.Rendered);
  EXPECT_NEAR(app::JudgePreview(page.Raster, {}, 0.001, {}, 8).Share, 9.0 / 40000.0, 1e-12);
  EXPECT_TRUE(app::JudgePreview(page.Raster, {}, 0.001, {}, 8).Blank);
  EXPECT_FALSE(app::JudgePreview(page.Raster, {}, 0.001).Blank);

  struct Case {
    fs::path file;
    int page;
    app::CropMargins crop;
  };
  const Case failures[] = {
      {damaged, 1, {}}, {dir / "missing.pdf", 1, {}}, {file, 9, {}}, {file, 1, {true, 150, 0, 150, 0}}};
  for (const Case& c : failures) {
    SCOPED_TRACE(c.file.string() + " page " + std::to_string(c.page));
    const app::AutoTolerance a = app::ComputeAutoTolerance(c.file.string(), c.page, c.crop);
    EXPECT_EQ(a.Thousandths, 0);
    EXPECT_FALSE(a.Missing.empty());
  }
}

}  // namespace
}  // namespace leafcutter::testing
