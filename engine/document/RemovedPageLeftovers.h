// What pages left out of a written document leave behind elsewhere in it:
// form fields and their values, structure elements, named destinations,
// article beads, links and the open action that lead to them. Every road
// that writes part of a document's pages prunes these the same way.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/objects/ObjectModel.h"

namespace leafcutter::engine {

class TPDFDocument;

// Structure elements, field levels and beads one pruning walk visits at
// most; what lies beyond is left as it is (its references to pages that go
// are still cut).
inline constexpr std::size_t kMaxLeftoverWalkObjects = 5'000'000;
// Depth of nested structure elements and field kids followed.
inline constexpr int kMaxLeftoverDepth = 512;

// The objects of a document on its way to being written, as the pruning
// sees them. Object numbers are those of the written document's source.
class TPDFLeftoverSource {
 public:
  virtual ~TPDFLeftoverSource() = default;
  // The catalog the output gets (changes to it are written).
  virtual TPDFDictionary* Catalog() = 0;
  // The value of object Number as the output will hold it: changes made to
  // it are written. nullptr when there is none.
  virtual TPDFObject* Object(std::int32_t number) = 0;
  // Object Number for reading only; valid until the next call of Peek or
  // Object. nullptr when there is none.
  virtual TPDFObject* Peek(std::int32_t number) { return Object(number); }
  // The page objects of the output.
  virtual const std::vector<std::int32_t>& KeptPages() = 0;
  // The page objects of the input the output leaves out (may be worked out
  // on the first call).
  virtual const std::vector<std::int32_t>& RemovedPages() = 0;
  // Whether Number is a page object the output leaves out (a page of the
  // input that is not kept, or a page dictionary that is in no page tree).
  virtual bool IsRemovedPage(std::int32_t number) = 0;
};

// Removes from the source what belongs to its removed pages alone:
// - form fields whose widgets are all on removed pages (with their values
//   and kids), widgets of such pages from the fields that keep others, the
//   removed fields from /CO; /XFA once a field went (it carries every
//   field's value); /AcroForm itself when no field is left (only /DR and
//   /DA stay when widgets on kept pages still use them);
// - structure elements whose content is all on removed pages, marked-content
//   and object references to them, parents left empty, and their entries
//   of /ParentTree and /IDTree;
// - named destinations (name tree and /Dests dictionary) that lead to a
//   removed page; article beads on removed pages (threads are relinked, or
//   dropped when no bead is left); /OpenAction and the /Dest or GoTo /A of
//   links on kept pages that lead to a removed page.
// Returns the object numbers that the output must no longer reach: the
// removed pages met, annotations shown only by removed pages, and the
// fields, widgets, structure elements, beads and threads that went.
std::unordered_set<std::int32_t> RemovePageLeftovers(TPDFLeftoverSource& source);

// For a loaded document whose pages were deleted (NoteRemovedPages): prunes
// as above and then replaces every reference to what went (the removed
// pages included) with null, so that the save writes none of it.
void RemovePageLeftovers(TPDFDocument& document);

}  // namespace leafcutter::engine
