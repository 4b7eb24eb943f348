// The PDF standard security handler: reading the values of an /Encrypt
// dictionary, checking user and owner passwords, deriving the file key and
// per-object keys, and encrypting or decrypting the bytes of strings and
// stream bodies. Object walking lives with the object model; this unit works
// on plain values and byte strings only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace leafcutter::engine {

// The cipher a recognised /Encrypt dictionary selects; None when the
// dictionary sets up no handler we know.
enum class TPDFCipherKind { None, RC4, AES128, AES256 };

// Answers of the security status queries (TPDFSecurityHandler::SecurityInfo).
// The numbers are part of the facade's analysis record.
enum TSecurityCode : int {
  kSecNotEncrypted = 0,
  kSecEncrypted = 1,
  // Queries 1, 2: is an open / owner password needed? Queries 11, 12: is
  // the given password the user's / the owner's?
  kSecNo = 2,
  kSecYes = 3,
  kSecPrintAllowed = 4,
  kSecDenied = 5,
  kSecAllowed = 6,
  kSecRc4_40 = 7,
  kSecRc4_128 = 8,
  kSecUnknownHandler = 9,
  kSecPrintLowQuality = 10,
  kSecNoAnswer = 11,
  kSecAes128 = 12,
  kSecAes256R5 = 13,
  kSecRc4OtherLength = 14,
  kSecAes256R6 = 15,
};

// Values of an /Encrypt dictionary as the object layer extracted them. An
// entry that is missing, or not of the expected type, stays empty. Names are
// given without the leading slash; strings are their raw bytes.
struct EncryptDictValues {
  std::optional<std::string> Filter;
  std::optional<std::int64_t> V;
  std::optional<std::int64_t> R;
  std::optional<std::int64_t> Length;
  std::optional<std::string> O;
  std::optional<std::string> U;
  std::optional<std::string> OE;
  std::optional<std::string> UE;
  std::optional<std::string> Perms;
  std::optional<std::int64_t> P;
  std::optional<bool> EncryptMetadata;
  std::optional<std::string> StmF;
  std::optional<std::string> StrF;
  // True when /CF holds a dictionary under the key StdCF; its /CFM (a name)
  // and /Length (in bytes) follow.
  bool HasStdCF = false;
  std::optional<std::string> StdCFMethod;
  std::optional<std::int64_t> StdCFLength;
};

// The encryption record: what the handler needs from /Encrypt.
struct TPDFEncryptionRecord {
  int Version = 0;               // /V, 0 when absent
  int Revision = 0;              // /R, 0 when absent
  int KeyBits = 0;               // key length in bits for the chosen cipher
  std::string OwnerEntry;        // /O
  std::string UserEntry;         // /U
  std::string OwnerKeyEntry;     // /OE (revision 5 and 6)
  std::string UserKeyEntry;      // /UE (revision 5 and 6)
  std::string PermsEntry;        // /Perms (revision 5 and 6)
  std::int32_t Permissions = 0;  // /P, 0 when absent or not a number
  bool EncryptMetadata = true;   // /EncryptMetadata, true when absent
  TPDFCipherKind CipherKind = TPDFCipherKind::None;
  // Crypt filter names and the /StdCF filter's method and /Length as found
  // (for diagnostics; the cipher choice is already in CipherKind).
  std::string StreamFilter;       // /StmF
  std::string StringFilter;       // /StrF
  std::string CryptFilterMethod;  // /CF /StdCF /CFM
  int CryptFilterLength = 0;      // /CF /StdCF /Length in bytes, 0 when absent
  // An RC4 key length that the file does not state: the standard 40 bits is
  // tried first, then 128 bits (files with such longer keys exist).
  bool KeyBitsGuessed = false;
};

// Builds the record from /Encrypt values. A /Filter other than Standard, or a
// /V, /R, crypt filter or /CFM combination we do not handle, gives a record
// whose CipherKind is None: the document then counts as encrypted with an
// unrecognised handler and no password ever matches.
TPDFEncryptionRecord ReadEncryptionRecord(const EncryptDictValues& values);

// The handler's Encrypted state for a document with an /Encrypt dictionary:
// 1 when it has a /V entry, 2 when not. (0 means no /Encrypt at all.)
int EncryptedStateOf(const EncryptDictValues& values);

// Full-document encryption state: 0 no /Encrypt, 1 recognised handler,
// 2 unrecognised handler.
int DocumentEncryptionState(bool hasEncryptDictionary, const TPDFEncryptionRecord& record);

// Key length in bytes for RC4 and AES-128 documents (5 for 40 bits,
// KeyBits / 8 for 41 to 127 bits, 16 otherwise); 32 for AES-256.
int KeyBytesFor(const TPDFEncryptionRecord& record);

// Short name of the encryption for listings: "RC4-40", "RC4-128",
// "RC4-<bits>", "AES-128", "AES-256"; empty when no handler is set up.
std::string EncryptionKindText(const TPDFEncryptionRecord& record);

// Passwords as bytes. For RC4 and AES-128 documents each character becomes
// one byte: Latin-1 for characters up to U+00FF, '?' for any other
// character. For AES-256 documents the password is UTF-8 (unpaired
// surrogates become U+FFFD), cut to 127 bytes.
std::string PasswordBytesSingleByte(std::u16string_view password);
std::string PasswordBytesUTF8(std::u16string_view password);

// Whether a stream body is encrypted and decrypted, given the stream
// dictionary's /Type name (empty when absent): cross-reference streams
// never, metadata streams only when the document encrypts metadata.
bool ShouldTransformStream(std::string_view typeName, bool encryptMetadata);

