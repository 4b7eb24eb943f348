/*
 * Turns PDF array values into doubles, following references both for the array and for each item
 * it reads. Both readers share one test, so an item that does not resolve to a number and one that
 * is infinite or NaN count alike. They part on what follows: the fixed-size reader stops there,
 * the vector reader gives up or stores 0.
 */
#include "engine/document/NumberArrays.h"

#include <algorithm>
#include <cmath>

namespace leafcutter::engine {

namespace {

// The item's value when it is a finite number.
bool FiniteItem(TPDFDocument& document, TPDFArray& array, std::size_t i, double& value) {
  auto* n = document.ResolveAs<TPDFNumeric>(array.Item(static_cast<std::ptrdiff_t>(i)));
  if (n == nullptr || !std::isfinite(n->Value())) return false;
  value = n->Value();
  return true;
}

}  // namespace

bool ReadNumbers(TPDFDocument& document, TPDFObject* value, std::span<double> out) {
  auto* array = document.ResolveAs<TPDFArray>(value);
  if (array == nullptr || array->Count() < out.size()) return false;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (!FiniteItem(document, *array, i, out[i])) return false;
  return true;
}

std::vector<double> ReadNumberArray(TPDFDocument& document, TPDFObject* value, TNonNumber nonNumber,
                                    std::size_t limit) {
  std::vector<double> out;
  auto* array = document.ResolveAs<TPDFArray>(value);
  if (array == nullptr) return out;
  const std::size_t count = std::min(array->Count(), limit);
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    double v = 0;
    if (!FiniteItem(document, *array, i, v)) {
      // Numbers already gathered are dropped too, so a caller gets no shortened array.
      if (nonNumber == TNonNumber::RefuseArray) return {};
      v = 0;
    }
    out.push_back(v);
  }
  return out;
}

}  // namespace leafcutter::engine
