// The interpreter's shadings and patterns: scn with a pattern name, pattern
// paints for fills, strokes and text, tiling cells run offscreen, and sh.
#include <algorithm>
#include <cmath>

#include "engine/render/base/RenderLimits.h"
#include "engine/render/content/ContentInterpreter.h"
#include "engine/render/patterns/Pattern.h"
#include "engine/render/patterns/ShadingLimits.h"

namespace leafcutter::engine::render {
namespace {

// A tile whose step is smaller than this many pixels is drawn larger and
// scaled down when painted, so thin hatching keeps its weight.
constexpr int kMinTileSide = 16;
// The most a small tile is enlarged by.
constexpr int kMaxTileEnlargement = 8;
// Steps an upright tile may span so that it repeats in whole pixels, and
// how near to a whole pixel that must come.
constexpr int kMaxTileRepeat = 8;
constexpr double kTileStepSlack = 0.02;

std::uint32_t Packed(TPDFColor c) { return (std::uint32_t{c.R} << 16) | (std::uint32_t{c.G} << 8) | c.B; }

}  // namespace

std::size_t TContentInterpreter::TTileKeyHash::operator()(const TTileKey& k) const {
  std::size_t h = std::hash<const void*>()(k.Pattern);
  for (std::uint64_t v : {std::uint64_t(k.StepWidth), std::uint64_t(k.StepHeight), std::uint64_t(k.CellWidth),
                          std::uint64_t(k.CellHeight), std::uint64_t(k.PhaseX), std::uint64_t(k.PhaseY),
                          std::uint64_t(k.Colour)})
    h = h * 1099511628211ULL ^ static_cast<std::size_t>(v);
  return h;
}

void TContentInterpreter::SetPatternColor(bool stroke, const std::string& name, const double* values,
                                          std::size_t count, TPDFDictionary* resources) {
  TPDFObject* object = nullptr;
  if (resources != nullptr)
    if (auto* patterns = doc_.ResolveAs<TPDFDictionary>(resources->Lookup("Pattern"))) {
      ReportUnread(patterns->Lookup(name), TPDFNotDrawnKind::Shading, "pattern /" + name);
      object = doc_.Resolve(patterns->Lookup(name));
    }
  if (object != nullptr && PatternFor(object, resources) == nullptr) object = nullptr;
  // A pattern that cannot be found is reported when something is painted
  // with it (hidden or unused, it takes nothing from the page).
  (stroke ? gs_.StrokePatternObject : gs_.FillPatternObject) = object;
  // An uncoloured pattern paints in the colour given with it, in the
  // Pattern space's base space.
  const TPDFColorSpacePtr& space = stroke ? gs_.StrokePatternSpace : gs_.FillPatternSpace;
  const TPDFColorSpace* base = space != nullptr ? space->PatternBase() : nullptr;
  if (base != nullptr && base->Components() > 0 && static_cast<std::size_t>(base->Components()) <= count)
    (stroke ? gs_.StrokeColor : gs_.FillColor) = base->ToRGB(values + (count - base->Components()));
}

TPDFPattern* TContentInterpreter::PatternFor(TPDFObject* object, TPDFDictionary* resources) {
  if (object == nullptr) return nullptr;
  auto it = patterns_.find(object);
  if (it == patterns_.end())
    it = patterns_.emplace(object, std::make_unique<TPDFPattern>(doc_, object, resources)).first;
  return it->second.get();
}

bool TContentInterpreter::PreparePatternPaint(bool stroke) {
  auto& paint = stroke ? strokePaint_ : fillPaint_;
  paint.reset();
  TPDFObject* object = stroke ? gs_.StrokePatternObject : gs_.FillPatternObject;
  if (object == nullptr) {
    report_.Add(TPDFNotDrawnKind::Shading,
                stroke ? "pattern stroke without a pattern" : "pattern fill without a pattern");
    return false;
  }
  TPDFPattern* pattern = PatternFor(object, nullptr);
  if (pattern == nullptr) return false;
  // The pattern's matrix maps to the default space of the content it is
  // used in, whatever the CTM is at the time.
  const TPDFMatrix toDevice = pattern->Matrix().Then(baseMatrix_);
  switch (pattern->Kind()) {
    case TPDFPattern::TKind::Shading: {
      bool cut = false;
      paint = pattern->ShadingPaint(toDevice, true, cut);
      if (cut) report_.Add(TPDFNotDrawnKind::Shading, "mesh shading beyond the bound was cut");
      if (paint != nullptr && !CountMesh(*paint)) return false;
      break;
    }
    case TPDFPattern::TKind::Tiling: {
      const auto& other = stroke ? fillPaint_ : strokePaint_;
      const int outerKeep = keepTile_;
      keepTile_ = other != nullptr && other->Kind == TPDFPaint::TKind::Tile ? other->TileId : 0;
      paint = TilePaint(*pattern, toDevice, stroke ? gs_.StrokeColor : gs_.FillColor);
      keepTile_ = outerKeep;
      break;
    }
    case TPDFPattern::TKind::None:
      break;
  }
  if (paint == nullptr)
    report_.Add(
        TPDFNotDrawnKind::Shading,
        "pattern not drawn" + (pattern->Problem().empty() ? std::string() : ": " + pattern->Problem()));
  return paint != nullptr;
}

std::shared_ptr<const TPDFPaint> TContentInterpreter::TilePaint(TPDFPattern& pattern,
                                                                const TPDFMatrix& toDevice,
                                                                TPDFColor colour) {
  const double* box = pattern.BBox();
  const double xStep = pattern.XStep(), yStep = pattern.YStep();
  // Device pixels per pattern unit along each axis.
  const double sx = std::hypot(toDevice.A, toDevice.B), sy = std::hypot(toDevice.C, toDevice.D);
  if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return nullptr;
  auto pixels = [](double v) { return std::isfinite(v) ? std::clamp(std::round(v), 1.0, 1e9) : 1.0; };

  // Cells in a tile, each a transform of pattern space onto the tile's pixels.
  std::vector<TPDFMatrix> copies;
  double stepW = 0, stepH = 0, cellW = 0, cellH = 0;
  TPDFMatrix tileToDevice;
  int phaseX = -1, phaseY = -1;

  // Upright patterns whose steps come to whole pixels after a few steps
  // are drawn at the device's own scale and phase: the tile then lands on
  // the page pixel for pixel.
  auto repeat = [](double step) {
    for (int m = 1; m <= kMaxTileRepeat; ++m) {
      const double v = m * step;
      if (v >= 1 && v <= kMaxTileSide && std::fabs(v - std::round(v)) < kTileStepSlack) return m;
    }
    return 0;
  };
  const bool upright = std::fabs(toDevice.B) <= 1e-9 * sx && std::fabs(toDevice.C) <= 1e-9 * sy;
  const int mx = upright ? repeat(sx * xStep) : 0, my = upright ? repeat(sy * yStep) : 0;
  if (mx > 0 && my > 0) {
    stepW = std::round(mx * sx * xStep);
    stepH = std::round(my * sy * yStep);
    cellW = stepW;
    cellH = stepH;
    const TPDFPoint anchor = toDevice.Apply(0, 0);
    const double ox = std::floor(anchor.X), oy = std::floor(anchor.Y);
    phaseX = static_cast<int>((anchor.X - ox) * 256);
    phaseY = static_cast<int>((anchor.Y - oy) * 256);
    tileToDevice = TPDFMatrix{1, 0, 0, 1, ox, oy};
    const TPDFMatrix toTile = toDevice.Then(TPDFMatrix{1, 0, 0, 1, -ox, -oy});
    // Every copy of the cell that reaches into the tile, as the endless
    // tiling would draw it there.
    const TPDFPoint c1 = toTile.Apply(box[0], box[1]), c2 = toTile.Apply(box[2], box[3]);
    const double dx = toTile.A * xStep, dy = toTile.D * yStep;  // one step on the device
    auto range = [](double lo, double hi, double step, double size, int& first, int& last) {
      if (lo > hi) std::swap(lo, hi);
      // Copies i whose [lo, hi] + i * step overlaps (0, size): i * step
      // strictly between -hi and size - lo.
      double a = -hi / step, b = (size - lo) / step;
      if (a > b) std::swap(a, b);
      first = static_cast<int>(std::floor(a + 1e-9)) + 1;
      last = static_cast<int>(std::ceil(b - 1e-9)) - 1;
    };
    int i0 = 0, i1 = -1, j0 = 0, j1 = -1;
    range(c1.X, c2.X, dx, stepW, i0, i1);
    range(c1.Y, c2.Y, dy, stepH, j0, j1);
    const double count = (static_cast<double>(i1) - i0 + 1) * (static_cast<double>(j1) - j0 + 1);
    if (count >= 1 && count <= kMaxTileCopies)
      for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i)
          copies.push_back(TPDFMatrix{1, 0, 0, 1, i * xStep, j * yStep}.Then(toTile));
  }
  if (copies.empty()) {
    // Otherwise one step is drawn about at device resolution (small ones
    // larger, large ones within the bound) and resampled where it lands.
    phaseX = phaseY = -1;
    stepW = pixels(xStep * sx);
    stepH = pixels(yStep * sy);
    const double small = std::min(stepW, stepH);
    if (small < kMinTileSide) {
      const double grow = std::min<double>(kMaxTileEnlargement, std::ceil(kMinTileSide / small));
      stepW = pixels(xStep * sx * grow);
      stepH = pixels(yStep * sy * grow);
    }
    const double large = std::max(stepW, stepH);
    if (large > kMaxTileSide) {
      stepW = pixels(stepW * kMaxTileSide / large);
      stepH = pixels(stepH * kMaxTileSide / large);
    }
    const double kx = stepW / xStep, ky = stepH / yStep;
    // The cell covers the BBox; a BBox reaching far beyond one step is cut.
    cellW = std::ceil((box[2] - box[0]) * kx);
    cellH = std::ceil((box[3] - box[1]) * ky);
    const double maxW = std::min<double>(kMaxTileSide, stepW * (kMaxTileOverlapSteps + 1));
    const double maxH = std::min<double>(kMaxTileSide, stepH * (kMaxTileOverlapSteps + 1));
    if (!(cellW <= maxW) || !(cellH <= maxH)) {
      report_.Add(TPDFNotDrawnKind::Shading, "tiling pattern cell beyond the bound was cut");
      cellW = std::clamp(cellW, 1.0, maxW);
      cellH = std::clamp(cellH, 1.0, maxH);
    }
    cellW = std::max(cellW, 1.0);
    cellH = std::max(cellH, 1.0);
    copies.push_back(TPDFMatrix{kx, 0, 0, ky, -box[0] * kx, -box[1] * ky});
    // Tile pixels to pattern space (the BBox corner at the origin), then on.
    tileToDevice = TPDFMatrix{1 / kx, 0, 0, 1 / ky, box[0], box[1]}.Then(toDevice);
  }

