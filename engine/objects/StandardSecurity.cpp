/*
 * Turns the values of a PDF encryption dictionary into a record, checks passwords against it, and
 * encrypts or decrypts strings and streams under the resulting keys. A record goes into Create, a
 * password is then tried as user and as owner password, and the file key it yields is stored in
 * FileKey_. ObjectKey derives a key per object from that, and DecryptBytes and EncryptBytes take
 * the derived key. Until a password is accepted FileKey_ is empty, ObjectKey returns an empty key,
 * and data passes through unchanged. Record_ and KeyBytes_ steer every derivation, so they have to
 * change together.
 */
#include "engine/objects/StandardSecurity.h"

#include "engine/objects/CryptoPrimitives.h"
#include "platform/Utf8Text.h"

#include <algorithm>
#include <stdexcept>

namespace leafcutter::engine {

namespace {

// The 32-byte padding string of the standard security handler.
constexpr unsigned char kPasswordPad[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                            0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                            0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// The explicit length matters because the pad contains zero bytes, at which a C-string conversion
// would stop.
std::string_view PadString() {
  return std::string_view(reinterpret_cast<const char*>(kPasswordPad), sizeof(kPasswordPad));
}

// AES-256 passwords are limited to 127 bytes of UTF-8.
constexpr std::size_t kMaxAES256PasswordBytes = 127;

// Rounds of MD5 re-hashing for keys other than 40-bit revision 2 keys.
constexpr int kKeyRehashRounds = 50;

// Bounds for /Length values taken from the file, so that the bit and byte
// arithmetic below cannot overflow; real keys are at most 256 bits.
constexpr std::int64_t kMaxLengthValue = 1 << 16;

// The result is exactly 32 bytes: a longer password is cut, a shorter one is filled from the start
// of the pad. A 3-byte password gets the first 29 pad bytes, and an empty one becomes the whole
// pad.
std::string PadPassword(std::string_view password) {
  std::string out(password.substr(0, 32));
  out.append(PadString().substr(0, 32 - out.size()));
  return out;
}

// Keeps just the low `bytes` bytes, least significant first: 258 (0x102) in 3 bytes gives 02 01
// 00. Higher bits are dropped.
std::string LittleEndian(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// Value 0 returns the key unchanged, which the last pass of the owner loop relies on.
std::string XorKey(std::string_view key, int value) {
  std::string out(key);
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ value);
  return out;
}

// Negative lengths become 0 and the upper bound is 65536, so a later multiplication by 8 gives at
// most 524288 and fits an int.
int ClampedInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, 0, kMaxLengthValue));
}

// The revision 6 hash: SHA-256 of the input, then rounds of AES-128-CBC over
// 64 copies of (password + hash + user bytes), each round's result hashed with
// SHA-256, -384 or -512 as its first 16 bytes decide. The round count is
// bounded: the last encrypted byte is at most 255, so at most 288 rounds run.
std::string HashRevision6(std::string_view password, std::string_view salt, std::string_view userBytes) {
  // userBytes is empty when a user password is hashed and holds the first 48 bytes of /U for an
  // owner password.
  std::string input(password);
  input.append(salt);
  input.append(userBytes);
  std::string k = SHA256Digest(input);
  std::string block;
  for (int round = 1;; ++round) {
    block.clear();
    // 64 copies make the block a multiple of 16 bytes whatever the length of one copy, so the raw
    // cipher needs no padding.
    for (int i = 0; i < 64; ++i) {
      block.append(password);
      block.append(k);
      block.append(userBytes);
    }
    // The first 16 bytes of k are the AES key and the next 16 the IV. This works in each round
    // because the shortest digest, SHA-256, already has 32 bytes.
    const std::string e =
        AESEncryptCBCRaw(std::string_view(k).substr(0, 16), std::string_view(k).substr(16, 16), block)
            .value();
    // The rule takes the first 16 bytes as one big-endian number modulo 3. Since 256 leaves
    // remainder 1 when divided by 3, the sum of the bytes has the same remainder and no big-number
    // arithmetic is needed.
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i) sum += static_cast<unsigned char>(e[i]);
    switch (sum % 3) {
      case 0:
        k = SHA256Digest(e);
        break;
      case 1:
        k = SHA384Digest(e);
        break;
      default:
        k = SHA512Digest(e);
        break;
    }
    const int last = static_cast<unsigned char>(e.back());
    // round counts from 1, so at least 64 rounds run. After round 64 a last byte of 32 ends the
    // loop, while 33 needs another round, where the limit has risen to 33.
    if (round >= 64 && last <= round - 32) break;
  }
  // k may be 48 or 64 bytes long here, depending on the last digest chosen; the hash is its first
  // 32 bytes.
  return k.substr(0, 32);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading the /Encrypt values

