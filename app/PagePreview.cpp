/*
 * Renders one page to pixels, measures how much of it is a single colour and derives the smallest
 * tolerance that would call it blank. ComputeAutoTolerance runs the whole chain: RenderPagePreview
 * gives the raster, JudgePreview the dominant share in percent, and AutoToleranceThousandths turns
 * that share into thousandths. A failed render travels as text in Missing, not as an exception.
 */
#include "app/PagePreview.h"

#include <cmath>
#include <exception>
#include <utility>

#include "app/BlankPagesJob.h"
#include "blank/Blankness.h"

namespace leafcutter::app {

PagePreview RenderPagePreview(const std::string& path, int page, const std::string& password) {
  PagePreview p;
  p.Page = page;
  try {
    p.PageCount = AnalysedPageCount(path, nullptr, password);
    if (page < 1 || page > p.PageCount) return p;
    if (!RenderPageAlone(path, page, p.Raster, p.Missing, password)) return p;
    p.Rendered = true;
  } catch (const std::exception& e) {
    p.Rendered = false;
    p.Missing = std::string("the page could not be rendered: ") + e.what();
  } catch (...) {
    p.Rendered = false;
    p.Missing = "the page could not be rendered";
  }
  return p;
}

PreviewJudgement JudgePreview(const blank::Raster& raster, const CropMargins& crop, double tolerance,
                              const std::string& pageMissing, double fuzzPercent) {
  PreviewJudgement j;
  double dominant;
  if (crop.Enabled) {
    // Cropping changes the raster in place, so it works on a copy and the caller's preview stays
    // whole.
    blank::Raster cropped = raster;
    blank::CropRasterToMargins(cropped, crop.Left, crop.Top, crop.Right, crop.Bottom);
    dominant = blank::DominantColorShare(cropped, fuzzPercent);
  } else {
    dominant = blank::DominantColorShare(raster, fuzzPercent);
  }
  j.DominantPercent = dominant;
  if (dominant < 0) return j;
  j.Share = (100.0 - dominant) / 100.0;
  j.Blank = pageMissing.empty() && blank::IsBlankShare(dominant, tolerance);
  return j;
}

int AutoToleranceThousandths(double dominantPercent) {
  // The negated comparison refuses NaN as well as the -1 of a page that was not judged.
  if (!(dominantPercent >= 0)) return 0;
  const double nonDominant = 1.0 - dominantPercent / 100.0;
  const auto blankAt = [dominantPercent](int k) { return blank::IsBlankShare(dominantPercent, k / 1000.0); };
  // Start next to the answer and settle it with the test's own comparison,
  // so rounding at a step boundary gives what a step-by-step search gives.
  const double estimate = std::floor(nonDominant * 1000.0) + 1.0;
  // A dominant share of 99.55 leaves 0.0045, so the estimate is floor(4.5) + 1 = 5. The loops then
  // move k to the first step that passes; ending at 1001 means that none does.
  int k = estimate < 1 ? 1 : estimate > kAutoToleranceMax ? kAutoToleranceMax : static_cast<int>(estimate);
  while (k > 1 && blankAt(k - 1)) --k;
  while (k <= kAutoToleranceMax && !blankAt(k)) ++k;
  return k <= kAutoToleranceMax ? k : 0;
}

AutoTolerance ComputeAutoTolerance(const std::string& path, int page, const CropMargins& crop,
                                   double fuzzPercent, const std::string& password) {
  AutoTolerance a;
  PagePreview p = RenderPagePreview(path, page, password);
  // A page that was drawn may still carry a note here. It is kept, and the reasons below only fill
  // an empty text.
  a.Missing = p.Missing;
  if (!p.Rendered) {
    if (a.Missing.empty()) a.Missing = "page " + std::to_string(page) + " is not in the file";
    return a;
  }
  // The search looks at the pixels as drawn, whatever the report says.
  const PreviewJudgement j = JudgePreview(p.Raster, crop, 0, {}, fuzzPercent);
  a.Share = j.Share;
  a.Thousandths = AutoToleranceThousandths(j.DominantPercent);
  if (a.Thousandths == 0 && a.Missing.empty())
    a.Missing = j.DominantPercent < 0 ? "no pixels left to judge inside the crop margins"
                                      : "the page is not blank even at 1.000";
  return a;
}

}  // namespace leafcutter::app