  const bool uncoloured = pattern.PaintType() == 2;
  const TTileKey tileKey{&pattern,
                         static_cast<int>(stepW),
                         static_cast<int>(stepH),
                         static_cast<int>(cellW),
                         static_cast<int>(cellH),
                         phaseX,
                         phaseY,
                         uncoloured ? Packed(colour) : 0xFFFFFFFFu};
  auto it = tiles_.find(tileKey);
  if (it == tiles_.end()) {
    TPDFStream* cell = pattern.Cell();
    if (activeForms_.count(cell) > 0 || patternNesting_ >= kMaxPatternNesting ||
        runDepth_ + 1 > kMaxContentNesting) {
      report_.Add(TPDFNotDrawnKind::Shading, "tiling pattern drawn inside itself");
      return nullptr;
    }
    const double tilePixels = stepW * stepH + cellW * cellH;
    if (tilePixels_ + tilePixels > kMaxTilePixelsPerPage) {
      canvas_.ReleaseTiles(keepTile_);
      tilePixels_ = 0;
      for (auto i = tiles_.begin(); i != tiles_.end();) {
        if (keepTile_ != 0 && i->second.Id == keepTile_) {
          tilePixels_ += i->second.Pixels;
          ++i;
        } else {
          i = tiles_.erase(i);
        }
      }
    }
    if (!canvas_.BeginTile(static_cast<int>(cellW), static_cast<int>(cellH))) return nullptr;
    // Each copy runs with a fresh state, the pattern's resources, clipped
    // to the BBox, and nothing of the path being painted.
    const TPDFGraphicsState saved = gs_;
    const bool savedPathOpen = pathOpen_, savedHasPoint = hasCurrentPoint_, savedClipPending = clipPending_;
    const TPDFPoint savedCurrent = current_, savedStart = subpathStart_;
    const std::size_t savedSegments = segments_;
    const TPDFFillRule savedClipRule = clipRule_;
    const auto savedFillPaint = fillPaint_, savedStrokePaint = strokePaint_;
    std::string holder;
    const std::string_view content = CachedContent(*cell, holder);
    activeForms_.insert(cell);
    ++patternNesting_;
    for (const TPDFMatrix& ctm : copies) {
      if (stopped_ || !CountNestedRun()) break;
      pathOpen_ = hasCurrentPoint_ = clipPending_ = false;
      gs_ = TPDFGraphicsState{};
      gs_.CTM = ctm;
      gs_.FillSpace = DeviceGraySpace();
      gs_.StrokeSpace = DeviceGraySpace();
      if (uncoloured) gs_.FillColor = gs_.StrokeColor = colour;
      gs_.ClipToken = canvas_.SaveClip();
      Rectangle(box[0], box[1], box[2] - box[0], box[3] - box[1]);
      clipPending_ = true;
      clipRule_ = TPDFFillRule::NonZero;
      EndPathNoPaint();
      nextRunUncoloured_ = uncoloured;
      Interpret(content, pattern.CellResources(), runDepth_ + 1, false);
      nextRunUncoloured_ = false;
      canvas_.RestoreClip(gs_.ClipToken);
    }
    --patternNesting_;
    activeForms_.erase(cell);
    gs_ = saved;
    pathOpen_ = savedPathOpen;
    hasCurrentPoint_ = savedHasPoint;
    clipPending_ = savedClipPending;
    current_ = savedCurrent;
    subpathStart_ = savedStart;
    segments_ = savedSegments;
    clipRule_ = savedClipRule;
    fillPaint_ = savedFillPaint;
    strokePaint_ = savedStrokePaint;
    const int id = canvas_.EndTile(static_cast<int>(stepW), static_cast<int>(stepH));
    if (id == 0) return nullptr;
    tilePixels_ += tilePixels;
    it = tiles_.emplace(tileKey, TTile{id, nullptr, tilePixels}).first;
  }
  std::shared_ptr<TPDFPaint>& paint = it->second.Paint;
  const TPDFMatrix& m = tileToDevice;
  const bool same = paint != nullptr && paint->Matrix.A == m.A && paint->Matrix.B == m.B &&
                    paint->Matrix.C == m.C && paint->Matrix.D == m.D && paint->Matrix.E == m.E &&
                    paint->Matrix.F == m.F;
  if (!same) {
    paint = std::make_shared<TPDFPaint>();
    paint->Kind = TPDFPaint::TKind::Tile;
    paint->TileId = it->second.Id;
    paint->Matrix = m;
  }
  return paint;
}

