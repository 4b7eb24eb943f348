// Key facts of a file read through the direct-access reader.
#include "engine/document/DirectFileInfo.h"

#include "engine/document/DocumentLimits.h"
#include "engine/objects/ObjectEncryption.h"

namespace leafcutter::engine {

TDirectPageTreeSource::~TDirectPageTreeSource() {
  for (auto& [node, kids] : kids_) kids->FreeTree();
  for (TPDFDictionary* dict : owned_) dict->FreeTree();
}

// Follows a chain of references and tells the caller through owned what it must free; a direct
// value leaves owned null and number unchanged. For 5 0 R leading to 6 0 R leading to an array,
// the copy of object 5 is freed once 6 is read, number ends as 6, and owned is the array.
TPDFObject* TDirectPageTreeSource::Follow(TPDFObject* value, std::int32_t& number, TPDFObject*& owned) {
  owned = nullptr;
  for (int hops = 0; hops < kMaxReferenceHops; ++hops) {
    auto* ref = As<TPDFIndRef>(value);
    if (ref == nullptr) return value;
    number = ref->RefObjectNumber();
    TPDFObject* next = reader_.ReadObject(number, &pool_);
    if (owned != nullptr) owned->FreeTree();
    owned = value = next;
  }
  // The chain was too long or runs in a circle, so the last copy is freed and nothing is handed
  // out.
  if (owned != nullptr) owned->FreeTree();
  owned = nullptr;
  return nullptr;
}

TPDFDictionary* TDirectPageTreeSource::Dictionary(TPDFObject* value, std::int32_t& number) {
  number = 0;
  TPDFObject* owned = nullptr;
  TPDFObject* target = Follow(value, number, owned);
  auto* dict = As<TPDFDictionary>(target);
  if (owned != nullptr) {
    if (dict == nullptr) {
      owned->FreeTree();
      return nullptr;
    }
    // A dictionary read from the file is remembered until Release or the destructor. A direct one
    // belongs to the object that contains it and is not recorded.
    owned_.insert(dict);
  }
  return dict;
}

TPDFArray* TDirectPageTreeSource::Kids(TPDFDictionary& node) {
  std::int32_t number = 0;
  TPDFObject* owned = nullptr;
  TPDFObject* target = Follow(node.Lookup("Kids", false), number, owned);
  auto* kids = As<TPDFArray>(target);
  if (owned != nullptr) {
    if (kids == nullptr) {
      owned->FreeTree();
      return nullptr;
    }
    // Asking twice for the same node reads its array again, and the array from the earlier call is
    // freed here, so callers must not hold on to it.
    if (auto it = kids_.find(&node); it != kids_.end()) it->second->FreeTree();
    kids_[&node] = kids;
  }
  return kids;
}

void TDirectPageTreeSource::Release(TPDFDictionary* dict) {
  // The array is dropped before its node because the map is keyed by the node's address, which a
  // later node could reuse. A dictionary that is not in owned_ is left to its parent.
  if (auto it = kids_.find(dict); it != kids_.end()) {
    it->second->FreeTree();
    kids_.erase(it);
  }
  if (owned_.erase(dict) > 0) dict->FreeTree();
}

// Sets up decryption before anything else is read. In encrypted_, 0 means not encrypted, 1 that a
// password can be tried, and 2 encrypted in a way that CheckPassword refuses outright.
TDirectFileInfo::TDirectFileInfo(TDirectReader& reader) : reader_(reader) {
  reader_.AttachResolver(pool_);
  TPDFObject* value = reader_.TrailerValue("Encrypt");
  std::int32_t number = 0;
  auto* dict = As<TPDFDictionary>(ReadResolved(number, value));
  std::string fileId;
  if (auto* ids = As<TPDFArray>(reader_.TrailerValue("ID")))
    if (auto* first = As<TPDFString>(ids->Item(0))) fileId = first->Value();
  if (dict == nullptr) {
    encrypted_ = value != nullptr ? 2 : 0;  // an /Encrypt that leads nowhere cannot be handled
    TPDFEncryptionRecord none;
    crypt_.Create(none, fileId, encrypted_);
  } else {
    const EncryptDictValues values = ReadEncryptDictValues(*dict);
    const TPDFEncryptionRecord record = ReadEncryptionRecord(values);
    encrypted_ = EncryptedStateOf(values);
    if (values.V && *values.V == 0) encrypted_ = 2;
    crypt_.Create(record, fileId, encrypted_);
    // The encryption dictionary's own strings are not encrypted, so ReadResolved must recognise
    // its number and leave it alone. A direct dictionary has no number to remember.
    if (number > 0) crypt_.SetEncryptObjectNumber(number);
  }
  if (encrypted_ != 0) {
    // The hook captures this object, which must therefore stay alive and in place while the reader
    // opens object streams.
    reader_.OnObjectStream = [this](TPDFStream& stream, std::int32_t n) {
      const auto entry = reader_.EntryOf(n);
      DecryptObject(crypt_, crypt_.ObjectKey(n, entry.Generation), &stream);
    };
    crypt_.ApplyPassword(std::u16string_view());
  }
}

TPDFObject* TDirectFileInfo::ReadResolved(std::int32_t& number, TPDFObject* value) {
  // A number of 0 tells the caller that the value was direct. Otherwise it ends as the number of
  // the last object read, which is also the one whose key decrypts it.
  number = 0;
  for (int hops = 0; hops < 8; ++hops) {
    auto* ref = As<TPDFIndRef>(value);
    if (ref == nullptr) return value;
    number = ref->RefObjectNumber();
    value = reader_.ReadObject(number, &pool_);
    if (value != nullptr && number != crypt_.EncryptObjectNumber()) DecryptRead(value, number);
  }
  return nullptr;
}

void TDirectFileInfo::DecryptRead(TPDFObject* obj, std::int32_t number) {
  // Until a password is accepted there is no valid key, and the object is left as it was read.
  if (encrypted_ == 0 || obj == nullptr || !crypt_.HasAcceptedPassword()) return;
  if (reader_.IsInObjectStream(number)) return;  // its container was decrypted whole
  const auto entry = reader_.EntryOf(number);
  DecryptObject(crypt_, crypt_.ObjectKey(number, entry.Generation), obj);
}

bool TDirectFileInfo::CheckPassword(std::u16string_view password) {
  if (encrypted_ == 0) return true;
  if (encrypted_ != 1) return false;
  // The password is tried on a copy, so a wrong guess does not disturb the state that later reads
  // decrypt with.
  TPDFSecurityHandler probe = crypt_;
  return AcceptDocumentPassword(probe, password).Accepted();
}

// Must run before the form, info and usage rights queries, which answer empty while catalog_ and
// info_ are null. The password is applied first because objects are decrypted at the moment they
// are read.
void TDirectFileInfo::UsePassword(std::u16string_view password) {
  password_ = password;
  if (encrypted_ == 1) AcceptDocumentPassword(crypt_, password);
  catalog_ = As<TPDFDictionary>(ReadResolved(catalogNumber_, reader_.TrailerValue("Root")));
  info_ = As<TPDFDictionary>(ReadResolved(infoNumber_, reader_.TrailerValue("Info")));
  pageCount_ = 0;
  rootPages_ = nullptr;
  if (catalog_ == nullptr) return;
  rootPages_ = As<TPDFDictionary>(ReadResolved(rootPagesNumber_, catalog_->Lookup("Pages", false)));
  if (rootPages_ == nullptr) return;
  // A page root that is the catalog itself, or is not an inner node of the tree, is not walked,
  // and the count stays 0.
  if (rootPages_ == catalog_ || (rootPagesNumber_ != 0 && rootPagesNumber_ == catalogNumber_) ||
      PageTreeRole(*rootPages_) != TPageTreeRole::Node)
    return;
  // The tree's nodes go into a pool of their own, which ends with this call instead of filling
  // pool_. The source is declared after the pool, so it is destroyed first and frees its objects
  // while the pool still exists.
  TPDFStructure scratch;
  reader_.AttachResolver(scratch);
  TDirectPageTreeSource source(reader_, scratch);
  const TPageTreeWalk walk = WalkPageTree(source, *rootPages_, rootPagesNumber_, catalogNumber_, {});
  pageCount_ = static_cast<int>(walk.Pages);
}

int TDirectFileInfo::ReadFormFieldCount() {
  if (catalog_ == nullptr) return 0;
  std::int32_t n = 0;
  auto* form = As<TPDFDictionary>(ReadResolved(n, catalog_->Lookup("AcroForm", false)));
  if (form == nullptr) return 0;
  auto* fields = As<TPDFArray>(ReadResolved(n, form->Lookup("Fields", false)));
  // Counts the entries of the top-level array; fields nested below them are not included.
  return fields == nullptr ? 0 : static_cast<int>(fields->Count());
}

std::u16string TDirectFileInfo::InfoText(std::string_view key) {
  if (info_ == nullptr) return {};
  std::int32_t n = 0;
  TPDFObject* value = ReadResolved(n, info_->Lookup(key, false));
  if (auto* s = As<TPDFString>(value)) return s->AsUnicode();
  // A text value may also be stored as a stream, whose decoded bytes are then read as a text
  // string.
  if (auto* stream = As<TPDFStream>(value)) return DecodeTextString(stream->Decode());
  return {};
}

bool TDirectFileInfo::HasUsageRights() {
  if (catalog_ == nullptr) return false;
  std::int32_t n = 0;
  auto* perms = As<TPDFDictionary>(ReadResolved(n, catalog_->Lookup("Perms", false)));
  return perms != nullptr && As<TPDFDictionary>(ReadResolved(n, perms->Lookup("UR3", false))) != nullptr;
}

std::u16string TDirectFileInfo::UsageRightsName() {
  if (catalog_ == nullptr) return {};
  std::int32_t n = 0;
  auto* perms = As<TPDFDictionary>(ReadResolved(n, catalog_->Lookup("Perms", false)));
  if (perms == nullptr) return {};
  auto* ur3 = As<TPDFDictionary>(ReadResolved(n, perms->Lookup("UR3", false)));
  if (ur3 == nullptr) return {};
  auto* name = As<TPDFString>(ReadResolved(n, ur3->Lookup("Name", false)));
  return name == nullptr ? std::u16string() : name->AsUnicode();
}

int TDirectFileInfo::SecurityStatus(int query) const {
  // Queries run from 0 to 13; others are answered here without reaching the handler.
  if (query < 0 || query > 13) return kSecNoAnswer;
  return crypt_.SecurityInfo(query);
}

std::string TDirectFileInfo::PasswordKind() {
  if (encrypted_ == 0) return "None";
  if (encrypted_ == 1) {
    TPDFSecurityHandler probe = crypt_;
    // The owner check runs on a copy, so asking does not change the handler in use. An encrypted
    // file that does not pass it is reported as "User", state 2 included.
    if (probe.CheckOwnerPassword(password_)) return "Owner";
  }
  return "User";
}

}  // namespace leafcutter::engine
