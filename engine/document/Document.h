// A PDF document held in memory: the file bytes, the table of indirect
// objects parsed on demand, the trailer, the page tree, saving and the
// document information.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/document/PageTree.h"
#include "engine/objects/EngineDiagnostics.h"
#include "engine/objects/ObjectModel.h"

namespace leafcutter::engine {

class TPDFDocument;
class TPDFXmpHolder;

// One accepted cross-reference row. Offset and Length are 0-based byte
// positions in the document bytes; Length 0 lets the document compute the
// byte range from the other known offsets.
struct TPDFDocumentRow {
  std::int32_t Number = 0;
  std::int32_t Generation = 0;
  std::uint64_t Offset = 0;
  std::uint64_t Length = 0;
  bool InUse = true;
  bool Compressed = false;
  std::int32_t StreamNum = 0;
  std::int32_t Index = 0;
};

// What the cross-reference layer hands the document: the accepted rows (the
// newest entry per number, repaired rows when the table was rebuilt), the
// newest trailer as PDF text, the offsets of the sections read, the highest
// object number seen and whether the table was rebuilt by a scan.
struct TPDFXRefData {
  // Set by the caller: build the table from a scan of the file alone, not
  // from its cross-reference data (for a file whose data leads to no pages).
  bool ScanOnly = false;
  std::vector<TPDFDocumentRow> Rows;
  std::string TrailerText;
  std::vector<std::uint64_t> SectionOffsets;
  std::int64_t HighestNumber = 0;
  bool Repaired = false;
  // What was repaired to read the data (kept by the document).
  std::vector<TPDFDiagnostic> Diagnostics;
};

// Reads the cross-reference data of Bytes into Out (including repair).
// Returns false when no usable table and trailer could be found.
using TPDFXRefSource = std::function<bool(std::string_view bytes, TPDFXRefData& out)>;

// Result of checking passwords against a document's /Encrypt.
struct TPDFPasswordCheck {
  bool UserAccepted = false;
  bool OwnerAccepted = false;
};

// The hooks that connect the document to the cross-reference reader and the
// security handler. A missing XRefSource makes every load fail (outcome 2);
// a missing OpenEncrypted makes every encrypted file fail (outcome 1).
struct TPDFLoadHooks {
  TPDFXRefSource XRefSource;
  // Reads /Encrypt (EncryptDict, held by object EncryptObjectNumber or 0 when
  // direct), sets up the document's handler state (for example in
  // Document.SecurityState()) and tries the empty password, then Password.
  std::function<TPDFPasswordCheck(TPDFDocument& document, TPDFDictionary& encryptDict,
                                  std::int32_t encryptObjectNumber, std::u16string_view password)>
      OpenEncrypted;
  // Decrypt / encrypt every string and stream body inside Value, the value of
  // object Number Generation, in place. Never called for the /Encrypt object.
  std::function<void(TPDFDocument& document, TPDFObject& value, std::int32_t number, std::int32_t generation)>
      DecryptObject;
  std::function<void(TPDFDocument& document, TPDFObject& value, std::int32_t number, std::int32_t generation)>
      EncryptObject;
  // Text of an object-stream member: "n g obj" CR and the member's bytes.
  // Without it members load as null.
  std::function<std::string(TPDFDocument& document, const TPDFIndObj& member)> ObjectStreamMember;
};

// The engine's own cross-reference reader, object streams and standard
// security handler, as load hooks.
TPDFLoadHooks StandardLoadHooks();

// The hooks every new document (and facade) starts with: a fresh copy of
// StandardLoadHooks(). Other hooks are given to a document or facade through
// SetLoadHooks.
TPDFLoadHooks DefaultLoadHooks();

// Load outcomes of LoadFromBytes.
enum TPDFLoadOutcome : int { kLoadOk = 0, kLoadPassword = 1, kLoadUnreadable = 2 };

// A loaded (or new) document. Owns its bytes, pool, object table, page tree
// and XMP holder. Failures inside raise exceptions (TPDFError for the
// document's own), except LoadFromBytes and the save operations, which report
// them as results.
class TPDFDocument : public TPDFIndObjOwner {
 public:
  TPDFDocument();
  ~TPDFDocument() override;
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  void SetLoadHooks(const TPDFLoadHooks& hooks) { hooks_ = hooks; }
  const TPDFLoadHooks& LoadHooks() const { return hooks_; }