// Permission flags decoded from /P.
struct TPDFPermissionFlags {
  bool Print = false;             // bit 3
  bool Modify = false;            // bit 4
  bool Copy = false;              // bit 5
  bool Annotate = false;          // bit 6
  bool FillForms = false;         // bit 9
  bool Accessibility = false;     // bit 10
  bool Assemble = false;          // bit 11
  bool HighQualityPrint = false;  // bit 12
  static TPDFPermissionFlags Decode(std::int32_t permissions);
};

struct TPasswordOutcome;

// The standard security handler for one document. Holds the encryption
// record, the file identifier, the file key of the accepted password and the
// decoded permissions. Copyable; holds no outside resources.
class TPDFSecurityHandler {
 public:
  TPDFSecurityHandler() = default;
  TPDFSecurityHandler(const TPDFEncryptionRecord& record, std::string_view fileId, int encrypted) {
    Create(record, fileId, encrypted);
  }

  // Stores the record, the first /ID string (empty when missing) and the
  // Encrypted state (0 none, 1 /Encrypt with /V, 2 without); decodes the
  // permission flags and forgets any earlier password, key and /Encrypt
  // object number.
  void Create(const TPDFEncryptionRecord& record, std::string_view fileId, int encrypted);

  // Remembers the number of the object that holds the /Encrypt dictionary:
  // that object is never transformed (its ObjectKey is empty).
  void SetEncryptObjectNumber(std::int64_t objectNumber) { EncryptObjectNumber_ = objectNumber; }

  // Tries the password as user password, then as owner password. On success
  // remembers it and the file key and returns true; on failure forgets any
  // password and key and returns false.
  bool ApplyPassword(std::u16string_view password);
  bool ApplyPassword(std::string_view passwordBytes);

  // Check one password; on success FileKey is set (and for AES-256 the
  // permissions are checked against /Perms). Return false on mismatch or when
  // no handler is set up.
  bool CheckUserPassword(std::u16string_view password);
  bool CheckUserPassword(std::string_view passwordBytes);
  bool CheckOwnerPassword(std::u16string_view password);
  bool CheckOwnerPassword(std::string_view passwordBytes);

  // The key for the strings and streams of one indirect object. Empty for the
  // object holding /Encrypt and when no password has set a file key; an empty
  // key leaves data untouched in DecryptBytes and EncryptBytes.
  std::string ObjectKey(std::int64_t objectNumber, std::int64_t generation) const;

  // Byte-level transforms under an object key. RC4: the RC4 transform. AES:
  // decryption takes the first 16 bytes as IV, decrypts the whole blocks
  // after it (a trailing partial block is ignored) and strips the padding;
  // bad padding or data shorter than one block gives an empty result.
  // Encryption uses a fresh random IV, pads with 1 to 16 bytes and returns
  // IV + ciphertext.
  std::string DecryptBytes(std::string_view key, std::string_view data) const;
  std::string EncryptBytes(std::string_view key, std::string_view data) const;

  // Whether a stream with this /Type is transformed in this document.
  bool ShouldTransformStream(std::string_view typeName) const {
    return engine::ShouldTransformStream(typeName, Record_.EncryptMetadata);
  }

  // Security information answer codes (TSecurityCode) for items 0 to 13
  // (kSecNoAnswer for any other item; kSecUnknownHandler for every item when
  // /Encrypt has no /V). Query 13 answers with a key length in bits instead.
  int SecurityInfo(int item) const;

  const TPDFEncryptionRecord& Record() const { return Record_; }
  const std::string& FileId() const { return FileId_; }
  int Encrypted() const { return Encrypted_; }
  int KeyBytes() const { return KeyBytes_; }
  const std::string& FileKey() const { return FileKey_; }
  bool HasAcceptedPassword() const { return AcceptedPassword_.has_value(); }
  const TPDFPermissionFlags& Permissions() const { return Flags_; }
  std::int64_t EncryptObjectNumber() const { return EncryptObjectNumber_; }

 private:
  friend TPasswordOutcome AcceptDocumentPassword(TPDFSecurityHandler&, std::u16string_view);
  friend TPasswordOutcome AcceptDocumentPassword(TPDFSecurityHandler&, std::string_view);

  // Pure checks on password bytes already converted for this cipher; they
  // return the file key on success and change nothing.
  std::optional<std::string> UserFileKey(std::string_view password) const;
  std::optional<std::string> OwnerFileKey(std::string_view password) const;
  std::string ConvertPassword(std::u16string_view password) const;
  std::string ConvertPassword(std::string_view passwordBytes) const;
  void AcceptKey(std::string key);
  // AcceptKey when a check found the key; false when it did not.
  bool AcceptFoundKey(std::optional<std::string> key);

  TPDFEncryptionRecord Record_;
  std::string FileId_;
  int Encrypted_ = 0;
  int KeyBytes_ = 0;
  std::string FileKey_;
  std::optional<std::string> AcceptedPassword_;  // converted bytes
  TPDFPermissionFlags Flags_;
  std::int64_t EncryptObjectNumber_ = -1;
};

// Outcome of offering a password to a whole document at load.
struct TPasswordOutcome {
  bool EmptyPasswordOpens = false;  // the empty password passes the user check
  bool UserAccepted = false;        // the given password is the user password
  bool OwnerAccepted = false;       // the given password is the owner password
  bool Accepted() const { return UserAccepted || OwnerAccepted; }
};

// The load-time password rule: the empty password is tried first (only to
// record whether the document opens without one), then the given password
// as user and as owner password; for AES-256 an owner match counts only for
// a non-empty password. When accepted, crypt holds the file key and the
// password; otherwise it holds neither.
TPasswordOutcome AcceptDocumentPassword(TPDFSecurityHandler& crypt, std::u16string_view password);
TPasswordOutcome AcceptDocumentPassword(TPDFSecurityHandler& crypt, std::string_view passwordBytes);

}  // namespace leafcutter::engine
