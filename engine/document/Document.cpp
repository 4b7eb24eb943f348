// Document loading, the object table and its index, the catalog, the
// outline and the empty document.
#include "engine/document/Document.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "engine/document/DocumentInfo.h"
#include "engine/document/DocumentLimits.h"
#include "engine/document/ObjectReadCheck.h"
#include "engine/document/PageTreeWalk.h"
#include "engine/objects/CryptoPrimitives.h"
#include "engine/objects/EngineLimits.h"
#include "engine/objects/XRefReader.h"
#include "platform/LocalClock.h"

namespace leafcutter::engine {

// Turns the bytes of a PDF into a table of numbered objects that are parsed on first use, and
// keeps catalog, outline and page labels consistent when pages go. A load runs through
// LoadFromSharedBytes, which calls LoadOnce up to three times per starting offset; LoadOnce resets
// the document, asks the XRefSource hook for rows, builds the table, parses the trailer, sets up
// decryption and then hands the page root to the page tree. Lookups go from a number through the
// sorted index_ to a position in table_, so any change of positions must be followed by
// RebuildIndex. Values live in pool_, which SetupPool replaces, so no object pointer may be kept
// across a Reset or a load.
TPDFLoadHooks DefaultLoadHooks() { return StandardLoadHooks(); }

// Sorts in place with shrinking gaps; 10 entries use the gaps 5, 2 and 1. A gap of 2 or more never
// rounds to 0, so a pass with gap 1 comes last and leaves the numbers fully ordered. The sort is
// not stable: entries with equal numbers can change places in the wider passes, and that final
// order decides which one FindObject returns.
void ShellSortObjectIndex(std::vector<std::pair<std::int32_t, std::size_t>>& index) {
  const std::size_t n = index.size();
  std::size_t gap = n / 2;
  while (gap > 0) {
    for (std::size_t i = gap; i < n; ++i) {
      auto item = index[i];
      std::size_t j = i;
      // Moves down only past strictly greater numbers.
      while (j >= gap && index[j - gap].first > item.first) {
        index[j] = index[j - gap];
        j -= gap;
      }
      index[j] = item;
    }
    // Gap 2 gives 0.91, rounded to 1; gap 1 gives 0.45, rounded to 0, which ends the loop.
    gap = static_cast<std::size_t>(std::lround(static_cast<double>(gap) / 2.2));
  }
}

TPDFDocument::TPDFDocument() : hooks_(DefaultLoadHooks()) {
  pageTree_ = std::make_unique<TPDFPageTree>(*this);
  SetupPool();
}

TPDFDocument::~TPDFDocument() {
  // Objects refer to the pool; drop them first.
  xmp_.reset();
  table_.clear();
}

// Gives the document an empty table, a fresh pool and an empty trailer. The entries go before the
// pool is replaced because their values live in it, and trailer_ is set again at once because its
// old dictionary went with the old pool.
void TPDFDocument::SetupPool() {
  table_.clear();
  index_.clear();
  pool_ = std::make_unique<TPDFStructure>();
  // References resolve by object number alone; the generation passed in is ignored. The callback
  // captures this, which stays valid because the document cannot be copied and owns the pool.
  pool_->OnResolveReference = [this](TPDFIndRef&, std::int32_t number, std::int32_t) {
    TPDFIndObj* obj = FindObject(number);
    return obj != nullptr ? obj->GetValue() : nullptr;
  };
  trailer_ = pool_->NewDictionary();
}

// Leaves bytes_, bytesKeeper_, hooks_ and loadError_ alone. LoadOnce depends on that to start
// again on the same bytes, and a failed load depends on it to keep its reason. The page tree lets
// go of its root before SetupPool destroys the dictionary it points to.
void TPDFDocument::Reset() {
  xmp_.reset();
  pageTree_->Reset(nullptr);
  SetupPool();
  highest_ = 0;
  Version = "1.4";
  VersionSet = false;
  Repaired = Linearized = ModDatePinned = false;
  UserAccepted = OwnerAccepted = false;
  encrypted_ = decryptOnLoad_ = false;
  usedObjectStreams_ = false;
  encryptObjectNumber_ = 0;
  removedPages_.clear();
  securityState_.reset();
  diagnostics_.Clear();
}

// ------------------------------------------------------------------ table

TPDFIndObj* TPDFDocument::FindObject(std::int32_t number) {
  // The first pair whose number is not below the wanted one is found, so among duplicates the
  // entry that the sort put first wins. A gap in the numbers ends on a higher number and gives
  // nullptr.
  auto it = std::lower_bound(index_.begin(), index_.end(), number,
                             [](const auto& e, std::int32_t n) { return e.first < n; });
  if (it == index_.end() || it->first != number) return nullptr;
  return table_[it->second].get();
}

// Swaps the entry for an unloaded one at the same table position, so index_ stays valid. Pointers
// to the old entry or into its value are dead afterwards.
bool TPDFDocument::ForgetValue(std::int32_t number) {
  auto it = std::lower_bound(index_.begin(), index_.end(), number,
                             [](const auto& e, std::int32_t n) { return e.first < n; });
  if (it == index_.end() || it->first != number) return false;
  std::unique_ptr<TPDFIndObj>& slot = table_[it->second];
  const TPDFIndObj& old = *slot;
  // Changed values and those without a readable place in the file are refused, because reading
  // again would lose them or could not bring them back.
  if (!old.Loaded() || old.Value() == nullptr || old.HeldAsText() || old.Missing() || old.IsChanged())
    return false;
  // A fresh entry at the same place in the file loads (and decrypts) the
  // value again on its next use.
  auto fresh = std::make_unique<TPDFIndObj>(*this, old.ObjectNumber, old.Generation);
  fresh->Start = old.Start;
  fresh->Length = old.Length;
  fresh->InObjectStream = old.InObjectStream;
  fresh->StreamObjNum = old.StreamObjNum;
  fresh->StreamIndex = old.StreamIndex;
  // The value is fetched before the swap because old refers to the entry that the assignment below
  // destroys.
  TPDFObject* value = old.Value();
  slot = std::move(fresh);
  value->FreeTree();
  // The reach index of page deletions names objects by address.
  if (pageTree_) pageTree_->InvalidateReach();
  return true;
}

TPDFObject* TPDFDocument::ResolveObjectNumber(std::int32_t objectNumber) {
  TPDFIndObj* obj = FindObject(objectNumber);
  return obj != nullptr ? obj->GetValue() : nullptr;
}

// A direct object comes back on the first pass and costs no lookup. Two objects that refer to each
// other use up the hops, and the check after the loop then turns the remaining reference into
// nullptr, so callers never receive a reference.
TPDFObject* TPDFDocument::Resolve(TPDFObject* obj) {
  for (int hops = 0; hops < kMaxReferenceHops && obj != nullptr; ++hops) {
    auto* ref = As<TPDFIndRef>(obj);
    if (ref == nullptr) return obj;
    obj = ResolveObjectNumber(ref->RefObjectNumber());
  }
  return As<TPDFIndRef>(obj) != nullptr ? nullptr : obj;
}

// Needed after table_ was filled or had entries erased, since the pairs hold positions and an
// erase shifts the later ones.
void TPDFDocument::RebuildIndex() {
  index_.clear();
  index_.reserve(table_.size());
  for (std::size_t i = 0; i < table_.size(); ++i) index_.emplace_back(table_[i]->ObjectNumber, i);
  ShellSortObjectIndex(index_);
}

TPDFIndRef* TPDFDocument::AddObject(TPDFObject* value) {
  // Checked before anything changes, so a refused object leaves highest_, the table and /Size as
  // they were.
  if (highest_ >= kMaxObjectNumber) throw TPDFError(TPDFErrorKind::Limit, "Too many objects");
  const std::int32_t number = ++highest_;
  auto obj = std::make_unique<TPDFIndObj>(*this, number, 0);
  obj->SetValue(value);
  obj->SetPlain(true);
  table_.push_back(std::move(obj));
  // The new number is above every other one: the index stays sorted.
  index_.emplace_back(number, table_.size() - 1);
  // /Size is one more than the highest number: the first object of an empty document gets number 1
  // and sets /Size to 2.
  trailer_->SetItem("Size", pool_->NewNumeric(number + 1));
  return pool_->NewRef(number, 0);
}

// Filters the rows, puts them in file order and works out the byte range of those without a
// length. It appends to table_, so it counts on the Reset at the start of LoadOnce.
void TPDFDocument::BuildTable(const TPDFXRefData& data) {
  std::vector<const TPDFDocumentRow*> rows;
  for (const auto& row : data.Rows) {
    // Number 0 heads the list of free entries in a PDF and is never a real object.
    if (!row.InUse || row.Generation < 0 || row.Number <= 0) continue;
    if (row.Number > kMaxObjectNumber) {
      diagnostics_.Add(TPDFDiagnosticKind::ObjectSkipped, "object number beyond the engine's bound",
                       row.Number);
      continue;
    }
    // Compressed rows are exempt because they are located by stream number and index, not by a
    // file offset.
    if (!row.Compressed && row.Offset >= bytes_.size()) {
      diagnostics_.Add(TPDFDiagnosticKind::ObjectSkipped, "listed at an offset beyond the end of the file",
                       row.Number, static_cast<std::int64_t>(row.Offset));
      continue;
    }
    rows.push_back(&row);
  }
  // Known starting points in the file, both objects and cross-reference sections, serve as ends
  // for the objects before them. With objects at 15 and 80 and a section at 200, the lengths come
  // out as 65 and 120.
  std::vector<std::uint64_t> bounds(data.SectionOffsets.begin(), data.SectionOffsets.end());
  for (const auto* row : rows)
    if (!row->Compressed) bounds.push_back(row->Offset);
  std::sort(bounds.begin(), bounds.end());
  // File order; objects at one offset by number. Members of object streams follow.
  std::stable_sort(rows.begin(), rows.end(), [](const TPDFDocumentRow* a, const TPDFDocumentRow* b) {
    // Compressed rows compare as equal to one another, so the stable sort keeps them in the order
    // in which they were delivered.
    if (a->Compressed != b->Compressed) return !a->Compressed;
    if (a->Compressed) return false;
    if (a->Offset != b->Offset) return a->Offset < b->Offset;
    return a->Number < b->Number;
  });
  table_.reserve(rows.size());
  // The stated highest number is forced into the range from 0 to kMaxObjectNumber; the loop below
  // raises it when a row has a higher one.
  std::int64_t highest = std::max<std::int64_t>(0, std::min(data.HighestNumber, kMaxObjectNumber));
  for (const auto* row : rows) {
    auto obj = std::make_unique<TPDFIndObj>(*this, row->Number, row->Generation);
    if (row->Compressed) {
      usedObjectStreams_ = true;
      obj->InObjectStream = true;
      obj->StreamObjNum = row->StreamNum;
      obj->StreamIndex = row->Index;
    } else {
      obj->Start = static_cast<std::size_t>(row->Offset);
      std::uint64_t length = row->Length;
      if (length == 0) {
        // The search is for a strictly greater bound, so two objects listed at one offset both run
        // to the next different start instead of getting length 0. The last one runs to the end of
        // the bytes.
        auto next = std::upper_bound(bounds.begin(), bounds.end(), row->Offset);
        std::uint64_t end = next == bounds.end() ? bytes_.size() : *next;
        length = end - row->Offset;
      }
      obj->Length = static_cast<std::size_t>(length);
    }
    highest = std::max<std::int64_t>(highest, row->Number);
    table_.push_back(std::move(obj));
  }
  highest_ = static_cast<std::int32_t>(highest);
  RebuildIndex();
}

// ------------------------------------------------------------------ loading

int TPDFDocument::LoadFromBytes(std::string bytes, std::u16string_view password) {
  auto kept = std::make_shared<const std::string>(std::move(bytes));
  // The view is taken before kept is moved away. Moving the shared pointer does not move the
  // string, so the view stays valid for as long as the keeper lives.
  const std::string_view view = *kept;
  return LoadFromSharedBytes(std::move(kept), view, password);
}

int TPDFDocument::LoadFromSharedBytes(std::shared_ptr<const void> keeper, std::string_view bytes,
                                      std::u16string_view password) {
  // Values read from the old bytes may borrow them (stream bodies): they go
  // before the bytes do.
  Reset();
  bytesKeeper_ = std::move(keeper);
  bytes_ = bytes;
  loadError_.reset();
  // Turns exceptions into an outcome and keeps the reason in loadError_. A failed attempt leaves
  // its partial state in place, so Repaired can still be read after it; the next LoadOnce or the
  // final Reset clears it.
  auto attempt = [&](bool scanOnly) {
    try {
      LoadOnce(password, scanOnly);
      loadError_.reset();
      return static_cast<int>(kLoadOk);
    } catch (const TPDFError& e) {
      loadError_ = std::make_unique<TPDFError>(e);
    } catch (const std::exception& e) {
      loadError_ = std::make_unique<TPDFError>(TPDFErrorKind::Internal, e.what());
    } catch (...) {
      loadError_ = std::make_unique<TPDFError>(TPDFErrorKind::Internal, "unknown failure");
    }
    return static_cast<int>(loadError_->Kind() == TPDFErrorKind::Password ? kLoadPassword : kLoadUnreadable);
  };
  // Cross-reference data that reads but leads to no pages (or to no
  // catalog): the file is judged by a scan of its objects, as the analysis
  // and the page copy judge it. The first reading stands when the scan finds
  // no pages either.
  auto load = [&]() {
    int outcome = attempt(false);
    // A password failure counts as neither unreadable nor pageless, so it is returned at once and
    // no scan is tried.
    const bool noPages = outcome == kLoadUnreadable || (outcome == kLoadOk && PageTree().PageCount() == 0);
    // When Repaired is set, the first reading was itself a rebuilt one and a second scan would add
    // nothing. Without a header a scan would fail in the same way, so that case is left to the
    // search for a late header.
    if (!noPages || Repaired || (loadError_ && loadError_->Kind() == TPDFErrorKind::NotPdf)) return outcome;
    if (attempt(true) == kLoadOk && PageTree().PageCount() > 0) return static_cast<int>(kLoadOk);
    // The scan has overwritten the document and loadError_, so the first reading is run again to
    // bring back its state and its reason.
    return attempt(false);
  };
  int outcome = load();
  // No header in the first bytes: a later one starts the file (the
  // direct-access reader starts it there too).
  if (outcome == kLoadUnreadable && loadError_ && loadError_->Kind() == TPDFErrorKind::NotPdf) {
    std::size_t pos = FindLateHeaderMarker(bytes_);
    if (pos != std::string_view::npos) {
      // Shortening the view makes the offsets of the whole load count from the late header. With
      // 20 bytes in front, an object listed at 15 is looked for at byte 35 of the original data.
      bytes_.remove_prefix(pos);
      outcome = load();
      // The note is added after the load because LoadOnce clears the diagnostics when it starts.
      if (outcome == kLoadOk)
        diagnostics_.Add(TPDFDiagnosticKind::Repaired,
                         "the header is preceded by " + std::to_string(pos) +
                             " bytes of something else; they were left out",
                         -1, static_cast<std::int64_t>(pos));
    }
  }
  // Drops what a failed attempt left behind; loadError_ survives for LoadError().
  if (outcome != kLoadOk) Reset();
  return outcome;
}

// The order of steps matters: the table must exist before trailer references can resolve, and
// decryption must be set up before the catalog and pages are read, since an object is decrypted
// when it is loaded.
void TPDFDocument::LoadOnce(std::u16string_view password, bool scanOnly) {
  Reset();
  std::string version;
  if (!ReadHeaderVersion(bytes_, version))
    throw TPDFError(TPDFErrorKind::NotPdf, "no PDF header in the first 1024 bytes");
  Version = version;

  TPDFXRefData data;
  data.ScanOnly = scanOnly;
  if (!hooks_.XRefSource || !hooks_.XRefSource(bytes_, data))
    throw TPDFError(TPDFErrorKind::NoCrossReference, "no usable cross-reference data or trailer");
  Repaired = data.Repaired;
  for (TPDFDiagnostic& d : data.Diagnostics) diagnostics_.Add(std::move(d));
  if (data.Repaired && data.Diagnostics.empty())
    diagnostics_.Add(TPDFDiagnosticKind::Repaired,
                     "the cross-reference table was rebuilt by scanning the file");
  BuildTable(data);
  // A scan can miss objects that others still refer to. Raising highest_ keeps AddObject from
  // giving a new object such a number: with 40 as the highest object found and 57 as the highest
  // one referred to, the next new object is 58.
  if (data.Repaired)
    highest_ = static_cast<std::int32_t>(std::max<std::int64_t>(highest_, HighestReferencedNumber(bytes_)));
  std::size_t consumed = 0;
  auto* trailer = As<TPDFDictionary>(pool_->ParseObject(data.TrailerText, consumed));
  if (trailer == nullptr) throw TPDFError(TPDFErrorKind::NoCrossReference, "the trailer is no dictionary");
  // These keys describe the old cross-reference section, or the stream that held it, and would be
  // wrong in the trailer of a newly written file.
  for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter"}) trailer->RemoveItem(key);
  trailer_ = trailer;

  // Encryption.
  if (TPDFObject* encryptEntry = trailer_->Lookup("Encrypt")) {
    // Noted before the hook runs, because DecryptLoadedValue uses it to leave this object alone.
    // It stays 0 when the dictionary sits directly in the trailer.
    if (auto* ref = As<TPDFIndRef>(encryptEntry)) encryptObjectNumber_ = ref->RefObjectNumber();
    // encrypted_ is still false here, so the dictionary is loaded without an attempt to decrypt
    // it.
    auto* encryptDict = ResolveAs<TPDFDictionary>(encryptEntry);
    if (encryptDict == nullptr || !hooks_.OpenEncrypted)
      throw TPDFError(TPDFErrorKind::Password, "the encryption dictionary cannot be read",
                      encryptObjectNumber_);
    TPDFPasswordCheck check = hooks_.OpenEncrypted(*this, *encryptDict, encryptObjectNumber_, password);
    UserAccepted = check.UserAccepted;
    OwnerAccepted = check.OwnerAccepted;
    if (!UserAccepted && !OwnerAccepted)
      throw TPDFError(TPDFErrorKind::Password, "the password is not accepted");
    // From here on IsEncrypted() can report true, and values loaded later pass through the decrypt
    // hook if there is one.
    encrypted_ = true;
    decryptOnLoad_ = static_cast<bool>(hooks_.DecryptObject);
    if (trailer_->Lookup("ID") == nullptr) {
      // Without /ID the document cannot be re-encrypted as it was: decrypt
      // it completely and save it in the clear.
      for (auto& obj : table_) obj->GetValue();
      trailer_->RemoveItem("Encrypt");
      if (encryptObjectNumber_ > 0) {
        // The erase shifts the positions of later entries, so the index has to be rebuilt right
        // after it.
        table_.erase(std::remove_if(table_.begin(), table_.end(),
                                    [&](const auto& o) { return o->ObjectNumber == encryptObjectNumber_; }),
                     table_.end());
        RebuildIndex();
      }
      // Cleared after the loop has loaded the objects; cleared earlier, IsEncrypted() would be
      // false and their values would stay encrypted.
      encrypted_ = decryptOnLoad_ = false;
      encryptObjectNumber_ = 0;
      trailer_->SetItem("ID", NewFileId());
    }
  }

  // Catalog() makes a catalog when /Root leads to none: ask first.
  auto* rootRef = As<TPDFIndRef>(trailer_->Lookup("Root", false));
  // The value -1 marks a /Root that is missing or direct, so that the error names no object.
  const std::int64_t catalogNumber = rootRef != nullptr ? rootRef->RefObjectNumber() : -1;
  const bool hasCatalog = ResolveAs<TPDFDictionary>(trailer_->Lookup("Root")) != nullptr;
  TPDFDictionary* root = PagesRoot();
  // PagesRoot() has already run Catalog(), which may have added an empty catalog. hasCatalog was
  // taken before that and tells the two failures apart.
  if (root == nullptr) {
    if (!hasCatalog)
      throw TPDFError(TPDFErrorKind::NoCatalog, "/Root does not lead to a dictionary", catalogNumber);
    throw TPDFError(TPDFErrorKind::NoPageTree, "the catalog has no usable /Pages node", catalogNumber);
  }
  pageTree_->Reset(root);
  // The pages the tree holds decide; nodes whose /Count says otherwise are
  // corrected, so that what is saved says what it holds.
  const auto [found, stated] = pageTree_->RepairCounts();
  if (stated != found)
    diagnostics_.Add(TPDFDiagnosticKind::Repaired,
                     PageCountMismatchText(static_cast<std::size_t>(found), stated),
                     root->Indirect() ? root->ObjectNumber() : -1);
  pageTree_->SelectWorkingPage(1);

  // Linearization: the dictionary is emptied, since the saved file is not.
  std::string_view head = bytes_.substr(0, std::min<std::size_t>(bytes_.size(), 1024));
  // A cheap text test on the first 1024 bytes; a hit is confirmed below in the parsed dictionary,
  // since the word could also stand in a comment or a string.
  if (head.find("/Linearized") != std::string_view::npos) {
    std::size_t obj = head.find(" obj");
    if (obj != std::string_view::npos) {
      std::size_t p = obj;
      // Moves q back over a run of digits and returns that run, empty when there is none.
      auto digitsBack = [&](std::size_t& q) {
        std::size_t end = q;
        while (q > 0 && head[q - 1] >= '0' && head[q - 1] <= '9') --q;
        return head.substr(q, end - q);
      };
      // Reads the object header backwards from the first " obj". For "12 0 obj" this gives
      // generation "0", then the white space is skipped, then number "12".
      std::string_view gen = digitsBack(p);
      while (p > 0 &&
             (head[p - 1] == ' ' || head[p - 1] == '\r' || head[p - 1] == '\n' || head[p - 1] == '\t'))
        --p;
      std::string_view num = digitsBack(p);
      std::int32_t number = 0;
      // from_chars also reports numbers too large for 32 bits, and those are ignored like a
      // missing number.
      if (!gen.empty() && !num.empty() &&
          std::from_chars(num.data(), num.data() + num.size(), number).ec == std::errc()) {
        if (auto* dict = As<TPDFDictionary>(ResolveObjectNumber(number))) {
          if (dict->Lookup("Linearized") != nullptr) {
            dict->Clear();
            Linearized = true;
          }
        }
      }
    }
  }
}

// The /Encrypt object is stored unencrypted, so decrypting it would garble it. A number of 0 for a
// direct dictionary matches no entry, because table numbers start at 1.
void TPDFDocument::DecryptLoadedValue(TPDFIndObj& obj) {
  if (obj.ObjectNumber == encryptObjectNumber_ || obj.Value() == nullptr) return;
  if (hooks_.DecryptObject) hooks_.DecryptObject(*this, *obj.Value(), obj.ObjectNumber, obj.Generation);
}

std::string TPDFDocument::ObjectStreamMemberText(const TPDFIndObj& obj) {
  if (hooks_.ObjectStreamMember) return hooks_.ObjectStreamMember(*this, obj);
  // The fallback has the shape of an ordinary object, for example "12 0 obj", "null" and "endobj"
  // separated by carriage returns.
  return std::to_string(obj.ObjectNumber) + " " + std::to_string(obj.Generation) + " obj\rnull\rendobj";
}

// Both halves of the /ID are equal, as is usual for a new file. The constant 25569 is the number
// of days from 30 December 1899 to 1 January 1970, so noon UTC on that day with no offset gives
// 25569.5, and the text of that number is hashed.
TPDFArray* TPDFDocument::NewFileId() {
  using namespace std::chrono;
  const platform::LocalTime local = platform::LocalNow();
  double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
  // Days since 30 December 1899, local time, with the time as fraction.
  double days = (seconds + static_cast<double>(local.UtcOffsetSeconds)) / 86400.0 + 25569.0;
  char buf[64];
  // The shortest text of a double fits easily into 64 characters, so the conversion cannot run out
  // of room.
  auto res = std::to_chars(buf, buf + sizeof buf, days);
  std::string digest = MD5Digest(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
  TPDFArray* id = pool_->NewArray();
  id->Add(pool_->NewString(digest, true));
  id->Add(pool_->NewString(digest, true));
  return id;
}

// ------------------------------------------------------------------ catalog

TPDFDictionary* TPDFDocument::Catalog() {
  // A query can change the document here: without a usable /Root an empty catalog is added, which
  // also raises the highest number and /Size. Code that needs to know whether the file had one
  // must look before it calls this.
  if (auto* catalog = ResolveAs<TPDFDictionary>(trailer_->Lookup("Root"))) return catalog;
  TPDFDictionary* catalog = pool_->NewDictionary();
  trailer_->SetItem("Root", AddObject(catalog));
  return catalog;
}

TPDFDictionary* TPDFDocument::PagesRoot() {
  TPDFDictionary* catalog = Catalog();
  TDocumentPageTreeSource source(*this);
  std::int32_t rootNumber = 0;
  // A direct catalog is passed as number 0. The number of the root node is an output this caller
  // does not need.
  return PageTreeRoot(source, *catalog, catalog->Indirect() ? catalog->ObjectNumber() : 0, rootNumber);
}

// ------------------------------------------------------------------ outline

TPDFDictionary* TPDFDocument::OutlineRoot() {
  TPDFDictionary* catalog = Catalog();
  TPDFObject* entry = catalog->Lookup("Outlines");
  // A direct outline dictionary is not accepted even if well formed, since the items name their
  // parent by reference and so need a numbered root.
  if (As<TPDFIndRef>(entry) != nullptr) {
    if (auto* root = ResolveAs<TPDFDictionary>(entry)) {
      TPDFObject* type = root->Lookup("Type");
      auto* name = As<TPDFName>(type);
      // A missing /Type is tolerated and the misspelling "Outline" is corrected in place. Any
      // other type, or one that is not a name, leads to a new empty root that replaces the old
      // entry.
      if (type == nullptr || (name != nullptr && name->Value() == "Outlines")) return root;
      if (name != nullptr && name->Value() == "Outline") {
        root->SetItem("Type", pool_->NewName("Outlines"));
        return root;
      }
    }
  }
  TPDFDictionary* root = pool_->NewDictionary();
  catalog->SetItem("Outlines", AddObject(root));
  return root;
}

std::vector<TPDFDictionary*> TPDFDocument::OutlineItems() {
  std::vector<TPDFDictionary*> items;
  std::unordered_set<TPDFDictionary*> seen;
  std::vector<TPDFDictionary*> stack{OutlineRoot()};
  // The limit is tested with <= because the root takes one place and is erased at the end, which
  // leaves at most kMaxOutlineItems items.
  while (!stack.empty() && items.size() <= kMaxOutlineItems) {
    TPDFDictionary* node = stack.back();
    stack.pop_back();
    if (!seen.insert(node).second) continue;  // a cycle ends this branch
    items.push_back(node);
    // /Next is pushed before /First, so children are popped before siblings. For A with child A1,
    // followed by B, the result is A, A1, B.
    if (auto* next = ResolveAs<TPDFDictionary>(node->Lookup("Next"))) stack.push_back(next);
    if (auto* first = ResolveAs<TPDFDictionary>(node->Lookup("First"))) stack.push_back(first);
  }
  if (!items.empty()) items.erase(items.begin());  // the root itself
  return items;
}

namespace {

// Collects the (key, value) pairs of a name tree (string keys) or number
// tree (number keys) below node; bounded in depth and size, cycles end a branch.
template <class Key, class Convert>
void CollectTree(TPDFDocument& doc, TPDFDictionary* node, const char* leafKey, Convert convert,
                 std::vector<std::pair<Key, TPDFObject*>>& out, std::unordered_set<TPDFDictionary*>& seen,
                 int depth) {
  // seen is shared by the whole walk, so a node reached by two paths is read once.
  if (node == nullptr || depth > kMaxPageTreeDepth || !seen.insert(node).second) return;
  if (auto* leaves = doc.ResolveAs<TPDFArray>(node->Lookup(leafKey))) {
    // Keys and values alternate. A last key without a value is skipped, so five entries give two
    // pairs.
    for (std::size_t i = 0; i + 1 < leaves->Count() && out.size() < kMaxOutlineItems; i += 2) {
      std::optional<Key> key = convert(doc.Resolve(leaves->Item(static_cast<std::ptrdiff_t>(i))));
      // The value is stored unresolved, so a reference stays a reference and each user resolves it
      // when needed. A key of the wrong type drops its own pair and the walk goes on.
      if (key) out.emplace_back(*key, leaves->Item(static_cast<std::ptrdiff_t>(i + 1)));
    }
  }
  if (auto* kids = doc.ResolveAs<TPDFArray>(node->Lookup("Kids")))
    for (std::size_t i = 0; i < kids->Count(); ++i)
      CollectTree<Key>(doc, doc.ResolveAs<TPDFDictionary>(kids->Item(static_cast<std::ptrdiff_t>(i))),
                       leafKey, convert, out, seen, depth + 1);
}

}  // namespace

// Works in two passes: destinations are taken off the items first, then DropOutlineItems relinks
// the lists. The items come from one snapshot, and the links are left alone until it has been gone
// through.
void TPDFDocument::RemoveOutlineDestinations(const std::set<std::pair<std::int32_t, std::int32_t>>& pages) {
  // Named destinations, looked up when an item uses one: the catalog's
  // /Dests dictionary (names) and the /Names /Dests tree (strings).
  std::optional<std::map<std::string, TPDFObject*>> namedByString;
  auto lookupNamed = [&](TPDFObject* name) -> TPDFObject* {
    TPDFDictionary* catalog = Catalog();
    if (auto* n = As<TPDFName>(name)) {
      auto* dests = ResolveAs<TPDFDictionary>(catalog->Lookup("Dests"));
      return dests != nullptr ? dests->Lookup(n->Value()) : nullptr;
    }
    auto* s = As<TPDFString>(name);
    if (s == nullptr) return nullptr;
    // The tree is read once, when the first string name turns up, and then serves the remaining
    // items. An outline without string names never pays for it.
    if (!namedByString) {
      namedByString.emplace();
      std::vector<std::pair<std::string, TPDFObject*>> pairs;
      std::unordered_set<TPDFDictionary*> seen;
      if (auto* names = ResolveAs<TPDFDictionary>(catalog->Lookup("Names")))
        CollectTree<std::string>(
            *this, ResolveAs<TPDFDictionary>(names->Lookup("Dests")), "Names",
            [](TPDFObject* key) -> std::optional<std::string> {
              if (auto* k = As<TPDFString>(key)) return k->Value();
              return std::nullopt;
            },
            pairs, seen, 0);
      // emplace does not overwrite, so the first of several equal names counts.
      for (auto& [key, value] : pairs) namedByString->emplace(key, value);
    }
    auto it = namedByString->find(s->Value());
    return it == namedByString->end() ? nullptr : it->second;
  };
  auto names = [&](TPDFObject* value) {
    value = Resolve(value);
    if (As<TPDFName>(value) != nullptr || As<TPDFString>(value) != nullptr)
      value = Resolve(lookupNamed(value));
    // A named destination may be a dictionary whose /D is the array.
    if (auto* dict = As<TPDFDictionary>(value)) value = Resolve(dict->Lookup("D"));
    auto* array = As<TPDFArray>(value);
    if (array == nullptr) return false;
    // The first element of a destination array names the page. A plain page number in that place
    // is no reference and therefore never matches.
    auto* ref = As<TPDFIndRef>(array->Item(0));
    return ref != nullptr && pages.count({ref->RefObjectNumber(), ref->RefGeneration()}) > 0;
  };
  std::unordered_set<TPDFDictionary*> cleared;
  for (TPDFDictionary* item : OutlineItems()) {
    // /Dest comes before /A: an item whose /Dest leads to a kept page is left as it is, even when
    // it also has an action.
    if (TPDFObject* dest = item->Lookup("Dest")) {
      if (names(dest)) {
        item->RemoveItem("Dest");
        cleared.insert(item);
      }
    } else if (auto* action = ResolveAs<TPDFDictionary>(item->Lookup("A"))) {
      auto* s = As<TPDFName>(action->Lookup("S", true));
      // Other action types, such as opening a web address, do not lead to a page of this document
      // and stay.
      if (s != nullptr && s->Value() == "GoTo" && names(action->Lookup("D"))) {
        item->RemoveItem("A");
        cleared.insert(item);
      }
    }
  }
  if (!cleared.empty()) DropOutlineItems(cleared);
}

void TPDFDocument::DropOutlineItems(const std::unordered_set<TPDFDictionary*>& items) {
  // An item that led to a removed page goes unless items below it stay (it
  // then heads them without a destination). Returns how many items below
  // Node an open outline shows; Changed tells whether any below went.
  std::unordered_set<TPDFDictionary*> seen;
  std::function<std::int64_t(TPDFDictionary*, int, bool&)> prune = [&](TPDFDictionary* node, int depth,
                                                                       bool& changed) -> std::int64_t {
    struct Child {
      TPDFIndRef* Ref;
      TPDFDictionary* Item;
      std::int64_t Shown;
    };
    std::vector<Child> kept;
    bool linkable = true;
    std::size_t walked = 0;
    for (TPDFObject* link = node->Lookup("First"); link != nullptr && walked < kMaxOutlineItems; ++walked) {
      auto* ref = As<TPDFIndRef>(link);
      auto* item = ResolveAs<TPDFDictionary>(link);
      if (item == nullptr || !seen.insert(item).second) break;  // a cycle ends the list
      linkable = linkable && ref != nullptr;
      // The step to the next sibling is taken here and not in the loop header, so the continue
      // below cannot stay on the same item.
      link = item->Lookup("Next");
      bool below = false;
      // Children are handled first because the test below asks whether any are left. If A and its
      // single child A1 both led to removed pages, A1 goes, A loses /First, and then A goes too.
      const std::int64_t shown = depth < kMaxPageTreeDepth ? prune(item, depth + 1, below) : 0;
      // A change further down also marks this node, so that the counts of the nodes above are
      // written again.
      changed = changed || below;
      if (ref != nullptr && items.count(item) > 0 && item->Lookup("First") == nullptr) {
        changed = true;
        continue;
      }
      kept.push_back({ref, item, shown});
    }
    std::int64_t shown = 0;
    // A kept child counts as 1, plus what it shows if it is open. With three items showing below
    // it, an open child adds 4 and a closed one adds 1.
    for (const Child& child : kept) shown += 1 + (child.Item->GetInteger("Count", 0) > 0 ? child.Shown : 0);
    // Untouched lists keep their links and counts as they were. A list with a direct child is also
    // left alone, because its siblings could not refer to it by number.
    if (!changed || !linkable) return shown;
    auto refTo = [&](const TPDFIndRef* ref) {
      return pool_->NewRef(ref->RefObjectNumber(), ref->RefGeneration());
    };
    // Removing /First is what lets the caller see this node as childless and drop it as well.
    if (kept.empty()) {
      for (const char* key : {"First", "Last", "Count"}) node->RemoveItem(key);
      return 0;
    }
    node->SetItem("First", refTo(kept.front().Ref));
    node->SetItem("Last", refTo(kept.back().Ref));
    for (std::size_t k = 0; k < kept.size(); ++k) {
      TPDFDictionary* item = kept[k].Item;
      if (k > 0)
        item->SetItem("Prev", refTo(kept[k - 1].Ref));
      else
        item->RemoveItem("Prev");
      if (k + 1 < kept.size())
        item->SetItem("Next", refTo(kept[k + 1].Ref));
      else
        item->RemoveItem("Next");
    }
    // The root counts every item an open outline shows; an item keeps its
    // open (positive) or closed (negative) state.
    const bool root = depth == 0;
    const bool open = root || node->GetInteger("Count", 0) > 0;
    // A closed item with /Count -3 that loses one childless child gets -2.
    node->SetItem("Count", pool_->NewNumeric(static_cast<double>(open ? shown : -shown)));
    return shown;
  };
  bool changed = false;
  prune(OutlineRoot(), 0, changed);
}

void TPDFDocument::RenumberPageLabels(int firstRemoved, int removedCount, int pageCountBefore) {
  TPDFDictionary* catalog = Catalog();
  auto* labels = ResolveAs<TPDFDictionary>(catalog->Lookup("PageLabels"));
  if (labels == nullptr || removedCount <= 0 || pageCountBefore <= 0) return;
  std::vector<std::pair<std::int64_t, TPDFObject*>> ranges;
  std::unordered_set<TPDFDictionary*> seen;
  CollectTree<std::int64_t>(
      *this, labels, "Nums",
      [](TPDFObject* key) -> std::optional<std::int64_t> {
        if (auto* k = As<TPDFNumeric>(key)) return k->AsInteger();
        return std::nullopt;
      },
      ranges, seen, 0);
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (ranges.empty()) return;
  // Each kept page keeps its label: a new range starts wherever the kept
  // pages leave a range or skip a number within it.
  TPDFArray* nums = pool_->NewArray();
  // An index one past the last range stands for "no range covers this page".
  std::size_t previousRange = ranges.size();
  std::int64_t previousValue = 0;
  int newIndex = 0;
  for (int old = 0; old < pageCountBefore; ++old) {
    // firstRemoved counts from 1 and old from 0: removing 2 pages from page 3 on skips the old
    // indexes 2 and 3.
    if (old >= firstRemoved - 1 && old < firstRemoved - 1 + removedCount) continue;
    std::size_t r = ranges.size();
    // The last range that starts at or before the page applies; of two with the same start, the
    // later one wins.
    for (std::size_t k = 0; k < ranges.size() && ranges[k].first <= old; ++k) r = k;
    TPDFDictionary* style = r < ranges.size() ? ResolveAs<TPDFDictionary>(ranges[r].second) : nullptr;
    const std::int64_t start = style != nullptr ? std::max<std::int64_t>(1, style->GetInteger("St", 1)) : 1;
    // The label number runs on from the start of the range by the distance into it. Pages before
    // the first range count as if they were numbered from 1.
    const std::int64_t value = r < ranges.size() ? start + (old - ranges[r].first) : old + 1;
    // With six pages in one range from 1 and pages 3 and 4 removed, the kept values are 1, 2, 5,
    // 6. New ranges start at index 0 and at index 2, the second with /St 5. The first kept page
    // starts a range in any case, since the tree must have an entry for index 0.
    if (newIndex == 0 || r != previousRange || value != previousValue + 1) {
      TPDFDictionary* range = pool_->NewDictionary();
      // The style is copied because one old range can be split into several new ones with
      // different /St values.
      if (style != nullptr)
        range->AssignFrom(*style);
      else
        range->SetItem("S", pool_->NewName("D"));  // unlabelled pages show their number
      // /St defaults to 1 and is left out then, unless the copied style brought its own, which has
      // to be overwritten.
      if (value != 1 || range->Lookup("St") != nullptr)
        range->SetItem("St", pool_->NewNumeric(static_cast<double>(value)));
      nums->Add(pool_->NewNumeric(newIndex));
      nums->Add(range);
    }
    previousRange = r;
    previousValue = value;
    ++newIndex;
  }
  // The result is a single flat node that replaces the old tree, however deeply that was nested.
  TPDFDictionary* tree = pool_->NewDictionary();
  tree->SetItem("Nums", nums);
  catalog->SetItem("PageLabels", tree);
}

// The list grows over successive calls until Reset empties it; numbers given twice are kept twice.
void TPDFDocument::NoteRemovedPages(const std::vector<std::int32_t>& numbers) {
  removedPages_.insert(removedPages_.end(), numbers.begin(), numbers.end());
}

// ------------------------------------------------------------------ empty document

void TPDFDocument::MakeEmpty() {
  // Values may borrow from the loaded bytes, so they are freed before the bytes are let go below.
  Reset();
  bytes_ = {};
  bytesKeeper_.reset();
  Version = "1.4";
  // The texts contain fixed references, so the order of the AddObject calls must not change. After
  // Reset the numbers start at 1: pages node 1, page 2, catalog 3, information dictionary 4, and
  // /Size ends at 5.
  TPDFDictionary* root = As<TPDFDictionary>(pool_->ParseText("<< /Type /Pages /Count 1 /Kids [2 0 R] >>"));
  AddObject(root);
  AddObject(
      pool_->ParseText("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] /CropBox [0 0 612 792] "
                       "/Resources << /ProcSet [/PDF /Text /ImageB /ImageC /ImageI] >> >>"));
  AddObject(pool_->ParseText("<< /Type /Catalog /Pages 1 0 R >>"));
  AddObject(pool_->NewDictionary());
  trailer_->SetItem("Root", pool_->NewRef(3, 0));
  trailer_->SetItem("Info", pool_->NewRef(4, 0));
  trailer_->SetItem("ID", NewFileId());
  pageTree_->Reset(root);
  pageTree_->SelectWorkingPage(1);
}

}  // namespace leafcutter::engine
