// Read-only page lookups for the renderer. None of them adds, repairs or
// changes an object: a missing box stays missing, a broken /Kids element is
// a page that cannot be found.
#pragma once

#include <string_view>
#include <vector>

#include "engine/document/Document.h"

namespace leafcutter::engine {

// The page dictionary of page Number (1-based) among the pages the page
// tree holds, or nullptr outside 1..PageCount.
TPDFDictionary* LookupPage(TPDFDocument& document, int number);

// Key on the page or the nearest /Parent having it, resolved; nullptr when
// no node has it. Cycles and absurd depth end the walk.
TPDFObject* LookupInherited(TPDFDocument& document, TPDFDictionary* page, std::string_view key);

// A page box (inherited) as x1 y1 x2 y2 with x1 <= x2 and y1 <= y2. False
// when absent or when the value is not an array of at least four numbers.
bool LookupPageBox(TPDFDocument& document, TPDFDictionary* page, std::string_view name, double box[4]);

// /Rotate (inherited) reduced to 0, 90, 180 or 270: whole quarter turns of
// the value, the remainder with the sign of the value, negative turned
// positive (45 gives 0, -90 gives 270, 450 gives 90).
int LookupPageRotation(TPDFDocument& document, TPDFDictionary* page);

// The page's /Resources (inherited), or nullptr.
TPDFDictionary* LookupPageResources(TPDFDocument& document, TPDFDictionary* page);

// The page's content streams in /Contents order; entries that are not
// streams are left out.
std::vector<TPDFStream*> LookupPageContents(TPDFDocument& document, TPDFDictionary* page);

}  // namespace leafcutter::engine