TPDFEncryptionRecord ReadEncryptionRecord(const EncryptDictValues& v) {
  TPDFEncryptionRecord rec;
  // Clamping comes before narrowing to int, so that a huge value cannot wrap around to a supported
  // version: 2^32 + 4 becomes 1000, not 4. The same holds for the revision.
  rec.Version = static_cast<int>(std::clamp<std::int64_t>(v.V.value_or(0), -1, 1000));
  rec.Revision = static_cast<int>(std::clamp<std::int64_t>(v.R.value_or(0), -1, 1000));
  rec.OwnerEntry = v.O.value_or(std::string());
  rec.UserEntry = v.U.value_or(std::string());
  // /P is a 32-bit field; some writers store it unsigned, so wrap modulo 2^32.
  rec.Permissions = static_cast<std::int32_t>(static_cast<std::uint32_t>(v.P.value_or(0)));
  rec.StreamFilter = v.StmF.value_or(std::string());
  rec.StringFilter = v.StrF.value_or(std::string());
  rec.CryptFilterMethod = v.StdCFMethod.value_or(std::string());
  rec.CryptFilterLength = v.StdCFLength ? ClampedInt(*v.StdCFLength) : 0;

  // The raw entries above are kept even for a foreign handler. Returning here, or at the crypt
  // filter checks below, leaves CipherKind unset, and DocumentEncryptionState reports a record of
  // kind None as state 2.
  if (v.Filter.value_or(std::string()) != "Standard") return rec;
  const int ver = rec.Version;
  const int rev = rec.Revision;
  // Streams and strings must both use StdCF, and that filter must exist. A file that encrypts just
  // one of the two is not given a cipher.
  const bool stdCryptFilters =
      v.StmF.value_or(std::string()) == "StdCF" && v.StrF.value_or(std::string()) == "StdCF" && v.HasStdCF;

  if ((ver == 1 || ver == 2) && (rev == 2 || rev == 3)) {
    rec.CipherKind = TPDFCipherKind::RC4;
    // Version 1 with revision 2 is fixed at 40 bits, so a /Length found there is ignored.
    const bool lengthCounts = ver == 2 || (ver == 1 && rev == 3);
    rec.KeyBits = lengthCounts && v.Length ? ClampedInt(*v.Length) : 40;
    // Marks the 40 bits as an assumption, which lets AcceptDocumentPassword try again with 128
    // bits.
    rec.KeyBitsGuessed = rev == 3 && !v.Length;
  } else if (ver == 4 && rev == 4) {
    rec.EncryptMetadata = v.EncryptMetadata.value_or(true);
    if (!stdCryptFilters) return rec;
    const std::string method = v.StdCFMethod.value_or(std::string());
    if (method == "AESV2") {
      rec.CipherKind = TPDFCipherKind::AES128;
      // The crypt filter's /Length is taken as bytes, so 16 gives 128 bits. KeyBytesFor uses 16
      // bytes for AES-128 whatever is stored here.
      rec.KeyBits = v.StdCFLength ? rec.CryptFilterLength * 8 : 128;
    } else if (method == "V2") {
      rec.CipherKind = TPDFCipherKind::RC4;
      // Without the filter's own /Length the dictionary's /Length (in bits)
      // gives the key length.
      if (v.StdCFLength) {
        // Also bytes: 5 gives 40 bits and 16 gives 128. A writer that put 128 here produces 1024,
        // which KeyBytesFor still maps to 16 bytes.
        rec.KeyBits = rec.CryptFilterLength * 8;
      } else if (v.Length) {
        rec.KeyBits = ClampedInt(*v.Length);
      } else {
        rec.KeyBits = 40;
        rec.KeyBitsGuessed = true;
      }
    }
  } else if (ver == 5 && (rev == 5 || rev == 6)) {
    rec.EncryptMetadata = v.EncryptMetadata.value_or(true);
    if (!stdCryptFilters || v.StdCFMethod.value_or(std::string()) != "AESV3") return rec;
    rec.CipherKind = TPDFCipherKind::AES256;
    rec.KeyBits = 256;
    rec.OwnerKeyEntry = v.OE.value_or(std::string());
    rec.UserKeyEntry = v.UE.value_or(std::string());
    rec.PermsEntry = v.Perms.value_or(std::string());
  }
  return rec;
}

