// Read-only page lookups.
#include "engine/document/PageQueries.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "engine/document/DocumentLimits.h"
#include "engine/document/NumberArrays.h"

namespace leafcutter::engine {

TPDFDictionary* LookupPage(TPDFDocument& document, int number) {
  // The pages the tree's shared walk found: the same numbering every road
  // and every count uses (the walk changes no object).
  return document.PageTree().FindPage(number);
}

TPDFObject* LookupInherited(TPDFDocument& document, TPDFDictionary* page, std::string_view key) {
  std::unordered_set<const TPDFDictionary*> seen;
  TPDFDictionary* node = page;
  for (int depth = 0; node != nullptr && depth <= kMaxPageTreeDepth; ++depth) {
    // A /Parent chain that comes back to a node already visited ends here instead of running on to
    // the depth bound.
    if (!seen.insert(node).second) return nullptr;
    // The nearest node having the key decides, even when its value is of the wrong type: a bad
    // entry on the page hides a good one higher up.
    if (TPDFObject* value = node->Lookup(key)) return document.Resolve(value);
    node = document.ResolveAs<TPDFDictionary>(node->Lookup("Parent"));
  }
  return nullptr;
}

bool LookupPageBox(TPDFDocument& document, TPDFDictionary* page, std::string_view name, double box[4]) {
  double v[4];
  // All four numbers are read before box is written, so box keeps its old contents on failure.
  // Opposite corners may come in either order: [612 792 0 0] gives 0 0 612 792.
  if (!ReadNumbers(document, LookupInherited(document, page, name), v)) return false;
  box[0] = std::min(v[0], v[2]);
  box[1] = std::min(v[1], v[3]);
  box[2] = std::max(v[0], v[2]);
  box[3] = std::max(v[1], v[3]);
  return true;
}

int LookupPageRotation(TPDFDocument& document, TPDFDictionary* page) {
  auto* n = As<TPDFNumeric>(LookupInherited(document, page, "Rotate"));
  if (n == nullptr || !std::isfinite(n->Value())) return 0;
  // The reduction is done in double, so a huge finite value is down to -3..3 before the cast to
  // int. 450 gives 5 turns, then 1, then 90; -90 gives -1, then -90, then 270.
  const double turns = std::trunc(n->Value() / 90.0);
  int r = static_cast<int>(std::fmod(turns, 4.0)) * 90;
  if (r < 0) r += 360;
  return r;
}

TPDFDictionary* LookupPageResources(TPDFDocument& document, TPDFDictionary* page) {
  return As<TPDFDictionary>(LookupInherited(document, page, "Resources"));
}

std::vector<TPDFStream*> LookupPageContents(TPDFDocument& document, TPDFDictionary* page) {
  std::vector<TPDFStream*> streams;
  if (page == nullptr) return streams;
  // Unlike resources and boxes, /Contents is taken from the page itself and not from its parents.
  TPDFObject* contents = document.Resolve(page->Lookup("Contents"));
  if (auto* stream = As<TPDFStream>(contents)) {
    streams.push_back(stream);
  } else if (auto* array = As<TPDFArray>(contents)) {
    for (std::size_t i = 0; i < array->Count(); ++i)
      if (auto* s = document.ResolveAs<TPDFStream>(array->Item(static_cast<std::ptrdiff_t>(i))))
        streams.push_back(s);
  }
  return streams;
}

}  // namespace leafcutter::engine
