// Pruning what removed pages leave behind.
#include "engine/document/RemovedPageLeftovers.h"

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/document/Document.h"
#include "engine/document/DocumentLimits.h"
#include "engine/objects/EngineLimits.h"

namespace leafcutter::engine {

namespace {

// Finds what still points at removed pages and takes it out of the catalog's structures: open
// action, links, form fields, structure tree, article threads and named destinations.
// TLeftoverPruner does this through a TPDFLeftoverSource and gathers in one set the object numbers
// that must go; later steps consult what earlier ones put there, so the order of the steps
// matters. For a whole document, TDocumentLeftoverSource tells kept from removed pages, and
// CutReferences finally erases the remaining references to the gathered numbers.
std::int32_t RefNumber(const TPDFObject* obj) {
  const auto* ref = As<TPDFIndRef>(obj);
  return ref != nullptr ? ref->RefObjectNumber() : 0;
}

// Gives an empty string for a missing entry or one that is no name, so callers can compare at
// once. The dictionary itself must not be null.
std::string NameOf(const TPDFDictionary* dict, std::string_view key) {
  const auto* name = As<TPDFName>(dict->Lookup(key));
  return name != nullptr ? name->Value() : std::string();
}

// Serves a single run: Run moves the result set out, and the visited sets and the walk budget are
// not reset for a second one.
class TLeftoverPruner {
 public:
  explicit TLeftoverPruner(TPDFLeftoverSource& source) : s_(source) {}

  std::unordered_set<std::int32_t> Run() {
    catalog_ = s_.Catalog();
    if (catalog_ == nullptr) return {};
    // Kept annotations come first because an annotation shared with a kept page must not count as
    // removed. The form goes before the structure tree, which drops object references to fields
    // found gone. Destinations go last, since the open action and the links still look names up in
    // them.
    IndexKeptAnnotations();
    PruneOpenAction();
    PruneKeptPageLinks();
    PruneForm();
    PruneStructure();
    PruneThreads();
    PruneDestinations();
    return std::move(gone_);
  }

 private:
  // -- resolution through the source (never through a pool's resolver, which
  // may read the input's unchanged objects)
  TPDFObject* Resolve(TPDFObject* obj) {
    for (int hops = 0; hops < kMaxReferenceHops && obj != nullptr; ++hops) {
      auto* ref = As<TPDFIndRef>(obj);
      if (ref == nullptr) return obj;
      obj = s_.Object(ref->RefObjectNumber());
    }
    // Still holding a reference here means the hops ran out, as in a loop of references; that
    // counts as unresolvable.
    return As<TPDFIndRef>(obj) != nullptr ? nullptr : obj;
  }
  template <class T>
  T* ResolveAs(TPDFObject* obj) {
    return As<T>(Resolve(obj));
  }

  bool PageGone(std::int32_t number) {
    // Number 0 stands for a direct or missing value and is never a removed page. A positive answer
    // also records the page in gone_, so asking has a side effect.
    if (number <= 0 || !s_.IsRemovedPage(number)) return false;
    gone_.insert(number);
    return true;
  }
  // One counter serves the trees, fields, structure elements and beads together. Once it is spent,
  // each later call answers false too; fields and elements are then kept, and the tree and bead
  // loops stop.
  bool Budget() { return ++walked_ <= kMaxLeftoverWalkObjects; }

  // -- annotations
  void IndexKeptAnnotations() {
    for (std::int32_t page : s_.KeptPages()) {
      auto* dict = ResolveAs<TPDFDictionary>(s_.Object(page));
      if (dict == nullptr) continue;
      // Only annotations given by reference are indexed; a direct one has no number to compare
      // later.
      if (auto* annots = ResolveAs<TPDFArray>(dict->Lookup("Annots")))
        for (std::size_t i = 0; i < annots->Count(); ++i)
          if (std::int32_t n = RefNumber(annots->Item(static_cast<std::ptrdiff_t>(i)))) keptAnnots_.insert(n);
    }
  }