// Looks at the presence of /V, not its value. The results match the states SecurityInfo uses: 1 is
// encrypted, 2 is an unknown handler.
int EncryptedStateOf(const EncryptDictValues& values) { return values.V ? 1 : 2; }

// 0 means not encrypted, 1 a supported cipher, 2 a dictionary whose scheme was not recognised.
int DocumentEncryptionState(bool hasEncryptDictionary, const TPDFEncryptionRecord& record) {
  if (!hasEncryptDictionary) return 0;
  return record.CipherKind == TPDFCipherKind::None ? 2 : 1;
}

// For RC4 the result lies between 5 and 16, so it never exceeds the MD5 digest the key is cut
// from. 56 bits give 7 bytes and 100 bits give 12; lengths below 40 or from 128 up give 16.
int KeyBytesFor(const TPDFEncryptionRecord& record) {
  if (record.CipherKind == TPDFCipherKind::AES256) return 32;
  if (record.CipherKind == TPDFCipherKind::AES128) return 16;
  if (record.KeyBits == 40) return 5;
  if (record.KeyBits > 40 && record.KeyBits < 128) return record.KeyBits / 8;
  return 16;
}

// Uses the same RC4 ranges as KeyBytesFor, so the text agrees with the key actually used; change
// them together. The text is empty when there is no cipher.
std::string EncryptionKindText(const TPDFEncryptionRecord& record) {
  switch (record.CipherKind) {
    case TPDFCipherKind::RC4:
      if (record.KeyBits == 40) return "RC4-40";
      if (record.KeyBits > 40 && record.KeyBits < 128) return "RC4-" + std::to_string(record.KeyBits);
      return "RC4-128";
    case TPDFCipherKind::AES128:
      return "AES-128";
    case TPDFCipherKind::AES256:
      return "AES-256";
    case TPDFCipherKind::None:
      break;
  }
  return std::string();
}

// ---------------------------------------------------------------------------
// Passwords and small rules

std::string PasswordBytesSingleByte(std::u16string_view password) {
  std::string out;
  // The loop has no increment of its own: NextUtf16CodePoint moves i on. A surrogate pair is read
  // as one code point and so becomes a single question mark.
  for (std::size_t i = 0; i < password.size();) {
    const char32_t c = platform::NextUtf16CodePoint(password, i);
    out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  }
  return out;
}

std::string PasswordBytesUTF8(std::u16string_view password) {
  std::string out = platform::Utf16ToUtf8(password);
  // The limit counts bytes, not characters, and equals the one in the byte overload of
  // ConvertPassword, so both routes feed the same bytes to the hash.
  if (out.size() > kMaxAES256PasswordBytes) out.resize(kMaxAES256PasswordBytes);
  return out;
}

// Cross-reference streams are stored unencrypted because a reader needs them to locate the objects
// before it has a key.
bool ShouldTransformStream(std::string_view typeName, bool encryptMetadata) {
  if (typeName == "XRef") return false;
  if (typeName == "Metadata") return encryptMetadata;
  return true;
}