  // Loads Bytes. Returns kLoadOk, kLoadPassword or kLoadUnreadable; the
  // document is reset after a failure and LoadError() says why.
  int LoadFromBytes(std::string bytes, std::u16string_view password);
  // The same on bytes kept alive by keeper and never changed while it lives:
  // documents loaded from one file on several threads share its bytes (each
  // keeps its own objects). A null keeper leaves that to the caller: the
  // bytes must then stay as they are for as long as the document lives.
  // Stream bodies read from the bytes keep a view of them, not a copy.
  int LoadFromSharedBytes(std::shared_ptr<const void> keeper, std::string_view bytes,
                          std::u16string_view password);
  // Why the last LoadFromBytes failed (nullptr after a success).
  const TPDFError* LoadError() const { return loadError_.get(); }
  // What had to be repaired or was skipped to read the document, and (once
  // CheckAllObjects or a render ran) objects that cannot be read, streams
  // cut short and parts of pages not drawn.
  TPDFDiagnostics& Diagnostics() { return diagnostics_; }
  const TPDFDiagnostics& Diagnostics() const { return diagnostics_; }
  // Reads every object of the table once and notes those that cannot be
  // read and streams whose data ends early. Changes no object.
  void CheckAllObjects();
  // Makes the document a new one-page document (version 1.4).
  void MakeEmpty();
  // Empties table, trailer, page tree and flags (keeps the bytes).
  void Reset();

  // -- object table
  std::size_t ObjectCount() const { return table_.size(); }
  TPDFIndObj& ObjectAt(std::size_t index) { return *table_[index]; }
  // The table entry for Number (the first one the index orders first), or nullptr.
  TPDFIndObj* FindObject(std::int32_t number);
  // Frees the value of object Number when it was read from the file and is
  // unchanged: the next use reads it from the file again. For values nothing
  // keeps a pointer to, such as an image once the page that drew it is done.
  // False when the object is unknown, not loaded, changed or not read from
  // the file.
  bool ForgetValue(std::int32_t number);
  // Follows references (bounded); nullptr for a reference that does not resolve.
  TPDFObject* Resolve(TPDFObject* obj);
  template <class T>
  T* ResolveAs(TPDFObject* obj) {
    return As<T>(Resolve(obj));
  }
  // Makes Value a new indirect object (highest number + 1, generation 0) and
  // returns a new reference to it.
  TPDFIndRef* AddObject(TPDFObject* value);
  std::int32_t HighestObjectNumber() const { return highest_; }

  TPDFDictionary& Trailer() { return *trailer_; }
  // The catalog (created and made /Root when /Root is no dictionary).
  TPDFDictionary* Catalog();
  // The root /Pages node or nullptr.
  TPDFDictionary* PagesRoot();
  TPDFPageTree& PageTree() { return *pageTree_; }

  // -- outline
  // The outline root (created when missing or malformed).
  TPDFDictionary* OutlineRoot();
  // Outline items in walk order (root excluded).
  std::vector<TPDFDictionary*> OutlineItems();
  std::size_t OutlineItemCount() { return OutlineItems().size(); }
  // Removes /Dest or /A (GoTo) of items whose destination (also a named
  // one) leads to one of Pages; such items go from the outline unless items
  // below them stay (they then keep their title and children).
  void RemoveOutlineDestinations(const std::set<std::pair<std::int32_t, std::int32_t>>& pages);
  // Rewrites /PageLabels after pages firstRemoved..firstRemoved+removedCount-1
  // (1-based) of pageCountBefore were removed, so that every kept page keeps
  // its label.
  void RenumberPageLabels(int firstRemoved, int removedCount, int pageCountBefore);
  // Records page objects taken out of the page tree: the save then removes
  // what they leave behind elsewhere (RemovedPageLeftovers.h).
  void NoteRemovedPages(const std::vector<std::int32_t>& numbers);
  const std::vector<std::int32_t>& RemovedPages() const { return removedPages_; }

  // -- flags and state
  std::string Version = "1.4";
  bool VersionSet = false;
  bool Repaired = false;
  bool Linearized = false;
  bool ModDatePinned = false;
  bool UserAccepted = false;
  bool OwnerAccepted = false;
  std::string FileName;
  bool Encrypted() const { return encrypted_; }
  std::int32_t EncryptObjectNumber() const { return encryptObjectNumber_; }
  // Handler state for the security hooks (not used by the document itself).
  std::shared_ptr<void>& SecurityState() { return securityState_; }
  std::string_view Bytes() const { return bytes_; }