  // Annotations the removed pages show and no kept page does (read once).
  const std::unordered_set<std::int32_t>& RemovedAnnotations() {
    // The first call does the work, and also fills gone_ and removedKeys_; later calls return the
    // stored set. keptAnnots_ must be complete before that first call.
    if (removedAnnots_) return *removedAnnots_;
    removedAnnots_.emplace();
    for (std::int32_t page : s_.RemovedPages()) {
      auto* dict = As<TPDFDictionary>(s_.Peek(page));
      if (dict == nullptr) continue;
      // Everything is taken from the page before the next Peek.
      TPDFObject* key = dict->Lookup("StructParents");
      const std::int32_t keyRef = RefNumber(key);
      if (auto* number = As<TPDFNumeric>(key)) removedKeys_.insert(number->AsInteger());
      TPDFObject* annots = dict->Lookup("Annots");
      const std::int32_t annotsRef = RefNumber(annots);
      std::vector<std::int32_t> numbers;
      auto collect = [&](TPDFObject* value) {
        if (auto* array = As<TPDFArray>(value))
          for (std::size_t i = 0; i < array->Count(); ++i)
            if (std::int32_t n = RefNumber(array->Item(static_cast<std::ptrdiff_t>(i)))) numbers.push_back(n);
      };
      collect(annots);
      // An indirect key or /Annots array is read only now, through the numbers saved above,
      // because these Peek calls come after the last use of the page dictionary.
      if (keyRef != 0)
        if (auto* number = As<TPDFNumeric>(s_.Peek(keyRef))) removedKeys_.insert(number->AsInteger());
      if (annotsRef != 0) collect(s_.Peek(annotsRef));
      // An annotation listed on both a removed and a kept page stays out of the set.
      for (std::int32_t n : numbers)
        if (keptAnnots_.count(n) == 0) removedAnnots_->insert(n);
    }
    // Removed annotations have parent-tree keys of their own, kept under /StructParent, while
    // pages use /StructParents. Both kinds land in removedKeys_.
    for (std::int32_t n : *removedAnnots_) {
      gone_.insert(n);
      if (auto* annot = As<TPDFDictionary>(s_.Peek(n)))
        if (auto* key = As<TPDFNumeric>(annot->Lookup("StructParent"))) removedKeys_.insert(key->AsInteger());
    }
    return *removedAnnots_;
  }

  // -- destinations
  // The named destinations as the input has them (before any is pruned).
  TPDFObject* NamedDestination(TPDFObject* name) {
    // A name object is looked up in the catalog's /Dests dictionary, a string in the /Names tree.
    // These are the two separate places where PDF keeps named destinations.
    if (auto* n = As<TPDFName>(name)) {
      auto* dests = ResolveAs<TPDFDictionary>(catalog_->Lookup("Dests"));
      return dests != nullptr ? dests->Lookup(n->Value()) : nullptr;
    }
    auto* s = As<TPDFString>(name);
    if (s == nullptr) return nullptr;
    // The string table is built at the first string lookup and then reused. That happens before
    // FilterTree has run, so treeSeen_ is still empty and the tree is still whole.
    if (!namedByString_) {
      namedByString_.emplace();
      std::vector<std::pair<TPDFObject*, TPDFObject*>> pairs;
      if (auto* names = ResolveAs<TPDFDictionary>(catalog_->Lookup("Names")))
        CollectTree(ResolveAs<TPDFDictionary>(names->Lookup("Dests")), "Names", pairs);
      // emplace leaves an existing entry alone, so the first of two equal keys wins.
      for (auto& [key, value] : pairs)
        if (auto* k = As<TPDFString>(key)) namedByString_->emplace(k->Value(), value);
    }
    auto it = namedByString_->find(s->Value());
    return it == namedByString_->end() ? nullptr : it->second;
  }

  // Whether a destination (explicit, named, or a dictionary with /D) leads
  // to a removed page.
  bool DestinationGone(TPDFObject* dest, bool followNames) {
    // Unwraps in a fixed order: reference, then name, then a dictionary's /D, then the array. For
    // [12 0 R /Fit] the first item gives 12, and PageGone(12) decides. A first item that is a
    // plain page number gives 0, so such a destination stays.
    TPDFObject* value = Resolve(dest);
    // Callers pass false for values that are themselves entries of a name table, so an entry is
    // not looked up as another name.
    if (followNames && (As<TPDFName>(value) != nullptr || As<TPDFString>(value) != nullptr))
      value = Resolve(NamedDestination(value));
    if (auto* dict = As<TPDFDictionary>(value)) value = Resolve(dict->Lookup("D"));
    auto* array = As<TPDFArray>(value);
    return array != nullptr && PageGone(RefNumber(array->Item(0)));
  }

