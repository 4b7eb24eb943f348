// Range lists and the deep copy of pages between documents.
#include "engine/document/PageRanges.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/document/Document.h"
#include "engine/document/DocumentLimits.h"
#include "engine/objects/EngineLimits.h"

namespace leafcutter::engine {

// Works in two passes: the text is first reduced to digits, commas and hyphens, then each
// comma-separated token is read as a number or a range and its pages appended in the order
// written. An empty result stands both for a refused list and for one that names no usable page,
// so callers can't tell them apart.
std::vector<int> ParsePageRanges(std::u16string_view text, int lowest, int highest, bool sort,
                                 bool allowDuplicates, bool failOnDuplicate, bool failOnBadCharacter,
                                 bool failOnOutOfRange) {
  // Dropped characters join what stood around them: "1 - 3" reads as "1-3", but "1 2" reads as 12.
  std::string kept;
  for (char16_t c : text) {
    if ((c >= u'0' && c <= u'9') || c == u',' || c == u'-')
      kept += static_cast<char>(c);
    else if (failOnBadCharacter)
      return {};
  }
  if (kept.empty()) return {};
  std::vector<int> pages;
  std::unordered_set<int> present;
  // The whole part has to be a number that fits an int. So "4-" fails on its empty second half and
  // "1-2-3" on the leftover "-3"; such tokens are skipped, whatever the fail flags say.
  auto parseNumber = [](std::string_view part, int& value) {
    if (part.empty()) return false;
    auto res = std::from_chars(part.data(), part.data() + part.size(), value);
    return res.ec == std::errc() && res.ptr == part.data() + part.size();
  };
  std::size_t pos = 0;
  while (pos <= kept.size()) {
    std::size_t comma = kept.find(',', pos);
    if (comma == std::string::npos) comma = kept.size();
    std::string_view token(kept.data() + pos, comma - pos);
    pos = comma + 1;
    if (token.empty()) continue;
    int first = 0, last = 0;
    std::size_t minus = token.find('-');
    bool valid;
    if (minus == std::string_view::npos) {
      valid = parseNumber(token, first);
      last = first;
    } else {
      valid = parseNumber(token.substr(0, minus), first) && parseNumber(token.substr(minus + 1), last);
    }
    if (!valid) continue;
    // A range may run backwards: "5-3" gives 5, 4, 3, an order that lasts unless sort is set.
    const int step = last < first ? -1 : 1;
    if (failOnOutOfRange) {
      if (std::min(first, last) < lowest || std::max(first, last) > highest) return {};
    }
    // Only pages inside lowest..highest are visited, so a huge range costs
    // no more than the document's page count.
    long long from = first, to = last;
    // With bounds 1..10, "8-100" visits 8, 9, 10. A range wholly outside, such as "20-30", ends up
    // with from 20 and to 10, so the loop below does not run. The long long counter can step past
    // the last int without overflow.
    if (step > 0) {
      from = std::max<long long>(from, lowest);
      to = std::min<long long>(to, highest);
    } else {
      from = std::min<long long>(from, highest);
      to = std::max<long long>(to, lowest);
    }
    for (long long p = from; step > 0 ? p <= to : p >= to; p += step) {
      const int page = static_cast<int>(p);
      if (present.count(page) > 0) {
        if (failOnDuplicate) return {};
        if (!allowDuplicates) continue;
      }
      // This leaves the current token only, but later tokens stop here as well at their first new
      // page, so the cap holds for the whole list.
      if (pages.size() >= static_cast<std::size_t>(kMaxPagesPerOperation)) break;
      pages.push_back(page);
      present.insert(page);
    }
  }
  if (sort) std::stable_sort(pages.begin(), pages.end());
  return pages;
}

namespace {

// Copies values of one document into another, each source object once.
class TPDFDeepCopier {
 public:
  TPDFDeepCopier(TPDFDocument& target, TPDFDocument& source) : t_(target), s_(source) {}

  // Source object number to target object number. CopyPagesFrom enters the selected pages first,
  // so references to them lead to the pages already in the target tree and no second copy is made.
  std::unordered_map<std::int32_t, std::int32_t> Map;
  // Source pages left out. It has to be complete before the first Copy: a page reference met
  // earlier would be copied in full, along with what that page leads to.
  std::unordered_set<std::int32_t> Dropped;
  // (source page left out, the object standing for it in the target).
  std::vector<std::pair<std::int32_t, std::int32_t>> Stubs;

