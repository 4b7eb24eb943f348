// One page of a file rendered for the page-selection dialog's preview, the
// blankness figures shown beside it, and the automatic tolerance: the
// smallest tolerance, in thousandths, at which the previewed page counts as
// blank. No GUI toolkit here; the dialog runs these off its own thread.
#pragma once

#include <cstdint>
#include <string>

#include "blank/Raster.h"

namespace leafcutter::app {

// The resolution pages are previewed and judged at: one pixel per point.
inline constexpr double kPreviewDpi = 72;
// Largest tolerance the automatic search may give, in thousandths (1.000).
inline constexpr int kAutoToleranceMax = 1000;

struct PagePreview {
  int Page = 0;
  // Pages in the file by file analysis; 0 when the file could not be read.
  int PageCount = 0;
  // True when Raster holds the page (24-bit, top-down).
  bool Rendered = false;
  blank::Raster Raster;
  // What the renderer could not draw, or why the page was not rendered.
  // Empty when the page was seen whole.
  std::string Missing;
};

// Reads the page count of the file and, when 1 <= page <= count, renders
// that page at 72 dpi from a one-page copy held in memory (no temporary
// file). An encrypted file is opened with password. Never throws; a page
// outside the file is not rendered and has an empty Missing, any other
// failure says why in Missing.
PagePreview RenderPagePreview(const std::string& path, int page, const std::string& password = {});

// Crop margins in pixels, cut away as the blank-page job cuts them.
struct CropMargins {
  bool Enabled = false;
  std::int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The blankness test on a previewed page.
struct PreviewJudgement {
  // Dominant colour share in percent (0 to 100) of the pixels inside the
  // margins; -1 when nothing is left to judge.
  double DominantPercent = -1;
  // Share (0 to 1) of those pixels that differ from the dominant colour;
  // -1 when nothing is left to judge.
  double Share = -1;
  // What the blank-page job would decide at the tolerance given.
  bool Blank = false;
};

// Judges the raster inside the margins at the tolerance, under the colour
// fuzz in percent (0: the exact test). A page the renderer could not draw
// whole (pageMissing not empty) is never blank, as in the job.
PreviewJudgement JudgePreview(const blank::Raster& raster, const CropMargins& crop, double tolerance,
                              const std::string& pageMissing = {}, double fuzzPercent = 0);

// The smallest k in 1..1000 for which a raster of this dominant share (as
// DominantColorShare gives it) is blank at tolerance k / 1000, decided by the
// very comparison the blankness test makes; 0 when there is none (the share
// is -1, or not even 1.000 makes the page blank).
int AutoToleranceThousandths(double dominantPercent);

struct AutoTolerance {
  // 1..1000, or 0 when no tolerance was found.
  int Thousandths = 0;
  // The preview's share (0 to 1) of non-dominant pixels; -1 when not judged.
  double Share = -1;
  // Why no tolerance was found, or what the renderer could not draw.
  std::string Missing;
};

// Renders the page and finds its automatic tolerance, cropped when asked and
// under the colour fuzz in percent (0: the exact test).
AutoTolerance ComputeAutoTolerance(const std::string& path, int page, const CropMargins& crop,
                                   double fuzzPercent = 0, const std::string& password = {});

}  // namespace leafcutter::app
