// Optional content seen from the interpreter, and annotations: painted from
// their normal appearance streams around the page content, link borders
// drawn when a link has no appearance.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/document/NumberArrays.h"
#include "engine/document/PageQueries.h"
#include "engine/render/base/RenderLimits.h"
#include "engine/render/content/ContentInterpreter.h"
#include "engine/render/content/LayerLimits.h"

namespace leafcutter::engine::render {
namespace {

// Annotation flags (/F) that keep an annotation off the screen.
constexpr std::int64_t kFlagHidden = 2;
constexpr std::int64_t kFlagNoView = 32;

// Four finite numbers of an array value.
bool FourNumbers(TPDFDocument& doc, TPDFObject* value, double out[4]) {
  return ReadNumbers(doc, value, std::span<double>(out, 4));
}

TPDFMatrix MatrixOf(TPDFDocument& doc, TPDFObject* value) {
  double v[6];
  if (!ReadNumbers(doc, value, v)) return {};
  return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

std::string Describe(TPDFDictionary* annotation, const std::string& subtype) {
  std::string what = "annotation";
  if (annotation->Indirect())
    what += " " + std::to_string(annotation->ObjectNumber()) + " " +
            std::to_string(annotation->Generation()) + " R";
  if (!subtype.empty()) what += " (" + subtype + ")";
  return what;
}

// Dash lengths (device pixels) from an array of numbers; odd counts repeat,
// an array that does not describe a visible pattern gives none (solid).
std::vector<double> DashesOf(TPDFDocument& doc, TPDFArray* array) {
  std::vector<double> dashes;
  if (array == nullptr || array->Count() > kMaxDashElements) return dashes;
  double total = 0;
  for (std::size_t i = 0; i < array->Count(); ++i) {
    auto* n = doc.ResolveAs<TPDFNumeric>(array->Item(static_cast<std::ptrdiff_t>(i)));
    const double d = n != nullptr ? n->Value() : -1;
    if (!(d >= 0) || !std::isfinite(d)) return {};
    dashes.push_back(d);
    total += d;
  }
  // Dashes too fine to see would only cost the painter time: solid.
  if (!(total > 0.01)) return {};
  if (dashes.size() % 2 == 1) dashes.insert(dashes.end(), dashes.begin(), dashes.end());
  return dashes;
}

}  // namespace

bool TContentInterpreter::ContentVisible(TPDFObject* oc) const {
  if (oc == nullptr) return true;
  static const TOptionalContentStates kNoStates;
  return OptionalContentVisible(doc_, oc, ocgStates_ != nullptr ? *ocgStates_ : kNoStates);
}

bool TContentInterpreter::MarkedContentVisible(TPDFDictionary* resources,
                                               const std::string& properties) const {
  if (resources == nullptr) return true;
  auto* list = doc_.ResolveAs<TPDFDictionary>(resources->Lookup("Properties"));
  if (list == nullptr) return true;
  // A name missing from /Properties tags nothing: the content stays visible.
  return ContentVisible(list->Lookup(properties));
}

void TContentInterpreter::PaintAnnotations(TPDFDictionary* page, int pass, const TPDFMatrix& initialMatrix) {
  auto* annots = doc_.ResolveAs<TPDFArray>(page->Lookup("Annots"));
  if (annots == nullptr || annots->Count() == 0) return;
  if (pass == 0 && !message_.empty()) {
    // Content cut short by an error: the annotations above it are left out.
    report_.Add(TPDFNotDrawnKind::Other, "annotations not drawn after a content error");
    return;
  }
  const std::size_t n = std::min(annots->Count(), kMaxAnnotationsPerPage);
  if (pass == 0 && annots->Count() > n)
    report_.Add(TPDFNotDrawnKind::Other,
                "annotations beyond the bound of annotations per page were not drawn");
  TPDFDictionary* resources = LookupPageResources(doc_, page);
  for (std::size_t i = 0; i < n && !stopped_; ++i) {
    auto* annotation = doc_.ResolveAs<TPDFDictionary>(annots->Item(static_cast<std::ptrdiff_t>(i)));
    if (annotation == nullptr) continue;
    // Highlights lie beneath the page content, as a marker's ink would.
    const bool highlight = annotation->GetText("Subtype") == "Highlight";
    if (highlight != (pass == 1)) continue;
    PaintAppearance(annotation, resources, initialMatrix);
  }
}

void TContentInterpreter::PaintAppearance(TPDFDictionary* annotation, TPDFDictionary* pageResources,
                                          const TPDFMatrix& initialMatrix) {
  const std::string subtype = annotation->GetText("Subtype");
  const bool widget = subtype == "Widget" || annotation->Lookup("FT") != nullptr;
  if (widget ? !annotationSwitches_.DrawFormFields
             : !annotationSwitches_.DrawAnnotations || annotationSwitches_.FormFieldsOnly)
    return;
  // Print (4) is not needed: the page is drawn as it is viewed.
  if ((annotation->GetInteger("F", 0) & (kFlagHidden | kFlagNoView)) != 0) return;
  if (!ContentVisible(annotation->Lookup("OC"))) return;
  double rect[4] = {0, 0, 0, 0};
  const bool hasRect = FourNumbers(doc_, annotation->Lookup("Rect"), rect);
  if (rect[0] > rect[2]) std::swap(rect[0], rect[2]);
  if (rect[1] > rect[3]) std::swap(rect[1], rect[3]);
  // A rectangle that covers nothing shows no appearance; a line without one
  // is drawn from its own points, which need no area.
  const bool coversNothing = !hasRect || !(rect[2] - rect[0] > 0) || !(rect[3] - rect[1] > 0);
  if (coversNothing && (subtype != "Line" || annotation->Lookup("AP") != nullptr)) return;

  // The normal appearance, chosen by /AS when there is one per state.
  TPDFStream* appearance = nullptr;
  bool chosen = false;  // an appearance was named, even if it is not usable
  if (auto* ap = doc_.ResolveAs<TPDFDictionary>(annotation->Lookup("AP"))) {
    TPDFObject* normal = doc_.Resolve(ap->Lookup("N"));
    if (auto* stream = As<TPDFStream>(normal)) {
      appearance = stream;
      chosen = true;
    } else if (auto* states = As<TPDFDictionary>(normal)) {
      auto* state = doc_.ResolveAs<TPDFName>(annotation->Lookup("AS"));
      // A state without an appearance of its own (a check box that is off)
      // shows nothing; that is how such forms are made.
      if (state != nullptr) {
        chosen = true;
        appearance = doc_.ResolveAs<TPDFStream>(states->Lookup(state->Value()));
        if (appearance == nullptr && states->Lookup(state->Value()) == nullptr) return;
      } else if (states->Count() == 0) {
        return;  // nothing to choose from
      }
    }
  }
  if (!chosen) {
    if (subtype == "Line") return DrawLineAnnotation(annotation, initialMatrix);
    if (coversNothing) return;
    if (subtype == "Link") return DrawLinkBorder(annotation, rect, initialMatrix);
    // A popup is the viewer's window for a note, drawn by no one without its own appearance.
    if (subtype == "Popup") return;
    report_.Add(TPDFNotDrawnKind::Other, Describe(annotation, subtype) + " has no appearance");
    return;
  }
  if (coversNothing) return;
  double bbox[4];
  if (appearance == nullptr || !FourNumbers(doc_, appearance->Dictionary()->Lookup("BBox"), bbox)) {
    report_.Add(TPDFNotDrawnKind::Other, Describe(annotation, subtype) + ": appearance not usable");
    return;
  }
  if (!ContentVisible(appearance->Dictionary()->Lookup("OC"))) return;

  // The appearance's box, through its /Matrix, is fitted onto /Rect: the
  // bounds of the four transformed corners go onto the rectangle's corners.
  const TPDFMatrix matrix = MatrixOf(doc_, appearance->Dictionary()->Lookup("Matrix"));
  const TPDFPoint corners[4] = {matrix.Apply(bbox[0], bbox[1]), matrix.Apply(bbox[2], bbox[1]),
                                matrix.Apply(bbox[2], bbox[3]), matrix.Apply(bbox[0], bbox[3])};
  double x1 = corners[0].X, y1 = corners[0].Y, x2 = x1, y2 = y1;
  for (const TPDFPoint& p : corners) {
    x1 = std::min(x1, p.X);
    y1 = std::min(y1, p.Y);
    x2 = std::max(x2, p.X);
    y2 = std::max(y2, p.Y);
  }
  if (!(x2 - x1 > 0) || !(y2 - y1 > 0)) return;  // an empty box shows nothing
  const double sx = (rect[2] - rect[0]) / (x2 - x1);
  const double sy = (rect[3] - rect[1]) / (y2 - y1);
  const TPDFMatrix fit{sx, 0, 0, sy, rect[0] - x1 * sx, rect[1] - y1 * sy};
  if (!std::isfinite(fit.A) || !std::isfinite(fit.D) || !std::isfinite(fit.E) || !std::isfinite(fit.F))
    return;
  // The form's own /Matrix is applied by the form run itself.
  RunAppearance(*appearance, fit.Then(initialMatrix), pageResources);
}

namespace {

// An annotation's /C: black without one, false for an empty one (no colour).
bool AnnotationColour(TPDFDocument& doc, TPDFDictionary* annotation, TPDFColor& color) {
  color = TPDFColor{};
  if (auto* c = doc.ResolveAs<TPDFArray>(annotation->Lookup("C"))) {
    double v[4] = {};
    const std::size_t n = c->Count();
    if (n == 0) return false;
    for (std::size_t i = 0; i < n && i < 4; ++i) {
      auto* num = doc.ResolveAs<TPDFNumeric>(c->Item(static_cast<std::ptrdiff_t>(i)));
      v[i] = num != nullptr && std::isfinite(num->Value()) ? std::clamp(num->Value(), 0.0, 1.0) : 0;
    }
    if (n == 1) color = DeviceGraySpace()->ToRGB(v);
    if (n == 3) color = DeviceRGBSpace()->ToRGB(v);
    if (n == 4) color = DeviceCMYKSpace()->ToRGB(v);
  }
  return true;
}

}  // namespace

void TContentInterpreter::DrawLineAnnotation(TPDFDictionary* annotation, const TPDFMatrix& initialMatrix) {
  double line[4];
  if (!FourNumbers(doc_, annotation->Lookup("L"), line)) {
    report_.Add(TPDFNotDrawnKind::Other,
                Describe(annotation, "Line") + " has no appearance and no usable /L");
    return;
  }
  TPDFColor color;
  if (!AnnotationColour(doc_, annotation, color)) return;  // no colour: nothing shows
  // Width (default 1) and dashes from /BS, in default user space.
  double width = 1;
  std::vector<double> dashes;
  if (auto* bs = doc_.ResolveAs<TPDFDictionary>(annotation->Lookup("BS"))) {
    if (auto* w = doc_.ResolveAs<TPDFNumeric>(bs->Lookup("W"))) width = w->Value();
    if (bs->GetText("S") == "D") {
      auto* d = doc_.ResolveAs<TPDFArray>(bs->Lookup("D"));
      dashes = d != nullptr ? DashesOf(doc_, d) : std::vector<double>{3, 3};
    }
  }
  if (!(width > 0) || !std::isfinite(width)) return;  // a border of no width draws nothing
  const double scale = std::sqrt(std::fabs(initialMatrix.Determinant()));
  const TPDFPoint a = initialMatrix.Apply(line[0], line[1]);
  const TPDFPoint b = initialMatrix.Apply(line[2], line[3]);
  if (!std::isfinite(a.X) || !std::isfinite(a.Y) || !std::isfinite(b.X) || !std::isfinite(b.Y) ||
      !std::isfinite(scale))
    return;
  if (pathOpen_) EndPathNoPaint();
  TPDFPen pen;
  pen.Width = std::min(width * scale, 1000.0);
  for (double& d : dashes) d *= scale;
  pen.Dashes = std::move(dashes);
  canvas_.BeginPath();
  canvas_.MoveTo(a.X, a.Y);
  canvas_.LineTo(b.X, b.Y);
  canvas_.SetStrokeColor(color, 1);
  canvas_.SetPen(pen);
  canvas_.Stroke();
}

void TContentInterpreter::DrawLinkBorder(TPDFDictionary* annotation, const double rect[4],
                                         const TPDFMatrix& initialMatrix) {
  // Colour: none for an empty /C, black without one.
  TPDFColor color;
  if (!AnnotationColour(doc_, annotation, color)) return;
  // Width and dashes: /BS before /Border (whose default is [0 0 1]).
  double width = 1;
  std::vector<double> dashes;
  bool underline = false;
  if (auto* bs = doc_.ResolveAs<TPDFDictionary>(annotation->Lookup("BS"))) {
    if (auto* w = doc_.ResolveAs<TPDFNumeric>(bs->Lookup("W"))) width = w->Value();
    const std::string style = bs->GetText("S");
    if (style == "D") {
      auto* d = doc_.ResolveAs<TPDFArray>(bs->Lookup("D"));
      dashes = d != nullptr ? DashesOf(doc_, d) : std::vector<double>{3, 3};
    }
    underline = style == "U";
  } else if (auto* border = doc_.ResolveAs<TPDFArray>(annotation->Lookup("Border"))) {
    if (border->Count() >= 3) {
      auto* w = doc_.ResolveAs<TPDFNumeric>(border->Item(2));
      width = w != nullptr ? w->Value() : 0;
    }
    if (border->Count() >= 4) {
      auto* d = doc_.ResolveAs<TPDFArray>(border->Item(3));
      if (d == nullptr) return;  // a dash entry that is no array: no border
      dashes = DashesOf(doc_, d);
    }
  }
  if (!(width > 0) || !std::isfinite(width)) return;

  if (pathOpen_) EndPathNoPaint();
  // The border's width and dashes are device pixels, whatever the zoom.
  TPDFPen pen;
  pen.Width = std::min(width, 1000.0);
  pen.Dashes = std::move(dashes);
  TPDFPoint p[4] = {initialMatrix.Apply(rect[0], rect[1]), initialMatrix.Apply(rect[2], rect[1]),
                    initialMatrix.Apply(rect[2], rect[3]), initialMatrix.Apply(rect[0], rect[3])};
  // A border of whole pixels is laid on whole pixels, so that it is drawn
  // crisp instead of smeared over two half-covered rows.
  const double whole = std::round(pen.Width);
  if (std::fabs(pen.Width - whole) < 0.01) {
    const bool odd = std::fmod(whole, 2.0) == 1.0;
    for (TPDFPoint& q : p) {
      q.X = odd ? std::floor(q.X) + 0.5 : std::round(q.X);
      q.Y = odd ? std::floor(q.Y) + 0.5 : std::round(q.Y);
    }
  }
  for (const TPDFPoint& q : p)
    if (!std::isfinite(q.X) || !std::isfinite(q.Y)) return;
  canvas_.BeginPath();
  canvas_.MoveTo(p[0].X, p[0].Y);
  canvas_.LineTo(p[1].X, p[1].Y);
  if (!underline) {
    canvas_.LineTo(p[2].X, p[2].Y);
    canvas_.LineTo(p[3].X, p[3].Y);
    canvas_.ClosePath();
  }
  canvas_.SetStrokeColor(color, 1);
  canvas_.SetPen(pen);
  canvas_.Stroke();
}

}  // namespace leafcutter::engine::render