  // Direct values are copied by recursion, and nesting beyond the bound turns into null. A
  // reference ends the recursion: its object is queued for Drain, so the result is complete only
  // after Drain has run.
  TPDFObject* Copy(TPDFObject* value, int depth = 0) {
    TPDFStructure& pool = t_.ObjectPool();
    if (value == nullptr || depth > kMaxNestingDepth) return pool.NewNull();
    switch (value->Kind()) {
      case TPDFObjectKind::Boolean:
        return pool.NewBoolean(static_cast<TPDFBoolean*>(value)->Value());
      case TPDFObjectKind::Numeric:
        return pool.NewNumeric(static_cast<TPDFNumeric*>(value)->Value());
      case TPDFObjectKind::String: {
        auto* s = static_cast<TPDFString*>(value);
        return pool.NewString(s->Value(), s->HexForm());
      }
      case TPDFObjectKind::Name:
        return pool.NewName(static_cast<TPDFName*>(value)->Value());
      case TPDFObjectKind::Null:
        return pool.NewNull();
      case TPDFObjectKind::IndRef:
        return CopyReference(static_cast<TPDFIndRef*>(value));
      case TPDFObjectKind::Array: {
        auto* array = static_cast<TPDFArray*>(value);
        TPDFArray* out = pool.NewArray();
        for (std::size_t i = 0; i < array->Count(); ++i)
          out->Add(Copy(array->Item(static_cast<std::ptrdiff_t>(i)), depth + 1));
        return out;
      }
      case TPDFObjectKind::Dictionary:
        return CopyDictionary(static_cast<TPDFDictionary*>(value), depth);
      case TPDFObjectKind::Stream: {
        auto* stream = static_cast<TPDFStream*>(value);
        // The data goes over still encoded, which is why the copied dictionary's filter entries go
        // on describing it.
        TPDFStream* out = pool.NewStreamWith(CopyDictionary(stream->Dictionary(), depth), stream->RawData());
        out->SetRawData(stream->RawData());
        return out;
      }
    }
    return pool.NewNull();
  }

  // Copies the objects met so far (iteratively: reference chains cost no stack).
  void Drain() {
    // Copy may queue further objects while this runs, so the loop goes on until nothing new turns
    // up. Each object starts again at depth 0.
    while (!pending_.empty()) {
      auto [src, number] = pending_.front();
      pending_.pop_front();
      TPDFObject* value = src->GetValue();
      TPDFIndObj* target = t_.FindObject(number);
      if (target == nullptr) continue;
      target->SetValue(Copy(value));
    }
  }

 private:
  TPDFDictionary* CopyDictionary(TPDFDictionary* dict, int depth) {
    TPDFDictionary* out = t_.ObjectPool().NewDictionary();
    for (std::size_t i = 0; i < dict->Count(); ++i) {
      TPDFPair pair = dict->Pair(static_cast<std::ptrdiff_t>(i));
      if (pair.Key == nullptr) continue;
      out->SetItem(pair.Key->Value(), Copy(pair.Value, depth + 1));
    }
    return out;
  }

  TPDFObject* CopyReference(TPDFIndRef* ref) {
    TPDFStructure& pool = t_.ObjectPool();
    const std::int32_t number = ref->RefObjectNumber();
    if (auto it = Map.find(number); it != Map.end()) return pool.NewRef(it->second, 0);
    if (Dropped.count(number) > 0) {
      // A page left out is referred to by a bare page object outside the
      // tree, for the save to remove what leads to it.
      TPDFIndRef* stub = t_.AddObject(pool.ParseText("<< /Type /Page >>"));
      Map[number] = stub->RefObjectNumber();
      Stubs.emplace_back(number, stub->RefObjectNumber());
      return stub;
    }
    TPDFIndObj* src = s_.FindObject(number);
    if (src == nullptr) return pool.NewNull();
    TPDFIndRef* copy = t_.AddObject(pool.NewNull());  // placeholder, filled by Drain
    // Entered before the object's contents are copied, so cycles end: when A refers to B and B
    // back to A, the second reference to A is answered from Map.
    Map[number] = copy->RefObjectNumber();
    pending_.emplace_back(src, copy->RefObjectNumber());
    return copy;
  }

