// The one walk of a page tree that every road shares (the full loader, the
// analysis and the page copy): which object is the root, what counts as a
// node and what as a page, and the pages the tree really holds, whatever its
// /Count entries claim. Bounded against cycles, depth and size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/objects/ObjectModel.h"

namespace leafcutter::engine {

// How a dictionary met in the tree counts.
enum class TPageTreeRole {
  Node,  // /Type /Pages, or /Kids without /Type /Page
  Page,  // /Type /Page; without /Type or with another one, a leaf that holds /Contents or /MediaBox
  None,  // anything else (a catalog, a font...): no page
};
TPageTreeRole PageTreeRole(const TPDFDictionary& dict);

// A road's way to the objects of the tree.
class TPageTreeSource {
 public:
  virtual ~TPageTreeSource() = default;
  // Value with references followed, when it is a dictionary; number is the
  // object number it was read under (0 when direct). nullptr otherwise.
  virtual TPDFDictionary* Dictionary(TPDFObject* value, std::int32_t& number) = 0;
  // The node's /Kids array (references followed), or nullptr. It must stay
  // valid until the node is released.
  virtual TPDFArray* Kids(TPDFDictionary& node) = 0;
  // The walk is done with a dictionary Dictionary returned.
  virtual void Release(TPDFDictionary* /*dict*/) {}
};

// One page found: its dictionary (valid during the call only), the /Kids
// element naming it, the node holding that element and its place there.
struct TPageTreeLeaf {
  TPDFDictionary* Page = nullptr;
  TPDFObject* Kid = nullptr;
  TPDFDictionary* Holder = nullptr;
  std::int32_t Number = 0;
  std::int32_t HolderNumber = 0;
  std::size_t Index = 0;
};

struct TPageTreeWalk {
  std::size_t Pages = 0;    // pages found (a page listed twice counts twice)
  std::size_t Skipped = 0;  // elements that are no page and no usable node (unreadable, direct, cycles)
  bool CutShort = false;    // a bound of the walk was reached
};

// The root node of a catalog's tree: /Pages resolved, when it is a node and
// not the catalog itself; nullptr otherwise (the file then has no pages).
TPDFDictionary* PageTreeRoot(TPageTreeSource& source, TPDFDictionary& catalog, std::int32_t catalogNumber,
                             std::int32_t& rootNumber);

// Walks the tree below root depth first in /Kids order. Each node is entered
// once (a node met again, or the catalog, ends that branch); only indirect
// elements count. visit is called for every page, nodeDone for every node
// once its subtree is done, with the pages found below it.
TPageTreeWalk WalkPageTree(TPageTreeSource& source, TPDFDictionary& root, std::int32_t rootNumber,
                           std::int32_t catalogNumber, const std::function<void(const TPageTreeLeaf&)>& visit,
                           const std::function<void(TPDFDictionary&, std::size_t)>& nodeDone = {});

// "the page tree holds N pages, it says M": the diagnostic of a tree whose
// root /Count disagrees with the pages found ("it says no count" when stated
// is negative: no number).
std::string PageCountMismatchText(std::size_t found, std::int64_t stated);

}  // namespace leafcutter::engine