  // -- saving
  // Writes every object reachable from the trailer as a new PDF file: with a
  // classic table, or, when the loaded file used object streams or the
  // version is 1.5 or later, with object streams and a cross-reference
  // stream. False when anything failed.
  bool SaveToStream(std::ostream& out);
  // Per object number: whether the trailer leads to it through references.
  std::vector<bool> ReachableObjects();
  // The loaded file kept objects in object streams.
  bool UsedObjectStreams() const { return usedObjectStreams_; }
  // The file image, empty on failure.
  std::string SaveToString();
  // Writes to a temporary file next to FileName and renames it into place,
  // so a failed save never leaves a partial file under that name.
  bool SaveToFile(const std::string& fileName);

  // -- information (items as the facade numbers them)
  // Item 0 version, 1 Author, 2 Title, 3 Subject, 4 Keywords, 5 Creator,
  // 6 Producer, 7 CreationDate, 8 ModDate (dates normalised). Error is set
  // to 999 for a missing or malformed date. Other items give "".
  std::u16string ReadInfoEntry(int item, int& error);
  // Items 0..9 (9: XMP dc:subject only). Returns 1 when the entry reads back
  // as Value (9: always 1), else 0; Error 202 for an item outside 0..9.
  int WriteInfoEntry(int item, std::u16string_view value, int& error);
  // The information dictionary (created when missing).
  TPDFDictionary* InfoDictionary();
  TPDFXmpHolder* Xmp() { return xmp_.get(); }

  // -- TPDFIndObjOwner
  std::string_view FileImage() const override { return bytes_; }
  TPDFStructure& ObjectPool() override { return *pool_; }
  TPDFObject* ResolveObjectNumber(std::int32_t objectNumber) override;
  std::string ObjectStreamMemberText(const TPDFIndObj& obj) override;
  bool IsEncrypted() const override { return encrypted_ && decryptOnLoad_; }
  void DecryptLoadedValue(TPDFIndObj& obj) override;
  // The bytes outlive every value read from them: they are kept for the
  // document's life (by bytesKeeper_, or by the caller of a load without a
  // keeper), and a load frees every value before it lets go of the old bytes.
  bool FileImageOutlivesValues() const override { return true; }

  // A new /ID value: two hex strings with the MD5 of the current time text.
  TPDFArray* NewFileId();

 private:
  // CheckAllObjects for one object: reads it and notes what is wrong with it.
  void CheckObject(TPDFIndObj& obj);
  // Throws TPDFError for every reason the bytes do not load. With scanOnly
  // the object table comes from a scan of the file.
  void LoadOnce(std::u16string_view password, bool scanOnly);
  void BuildTable(const TPDFXRefData& data);
  void RebuildIndex();
  void SetupPool();
  void StoreMetadata();
  void EnsureXmp();
  void DropOutlineItems(const std::unordered_set<TPDFDictionary*>& items);

  TPDFLoadHooks hooks_;
  // The file's bytes (empty for a new document), kept alive by bytesKeeper_.
  std::shared_ptr<const void> bytesKeeper_;
  std::string_view bytes_;
  std::unique_ptr<TPDFStructure> pool_;
  std::vector<std::unique_ptr<TPDFIndObj>> table_;
  // (object number, table position), ordered so that the first entry of a
  // number is the one every lookup finds.
  std::vector<std::pair<std::int32_t, std::size_t>> index_;
  std::int32_t highest_ = 0;
  TPDFDictionary* trailer_ = nullptr;
  std::unique_ptr<TPDFPageTree> pageTree_;
  std::unique_ptr<TPDFXmpHolder> xmp_;
  std::shared_ptr<void> securityState_;
  bool encrypted_ = false;
  bool decryptOnLoad_ = false;
  bool usedObjectStreams_ = false;
  std::int32_t encryptObjectNumber_ = 0;
  std::vector<std::int32_t> removedPages_;
  TPDFDiagnostics diagnostics_;
  std::unique_ptr<TPDFError> loadError_;

  friend class TPDFXmpHolder;
};

// Sorts (number, position) pairs by number with the engine's Shell sort (gaps
// n/2, then the previous gap / 2.2 rounded); decides which of several entries
// with the same number lookups find.
void ShellSortObjectIndex(std::vector<std::pair<std::int32_t, std::size_t>>& index);

}  // namespace leafcutter::engine