  TPDFDocument& t_;
  TPDFDocument& s_;
  std::deque<std::pair<TPDFIndObj*, std::int32_t>> pending_;
};

// The number by which references name the page: that of its entry in the tree when there is one,
// else the page's own. 0 means no such page, or a page without an object number, which no
// reference can name.
std::int32_t PageObjectNumber(TPDFDocument& doc, int number) {
  TPDFDictionary* page = doc.PageTree().FindPage(number);
  if (page == nullptr) return 0;
  if (TPDFIndRef* kid = doc.PageTree().PageKidReference(number)) return kid->RefObjectNumber();
  return page->Indirect() ? page->ObjectNumber() : 0;
}

// A value of the wrong type is replaced like a missing one, so callers can rely on all three
// entries having the right kind.
void EnsureFormEntries(TPDFDocument& doc, TPDFDictionary* form) {
  TPDFStructure& pool = doc.ObjectPool();
  if (doc.ResolveAs<TPDFArray>(form->Lookup("Fields")) == nullptr) form->SetItem("Fields", pool.NewArray());
  if (doc.ResolveAs<TPDFArray>(form->Lookup("CO")) == nullptr) form->SetItem("CO", pool.NewArray());
  if (doc.ResolveAs<TPDFDictionary>(form->Lookup("DR")) == nullptr) form->SetItem("DR", pool.NewDictionary());
}

}  // namespace

bool CopyPagesFrom(TPDFDocument& target, TPDFDocument& source, std::u16string_view rangeList) {
  TPDFPageTree& sourceTree = source.PageTree();
  const int sourceCount = sourceTree.PageCount();
  // The list comes out ascending and without repeats: "3,1-2,3" gives 1, 2, 3. The two loops below
  // depend on this, as one hands out target pages in source order and the other in list order.
  std::vector<int> list = ParsePageRanges(rangeList, 1, sourceCount, true, false, false, false, false);
  if (list.empty()) return false;
  TPDFStructure& sourcePool = source.ObjectPool();
  TPDFStructure& pool = target.ObjectPool();
  TPDFPageTree& tree = target.PageTree();

  const int p = tree.PageCount();
  // Inserting comes before deleting, so the tree is not left empty in between. For a target that
  // came with one page, the blanks then become pages 1 to list.size(), the numbers used from here
  // on.
  tree.InsertBlankPages(p + 1, static_cast<int>(list.size()), 612, 792);
  tree.DeletePages(p, 1);

  TPDFDeepCopier copier(target, source);
  std::set<int> selected(list.begin(), list.end());
  int next = 1;
  // With pages 2 and 4 chosen out of 5, Map leads page 2 to target page 1 and page 4 to target
  // page 2, while 1, 3 and 5 go to Dropped.
  for (int n = 1; n <= sourceCount; ++n) {
    std::int32_t number = PageObjectNumber(source, n);
    if (selected.count(n) > 0) {
      std::int32_t copy = PageObjectNumber(target, next++);
      if (number > 0 && copy > 0) copier.Map[number] = copy;
    } else if (number > 0) {
      copier.Dropped.insert(number);
    }
  }

  for (std::size_t k = 0; k < list.size(); ++k) {
    TPDFDictionary* page = sourceTree.FindPage(list[k]);
    TPDFDictionary* copy = tree.FindPage(static_cast<int>(k) + 1);
    if (page == nullptr || copy == nullptr) continue;
    // Inherited attributes become the page's own, so that the copy needs no
    // source tree node.
    TPDFObject* mediaBox = sourceTree.InheritedAttribute(page, "MediaBox", false);
    if (mediaBox == nullptr) {
      const std::int64_t box[] = {0, 0, 612, 792};
      mediaBox = sourcePool.NewArrayOfIntegers(box);
    }
    // Set on the source page itself, so the loop over its entries below carries these values over
    // with the rest.
    page->SetItem("MediaBox", mediaBox);
    TPDFObject* cropBox = sourceTree.InheritedAttribute(page, "CropBox", false);
    page->SetItem("CropBox", cropBox != nullptr ? cropBox : mediaBox);
    TPDFObject* rotate = sourceTree.InheritedAttribute(page, "Rotate", false);
    page->SetItem("Rotate", rotate != nullptr ? rotate : sourcePool.NewNumeric(0));
    TPDFObject* resources = sourceTree.InheritedAttribute(page, "Resources", false);
    page->SetItem("Resources", resources != nullptr ? resources : sourcePool.NewDictionary());

    // The blank page's own link into the target tree, which has to outlast the entries copied over
    // it.
    TPDFObject* parent = copy->Lookup("Parent");
    for (std::size_t i = 0; i < page->Count(); ++i) {
      TPDFPair pair = page->Pair(static_cast<std::ptrdiff_t>(i));
      // The source tree above the page is of no use to the copy.
      if (pair.Key == nullptr || pair.Key->Value() == "Parent") continue;
      copy->SetItem(pair.Key->Value(), copier.Copy(pair.Value));
    }
    if (parent != nullptr) copy->SetItem("Parent", parent);
    copier.Drain();
  }

  // The form's field list.
  TPDFDictionary* sourceCatalog = source.Catalog();
  // The other spelling is renamed only when the proper key is absent, so an existing form is not
  // overwritten.
  if (sourceCatalog->Lookup("Acroform") != nullptr && sourceCatalog->Lookup("AcroForm") == nullptr)
    sourceCatalog->RenameKey("Acroform", "AcroForm");
  if (auto* sourceForm = source.ResolveAs<TPDFDictionary>(sourceCatalog->Lookup("AcroForm"))) {
    EnsureFormEntries(source, sourceForm);
    TPDFDictionary* catalog = target.Catalog();
    auto* form = target.ResolveAs<TPDFDictionary>(catalog->Lookup("AcroForm"));
    if (form == nullptr) {
      form = pool.NewDictionary();
      form->SetItem("Fields", pool.NewArray());
      catalog->SetItem("AcroForm", target.AddObject(form));
    }
    EnsureFormEntries(target, form);
    for (const char* key : {"Fields", "CO"}) {
      auto* from = source.ResolveAs<TPDFArray>(sourceForm->Lookup(key));
      auto* to = target.ResolveAs<TPDFArray>(form->Lookup(key));
      for (std::size_t i = 0; from != nullptr && to != nullptr && i < from->Count(); ++i) {
        auto* ref = As<TPDFIndRef>(from->Item(static_cast<std::ptrdiff_t>(i)));
        if (ref == nullptr) continue;
        // Only fields that the page copies have already led to are listed; the others are not
        // pulled in. This is why the form comes after all pages have been drained.
        auto it = copier.Map.find(ref->RefObjectNumber());
        if (it != copier.Map.end()) to->Add(pool.NewRef(it->second, 0));
      }
    }
    auto* sourceDR = source.ResolveAs<TPDFDictionary>(sourceForm->Lookup("DR"));
    auto* dr = target.ResolveAs<TPDFDictionary>(form->Lookup("DR"));
    if (sourceDR != nullptr && dr != nullptr) {
      auto* sourceFonts = source.ResolveAs<TPDFDictionary>(sourceDR->Lookup("Font"));
      auto* fonts = target.ResolveAs<TPDFDictionary>(dr->Lookup("Font"));
      // Fonts are merged by name, and a source font replaces a target font of the same name. When
      // the target has no font dictionary, the source's is copied as a whole.
      if (sourceFonts != nullptr && fonts != nullptr) {
        for (std::size_t i = 0; i < sourceFonts->Count(); ++i) {
          TPDFPair pair = sourceFonts->Pair(static_cast<std::ptrdiff_t>(i));
          if (pair.Key != nullptr) fonts->SetItem(pair.Key->Value(), copier.Copy(pair.Value));
        }
      } else if (sourceFonts != nullptr) {
        dr->SetItem("Font", copier.Copy(sourceDR->Lookup("Font")));
      }
    }
    copier.Drain();
  }

  // Article threads run through the pages: the copied ones lose the beads of
  // the pages left out when the target is saved.
  if (TPDFObject* threads = sourceCatalog->Lookup("Threads")) {
    // This replaces any threads the target had. Copying them can meet further pages left out and
    // so add to Stubs, so it has to come before the loop over them.
    target.Catalog()->SetItem("Threads", copier.Copy(threads));
    copier.Drain();
  }
  // The objects standing for pages left out show the copies of their
  // annotations (so that fields shown only there go as well).
  std::vector<std::int32_t> stubs;
  for (const auto& [from, stub] : copier.Stubs) {
    stubs.push_back(stub);
    TPDFDictionary* page = source.ResolveAs<TPDFDictionary>(source.ResolveObjectNumber(from));
    auto* annots = page != nullptr ? source.ResolveAs<TPDFArray>(page->Lookup("Annots")) : nullptr;
    auto* standIn = target.ResolveAs<TPDFDictionary>(target.ResolveObjectNumber(stub));
    if (annots == nullptr || standIn == nullptr) continue;
    TPDFArray* copied = pool.NewArray();
    for (std::size_t i = 0; i < annots->Count(); ++i) {
      auto* ref = As<TPDFIndRef>(annots->Item(static_cast<std::ptrdiff_t>(i)));
      if (ref == nullptr) continue;
      if (auto it = copier.Map.find(ref->RefObjectNumber()); it != copier.Map.end())
        copied->Add(pool.NewRef(it->second, 0));
    }
    standIn->SetItem("Annots", copied);
  }
  target.NoteRemovedPages(stubs);
  return true;
}

}  // namespace leafcutter::engine