bool TContentInterpreter::CountMesh(const TPDFPaint& paint) {
  if (paint.Patches == nullptr) return true;
  meshPatches_ += paint.Patches->size();
  if (meshPatches_ <= kMaxMeshPatchesPerPage) return true;
  report_.Add(TPDFNotDrawnKind::Shading, "mesh shadings beyond the page's bound were not drawn");
  return false;
}

void TContentInterpreter::PaintShading(const std::string& name, TPDFDictionary* resources) {
  TPDFObject* object = nullptr;
  if (resources != nullptr)
    if (auto* shadings = doc_.ResolveAs<TPDFDictionary>(resources->Lookup("Shading"))) {
      if (ReportUnread(shadings->Lookup(name), TPDFNotDrawnKind::Shading, "shading /" + name)) return;
      object = doc_.Resolve(shadings->Lookup(name));
    }
  if (object == nullptr) {
    report_.Add(TPDFNotDrawnKind::Shading, "shading /" + name + " not drawn: no such shading");
    return;
  }
  TPDFPattern* shading = PatternFor(object, resources);
  // sh paints in the current user space, without the shading's Background.
  bool cut = false;
  const std::shared_ptr<const TPDFPaint> paint = shading->ShadingPaint(gs_.CTM, false, cut);
  if (paint == nullptr) {
    report_.Add(TPDFNotDrawnKind::Shading, "shading /" + name + " not drawn: " + shading->Problem());
    return;
  }
  if (cut) report_.Add(TPDFNotDrawnKind::Shading, "mesh shading beyond the bound was cut");
  if (!CountMesh(*paint)) return;
  if (clipPending_ && pathOpen_) EndPathNoPaint();
  SyncTransparency();  // blend mode and soft mask apply to sh as to any paint
  canvas_.PaintClip(paint, gs_.FillAlpha);
}

}  // namespace leafcutter::engine::render