// Works on the unsigned pattern, since /P is usually negative. For example -44 is 0xFFFFFFD4:
// printing (4) and copying (16) are set, modifying (8) and annotating (32) are clear, and the four
// higher flags are set.
TPDFPermissionFlags TPDFPermissionFlags::Decode(std::int32_t permissions) {
  const auto p = static_cast<std::uint32_t>(permissions);
  TPDFPermissionFlags f;
  f.Print = (p & 4u) != 0;
  f.Modify = (p & 8u) != 0;
  f.Copy = (p & 16u) != 0;
  f.Annotate = (p & 32u) != 0;
  f.FillForms = (p & 256u) != 0;
  f.Accessibility = (p & 512u) != 0;
  f.Assemble = (p & 1024u) != 0;
  f.HighQualityPrint = (p & 2048u) != 0;
  return f;
}

// ---------------------------------------------------------------------------
// TPDFSecurityHandler

void TPDFSecurityHandler::Create(const TPDFEncryptionRecord& record, std::string_view fileId, int encrypted) {
  // Resets everything tied to an earlier file or password. Run this before converting or checking
  // a password, as both depend on the cipher kind in Record_.
  Record_ = record;
  FileId_ = std::string(fileId);
  Encrypted_ = encrypted;
  KeyBytes_ = KeyBytesFor(record);
  FileKey_.clear();
  AcceptedPassword_.reset();
  Flags_ = TPDFPermissionFlags::Decode(record.Permissions);
  // -1 matches no real object number, so no object is exempt until the number of the encryption
  // dictionary is set; a value set before Create is lost.
  EncryptObjectNumber_ = -1;
}

std::string TPDFSecurityHandler::ConvertPassword(std::u16string_view password) const {
  return Record_.CipherKind == TPDFCipherKind::AES256 ? PasswordBytesUTF8(password)
                                                      : PasswordBytesSingleByte(password);
}

// Running the result through this function again changes nothing. The callers depend on that,
// because a password passes through it several times on its way from ApplyPassword to UserFileKey.
std::string TPDFSecurityHandler::ConvertPassword(std::string_view passwordBytes) const {
  if (Record_.CipherKind == TPDFCipherKind::AES256)
    return std::string(passwordBytes.substr(0, kMaxAES256PasswordBytes));
  return std::string(passwordBytes);
}

namespace {

// Hash of the AES-256 handlers: SHA-256 for revision 5, the iterated hash for
// revision 6.
std::string HashAES256(int revision, std::string_view password, std::string_view salt,
                       std::string_view userBytes) {
  if (revision == 5) {
    std::string input(password);
    input.append(salt);
    input.append(userBytes);
    return SHA256Digest(input);
  }
  return HashRevision6(password, salt, userBytes);
}

// Decrypts a 32-byte /UE or /OE entry under the intermediate key.
std::optional<std::string> UnwrapFileKey(std::string_view intermediateKey, std::string_view entry) {
  // A short entry rejects the password even though its hash matched, since there is no file key to
  // recover. The entry is decrypted with a zero IV and without padding.
  if (entry.size() < 32) return std::nullopt;
  return AESDecryptCBCRaw(intermediateKey, std::string(kAESBlockSize, '\0'), entry.substr(0, 32));
}

}  // namespace