  bool ActionGone(TPDFObject* action) {
    auto* dict = ResolveAs<TPDFDictionary>(action);
    // Only GoTo actions are judged; an action of another type keeps its /D unexamined.
    return dict != nullptr && NameOf(dict, "S") == "GoTo" && DestinationGone(dict->Lookup("D"), true);
  }

  void PruneOpenAction() {
    TPDFObject* open = catalog_->Lookup("OpenAction");
    if (open == nullptr) return;
    TPDFObject* value = Resolve(open);
    // An array is a destination and a dictionary an action. The split matters because
    // DestinationGone would accept a dictionary's /D without looking at its /S.
    if ((As<TPDFArray>(value) != nullptr && DestinationGone(value, false)) ||
        (As<TPDFDictionary>(value) != nullptr && ActionGone(value)))
      catalog_->RemoveItem("OpenAction");
  }

  void PruneKeptPageLinks() {
    for (std::int32_t page : s_.KeptPages()) {
      auto* dict = ResolveAs<TPDFDictionary>(s_.Object(page));
      if (dict == nullptr) continue;
      auto* annots = ResolveAs<TPDFArray>(dict->Lookup("Annots"));
      for (std::size_t i = 0; annots != nullptr && i < annots->Count(); ++i) {
        auto* annot = ResolveAs<TPDFDictionary>(annots->Item(static_cast<std::ptrdiff_t>(i)));
        if (annot == nullptr) continue;
        // The annotation itself stays on its page and loses only its target. /Dest and /A are
        // tested separately, so one can go while the other remains.
        if (TPDFObject* dest = annot->Lookup("Dest"); dest != nullptr && DestinationGone(dest, true))
          annot->RemoveItem("Dest");
        if (TPDFObject* action = annot->Lookup("A"); action != nullptr && ActionGone(action))
          annot->RemoveItem("A");
      }
    }
  }

  // -- trees
  // The (key, value) pairs of a name or number tree below node.
  void CollectTree(TPDFDictionary* node, const char* leafKey,
                   std::vector<std::pair<TPDFObject*, TPDFObject*>>& out, int depth = 0) {
    // treeSeen_ ends loops and nodes shared by two parents. It is a member, so a caller collecting
    // a second tree must clear it first, as FilterTree does.
    if (node == nullptr || depth > kMaxPageTreeDepth || !treeSeen_.insert(node).second) return;
    // A last key without a partner is left out: with 5 items the pairs are 0-1 and 2-3, and item 4
    // is ignored.
    if (auto* leaves = ResolveAs<TPDFArray>(node->Lookup(leafKey)))
      for (std::size_t i = 0; i + 1 < leaves->Count() && Budget(); i += 2) {
        // A pair without a readable key or a value is no entry (a rewritten
        // tree leaves it out).
        TPDFObject* key = Resolve(leaves->Item(static_cast<std::ptrdiff_t>(i)));
        // The value stays unresolved, because the filters compare its object number with gone_.
        TPDFObject* value = leaves->Item(static_cast<std::ptrdiff_t>(i + 1));
        if (key != nullptr && value != nullptr) out.emplace_back(key, value);
      }
    if (auto* kids = ResolveAs<TPDFArray>(node->Lookup("Kids")))
      for (std::size_t i = 0; i < kids->Count(); ++i)
        CollectTree(ResolveAs<TPDFDictionary>(kids->Item(static_cast<std::ptrdiff_t>(i))), leafKey, out,
                    depth + 1);
  }

  // Rewrites a tree as one leaf holding Pairs.
  void FlattenTree(TPDFDictionary* node, const char* leafKey,
                   const std::vector<std::pair<TPDFObject*, TPDFObject*>>& pairs) {
    TPDFStructure& pool = node->Pool();
    TPDFArray* leaves = pool.NewArray();
    leaves->Reserve(pairs.size() * 2);
    for (const auto& [key, value] : pairs) {
      // Keys are rebuilt from their text as new objects in the node's pool, while the values are
      // added as collected. The order of the pairs is kept, so sorted keys remain sorted.
      leaves->Add(pool.ParseText(key->Text()));
      leaves->Add(value);
    }
    // Set only after the loop, since the pairs may point into the array this replaces.
    node->SetItem(leafKey, leaves);
    // The node now holds the entries itself, so child nodes and a key range no longer apply.
    node->RemoveItem("Kids");
    node->RemoveItem("Limits");
  }

