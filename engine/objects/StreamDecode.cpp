#include "engine/objects/StreamDecode.h"

#include <algorithm>

namespace leafcutter::engine {

namespace {

// Follows references the way the caller asked: through the given resolver,
// otherwise through the pool's callback.
TPDFObject* ResolveValue(TPDFObject* value, const TPDFResolver& resolver) {
  // A reference chain that points at itself must not loop forever.
  for (int hops = 0; hops < kMaxNestingDepth; ++hops) {
    auto* ref = As<TPDFIndRef>(value);
    if (!ref) return value;
    value = resolver ? resolver(*ref) : ref->Resolve();
  }
  return nullptr;
}

int NumberOr(TPDFDictionary* parms, std::string_view key, int fallback, const TPDFResolver& resolver) {
  auto* number = As<TPDFNumeric>(ResolveValue(parms->Lookup(key, false), resolver));
  if (!number) return fallback;
  // Out-of-range values are as unusable as huge ones; the filters reject both.
  return static_cast<int>(std::clamp<std::int64_t>(number->AsInteger(), -1, 1 << 24));
}

FilterStep StepFor(std::string name, TPDFDictionary* parms, const TPDFResolver& resolver) {
  FilterStep step;
  step.name = std::move(name);
  if (parms) {
    step.hasParms = true;
    step.predictor = NumberOr(parms, "Predictor", 1, resolver);
    step.colors = NumberOr(parms, "Colors", 1, resolver);
    step.bitsPerComponent = NumberOr(parms, "BitsPerComponent", 8, resolver);
    step.columns = NumberOr(parms, "Columns", 1, resolver);
    step.earlyChange = NumberOr(parms, "EarlyChange", 1, resolver);
  }
  return step;
}

}  // namespace

std::vector<FilterStep> StreamFilterSteps(const TPDFDictionary& dict, const TPDFResolver& resolver) {
  std::vector<FilterStep> steps;
  TPDFObject* filter = ResolveValue(dict.Lookup("Filter", false), resolver);
  if (!filter) return steps;

  TPDFObject* parmsValue = dict.Lookup("DecodeParms", false);
  if (!parmsValue) parmsValue = dict.Lookup("DP", false);
  parmsValue = ResolveValue(parmsValue, resolver);
  auto* parmsDict = As<TPDFDictionary>(parmsValue);
  auto* parmsArray = As<TPDFArray>(parmsValue);

  if (auto* name = As<TPDFName>(filter)) {
    steps.push_back(StepFor(name->Value(), parmsDict, resolver));
  } else if (auto* names = As<TPDFArray>(filter)) {
    // Parameters are matched by position in the /Filter array; elements that
    // are not names are skipped but still take their position.
    for (std::size_t i = 0; i < names->Count(); ++i) {
      auto* name = As<TPDFName>(ResolveValue(names->Item(i), resolver));
      if (!name) continue;
      TPDFDictionary* parms = nullptr;
      if (parmsArray)
        parms = As<TPDFDictionary>(parmsArray->Item(i));
      else if (steps.empty())
        parms = parmsDict;  // a lone dictionary belongs to the first filter
      steps.push_back(StepFor(name->Value(), parms, resolver));
    }
  }
  return steps;
}

std::string TPDFStream::Decode(const TPDFResolver& resolver) const {
  const std::vector<FilterStep> steps = StreamFilterSteps(*dict_, resolver);
  if (steps.empty()) return std::string(raw_);
  return DecodeFilterChain(raw_, steps);
}

}  // namespace leafcutter::engine
