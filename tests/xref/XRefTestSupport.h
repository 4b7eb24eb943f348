// Test support: a small document over a file image that uses the object
// table, the object-stream lookup and the crypt glue the way the loader does.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/objects/ObjectEncryption.h"
#include "engine/objects/ObjectModel.h"
#include "engine/objects/XRefReader.h"
#include "engine/objects/XRefTable.h"

namespace leafcutter::testing {

// Builds the table on construction and keeps one TPDFIndObj per object number. Objects call back
// through the TPDFIndObjOwner overrides for the file bytes, the pool, member texts and decryption.
// For an encrypted file, call Open() before Value(), since IsEncrypted() is false until then.
class TableDocument : public engine::TPDFIndObjOwner {
 public:
  explicit TableDocument(std::string image) : image_(std::move(image)) {
    // Build() gets the member and not the parameter, which has been moved from by now.
    table_.Build(image_, pool_);
    for (const auto& row : table_.Rows()) {
      if (objects_.count(row.ObjectNumber) != 0) continue;  // first row wins
      auto obj = std::make_unique<engine::TPDFIndObj>(*this, row.ObjectNumber, row.Generation);
      obj->Start = static_cast<std::size_t>(row.Offset);
      obj->Length = static_cast<std::size_t>(row.Length);
      // For a compressed row, StreamObjNum and StreamIndex say where the text is;
      // ObjectStreamMemberText() below reads them.
      obj->InObjectStream = row.Compressed;
      obj->StreamObjNum = row.StreamObjNum;
      obj->StreamIndex = row.StreamIndex;
      objects_[row.ObjectNumber] = std::move(obj);
    }
    // The callback holds this document's address, so the document must stay where it was built.
    // The generation of a reference is ignored.
    pool_.OnResolveReference = [this](engine::TPDFIndRef&, std::int32_t n, std::int32_t) {
      return ResolveObjectNumber(n);
    };
  }

  // Sets up the security handler from the trailer's /Encrypt and offers the
  // password. False when the document is encrypted and the password fails.
  bool Open(std::u16string_view password) {
    engine::TPDFDictionary* trailer = table_.Trailer();
    if (trailer == nullptr) return true;
    // Looked up without resolving, so that the reference and its object number can still be seen.
    // The number stays -1 when the dictionary stands directly in the trailer.
    engine::TPDFObject* encrypt = trailer->Lookup("Encrypt", false);
    std::int64_t encryptNumber = -1;
    if (auto* ref = engine::As<engine::TPDFIndRef>(encrypt)) encryptNumber = ref->RefObjectNumber();
    auto* dict = engine::As<engine::TPDFDictionary>(trailer->Lookup("Encrypt", true));
    // Without an encryption dictionary there is nothing to unlock, which counts as success.
    if (dict == nullptr) return true;
    engine::EncryptDictValues values = engine::ReadEncryptDictValues(*dict);
    std::string id;
    // Only the first string of /ID is used; the id stays empty when there is none.
    if (auto* ids = engine::As<engine::TPDFArray>(trailer->Lookup("ID", true)))
      if (auto* s = engine::As<engine::TPDFString>(ids->Item(0))) id = s->Value();
    crypt_.Create(engine::ReadEncryptionRecord(values), id, engine::EncryptedStateOf(values));
    crypt_.SetEncryptObjectNumber(encryptNumber);
    // Set after the dictionary and /ID were read, and it stays set when the password is refused.
    encrypted_ = true;
    return engine::AcceptDocumentPassword(crypt_, password).Accepted();
  }

  engine::TPDFIndObj* Find(std::int32_t n) {
    auto it = objects_.find(n);
    return it == objects_.end() ? nullptr : it->second.get();
  }
  // Gives null when the table has no row for the number.
  engine::TPDFObject* Value(std::int32_t n) {
    engine::TPDFIndObj* obj = Find(n);
    return obj != nullptr ? obj->GetValue() : nullptr;
  }

  const engine::TPDFXRefTable& Table() const { return table_; }
  const engine::TPDFSecurityHandler& Crypt() const { return crypt_; }

  std::string_view FileImage() const override { return image_; }
  engine::TPDFStructure& ObjectPool() override { return pool_; }
  engine::TPDFObject* ResolveObjectNumber(std::int32_t n) override { return Value(n); }
  std::string ObjectStreamMemberText(const engine::TPDFIndObj& obj) override {
    // The containing stream is loaded through Value() like any other object, so it passes through
    // decryption first.
    return engine::ObjectStreamMemberText(Value(obj.StreamObjNum), obj.ObjectNumber, obj.Generation,
                                          obj.StreamIndex);
  }
  bool IsEncrypted() const override { return encrypted_; }
  void DecryptLoadedValue(engine::TPDFIndObj& obj) override {
    if (obj.InObjectStream) return;  // plain once its container was decrypted
    engine::DecryptObject(crypt_, crypt_.ObjectKey(obj.ObjectNumber, obj.Generation), obj.Value());
  }

 private:
  std::string image_;
  engine::TPDFStructure pool_;
  engine::TPDFXRefTable table_;
  engine::TPDFSecurityHandler crypt_;
  bool encrypted_ = false;
  // Owns the objects; pointers from Find() last as long as the document.
  std::map<std::int32_t, std::unique_ptr<engine::TPDFIndObj>> objects_;
};

}  // namespace leafcutter::testing