  // Keeps the pairs of a tree for which keep() holds; false when none is left.
  template <class Keep>
  bool FilterTree(TPDFDictionary* node, const char* leafKey, Keep keep) {
    std::vector<std::pair<TPDFObject*, TPDFObject*>> pairs, kept;
    treeSeen_.clear();
    CollectTree(node, leafKey, pairs);
    for (const auto& pair : pairs)
      if (keep(pair.first, pair.second)) kept.push_back(pair);
    // The tree is rewritten only when a pair was dropped; otherwise its node structure stays as it
    // was.
    if (kept.size() != pairs.size()) FlattenTree(node, leafKey, kept);
    // A tree that held no pairs from the start answers true, so it is not taken for one emptied
    // here. With 3 pairs and none kept the answer is false.
    return !kept.empty() || pairs.empty();
  }

  void PruneDestinations() {
    if (auto* names = ResolveAs<TPDFDictionary>(catalog_->Lookup("Names"))) {
      if (auto* tree = ResolveAs<TPDFDictionary>(names->Lookup("Dests"))) {
        if (!FilterTree(tree, "Names",
                        [&](TPDFObject*, TPDFObject* value) { return !DestinationGone(value, false); }))
          names->RemoveItem("Dests");
      }
    }
    if (auto* dests = ResolveAs<TPDFDictionary>(catalog_->Lookup("Dests"))) {
      // Keys are gathered first and removed afterwards, because removing during the loop would
      // shift the positions still to be read.
      std::vector<std::string> drop;
      for (std::size_t i = 0; i < dests->Count(); ++i) {
        TPDFPair pair = dests->Pair(static_cast<std::ptrdiff_t>(i));
        if (pair.Key != nullptr && DestinationGone(pair.Value, false)) drop.push_back(pair.Key->Value());
      }
      for (const std::string& key : drop) dests->RemoveItem(key);
    }
  }

  // -- form
  bool WidgetGone(std::int32_t number, TPDFDictionary* widget) {
    // Being shown on a kept page wins over the other evidence. Next comes the /Annots list of the
    // removed pages, and /P decides last; for a direct widget, number 0, it is the only test.
    if (number > 0 && keptAnnots_.count(number) > 0) return false;
    if (number > 0 && RemovedAnnotations().count(number) > 0) return true;
    return PageGone(RefNumber(widget->Lookup("P")));
  }

  // False when the field (or widget) goes: all its widgets are on removed
  // pages. Kids that go are taken out of /Kids.
  bool KeepField(TPDFObject* item, int depth) {
    auto* field = ResolveAs<TPDFDictionary>(item);
    const std::int32_t number = RefNumber(item);
    // What can't be read, lies too deep, was met before or exceeds the budget is kept, so a
    // doubtful field is not lost.
    if (field == nullptr || depth > kMaxLeftoverDepth || !Budget() || !fieldsSeen_.insert(field).second)
      return true;
    bool keep = true;
    if (auto* kids = ResolveAs<TPDFArray>(field->Lookup("Kids")); kids != nullptr && kids->Count() > 0) {
      // Runs from the end so that a deletion does not move the kids still to be checked.
      for (std::size_t i = kids->Count(); i-- > 0;)
        if (!KeepField(kids->Item(static_cast<std::ptrdiff_t>(i)), depth + 1))
          kids->Delete(static_cast<std::ptrdiff_t>(i));
      // With kids, the field's fate rests on them alone: of two widgets with one on a removed
      // page, one kid is left and the field stays; with both gone, so does the field.
      keep = kids->Count() > 0;
    } else if (NameOf(field, "Subtype") == "Widget" || keptAnnots_.count(number) > 0) {
      keep = !WidgetGone(number, field);
    }
    if (!keep) {
      fieldGone_ = true;
      if (number > 0) gone_.insert(number);
    }
    return keep;
  }

