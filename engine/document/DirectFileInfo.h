// Key facts of a file read through the direct-access reader: encryption and
// password, catalog, information dictionary, page count, form fields, usage
// rights and the security status codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <unordered_map>
#include <unordered_set>

#include "engine/document/DirectReader.h"
#include "engine/document/PageTreeWalk.h"
#include "engine/objects/StandardSecurity.h"

namespace leafcutter::engine {

// The page-tree walk's view of a file read by direct access: objects are
// read into pool and freed as soon as the walk is done with them (only the
// structure is looked at, so nothing needs decrypting).
class TDirectPageTreeSource final : public TPageTreeSource {
 public:
  TDirectPageTreeSource(TDirectReader& reader, TPDFStructure& pool) : reader_(reader), pool_(pool) {}
  ~TDirectPageTreeSource() override;
  TDirectPageTreeSource(const TDirectPageTreeSource&) = delete;
  TDirectPageTreeSource& operator=(const TDirectPageTreeSource&) = delete;

  TPDFDictionary* Dictionary(TPDFObject* value, std::int32_t& number) override;
  TPDFArray* Kids(TPDFDictionary& node) override;
  void Release(TPDFDictionary* dict) override;

 private:
  // value with references followed, each object read freed once passed.
  TPDFObject* Follow(TPDFObject* value, std::int32_t& number, TPDFObject*& owned);

  TDirectReader& reader_;
  TPDFStructure& pool_;
  std::unordered_set<TPDFDictionary*> owned_;              // read here, freed on release
  std::unordered_map<TPDFDictionary*, TPDFObject*> kids_;  // /Kids read here for a node
};

// Sits on a reader (borrowed; it must outlive this). Construction reads the
// encryption dictionary and the file identifier, builds the security handler
// and tries the empty password; UsePassword then reads catalog, information
// dictionary and page count. Objects it keeps live in its own pool.
class TDirectFileInfo {
 public:
  explicit TDirectFileInfo(TDirectReader& reader);
  TDirectFileInfo(const TDirectFileInfo&) = delete;
  TDirectFileInfo& operator=(const TDirectFileInfo&) = delete;

  // 0 not encrypted; 1 encrypted with /V; 2 /Encrypt without /V (or /V 0).
  int EncryptionState() const { return encrypted_; }
  // Whether password opens the file as user or owner password (false for
  // state 2 and unknown handlers). Changes nothing.
  bool CheckPassword(std::u16string_view password);
  // Keeps password, authenticates the handler with it, and reads catalog,
  // information dictionary and page count.
  void UsePassword(std::u16string_view password);
  // True when UsePassword's password gave a file key (or no key is needed).
  bool CanDecrypt() const { return encrypted_ == 0 || crypt_.HasAcceptedPassword(); }

  // The pages the page tree holds (the shared walk), whatever it claims.
  int PageCount() const { return pageCount_; }
  int ReadFormFieldCount();
  // Information entry key as text (decrypted first when needed); empty when
  // absent or not a string or stream.
  std::u16string InfoText(std::string_view key);
  bool HasUsageRights();
  std::u16string UsageRightsName();
  // Security status code for query 0..13 (11 outside).
  int SecurityStatus(int query) const;
  // "Owner" when the password is the owner password, else "User"; "None"
  // for a file without encryption.
  std::string PasswordKind();

  const std::string& Version() const { return reader_.Version(); }
  TPDFSecurityHandler& Crypt() { return crypt_; }
  const TPDFEncryptionRecord& Encryption() const { return crypt_.Record(); }
  // Object number of the /Encrypt dictionary, -1 when direct or absent.
  std::int64_t EncryptObjectNumber() const { return crypt_.EncryptObjectNumber(); }

  // Read by UsePassword (nullptr when missing); they belong to Pool().
  TPDFDictionary* Catalog() const { return catalog_; }
  TPDFDictionary* InfoDictionary() const { return info_; }
  TPDFDictionary* RootPages() const { return rootPages_; }
  std::int32_t CatalogNumber() const { return catalogNumber_; }
  std::int32_t RootPagesNumber() const { return rootPagesNumber_; }
  std::int32_t InfoNumber() const { return infoNumber_; }
  TPDFStructure& Pool() { return pool_; }
  TDirectReader& Reader() { return reader_; }

  // Decrypts an object just read from input object number (not for members
  // of object streams, which come out of a decrypted container).
  void DecryptRead(TPDFObject* obj, std::int32_t number);

 private:
  TPDFObject* ReadResolved(std::int32_t& number, TPDFObject* value);

  TDirectReader& reader_;
  TPDFStructure pool_;
  TPDFSecurityHandler crypt_;
  int encrypted_ = 0;
  std::u16string password_;
  TPDFDictionary* catalog_ = nullptr;
  TPDFDictionary* info_ = nullptr;
  TPDFDictionary* rootPages_ = nullptr;
  std::int32_t catalogNumber_ = 0;
  std::int32_t rootPagesNumber_ = 0;
  std::int32_t infoNumber_ = 0;
  int pageCount_ = 0;
};

}  // namespace leafcutter::engine