// Returns the file key if the password is the user password, otherwise nothing. It changes no
// state, so SecurityInfo can use it as a plain test. The password must already be converted to
// bytes.
std::optional<std::string> TPDFSecurityHandler::UserFileKey(std::string_view password) const {
  const TPDFEncryptionRecord& r = Record_;
  switch (r.CipherKind) {
    case TPDFCipherKind::None:
      return std::nullopt;
    case TPDFCipherKind::AES256: {
      const std::string_view u = r.UserEntry;
      // /U holds a 32-byte hash, an 8-byte validation salt and an 8-byte key salt. The first salt
      // checks the password; the second gives the intermediate key that unwraps /UE.
      if (u.size() < 48) return std::nullopt;
      if (HashAES256(r.Revision, password, u.substr(32, 8), {}) != u.substr(0, 32)) return std::nullopt;
      return UnwrapFileKey(HashAES256(r.Revision, password, u.substr(40, 8), {}), r.UserKeyEntry);
    }
    case TPDFCipherKind::RC4:
    case TPDFCipherKind::AES128:
      break;
  }
  const auto n = static_cast<std::size_t>(KeyBytes_);
  // The order is fixed by the format: padded password, /O, permissions, file ID, then the metadata
  // marker. A change in any of them gives another key, so the permissions must be those read from
  // the file.
  std::string input = PadPassword(password);
  input.append(r.OwnerEntry);
  input.append(LittleEndian(static_cast<std::uint32_t>(r.Permissions), 4));
  input.append(FileId_);
  if (!r.EncryptMetadata) input.append(4, '\xFF');
  std::string digest = MD5Digest(input);
  if (r.Revision >= 3 || r.KeyBits != 40) {
    // Each round hashes just the first n bytes of the digest, where n is the key length.
    // OwnerFileKey hashes the full digest instead.
    for (int i = 0; i < kKeyRehashRounds; ++i) digest = MD5Digest(digest.substr(0, n));
  }
  std::string key = digest.substr(0, n);

  if (r.Revision == 2 && r.KeyBits == 40) {
    // Revision 2 stores the pad encrypted under the file key, so the whole entry can be compared.
    if (RC4Transform(key, PadString()) != r.UserEntry) return std::nullopt;
    return key;
  }
  // From revision 3 on, the check value is the MD5 of pad and file ID, encrypted 20 times: once
  // with the key itself, then with each key byte XORed with 1 to 19.
  std::string check = RC4Transform(key, MD5Digest(std::string(PadString()) + FileId_));
  for (int i = 1; i <= 19; ++i) check = RC4Transform(XorKey(key, i), check);
  // That check value has 16 bytes; whatever follows them in /U is filler and is not compared.
  if (r.UserEntry.size() < 16 || check.compare(0, 16, r.UserEntry, 0, 16) != 0) return std::nullopt;
  return key;
}

// For RC4 and AES-128 this does not test the owner password directly. It decrypts /O into a user
// password and lets UserFileKey judge that, so a wrong owner password fails at the /U comparison.
std::optional<std::string> TPDFSecurityHandler::OwnerFileKey(std::string_view password) const {
  const TPDFEncryptionRecord& r = Record_;
  switch (r.CipherKind) {
    case TPDFCipherKind::None:
      return std::nullopt;
    case TPDFCipherKind::AES256: {
      const std::string_view o = r.OwnerEntry;
      const std::string_view u = r.UserEntry;
      if (o.size() < 48 || u.size() < 48) return std::nullopt;
      // The owner hashes also cover the 48 bytes of /U, which ties /O to the user entry of the
      // same file.
      const std::string_view u48 = u.substr(0, 48);
      if (HashAES256(r.Revision, password, o.substr(32, 8), u48) != o.substr(0, 32)) return std::nullopt;
      return UnwrapFileKey(HashAES256(r.Revision, password, o.substr(40, 8), u48), r.OwnerKeyEntry);
    }
    case TPDFCipherKind::RC4:
    case TPDFCipherKind::AES128:
      break;
  }
  const auto n = static_cast<std::size_t>(KeyBytes_);
  std::string digest = MD5Digest(PadPassword(password));
  if (r.Revision >= 3 || r.KeyBits != 40) {
    for (int i = 0; i < kKeyRehashRounds; ++i) digest = MD5Digest(digest);
  }
  const std::string ownerKey = digest.substr(0, n);
  std::string userPassword;
  if (r.Revision == 2) {
    userPassword = RC4Transform(ownerKey, r.OwnerEntry);
  } else {
    userPassword = r.OwnerEntry;
    // RC4 is its own inverse, so the 20 encryption passes are undone by running them again, with
    // the key bytes XORed with 19 down to 0.
    for (int i = 19; i >= 0; --i) userPassword = RC4Transform(XorKey(ownerKey, i), userPassword);
  }
  // The decrypted value is normally a password already padded to 32 bytes, which PadPassword
  // leaves as it is.
  return UserFileKey(userPassword);
}