  void PruneForm() {
    auto* form = ResolveAs<TPDFDictionary>(catalog_->Lookup("AcroForm"));
    if (form == nullptr) return;
    auto* fields = ResolveAs<TPDFArray>(form->Lookup("Fields"));
    if (fields == nullptr) return;
    for (std::size_t i = fields->Count(); i-- > 0;)
      if (!KeepField(fields->Item(static_cast<std::ptrdiff_t>(i)), 0))
        fields->Delete(static_cast<std::ptrdiff_t>(i));
    // Without a lost field the rest of the form, /XFA included, is left untouched.
    if (!fieldGone_) return;
    // The calculation order refers to fields by number, so entries for fields now in gone_ are
    // taken out.
    if (auto* order = ResolveAs<TPDFArray>(form->Lookup("CO")))
      for (std::size_t i = order->Count(); i-- > 0;)
        if (gone_.count(RefNumber(order->Item(static_cast<std::ptrdiff_t>(i)))) > 0)
          order->Delete(static_cast<std::ptrdiff_t>(i));
    // The XML form description holds the values of every field.
    form->RemoveItem("XFA");
    if (fields->Count() > 0) return;
    bool widgetsLeft = false;
    // The field list is empty here, yet a kept page may show a widget that was never listed in it;
    // then the form must not go.
    for (std::int32_t n : keptAnnots_) {
      auto* annot = As<TPDFDictionary>(s_.Peek(n));
      widgetsLeft = widgetsLeft || (annot != nullptr && NameOf(annot, "Subtype") == "Widget");
    }
    if (!widgetsLeft) {
      catalog_->RemoveItem("AcroForm");
      return;
    }
    // Widgets outside the field list still draw with the form's defaults.
    std::vector<std::string> drop;
    for (std::size_t i = 0; i < form->Count(); ++i) {
      TPDFPair pair = form->Pair(static_cast<std::ptrdiff_t>(i));
      if (pair.Key == nullptr) continue;
      const std::string& key = pair.Key->Value();
      if (key != "Fields" && key != "DR" && key != "DA") drop.push_back(key);
    }
    for (const std::string& key : drop) form->RemoveItem(key);
  }

  // -- structure tree
  // False when the kid goes. Page is the page its marked content is on.
  bool KeepStructureKid(TPDFObject* item, std::int32_t page, int depth) {
    // A bare number is a marked-content id on the page handed down from above. Page 0, meaning
    // none known, is never gone, so such a kid stays.
    TPDFObject* value = Resolve(item);
    if (As<TPDFNumeric>(value) != nullptr) return !PageGone(page);
    auto* dict = As<TPDFDictionary>(value);
    if (dict == nullptr) return true;
    const std::string type = NameOf(dict, "Type");
    if (type == "MCR" || type == "OBJR") {
      // The kid's own /Pg overrides the inherited page. An object reference also goes when its
      // /Obj is in gone_, even if its page stays.
      const std::int32_t own = RefNumber(dict->Lookup("Pg"));
      if (PageGone(own != 0 ? own : page)) return false;
      return type == "MCR" || gone_.count(RefNumber(dict->Lookup("Obj"))) == 0;
    }
    // An element past the depth or budget limit, or already visited, is kept as it stands.
    if (depth > kMaxLeftoverDepth || !Budget() || !elementsSeen_.insert(dict).second) return true;
    const std::int32_t own = RefNumber(dict->Lookup("Pg"));
    const auto [had, left] = PruneStructureKids(dict, own != 0 ? own : page, depth + 1);
    const bool ownGone = PageGone(own);
    // Kids decide when there were some, otherwise the element's own page does. Say /Pg is removed
    // page 5 and /K holds id 0 and a content reference on kept page 7: id 0 goes, one kid is left,
    // and the element stays but loses its /Pg.
    const bool keep = had ? left > 0 : !ownGone;
    if (keep && ownGone) dict->RemoveItem("Pg");  // what is left has pages of its own
    if (!keep) {
      if (std::int32_t n = RefNumber(item)) gone_.insert(n);
    }
    return keep;
  }

