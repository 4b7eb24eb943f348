// Numbers read from PDF array values (matrices, boxes, decode ranges...):
// the one place that decides what an item that is no finite number does.
#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "engine/document/Document.h"

namespace leafcutter::engine {

// Reads the first out.size() items of an array value (the value and its items
// may be references) as finite numbers. False when the value is no array, has
// fewer items, or one of those items is no finite number; `out` may then be
// partly written.
bool ReadNumbers(TPDFDocument& document, TPDFObject* value, std::span<double> out);

// What an item that is no finite number does to a whole-array read.
enum class TNonNumber {
  RefuseArray,  // the result is empty, as for a missing array
  ReadAsZero,   // the item reads as 0
};

// Every item of an array value as a number, the first `limit` of a longer
// array; empty when the value is no array.
std::vector<double> ReadNumberArray(TPDFDocument& document, TPDFObject* value, TNonNumber nonNumber,
                                    std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace leafcutter::engine
