// Transparency in the content interpreter: blend modes and soft masks of
// ExtGStates, and forms that are transparency groups.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/document/NumberArrays.h"
#include "engine/render/base/TransparencyLimits.h"
#include "engine/render/color/PDFFunction.h"
#include "engine/render/content/ContentInterpreter.h"

namespace leafcutter::engine::render {
namespace {

TPDFMatrix ReadMatrix(TPDFDocument& doc, TPDFObject* value) {
  double v[6];
  if (!ReadNumbers(doc, value, v)) return {};
  return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

bool ReadFlag(TPDFDocument& doc, TPDFObject* value) {
  auto* b = doc.ResolveAs<TPDFBoolean>(value);
  return b != nullptr && b->Value();
}

// The transfer table of a soft mask's /TR: a function of one input, or
// /Identity (anything unusable counts as the identity).
void ReadTransfer(TPDFDocument& doc, TPDFObject* value, std::array<std::uint8_t, 256>& table) {
  TPDFObject* resolved = doc.Resolve(value);
  if (resolved == nullptr || As<TPDFName>(resolved) != nullptr) return;
  const TPDFFunctionPtr f = CreateFunction(doc, value);
  if (f == nullptr || f->InputCount() != 1 || f->OutputCount() > static_cast<int>(kMaxMaskComponents)) return;
  for (int i = 0; i < 256; ++i) {
    const double in = i / 255.0;
    double out[kMaxMaskComponents] = {};
    f->Evaluate(&in, out);
    const double v = std::isfinite(out[0]) ? std::clamp(out[0], 0.0, 1.0) : 0.0;
    table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(v * 255));
  }
}

}  // namespace

bool TContentInterpreter::TSoftMaskKey::operator<(const TSoftMaskKey& o) const {
  if (Mask != o.Mask) return std::less<const TPDFDictionary*>()(Mask, o.Mask);
  return std::lexicographical_compare(M, M + 6, o.M, o.M + 6);
}

void TContentInterpreter::ApplyTransparencyState(TRun& run, TPDFDictionary& extGState) {
  if (TPDFObject* bm = doc_.Resolve(extGState.Lookup("BM"))) {
    // A name, or an array of names of which the first one known counts.
    std::string first;
    bool known = false;
    TPDFBlendMode mode = TPDFBlendMode::Normal;
    if (auto* name = As<TPDFName>(bm)) {
      first = name->Value();
      known = BlendModeFromName(first, mode);
    } else if (auto* array = As<TPDFArray>(bm)) {
      for (std::size_t i = 0; i < array->Count() && i < kMaxBlendModeChoices && !known; ++i) {
        auto* name = doc_.ResolveAs<TPDFName>(array->Item(static_cast<std::ptrdiff_t>(i)));
        if (name == nullptr) continue;
        if (first.empty()) first = name->Value();
        known = BlendModeFromName(name->Value(), mode);
      }
    }
    if (known) {
      gs_.BlendMode = mode;
    } else if (!first.empty()) {
      gs_.BlendMode = TPDFBlendMode::Normal;
      report_.Add(TPDFNotDrawnKind::Shading, "blend mode /" + first + " drawn as Normal");
    }
  }
  if (TPDFObject* sm = extGState.Lookup("SMask")) {
    TPDFObject* value = doc_.Resolve(sm);
    if (auto* mask = As<TPDFDictionary>(value))
      gs_.SoftMask = SoftMaskFor(run, *mask);
    else if (As<TPDFName>(value) != nullptr)
      gs_.SoftMask = 0;  // /None
  }
}

int TContentInterpreter::SoftMaskFor(TRun& run, TPDFDictionary& mask) {
  const TPDFMatrix ctm = gs_.CTM;
  const TSoftMaskKey key{&mask, {ctm.A, ctm.B, ctm.C, ctm.D, ctm.E, ctm.F}};
  if (auto it = softMasks_.find(key); it != softMasks_.end()) return it->second;
  // Failures are remembered too, so that a broken mask costs and reports once.
  int& id = softMasks_[key];

  const std::string kind = mask.GetText("S");
  TPDFStream* group = doc_.ResolveAs<TPDFStream>(mask.Lookup("G"));
  if ((kind != "Luminosity" && kind != "Alpha") || group == nullptr) {
    report_.Add(TPDFNotDrawnKind::Shading, "soft mask without a usable group not drawn");
    return id = 0;
  }
  TPDFDictionary* form = group->Dictionary();
  TPDFSoftMaskSetup setup;
  setup.Luminosity = kind == "Luminosity";
  if (setup.Luminosity) {
    // The backdrop, in the group's colour space (black by default).
    if (auto* bc = doc_.ResolveAs<TPDFArray>(mask.Lookup("BC"))) {
      double values[kMaxMaskComponents] = {};
      const std::vector<double> read = ReadNumberArray(doc_, bc, TNonNumber::ReadAsZero, kMaxMaskComponents);
      std::copy(read.begin(), read.end(), values);
      const std::size_t n = read.size();
      TPDFColorSpacePtr space;
      if (auto* g = doc_.ResolveAs<TPDFDictionary>(form->Lookup("Group")))
        if (TPDFObject* cs = g->Lookup("CS")) {
          auto* resources = doc_.ResolveAs<TPDFDictionary>(form->Lookup("Resources"));
          space = MakeColorSpace(doc_, cs, resources);
        }
      if (space != nullptr && !space->IsPattern() && static_cast<std::size_t>(space->Components()) == n)
        setup.Backdrop = space->ToRGB(values);
      else if (n == 1)
        setup.Backdrop = DeviceGraySpace()->ToRGB(values);
      else if (n == 3)
        setup.Backdrop = DeviceRGBSpace()->ToRGB(values);
      else if (n == 4)
        setup.Backdrop = DeviceCMYKSpace()->ToRGB(values);
    }
  }
  ReadTransfer(doc_, mask.Lookup("TR"), setup.Transfer);
  // The group's bounds on the device; without a usable /BBox the mask
  // covers the page.
  setup.X1 = setup.Y1 = -std::numeric_limits<double>::infinity();
  setup.X2 = setup.Y2 = std::numeric_limits<double>::infinity();
  if (double v[4]; ReadNumbers(doc_, form->Lookup("BBox"), v)) {
    const TPDFMatrix m = ReadMatrix(doc_, form->Lookup("Matrix")).Then(ctm);
    const TPDFPoint corners[] = {m.Apply(v[0], v[1]), m.Apply(v[2], v[1]), m.Apply(v[2], v[3]),
                                 m.Apply(v[0], v[3])};
    setup.X1 = setup.Y1 = std::numeric_limits<double>::infinity();
    setup.X2 = setup.Y2 = -std::numeric_limits<double>::infinity();
    for (const TPDFPoint& p : corners) {
      setup.X1 = std::min(setup.X1, p.X);
      setup.Y1 = std::min(setup.Y1, p.Y);
      setup.X2 = std::max(setup.X2, p.X);
      setup.Y2 = std::max(setup.Y2, p.Y);
    }
  }
  if (!canvas_.BeginSoftMask(setup)) {
    report_.Add(TPDFNotDrawnKind::Shading, "soft mask beyond the transparency bounds not drawn");
    return id = 0;
  }

  // The mask group runs from a fresh state under the matrix in force now;
  // the interrupted path and state come back after it.
  const TPDFGraphicsState outer = gs_;
  const bool pathOpen = pathOpen_, hasCurrentPoint = hasCurrentPoint_, clipPending = clipPending_;
  const TPDFPoint current = current_, subpathStart = subpathStart_;
  const std::size_t segments = segments_;
  const TPDFFillRule clipRule = clipRule_;
  const TPDFBlendMode sentBlend = sentBlend_;
  const int sentMask = sentMask_;
  auto restore = [&] {
    gs_ = outer;
    pathOpen_ = pathOpen;
    hasCurrentPoint_ = hasCurrentPoint;
    clipPending_ = clipPending;
    current_ = current;
    subpathStart_ = subpathStart;
    segments_ = segments;
    clipRule_ = clipRule;
    sentBlend_ = sentBlend;
    sentMask_ = sentMask;
  };
  gs_ = TPDFGraphicsState{};
  gs_.CTM = ctm;
  gs_.FillSpace = DeviceGraySpace();
  gs_.StrokeSpace = DeviceGraySpace();
  pathOpen_ = hasCurrentPoint_ = clipPending_ = false;
  sentBlend_ = TPDFBlendMode::Normal;
  sentMask_ = 0;
  int made = 0;
  try {
    DrawForm(run, *group, "(soft mask group)");
    made = canvas_.EndSoftMask();
  } catch (...) {
    canvas_.EndSoftMask();
    restore();
    throw;
  }
  restore();
  if (made == 0) report_.Add(TPDFNotDrawnKind::Shading, "soft mask could not be made");
  return id = made;
}

void TContentInterpreter::SyncTransparency() {
  if (gs_.BlendMode != sentBlend_) {
    canvas_.SetBlendMode(gs_.BlendMode);
    sentBlend_ = gs_.BlendMode;
  }
  if (gs_.SoftMask != sentMask_) {
    canvas_.SetSoftMask(gs_.SoftMask);
    sentMask_ = gs_.SoftMask;
  }
}

TContentInterpreter::TGroupScope TContentInterpreter::BeginFormGroup(TPDFDictionary& form,
                                                                     const std::string& name) {
  TGroupScope scope;
  auto* group = doc_.ResolveAs<TPDFDictionary>(form.Lookup("Group"));
  if (group == nullptr || group->GetText("S") != "Transparency") return scope;
  scope.Transparency = true;
  scope.SentBlend = sentBlend_;
  scope.SentMask = sentMask_;
  const bool isolated = ReadFlag(doc_, group->Lookup("I"));
  const bool knockout = ReadFlag(doc_, group->Lookup("K"));
  // A non-isolated, non-knockout group composed at full opacity, Normal and
  // unmasked looks exactly like its content drawn straight on the page.
  const bool needed = isolated || knockout || gs_.FillAlpha < 1 || gs_.BlendMode != TPDFBlendMode::Normal ||
                      gs_.SoftMask != 0;
  if (needed) {
    if (!canvas_.BeginGroup(isolated, knockout)) {
      // Drawn without its group: the objects then carry the group's alpha,
      // blend mode and mask one by one.
      report_.Add(TPDFNotDrawnKind::Shading, "transparency group /" + name + " drawn without its group");
      scope.Transparency = false;
      return scope;
    }
    scope.Pushed = true;
    sentBlend_ = TPDFBlendMode::Normal;
    sentMask_ = 0;
  }
  // The group's content starts opaque, Normal and unmasked; what the state
  // held applies to the group as a whole.
  gs_.FillAlpha = gs_.StrokeAlpha = 1;
  gs_.BlendMode = TPDFBlendMode::Normal;
  gs_.SoftMask = 0;
  return scope;
}

void TContentInterpreter::EndFormGroup(const TGroupScope& scope, const TPDFGraphicsState& outer) {
  if (!scope.Pushed) return;
  // A group XObject is composed with the non-stroking alpha.
  canvas_.EndGroup(outer.FillAlpha, outer.BlendMode, outer.SoftMask);
  sentBlend_ = scope.SentBlend;
  sentMask_ = scope.SentMask;
}

}  // namespace leafcutter::engine::render