  // Prunes /K of holder: (whether it had kids, how many are left).
  std::pair<bool, std::size_t> PruneStructureKids(TPDFDictionary* holder, std::int32_t page, int depth) {
    // /K may be one kid or an array of them. An empty array reports no kids, so the holder is then
    // judged by its own page.
    TPDFObject* kids = holder->Lookup("K");
    if (kids == nullptr) return {false, 0};
    if (auto* array = ResolveAs<TPDFArray>(kids)) {
      const bool had = array->Count() > 0;
      for (std::size_t i = array->Count(); i-- > 0;)
        if (!KeepStructureKid(array->Item(static_cast<std::ptrdiff_t>(i)), page, depth))
          array->Delete(static_cast<std::ptrdiff_t>(i));
      return {had, array->Count()};
    }
    if (KeepStructureKid(kids, page, depth)) return {true, 1};
    // A single kid has no array slot to delete, so the entry itself goes.
    holder->RemoveItem("K");
    return {true, 0};
  }

  void PruneStructure() {
    auto* root = ResolveAs<TPDFDictionary>(catalog_->Lookup("StructTreeRoot"));
    if (root == nullptr) return;
    RemovedAnnotations();  // object references to them go, and their parent-tree keys
    const auto [had, left] = PruneStructureKids(root, 0, 0);
    // Only a root that had kids and lost them all is dropped; one that was empty before stays.
    if (had && left == 0) {
      catalog_->RemoveItem("StructTreeRoot");
      return;
    }
    // Keys the kept pages and their annotations use stay whatever else
    // claims them.
    std::unordered_set<std::int64_t> keptKeys;
    for (std::int32_t page : s_.KeptPages())
      if (auto* dict = ResolveAs<TPDFDictionary>(s_.Object(page)))
        if (auto* key = ResolveAs<TPDFNumeric>(dict->Lookup("StructParents")))
          keptKeys.insert(key->AsInteger());
    for (std::int32_t n : keptAnnots_)
      if (auto* annot = As<TPDFDictionary>(s_.Peek(n)))
        if (auto* key = As<TPDFNumeric>(annot->Lookup("StructParent"))) keptKeys.insert(key->AsInteger());
    if (auto* parents = ResolveAs<TPDFDictionary>(root->Lookup("ParentTree"))) {
      // The return value is ignored, so a parent tree left without entries remains in place as an
      // empty one.
      FilterTree(parents, "Nums", [&](TPDFObject* key, TPDFObject* value) {
        auto* number = As<TPDFNumeric>(key);
        if (number == nullptr) return false;
        const std::int64_t k = number->AsInteger();
        // Needed when a removed and a kept page claim the same key: the entry then stays for the
        // kept one.
        if (removedKeys_.count(k) > 0 && keptKeys.count(k) == 0) return false;
        if (auto* array = ResolveAs<TPDFArray>(value)) {
          // Slots are nulled, not deleted, because a page's array is indexed by marked-content id.
          // Deleting slot 1 would make id 2 find the element of id 3.
          for (std::size_t i = 0; i < array->Count(); ++i)
            if (gone_.count(RefNumber(array->Item(static_cast<std::ptrdiff_t>(i)))) > 0)
              array->Replace(static_cast<std::ptrdiff_t>(i), array->Pool().NewNull());
          return true;
        }
        return gone_.count(RefNumber(value)) == 0;
      });
    }
    // Comes after the kids were pruned, since that is what puts the numbers of lost elements into
    // gone_.
    if (auto* ids = ResolveAs<TPDFDictionary>(root->Lookup("IDTree")))
      FilterTree(ids, "Names",
                 [&](TPDFObject*, TPDFObject* value) { return gone_.count(RefNumber(value)) == 0; });
  }

