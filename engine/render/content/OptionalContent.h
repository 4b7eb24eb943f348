// Optional content (layers): which optional-content groups are visible when
// a page is viewed, and whether a piece of content tagged with a group or a
// membership dictionary is shown. Reads the document, never changes it.
#pragma once

#include <unordered_map>

#include "engine/document/Document.h"

namespace leafcutter::engine::render {

// The visibility of each optional-content group for the "View" event, keyed
// by the group's dictionary. A group that is not in the list is visible.
class TOptionalContentStates {
 public:
  void Set(const TPDFObject* group, bool visible) { states_[group] = visible; }
  bool Visible(const TPDFObject* group) const {
    auto it = states_.find(group);
    return it == states_.end() || it->second;
  }
  bool Empty() const { return states_.empty(); }

 private:
  std::unordered_map<const TPDFObject*, bool> states_;
};

// The states from the catalog's /OCProperties: /D with /BaseState, /ON and
// /OFF, then the usage application dictionaries of /D /AS for the View
// event (a group's /Usage /View /ViewState). Without /OCProperties or /D
// every group is visible.
TOptionalContentStates ComputeOcgStates(TPDFDocument& document);

// The visibility of an optional-content membership dictionary: its /VE
// expression when it has a usable one, else its /OCGs under its /P policy.
// A dictionary naming no group has no effect (visible).
bool EvaluateMembership(TPDFDocument& document, TPDFDictionary* membership,
                        const TOptionalContentStates& states);

// The visibility of an /OC value (a group or a membership dictionary, or a
// reference to one). Anything else, including nullptr, is visible.
bool OptionalContentVisible(TPDFDocument& document, TPDFObject* oc, const TOptionalContentStates& states);

}  // namespace leafcutter::engine::render