// Stores the key without checking it; callers pass one that UserFileKey or OwnerFileKey returned.
void TPDFSecurityHandler::AcceptKey(std::string key) {
  FileKey_ = std::move(key);
  if (Record_.CipherKind != TPDFCipherKind::AES256 || Record_.PermsEntry.size() < kAESBlockSize) return;
  // /Perms holds the permissions encrypted under the file key; when it
  // decrypts to a valid block it is the authoritative value.
  const auto block = AESDecryptCBCRaw(FileKey_, std::string(kAESBlockSize, '\0'),
                                      std::string_view(Record_.PermsEntry).substr(0, kAESBlockSize));
  // Bytes 9 to 11 of a correctly decrypted block read "adb". Without that mark the permissions
  // from /P stay in force.
  if (!block || block->compare(9, 3, "adb") != 0) return;
  std::uint32_t value = 0;
  // The first four bytes are little-endian, so the loop starts at the highest: FC FF FF FF gives
  // 0xFFFFFFFC, or -4.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>((*block)[i]);
  const auto perms = static_cast<std::int32_t>(value);
  if (perms != Record_.Permissions) {
    // Replacing the value does not disturb later password checks, because the AES-256 derivation
    // does not use the permissions.
    Record_.Permissions = perms;
    Flags_ = TPDFPermissionFlags::Decode(perms);
  }
}

// Without a key nothing changes: a key accepted earlier and its flags stay.
bool TPDFSecurityHandler::AcceptFoundKey(std::optional<std::string> key) {
  if (!key) return false;
  AcceptKey(std::move(*key));
  return true;
}

bool TPDFSecurityHandler::CheckUserPassword(std::u16string_view password) {
  // The temporary string lives until the call returns, so the view into it stays valid.
  return CheckUserPassword(std::string_view(ConvertPassword(password)));
}

bool TPDFSecurityHandler::CheckUserPassword(std::string_view passwordBytes) {
  // Stores the file key but not the password, so items 11 and 12 of SecurityInfo are unaffected by
  // this call.
  return AcceptFoundKey(UserFileKey(ConvertPassword(passwordBytes)));
}

bool TPDFSecurityHandler::CheckOwnerPassword(std::u16string_view password) {
  return CheckOwnerPassword(std::string_view(ConvertPassword(password)));
}

bool TPDFSecurityHandler::CheckOwnerPassword(std::string_view passwordBytes) {
  return AcceptFoundKey(OwnerFileKey(ConvertPassword(passwordBytes)));
}

bool TPDFSecurityHandler::ApplyPassword(std::u16string_view password) {
  return ApplyPassword(std::string_view(ConvertPassword(password)));
}

bool TPDFSecurityHandler::ApplyPassword(std::string_view passwordBytes) {
  std::string password = ConvertPassword(passwordBytes);
  // The owner check runs only if the user check fails. Either one has stored the file key by the
  // time the password is remembered below.
  if (CheckUserPassword(std::string_view(password)) || CheckOwnerPassword(std::string_view(password))) {
    AcceptedPassword_ = std::move(password);
    return true;
  }
  // Unlike a failed single check, this also drops a key accepted earlier, so ObjectKey returns an
  // empty key again.
  AcceptedPassword_.reset();
  FileKey_.clear();
  return false;
}

std::string TPDFSecurityHandler::ObjectKey(std::int64_t objectNumber, std::int64_t generation) const {
  // The strings of the encryption dictionary itself are not encrypted, so its object gets an empty
  // key, which leaves the data unchanged.
  if (FileKey_.empty() || objectNumber == EncryptObjectNumber_) return std::string();
  // AES-256 uses the file key directly for every other object, with no mixing of object numbers.
  if (Record_.CipherKind == TPDFCipherKind::AES256) return FileKey_;
  std::string input = FileKey_;
  // Three low bytes of the object number and two of the generation are mixed in, so equal data in
  // two objects is encrypted differently.
  input.append(LittleEndian(static_cast<std::uint64_t>(objectNumber), 3));
  input.append(LittleEndian(static_cast<std::uint64_t>(generation), 2));
  // The extra four bytes separate the AES key from the RC4 key of the same object.
  if (Record_.CipherKind == TPDFCipherKind::AES128) input.append("sAlT");
  // The key is 5 bytes longer than the file key, up to the 16 bytes of an MD5 digest: 5 bytes give
  // 10, and 11 or more give 16.
  return MD5Digest(input).substr(0, std::min<std::size_t>(FileKey_.size() + 5, 16));
}