  // -- article threads
  void PruneThreads() {
    auto* threads = ResolveAs<TPDFArray>(catalog_->Lookup("Threads"));
    if (threads == nullptr) return;
    for (std::size_t t = threads->Count(); t-- > 0;) {
      TPDFObject* item = threads->Item(static_cast<std::ptrdiff_t>(t));
      auto* thread = ResolveAs<TPDFDictionary>(item);
      if (thread == nullptr) continue;
      // The beads in ring order from the first; each must be an object of
      // its own to be relinked.
      std::vector<std::pair<TPDFIndRef*, TPDFDictionary*>> beads;
      std::unordered_set<std::int32_t> seen;
      bool linkable = true;
      TPDFObject* next = thread->Lookup("F");
      // Follows /N until a bead repeats, which closes the ring, or until the chain breaks or the
      // budget ends.
      while (next != nullptr && Budget()) {
        auto* ref = As<TPDFIndRef>(next);
        auto* bead = ResolveAs<TPDFDictionary>(next);
        if (ref == nullptr) linkable = false;
        if (ref == nullptr || bead == nullptr) break;
        if (!seen.insert(ref->RefObjectNumber()).second) break;
        beads.emplace_back(ref, bead);
        next = bead->Lookup("N");
      }
      std::vector<std::pair<TPDFIndRef*, TPDFDictionary*>> kept;
      for (const auto& bead : beads)
        if (!PageGone(RefNumber(bead.second->Lookup("P")))) kept.push_back(bead);
      // No bead was lost, so the thread keeps its links as they are.
      if (kept.size() == beads.size()) continue;
      if (!linkable && !kept.empty()) continue;  // references to the removed beads are cut later
      // Beads are recorded as gone only once it is settled that the thread will be relinked or
      // dropped.
      for (const auto& bead : beads)
        if (PageGone(RefNumber(bead.second->Lookup("P")))) gone_.insert(bead.first->RefObjectNumber());
      if (kept.empty()) {
        if (std::int32_t n = RefNumber(item)) gone_.insert(n);
        threads->Delete(static_cast<std::ptrdiff_t>(t));
        continue;
      }
      TPDFStructure& pool = thread->Pool();
      auto refTo = [&](const TPDFIndRef* ref) {
        return pool.NewRef(ref->RefObjectNumber(), ref->RefGeneration());
      };
      const std::size_t count = kept.size();
      // Closes the ring over the gap. With A B C D and B gone, kept is A C D: for k = 0, /N is
      // index 1, C, and /V is (0 + 3 - 1) % 3 = 2, D. Adding count first keeps the unsigned index
      // from wrapping below zero. A lone bead points to itself both ways.
      for (std::size_t k = 0; k < count; ++k) {
        kept[k].second->SetItem("N", refTo(kept[(k + 1) % count].first));
        kept[k].second->SetItem("V", refTo(kept[(k + count - 1) % count].first));
      }
      // The former first bead may be gone, so the thread starts at the first kept one. That bead
      // also gets /T, the link back to the thread, which needs the thread to be an indirect
      // object.
      thread->SetItem("F", refTo(kept.front().first));
      if (auto* ref = As<TPDFIndRef>(item)) kept.front().second->SetItem("T", refTo(ref));
    }
    if (threads->Count() == 0) catalog_->RemoveItem("Threads");
  }

  TPDFLeftoverSource& s_;
  TPDFDictionary* catalog_ = nullptr;
  // Object numbers found gone: pages, annotations, fields, structure elements, threads and beads.
  // This is the result of Run.
  std::unordered_set<std::int32_t> gone_;
  std::unordered_set<std::int32_t> keptAnnots_;
  // Unset until RemovedAnnotations is first called, which tells "not read yet" from "none".
  std::optional<std::unordered_set<std::int32_t>> removedAnnots_;
  std::unordered_set<std::int64_t> removedKeys_;  // parent-tree keys of removed pages and annotations
  std::optional<std::map<std::string, TPDFObject*>> namedByString_;
  // Visited dictionaries by address, which covers direct ones without a number too. Each walk has
  // its own set, so a dictionary seen as a field can still be visited as a structure element.
  std::unordered_set<const TPDFDictionary*> treeSeen_, fieldsSeen_, elementsSeen_;
  std::size_t walked_ = 0;
  bool fieldGone_ = false;
};

// The document as a source: pages deleted from its tree are the removed ones.
class TDocumentLeftoverSource final : public TPDFLeftoverSource {
 public:
  // Takes a snapshot of the page lists, so later changes to the page tree are not seen. Kept pages
  // are gathered first: a page listed as removed but still present in the tree counts as kept.
  explicit TDocumentLeftoverSource(TPDFDocument& doc) : doc_(doc) {
    TPDFPageTree& tree = doc.PageTree();
    const int count = tree.PageCount();
    for (int n = 1; n <= count; ++n)
      if (TPDFIndRef* kid = tree.PageKidReference(n)) kept_.push_back(kid->RefObjectNumber());
    keptSet_.insert(kept_.begin(), kept_.end());
    for (std::int32_t n : doc.RemovedPages())
      if (keptSet_.count(n) == 0) removed_.push_back(n);
    removedSet_.insert(removed_.begin(), removed_.end());
  }

