// The shared walk of a page tree.
#include "engine/document/PageTreeWalk.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "engine/document/DocumentLimits.h"

namespace leafcutter::engine {

// Classifies page tree dictionaries, finds the root and walks the tree with an explicit stack
// instead of recursion. PageTreeRoot turns the catalog's /Pages into a checked root; WalkPageTree
// then reads /Kids through the source, asks PageTreeRole what each dictionary is, and reports
// pages in order and nodes after their subtrees. Dictionaries obtained from the source are handed
// back with Release, except the root, which stays with the caller.
TPageTreeRole PageTreeRole(const TPDFDictionary& dict) {
  const std::string type = dict.TypeName();
  if (type == "Pages") return TPageTreeRole::Node;
  if (type == "Page") return TPageTreeRole::Page;
  if (dict.Lookup("Kids", false) != nullptr) return TPageTreeRole::Node;
  if (type.empty() || dict.Lookup("Contents", false) != nullptr || dict.Lookup("MediaBox", false) != nullptr)
    return TPageTreeRole::Page;
  return TPageTreeRole::None;
}

TPDFDictionary* PageTreeRoot(TPageTreeSource& source, TPDFDictionary& catalog, std::int32_t catalogNumber,
                             std::int32_t& rootNumber) {
  rootNumber = 0;
  TPDFObject* value = catalog.Lookup("Pages", false);
  if (value == nullptr) return nullptr;
  TPDFDictionary* root = source.Dictionary(value, rootNumber);
  if (root == nullptr) return nullptr;
  // A catalog reached again counts as no root, whether recognised by address or by object number;
  // the number test is skipped for 0, which means direct.
  if (root == &catalog || (rootNumber != 0 && rootNumber == catalogNumber) ||
      PageTreeRole(*root) != TPageTreeRole::Node) {
    source.Release(root);
    rootNumber = 0;
    return nullptr;
  }
  return root;
}

TPageTreeWalk WalkPageTree(TPageTreeSource& source, TPDFDictionary& root, std::int32_t rootNumber,
                           std::int32_t catalogNumber, const std::function<void(const TPageTreeLeaf&)>& visit,
                           const std::function<void(TPDFDictionary&, std::size_t)>& nodeDone) {
  struct Frame {
    TPDFDictionary* Node;
    std::int32_t Number;
    TPDFArray* Kids;
    std::size_t Next;
    std::size_t Found;
  };
  TPageTreeWalk walk;
  std::unordered_set<std::int32_t> entered;
  if (rootNumber > 0) entered.insert(rootNumber);
  if (catalogNumber > 0) entered.insert(catalogNumber);
  std::size_t elements = 0;
  std::vector<Frame> stack{{&root, rootNumber, source.Kids(root), 0, 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (walk.CutShort || frame.Kids == nullptr || frame.Next >= frame.Kids->Count()) {
      // The frame is copied because pop_back ends the life of what the reference names. A node's
      // total moves up only now: with 2 pages under A and 1 under B, nodeDone sees A 2, B 1, then
      // the parent 3.
      const Frame done = frame;
      stack.pop_back();
      if (nodeDone) nodeDone(*done.Node, done.Found);
      if (!stack.empty()) {
        stack.back().Found += done.Found;
        source.Release(done.Node);
      }
      continue;
    }
    // Counts elements over the whole walk, not per node. Once CutShort is set, the remaining
    // frames still unwind, so nodeDone runs with partial totals and the nodes are released.
    if (++elements > kMaxPageTreeElements) {
      walk.CutShort = true;
      continue;
    }
    const std::size_t index = frame.Next++;
    TPDFObject* element = frame.Kids->Item(static_cast<std::ptrdiff_t>(index));
    if (As<TPDFIndRef>(element) == nullptr) {
      ++walk.Skipped;
      continue;
    }
    std::int32_t number = 0;
    TPDFDictionary* dict = source.Dictionary(element, number);
    if (dict == nullptr) {
      ++walk.Skipped;
      continue;
    }
    switch (PageTreeRole(*dict)) {
      case TPageTreeRole::Node:
        // The insert comes first, so a number already entered is refused before depth matters.
        if (!entered.insert(number).second || stack.size() >= static_cast<std::size_t>(kMaxPageTreeDepth)) {
          ++walk.Skipped;
          source.Release(dict);
          break;
        }
        stack.push_back({dict, number, source.Kids(*dict), 0, 0});  // frame is not used after this
        break;
      case TPageTreeRole::Page:
        if (walk.Pages >= kMaxPageTreePages) {
          walk.CutShort = true;
        } else {
          // The visitor runs before Release, while the dictionary is still held.
          if (visit) visit({dict, element, frame.Node, number, frame.Number, index});
          ++walk.Pages;
          ++frame.Found;
        }
        source.Release(dict);
        break;
      case TPageTreeRole::None:
        ++walk.Skipped;
        source.Release(dict);
        break;
    }
  }
  return walk;
}

std::string PageCountMismatchText(std::size_t found, std::int64_t stated) {
  const std::string holds = "the page tree holds " + std::to_string(found) + " pages, ";
  if (stated < 0) return holds + "it says no count";
  return holds + "it says " + std::to_string(stated);
}

}  // namespace leafcutter::engine