std::string TPDFSecurityHandler::DecryptBytes(std::string_view key, std::string_view data) const {
  if (key.empty()) return std::string(data);
  switch (Record_.CipherKind) {
    case TPDFCipherKind::RC4:
      return RC4Transform(key, data);
    case TPDFCipherKind::AES128:
    case TPDFCipherKind::AES256: {
      // The first 16 bytes are the IV. Shorter data cannot hold one and yields an empty string.
      if (data.size() < kAESBlockSize) return std::string();
      std::string_view body = data.substr(kAESBlockSize);
      // A trailing partial block (often a stray end-of-line counted in
      // /Length) cannot be decrypted; the whole blocks before it still can.
      body = body.substr(0, body.size() - body.size() % kAESBlockSize);
      // A failed decryption also ends as an empty string, so callers cannot tell it from empty
      // content.
      return AESDecryptCBCPadded(key, data.substr(0, kAESBlockSize), body).value_or(std::string());
    }
    case TPDFCipherKind::None:
      break;
  }
  return std::string(data);
}

std::string TPDFSecurityHandler::EncryptBytes(std::string_view key, std::string_view data) const {
  if (key.empty()) return std::string(data);
  switch (Record_.CipherKind) {
    case TPDFCipherKind::RC4:
      return RC4Transform(key, data);
    case TPDFCipherKind::AES128:
    case TPDFCipherKind::AES256: {
      // A new random IV is written in front of the cipher text, where DecryptBytes looks for it;
      // encrypting the same data twice therefore gives different bytes.
      std::string out = RandomBytes(kAESBlockSize);
      auto cipher = AESEncryptCBCPadded(key, out, data);
      if (!cipher) throw std::invalid_argument("Encryption key of unsuitable length");
      out.append(*cipher);
      return out;
    }
    case TPDFCipherKind::None:
      break;
  }
  return std::string(data);
}

int TPDFSecurityHandler::SecurityInfo(int item) const {
  // With an unknown handler every item gets this same answer, including item numbers that do not
  // exist.
  if (Encrypted_ == 2) return kSecUnknownHandler;
  if (Encrypted_ == 0) {
    switch (item) {
      case 0:
        return kSecNotEncrypted;
      case 1:
      case 2:
        return kSecNo;
      case 3:
        return kSecPrintAllowed;
      case 4:
      case 5:
      case 6:
      case 7:
      case 8:
      case 9:
        return kSecAllowed;
      default:
        return kSecNoAnswer;
    }
  }
  const TPDFEncryptionRecord& r = Record_;
  const TPDFCipherKind kind = r.CipherKind;
  // The form, accessibility and assembly bits have their own meaning only
  // from revision 3 on. Under revision 2 the broader bits grant these rights:
  // filling forms comes with annotating, extraction for accessibility with
  // copying, and changing the pages with modifying.
  const bool revision3Bits = r.Revision >= 3;
  auto allowed = [](bool flag) { return flag ? kSecAllowed : kSecDenied; };
  switch (item) {
    case 0:
      return kSecEncrypted;
    case 1:
      // If the empty password opens the file, no user password is needed. The key is derived anew
      // on each query.
      return UserFileKey({}) ? kSecNo : kSecYes;
    case 2:
      // Answers no when the empty password works as owner password, or when the accepted password
      // already has owner rights.
      return OwnerFileKey({}) || (AcceptedPassword_ && OwnerFileKey(*AcceptedPassword_)) ? kSecNo : kSecYes;
    case 3:
      if (!Flags_.Print) return kSecDenied;
      // Reduced print quality is reported just for keys other than 40-bit; with 40 bits the print
      // flag alone decides.
      return r.KeyBits == 40 || Flags_.HighQualityPrint ? kSecPrintAllowed : kSecPrintLowQuality;
    case 4:
      return allowed(Flags_.Modify);
    case 5:
      return allowed(Flags_.Copy);
    case 6:
      return allowed(Flags_.Annotate);
    case 7:
      return allowed(revision3Bits ? Flags_.FillForms : Flags_.Annotate);
    case 8:
      return allowed(revision3Bits ? Flags_.Accessibility : Flags_.Copy);
    case 9:
      return allowed(revision3Bits ? Flags_.Assemble : Flags_.Modify);
    case 10:
      switch (kind) {
        case TPDFCipherKind::RC4:
          if (r.KeyBits == 40) return kSecRc4_40;
          if (r.KeyBits > 40 && r.KeyBits < 128) return kSecRc4OtherLength;
          return kSecRc4_128;
        case TPDFCipherKind::AES128:
          return kSecAes128;
        case TPDFCipherKind::AES256:
          return r.Revision == 5 ? kSecAes256R5 : kSecAes256R6;
        case TPDFCipherKind::None:
          return kSecUnknownHandler;
      }
      return kSecUnknownHandler;
    case 11:
      // Tests the remembered password again, so a password that is both user and owner password
      // answers yes here and in item 12.
      return AcceptedPassword_ && UserFileKey(*AcceptedPassword_) ? kSecYes : kSecNo;
    case 12:
      return AcceptedPassword_ && OwnerFileKey(*AcceptedPassword_) ? kSecYes : kSecNo;
    case 13:
      // Gives the actual length for the in-between RC4 keys that item 10 reports merely as another
      // length; 40 and 128 bits give 0.
      return r.KeyBits > 40 && r.KeyBits < 128 ? r.KeyBits : 0;
    default:
      return kSecNoAnswer;
  }
}

