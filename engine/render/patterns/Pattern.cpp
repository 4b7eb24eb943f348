// Pattern and shading reading, and the paints made from shadings.
#include "engine/render/patterns/Pattern.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/document/NumberArrays.h"
#include "engine/render/color/ColorLimits.h"
#include "engine/render/patterns/MeshData.h"
#include "engine/render/patterns/ShadingLimits.h"

namespace leafcutter::engine::render {
namespace {

// Samples a gradient starts from before refining where the colour bends.
constexpr int kInitialGradientSegments = 16;
// Colour levels a straight stop-to-stop blend may miss the function by.
constexpr int kGradientTolerance = 1;

// The result may be shorter than wanted, so its size has to be tested before indexing.
std::vector<double> NumbersOf(TPDFDocument& doc, TPDFObject* value) {
  return ReadNumberArray(doc, value, TNonNumber::RefuseArray, 64);
}

// Fewer than six numbers give a default TPDFMatrix instead of a failure.
TPDFMatrix MatrixOf(TPDFDocument& doc, TPDFObject* value) {
  const std::vector<double> v = NumbersOf(doc, value);
  if (v.size() < 6) return {};
  return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

bool Close(TPDFColor a, TPDFColor b, int tolerance) {
  return std::abs(a.R - b.R) <= tolerance && std::abs(a.G - b.G) <= tolerance &&
         std::abs(a.B - b.B) <= tolerance;
}

// Rounds to the nearest level: 10 to 20 at 0.25 is 12.5, which becomes 13.
TPDFColor Mix(TPDFColor a, TPDFColor b, double f) {
  auto m = [f](int x, int y) { return static_cast<std::uint8_t>(std::lround(x + (y - x) * f)); };
  return {m(a.R, b.R), m(a.G, b.G), m(a.B, b.B)};
}

}  // namespace

// Sorts the object into tiling, shading or unusable. kind_ starts as None and changes only after a
// reader has succeeded, so a half-read pattern is not taken for a usable one.
TPDFPattern::TPDFPattern(TPDFDocument& document, TPDFObject* object, TPDFDictionary* resources)
    : doc_(document), resources_(resources) {
  TPDFObject* value = doc_.Resolve(object);
  auto* stream = As<TPDFStream>(value);
  // A stream's own dictionary is used, while the stream is kept at hand because tiling cells and
  // meshes need its data.
  TPDFDictionary* dict = stream != nullptr ? stream->Dictionary() : As<TPDFDictionary>(value);
  if (dict == nullptr) {
    Fail("not a dictionary");
    return;
  }
  if (dict->Lookup("PatternType") == nullptr) {
    // A bare shading (sh): drawn in the current user space.
    if (ReadShading(value)) kind_ = TKind::Shading;
    return;
  }
  matrix_ = MatrixOf(doc_, dict->Lookup("Matrix"));
  const std::int64_t type = dict->GetInteger("PatternType", 0);
  if (type == 1) {
    if (ReadTiling(*dict, stream)) kind_ = TKind::Tiling;
  } else if (type == 2) {
    if (ReadShading(dict->Lookup("Shading"))) kind_ = TKind::Shading;
  } else {
    Fail("pattern type " + std::to_string(type));
  }
}

// Returns false so that a reader can record the reason and leave in one statement. Resetting kind_
// also disables a pattern that fails later, while its paint is being made.
bool TPDFPattern::Fail(std::string why) {
  problem_ = std::move(why);
  kind_ = TKind::None;
  return false;
}

bool TPDFPattern::ReadTiling(TPDFDictionary& dict, TPDFStream* stream) {
  if (stream == nullptr) return Fail("tiling pattern without content");
  paintType_ = static_cast<int>(dict.GetInteger("PaintType", 1));
  if (paintType_ != 1 && paintType_ != 2)
    return Fail("tiling pattern of paint type " + std::to_string(paintType_));
  const std::vector<double> box = NumbersOf(doc_, dict.Lookup("BBox"));
  if (box.size() < 4) return Fail("tiling pattern without a usable BBox");
  // The corners may come in either order: 10 20 0 0 becomes 0 0 10 20.
  bbox_[0] = std::min(box[0], box[2]);
  bbox_[1] = std::min(box[1], box[3]);
  bbox_[2] = std::max(box[0], box[2]);
  bbox_[3] = std::max(box[1], box[3]);
  // The sign of a step is dropped, so -5 counts as 5. A missing, zero or non-finite step falls
  // back to the box's width or height.
  auto step = [&](const char* key, double fallback) {
    auto* n = doc_.ResolveAs<TPDFNumeric>(dict.Lookup(key));
    const double v = n != nullptr && std::isfinite(n->Value()) ? std::fabs(n->Value()) : fallback;
    return v > 0 ? v : fallback;
  };
  xStep_ = step("XStep", bbox_[2] - bbox_[0]);
  yStep_ = step("YStep", bbox_[3] - bbox_[1]);
  // The negated comparisons also catch NaN, which a plain test for zero or less would let through.
  if (!(xStep_ > 0) || !(yStep_ > 0) || bbox_[2] <= bbox_[0] || bbox_[3] <= bbox_[1])
    return Fail("tiling pattern with an empty cell");
  cell_ = stream;
  cellResources_ = doc_.ResolveAs<TPDFDictionary>(dict.Lookup("Resources"));
  // A cell without its own resources uses those passed to the constructor.
  if (cellResources_ == nullptr) cellResources_ = resources_;
  return true;
}

// Reads what all shading types share first, then what the type needs. Meshes are only located
// here; their data is decoded when ShadingPaint first needs it.
bool TPDFPattern::ReadShading(TPDFObject* object) {
  TPDFObject* value = doc_.Resolve(object);
  auto* stream = As<TPDFStream>(value);
  TPDFDictionary* dict = stream != nullptr ? stream->Dictionary() : As<TPDFDictionary>(value);
  if (dict == nullptr) return Fail("no shading dictionary");
  shadingType_ = static_cast<int>(dict->GetInteger("ShadingType", 0));
  if (shadingType_ < 1 || shadingType_ > 7) return Fail("shading type " + std::to_string(shadingType_));
  space_ = MakeColorSpace(doc_, dict->Lookup("ColorSpace"), resources_);
  // The upper bound on components is what lets ColourAt and the mesh reader use fixed arrays of
  // kMaxColorComponents.
  if (space_ == nullptr || space_->IsPattern() || space_->Components() < 1 ||
      space_->Components() > kMaxColorComponents)
    return Fail("shading colour space not usable");

  // /Function: one function giving every component, or one per component.
  if (TPDFObject* f = dict->Lookup("Function")) {
    if (auto* list = doc_.ResolveAs<TPDFArray>(f)) {
      // An array must have exactly one function per component, so functions_ ends up with none,
      // one or n entries. ColourAt chooses its path by that count.
      if (static_cast<int>(list->Count()) != space_->Components()) return Fail("shading function count");
      for (std::size_t i = 0; i < list->Count(); ++i) {
        functions_.push_back(CreateFunction(doc_, list->Item(static_cast<std::ptrdiff_t>(i))));
        if (functions_.back() == nullptr) return Fail("shading function not usable");
      }
    } else {
      functions_.push_back(CreateFunction(doc_, f));
      if (functions_.back() == nullptr) return Fail("shading function not usable");
    }
  }
  // Function-based shadings pass x and y; gradients and meshes pass a single parameter.
  inputs_ = shadingType_ == 1 ? 2 : 1;
  for (const auto& f : functions_) {
    if (f->InputCount() != inputs_) return Fail("shading function inputs");
    // A lone function must supply every component, while one of several needs just its first
    // output. An output count of 0 is let through.
    const int wanted = functions_.size() == 1 ? space_->Components() : 1;
    if (f->OutputCount() != 0 && f->OutputCount() < wanted) return Fail("shading function outputs");
  }
  if (space_->IsIndexed() && !functions_.empty()) return Fail("indexed shading with a function");

  // A missing or short background is ignored and does not fail the shading.
  if (const std::vector<double> bg = NumbersOf(doc_, dict->Lookup("Background"));
      static_cast<int>(bg.size()) >= space_->Components()) {
    hasBackground_ = true;
    background_ = space_->ToRGB(bg.data());
  }
  if (const std::vector<double> box = NumbersOf(doc_, dict->Lookup("BBox")); box.size() >= 4) {
    hasBBox_ = true;
    shadingBBox_[0] = std::min(box[0], box[2]);
    shadingBBox_[1] = std::min(box[1], box[3]);
    shadingBBox_[2] = std::max(box[0], box[2]);
    shadingBBox_[3] = std::max(box[1], box[3]);
  }

  switch (shadingType_) {
    case 1: {
      if (functions_.empty()) return Fail("function-based shading without a function");
      const std::vector<double> d = NumbersOf(doc_, dict->Lookup("Domain"));
      if (d.size() >= 4) std::copy(d.begin(), d.begin() + 4, domain_);
      // A reversed domain is accepted, but one of zero width or height is not: it would map the
      // whole raster onto a line or point.
      if (!(domain_[1] != domain_[0]) || !(domain_[3] != domain_[2])) return Fail("empty shading domain");
      shadingMatrix_ = MatrixOf(doc_, dict->Lookup("Matrix"));
      return true;
    }
    case 2:
    case 3: {
      if (functions_.empty()) return Fail("gradient without a function");
      const std::vector<double> c = NumbersOf(doc_, dict->Lookup("Coords"));
      // Axial shadings have two points, x y x y. Radial ones have two circles, x y r x y r, which
      // puts the radii at 2 and 5.
      const std::size_t need = shadingType_ == 2 ? 4 : 6;
      if (c.size() < need) return Fail("shading coordinates");
      std::copy(c.begin(), c.begin() + need, coords_);
      if (shadingType_ == 3 && (coords_[2] < 0 || coords_[5] < 0)) return Fail("negative radius");
      const std::vector<double> d = NumbersOf(doc_, dict->Lookup("Domain"));
      domain_[0] = 0;
      domain_[1] = 1;
      if (d.size() >= 2) {
        domain_[0] = d[0];
        domain_[1] = d[1];
      }
      if (auto* e = doc_.ResolveAs<TPDFArray>(dict->Lookup("Extend")); e != nullptr && e->Count() >= 2) {
        for (int i = 0; i < 2; ++i) {
          auto* flag = doc_.ResolveAs<TPDFBoolean>(e->Item(i));
          // An entry that is not a boolean counts as false.
          extend_[i] = flag != nullptr && flag->Value();
        }
      }
      return true;
    }
    // Types 4 to 7 arrive here, as the range check above let nothing else through. The bit sizes
    // and Decode array are checked later by DecodeMesh.
    default:
      if (stream == nullptr) return Fail("mesh shading without data");
      meshStream_ = stream;
      meshDict_ = dict;
      return true;
  }
}

// With no function the inputs are the colour components themselves, so the caller must supply n of
// them. One function fills all components from one call; several give one each through their first
// output.
TPDFColor TPDFPattern::ColourAt(const double* inputs) const {
  double values[kMaxColorComponents] = {};
  const int n = space_->Components();
  if (functions_.empty()) {
    std::copy(inputs, inputs + n, values);
  } else if (functions_.size() == 1) {
    double out[kMaxColorComponents] = {};
    functions_[0]->Evaluate(inputs, out);
    std::copy(out, out + n, values);
  } else {
    for (int i = 0; i < n; ++i) {
      double out[kMaxColorComponents] = {};
      functions_[static_cast<std::size_t>(i)]->Evaluate(inputs, out);
      values[i] = out[0];
    }
  }
  // Replaces NaN and infinities before the conversion to RGB.
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(values[i])) values[i] = 0;
  return space_->ToRGB(values);
}

// Positions run from 0 to 1 whatever the domain. Each call of refine adds the stops after s0 up to
// and including s1, so stops come out in rising order without sorting. A function that is straight
// everywhere yields 17 stops.
void TPDFPattern::Gradient(TPDFPaint& paint) const {
  // Stops where a straight blend between neighbours stays within a level
  // of the function: sampled evenly, then halved where the colour bends.
  auto colourAt = [this](double s) {
    // With a domain of 2 to 4, position 0.25 evaluates the function at 2.5.
    const double t = domain_[0] + s * (domain_[1] - domain_[0]);
    return ColourAt(&t);
  };
  auto& stops = paint.Stops;
  stops.push_back({0, colourAt(0)});
  auto refine = [&](auto& self, double s0, TPDFColor c0, double s1, TPDFColor c1, int depth) -> void {
    const double mid = (s0 + s1) / 2;
    const TPDFColor cm = colourAt(mid);
    // The quarter points are tested as well because an S-shaped curve can match the blend at its
    // middle and still miss it on both sides.
    const bool straight = Close(cm, Mix(c0, c1, 0.5), kGradientTolerance) &&
                          Close(colourAt(s0 + (s1 - s0) / 4), Mix(c0, c1, 0.25), kGradientTolerance) &&
                          Close(colourAt(s0 + 3 * (s1 - s0) / 4), Mix(c0, c1, 0.75), kGradientTolerance);
    // Reaching the depth or stop bound accepts the segment as it is. Its end stop is still added,
    // so the gradient always reaches 1. Eight halvings of a sixteenth leave a smallest step of
    // 1/4096.
    if (straight || depth >= kMaxGradientRefinement || stops.size() + 2 >= kMaxGradientStops) {
      stops.push_back({s1, c1});
      return;
    }
    // The left half must go first to keep the stops in order.
    self(self, s0, c0, mid, cm, depth + 1);
    self(self, mid, cm, s1, c1, depth + 1);
  };
  for (int i = 0; i < kInitialGradientSegments; ++i) {
    const double s0 = static_cast<double>(i) / kInitialGradientSegments;
    const double s1 = static_cast<double>(i + 1) / kInitialGradientSegments;
    // The last stop lies exactly at s0, so its colour is reused without evaluating the function
    // again.
    refine(refine, s0, stops.back().Color, s1, colourAt(s1), 0);
  }
  // All six are copied for both kinds; an axial shading leaves the last two at zero.
  std::copy(coords_, coords_ + 6, paint.Coords);
  paint.ExtendStart = extend_[0];
  paint.ExtendEnd = extend_[1];
}

// Evaluates the function once per pixel of a small image and records how that image maps back to
// shading space. ShadingPaint needs rasterToShading_ afterwards, so this must run before the
// paint's matrix is set.
void TPDFPattern::SampleFunctionImage(TPDFPaint& paint, const TPDFMatrix& toDevice) {
  // The domain rectangle at about device resolution.
  const TPDFMatrix domainToDevice = shadingMatrix_.Then(toDevice);
  const TPDFPoint o = domainToDevice.Apply(domain_[0], domain_[2]);
  const TPDFPoint ex = domainToDevice.Apply(domain_[1], domain_[2]);
  const TPDFPoint ey = domainToDevice.Apply(domain_[0], domain_[3]);
  // Measures an edge's length on the device, so rotation does not enlarge the image. An edge of
  // 120.3 pixels gives 121, one of 900 is held to kMaxFunctionShadingSide, and a non-finite length
  // gives 1.
  auto side = [](TPDFPoint a, TPDFPoint b) {
    const double d = std::ceil(std::hypot(b.X - a.X, b.Y - a.Y));
    return static_cast<int>(std::clamp(std::isfinite(d) ? d : 1.0, 1.0, double{kMaxFunctionShadingSide}));
  };
  const int w = side(o, ex), h = side(o, ey);
  paint.Raster.Allocate(TPDFRaster::Format::ARGB32, w, h);
  for (int j = 0; j < h; ++j) {
    auto* row = reinterpret_cast<std::uint32_t*>(paint.Raster.Row(j));
    for (int i = 0; i < w; ++i) {
      // Samples at pixel centres: with 4 pixels over 0 to 1, the first is taken at 0.125.
      const double in[2] = {domain_[0] + (i + 0.5) / w * (domain_[1] - domain_[0]),
                            domain_[2] + (j + 0.5) / h * (domain_[3] - domain_[2])};
      const TPDFColor c = ColourAt(in);
      // Alpha is always full.
      row[i] = 0xFF000000u | (std::uint32_t{c.R} << 16) | (std::uint32_t{c.G} << 8) | c.B;
    }
  }
  // Raster pixels to the domain, then to shading space.
  const TPDFMatrix pixelToDomain{(domain_[1] - domain_[0]) / w, 0,          0,
                                 (domain_[3] - domain_[2]) / h, domain_[0], domain_[2]};
  // Dividing by w and h puts the image's outer edges, not its last pixel centres, on the ends of
  // the domain, which matches the half-pixel offset used while sampling.
  rasterToShading_ = pixelToDomain.Then(shadingMatrix_);
}

// Returns the cached paint when nothing changed, adapts it when only the matrix or background did,
// and otherwise builds a new one. The result is shared with the cache.
std::shared_ptr<const TPDFPaint> TPDFPattern::ShadingPaint(const TPDFMatrix& toDevice, bool background,
                                                           bool& cut) {
  if (kind_ != TKind::Shading) return nullptr;
  auto same = [](const TPDFMatrix& a, const TPDFMatrix& b) {
    return a.A == b.A && a.B == b.B && a.C == b.C && a.D == b.D && a.E == b.E && a.F == b.F;
  };
  // The comparison is exact, so even a tiny change in the matrix leads past this shortcut. cut is
  // repeated from the cached result because nothing is decoded again.
  if (paint_ != nullptr && paintBackground_ == background && same(paintMatrix_, toDevice)) {
    cut = paintCut_;
    return paint_;
  }
  // The geometry depends on the device matrix only for function-based
  // shadings; the others keep theirs and change the matrix alone.
  std::shared_ptr<TPDFPaint> paint;
  // A count of 1 means that only this pattern holds the paint, so it can be changed in place.
  if (paint_ != nullptr && shadingType_ != 1 && paint_.use_count() == 1) {
    paint = paint_;
  } else if (paint_ != nullptr && shadingType_ != 1) {
    // Someone still holds the earlier paint, so the new matrix goes into a copy and theirs stays
    // as it was.
    paint = std::make_shared<TPDFPaint>(*paint_);
  } else {
    paint = std::make_shared<TPDFPaint>();
    // Cleared only when geometry is rebuilt, since DecodeMesh sets it but does not clear it. A
    // reused mesh keeps its earlier answer.
    paintCut_ = false;
    switch (shadingType_) {
      case 1:
        paint->Kind = TPDFPaint::TKind::Image;
        SampleFunctionImage(*paint, toDevice);
        break;
      case 2:
      case 3:
        paint->Kind = shadingType_ == 2 ? TPDFPaint::TKind::Linear : TPDFPaint::TKind::Radial;
        Gradient(*paint);
        break;
      default: {
        paint->Kind = TPDFPaint::TKind::Mesh;
        TPDFMeshFormat format;
        format.ShadingType = shadingType_;
        format.BitsPerCoordinate = static_cast<int>(meshDict_->GetInteger("BitsPerCoordinate", 0));
        format.BitsPerComponent = static_cast<int>(meshDict_->GetInteger("BitsPerComponent", 0));
        format.BitsPerFlag = static_cast<int>(meshDict_->GetInteger("BitsPerFlag", 0));
        // Clamped before narrowing so that a huge value cannot wrap round in int. A negative one
        // becomes 0, which DecodeMesh refuses for a lattice.
        format.VerticesPerRow = static_cast<int>(
            std::clamp<std::int64_t>(meshDict_->GetInteger("VerticesPerRow", 0), 0, 1 << 30));
        // With a function each vertex carries one parameter, and ColourAt turns it into a colour
        // at the corners.
        format.Values = functions_.empty() ? space_->Components() : 1;
        format.Decode = NumbersOf(doc_, meshDict_->Lookup("Decode"));
        const TPDFMeshColour colour = [this](const double* values) { return ColourAt(values); };
        auto patches = std::make_shared<std::vector<TPDFMeshPatch>>();
        if (!DecodeMesh(meshStream_->Decode(), format, colour, *patches, paintCut_)) {
          // Fail also sets the kind to None, so later calls return at the first test without
          // decoding again.
          Fail("mesh shading format not usable");
          paint_.reset();
          return nullptr;
        }
        paint->Patches = std::move(patches);
        break;
      }
    }
  }
  // Written on every pass, because a reused paint may have been made for the other background
  // setting or another matrix.
  paint->HasBackground = background && hasBackground_;
  paint->Background = background_;
  paint->HasBBox = hasBBox_;
  std::copy(shadingBBox_, shadingBBox_ + 4, paint->BBox);
  // The box is given in shading space, so it takes the plain device matrix even when the paint's
  // own matrix starts from raster pixels.
  paint->BBoxMatrix = toDevice;
  // A function-based shading's raster keeps its pixels-to-shading-space
  // map (made with the raster) ahead of the device matrix.
  paint->Matrix = shadingType_ == 1 ? rasterToShading_.Then(toDevice) : toDevice;
  paint_ = paint;
  paintMatrix_ = toDevice;
  paintBackground_ = background;
  cut = paintCut_;
  return paint_;
}

}  // namespace leafcutter::engine::render