  TPDFDictionary* Catalog() override { return doc_.Catalog(); }
  TPDFObject* Object(std::int32_t number) override { return doc_.ResolveObjectNumber(number); }
  const std::vector<std::int32_t>& KeptPages() override { return kept_; }
  const std::vector<std::int32_t>& RemovedPages() override { return removed_; }
  bool IsRemovedPage(std::int32_t number) override {
    if (keptSet_.count(number) > 0) return false;
    if (removedSet_.count(number) > 0) return true;
    // A page object in neither list is no longer reachable as a page of the tree, so it counts as
    // removed too. Other kinds of object do not.
    auto* dict = As<TPDFDictionary>(doc_.ResolveObjectNumber(number));
    return dict != nullptr && dict->TypeName() == "Page";
  }

 private:
  TPDFDocument& doc_;
  std::vector<std::int32_t> kept_, removed_;
  std::unordered_set<std::int32_t> keptSet_, removedSet_;
};

// Replaces every reference to Gone reached from the trailer with null (an
// entry of a dictionary goes).
void CutReferences(TPDFDocument& doc, const std::unordered_set<std::int32_t>& gone) {
  // An explicit stack replaces recursion, so deep nesting can't exhaust the call stack. Objects
  // are visited once by address, and object numbers are resolved once.
  std::vector<TPDFObject*> stack{&doc.Trailer()};
  std::unordered_set<const TPDFObject*> seen;
  std::unordered_set<std::int32_t> followed;
  auto isGone = [&](const TPDFObject* obj) { return gone.count(RefNumber(obj)) > 0; };
  while (!stack.empty()) {
    TPDFObject* value = stack.back();
    stack.pop_back();
    if (value == nullptr || !seen.insert(value).second) continue;
    switch (value->Kind()) {
      case TPDFObjectKind::IndRef: {
        const std::int32_t number = static_cast<TPDFIndRef*>(value)->RefObjectNumber();
        if (followed.insert(number).second) stack.push_back(doc.ResolveObjectNumber(number));
        break;
      }
      case TPDFObjectKind::Array: {
        auto* array = static_cast<TPDFArray*>(value);
        for (std::size_t i = 0; i < array->Count(); ++i) {
          TPDFObject* item = array->Item(static_cast<std::ptrdiff_t>(i));
          // Null keeps the other items at their positions, which arrays such as destinations
          // depend on. The cut reference is not pushed, so the walk does not enter a gone object
          // through it.
          if (isGone(item))
            array->Replace(static_cast<std::ptrdiff_t>(i), array->Pool().NewNull());
          else
            stack.push_back(item);
        }
        break;
      }
      case TPDFObjectKind::Dictionary: {
        auto* dict = static_cast<TPDFDictionary*>(value);
        // In a dictionary a null value means the same as no entry, so the key is dropped, after
        // the loop because removal shifts the indexes.
        std::vector<std::string> drop;
        for (std::size_t i = 0; i < dict->Count(); ++i) {
          TPDFPair pair = dict->Pair(static_cast<std::ptrdiff_t>(i));
          if (pair.Key != nullptr && isGone(pair.Value))
            drop.push_back(pair.Key->Value());
          else
            stack.push_back(pair.Value);
        }
        for (const std::string& key : drop) dict->RemoveItem(key);
        break;
      }
      case TPDFObjectKind::Stream:
        // References can sit in a stream's dictionary only; its data is not searched.
        stack.push_back(static_cast<TPDFStream*>(value)->Dictionary());
        break;
      default:
        break;
    }
  }
}

}  // namespace

// Prunes the structures but leaves other references alone; cutting those to the returned numbers
// is up to the caller.
std::unordered_set<std::int32_t> RemovePageLeftovers(TPDFLeftoverSource& source) {
  return TLeftoverPruner(source).Run();
}

void RemovePageLeftovers(TPDFDocument& document) {
  if (document.RemovedPages().empty()) return;
  TDocumentLeftoverSource source(document);
  // Pruning has to precede the cut: once a page reference is null, a destination or bead no longer
  // shows which page it meant.
  std::unordered_set<std::int32_t> gone = RemovePageLeftovers(source);
  // The pruner records only the removed pages it came across, so the rest are added here.
  for (std::int32_t n : source.RemovedPages()) gone.insert(n);
  if (!gone.empty()) CutReferences(document, gone);
}

}  // namespace leafcutter::engine