// ---------------------------------------------------------------------------
// Accepting a password at document load

TPasswordOutcome AcceptDocumentPassword(TPDFSecurityHandler& crypt, std::u16string_view password) {
  return AcceptDocumentPassword(crypt, std::string_view(crypt.ConvertPassword(password)));
}

// Tries the password in both roles and reports each, whereas ApplyPassword stops at the first
// match.
TPasswordOutcome AcceptDocumentPassword(TPDFSecurityHandler& crypt, std::string_view passwordBytes) {
  TPasswordOutcome out;
  const std::string password = crypt.ConvertPassword(passwordBytes);
  // An empty owner password opens the file as other readers open it, also
  // on AES-256 files whose user password is unknown.
  auto check = [&] {
    out.EmptyPasswordOpens = crypt.UserFileKey({}).has_value();
    auto userKey = crypt.UserFileKey(password);
    auto ownerKey = crypt.OwnerFileKey(password);
    out.UserAccepted = userKey.has_value();
    out.OwnerAccepted = ownerKey.has_value();
    // The user key is preferred when both roles match.
    return out.Accepted() ? std::optional<std::string>(userKey ? std::move(*userKey) : std::move(*ownerKey))
                          : std::nullopt;
  };
  std::optional<std::string> key = check();
  // A missing /Length was read as 40 bits, but the file may use 128. KeyBits and KeyBytes_ are
  // switched together, here from 5 to 16 bytes, because the derivation reads both.
  if (!key && crypt.Record_.KeyBitsGuessed && crypt.Record_.KeyBits == 40) {
    crypt.Record_.KeyBits = 128;
    crypt.KeyBytes_ = KeyBytesFor(crypt.Record_);
    key = check();
    // After a second failure the 40-bit assumption is restored, so the next password again starts
    // there. After a success 128 bits stay and SecurityInfo reports them.
    if (!key) {
      crypt.Record_.KeyBits = 40;
      crypt.KeyBytes_ = KeyBytesFor(crypt.Record_);
    }
  }
  if (key) {
    crypt.AcceptKey(std::move(*key));
    crypt.AcceptedPassword_ = password;
  } else {
    // A rejected password also removes any earlier key and password, as in ApplyPassword.
    crypt.FileKey_.clear();
    crypt.AcceptedPassword_.reset();
  }
  return out;
}

}  // namespace leafcutter::engine
