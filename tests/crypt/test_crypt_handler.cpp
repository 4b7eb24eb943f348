// The standard security handler on values captured from files that qpdf
// encrypted (so these run without qpdf installed), plus the rules for
// reading /Encrypt, passwords, byte transforms and security information.
#include "engine/objects/CryptoPrimitives.h"
#include "engine/objects/StandardSecurity.h"

#include <gtest/gtest.h>

#include "tests/crypt/CryptTestUtil.h"

using namespace leafcutter::engine;
using crypttest::Hex;

namespace {

// Follows /Encrypt values from the dictionary to a cipher, a file key, object keys and security
// information codes. StandardDict and WithStdCF build the dictionaries, KnownFiles adds captured
// ones with their passwords and keys, and CryptFor reads one into a record and makes a fresh
// handler from it. A password must be accepted before FileKey and ObjectKey give a key, and that
// object key is what EncryptBytes and DecryptBytes take. A handler remembers the last password
// outcome, so a new one is made where an earlier success could hide a failure.
EncryptDictValues StandardDict(std::int64_t v, std::int64_t r) {
  EncryptDictValues d;
  d.Filter = "Standard";
  d.V = v;
  d.R = r;
  d.P = -4;
  return d;
}

// Takes d by value, so the dictionary passed in stays as it was. cfLength counts bytes, unlike
// d.Length, which counts bits: 16 here and 128 there mean the same key size. nullopt stands for a
// filter without a length.
EncryptDictValues WithStdCF(EncryptDictValues d, const char* cfm, std::optional<std::int64_t> cfLength) {
  d.StmF = "StdCF";
  d.StrF = "StdCF";
  d.HasStdCF = true;
  d.StdCFMethod = cfm;
  d.StdCFLength = cfLength;
  return d;
}

// /Encrypt values of empty documents encrypted by qpdf 11.3, with the file
// key qpdf reports for them.
struct KnownFile {
  const char* name;
  EncryptDictValues dict;
  std::u16string user;
  std::u16string owner;
  const char* keyHex;
  TPDFCipherKind kind;
  int keyBits;
  int cipherCode;  // security information item 10
};

// The RC4 and AES-128 keys are derived from the file identifier too, so the captured /O and /U of
// those files match under this one value. Revisions 5 and 6 do not use it.
constexpr const char* kKnownId = "166c93f9876801c5c638996f26df6346";

// Other tests pick files by position: 0 is RC4-40, 1 RC4-128, 2 AES-128, 3 AES-256 R5 and 4
// AES-256 R6. Add new files at the end.
std::vector<KnownFile> KnownFiles() {
  std::vector<KnownFile> files;
  {
    EncryptDictValues d = StandardDict(1, 2);
    d.Length = 40;
    d.O = Hex("853fee3f6550fc3bc212797eaed99cc9be53347583a738e25fdfb1242bf93366");
    d.U = Hex("ce84ba079604d9251ee0298be306f011f3e55a35eb14801a55ad8920574dbcef");
    files.push_back({"RC4-40 R2", d, u"u", u"o", "6b0f87249b", TPDFCipherKind::RC4, 40, 7});
  }
  {
    EncryptDictValues d = StandardDict(2, 3);
    d.Length = 128;
    d.O = Hex("66e17340f39ea10fac39c8fa86ee434777bce0138ef1706e2c3e0d426087a2b9");
    d.U = Hex("c51e7e962f72c77a2b276f8526e2f0f60122456a91bae5134273a6db134c87c4");
    files.push_back(
        {"RC4-128 R3", d, u"u3", u"o3", "cc0a36fdf116e1bcc8f226c1f76522ef", TPDFCipherKind::RC4, 128, 8});
  }
  {
    EncryptDictValues d = WithStdCF(StandardDict(4, 4), "AESV2", 16);
    d.Length = 128;
    d.O = Hex("1e4e8b358a54115206e8779f221d84d5575de66dafe1f23df01ad773120cce10");
    // The last 16 bytes equal those of the RC4-128 file. At revisions 3 and 4 the password check
    // covers the first 16 and the rest is filler.
    d.U = Hex("1ccf2aad53ef5c0bf7115c31b8bbafa20122456a91bae5134273a6db134c87c4");
    files.push_back(
        {"AES-128 R4", d, u"u4", u"o4", "0fdbac7dc5cfd7d42e423be9e6d1e92f", TPDFCipherKind::AES128, 128, 12});
  }
  {
    EncryptDictValues d = WithStdCF(StandardDict(5, 5), "AESV3", 32);
    d.Length = 256;
    // 48 bytes where the older revisions have 32: a 32-byte hash, then eight bytes of salt for
    // checking the password and eight for deriving the key that opens /OE.
    d.O =
        Hex("1763ddc185e233da69c2d823cfeddfba84899ffd5b502609a8f690d6cb6f9978"
            "8a1b9ad4d0e19568f930768a626eea22");
    d.OE = Hex("a2e3978a54ca9fd8d0664aee6ed4009d8efc5ea8cd8b51a41c0c1775ee9f7ed5");
    d.U =
        Hex("196b8ef2c945a1536d1e174cbfeb4a4026e42f03b152d53e166c7133959757f0"
            "37800ea9c796b67ea0a6fffa5a3b75f4");
    d.UE = Hex("37dd9e70ad5fd595a9259fcfdd427c460197410ae52718228a7a729e680dd73f");
    d.Perms = Hex("fc3ca7ae8960cac6cdac102cfff79a8e");
    files.push_back({"AES-256 R5", d, u"p\u00e4ssw\u00f6rd", u"owner",
                     "ae90cfe11ea54b3800f75cff6d2e93b1df06d846c942b44e42862d1ecd82a888",
                     TPDFCipherKind::AES256, 256, 13});
  }
  {
    EncryptDictValues d = WithStdCF(StandardDict(5, 6), "AESV3", 32);
    d.Length = 256;
    d.O =
        Hex("1113b10649e306cd0d6fba0f1db07afe73c81e19693226702b68bd7a147457f9"
            "d81521ef3ea1fa0b30613cc15a608b93");
    d.OE = Hex("3c708dbe6b8af3abe8a086076323caafb04300cf0f37f6ee63f87e28d2c2a253");
    d.U =
        Hex("30d5dc52b264ea457707e3a5ee012085549da0ce7117b39309c35998f45fbef0"
            "f22d3443582260d7cce525462268e18f");
    d.UE = Hex("975295479945401e0f883bd63d6541c8fe045091dd1aefc2e049eb0957cd0005");
    d.Perms = Hex("43c8599ffff4d724b5d05dd3e5291a8f");
    files.push_back({"AES-256 R6", d, u"", u"own\u00e9r",
                     "12ba2c8d123dfdd80db8adb5f3a4f38ad7a1302a147d5a166aa5f5ceac607e8d",
                     TPDFCipherKind::AES256, 256, 15});
  }
  {
    // The first hash of the user check here ends exactly where the last
    // encrypted byte equals the round count minus 32.
    EncryptDictValues d = WithStdCF(StandardDict(5, 6), "AESV3", 32);
    // A loop that stops on "less than" instead of "at most" would run on past this round and end
    // with a different hash, refusing the right password.
    d.Length = 256;
    d.O =
        Hex("7dd6aeb128c2797ad82cedfb62656df57a61b52a192f8928ce6c6da466ce6a99"
            "e3010a150f728495c36c09df24c7d464");
    d.OE = Hex("3f7bdb6f100cc46fbd18403b4b409811389b16b6c599d3f05fe51f8abbf35f59");
    d.U =
        Hex("80e156916eab8fe310d65cdb5ea218400d2b783017d159723b9917e936efa22a"
            "19f06e4e08a4d513b7541697a0c52feb");
    d.UE = Hex("d7bcc2910f1fd40ae3f893147a9b5b4b7cc96f77ce765f466ad17811e65443a4");
    d.Perms = Hex("f29840fee70cf7aa596dd70c0e0b104f");
    files.push_back({"AES-256 R6 round boundary", d, u"user", u"owner",
                     "abb196da1767c7c5a8c91dde4433bebb5e1658b75fe443b775f080c38c8a38fb",
                     TPDFCipherKind::AES256, 256, 15});
  }
  return files;
}

TPDFSecurityHandler CryptFor(const EncryptDictValues& d) {
  return TPDFSecurityHandler(ReadEncryptionRecord(d), Hex(kKnownId), EncryptedStateOf(d));
}

}  // namespace

TEST(cryptRecord, EncryptDictionaryCombinations) {
  struct Case {
    const char* name;
    EncryptDictValues dict;
    TPDFCipherKind kind;
    int keyBits;
    int keyBytes;
  };
  auto withLength = [](EncryptDictValues d, std::int64_t length) {
    d.Length = length;
    return d;
  };
  EncryptDictValues otherFilter = StandardDict(2, 3);
  otherFilter.Filter = "Adobe.PubSec";
  // Strings still go through StdCF here; the stream filter being Identity is enough to leave the
  // whole record without a cipher.
  EncryptDictValues identityStreams = WithStdCF(StandardDict(4, 4), "AESV2", 16);
  identityStreams.StmF = "Identity";
  EncryptDictValues noStdCF = WithStdCF(StandardDict(4, 4), "AESV2", 16);
  noStdCF.HasStdCF = false;
  // Of the RC4 rows with /Length, V1 with R2 stays at 40 bits whatever it says; changing either
  // number lets 128 through. Under V4 the filter's length counts for V2, 16 bytes giving 128 bits
  // and none giving 40, while AESV2 is 128 bits with or without it.
  const Case cases[] = {
      {"V1 R2 ignores /Length", withLength(StandardDict(1, 2), 128), TPDFCipherKind::RC4, 40, 5},
      {"V1 R3 takes /Length", withLength(StandardDict(1, 3), 128), TPDFCipherKind::RC4, 128, 16},
      {"V2 R3 without /Length", StandardDict(2, 3), TPDFCipherKind::RC4, 40, 5},
      {"V2 R3 56 bits", withLength(StandardDict(2, 3), 56), TPDFCipherKind::RC4, 56, 7},
      {"V2 R2 takes /Length", withLength(StandardDict(2, 2), 128), TPDFCipherKind::RC4, 128, 16},
      {"V4 AESV2", WithStdCF(StandardDict(4, 4), "AESV2", 16), TPDFCipherKind::AES128, 128, 16},
      {"V4 AESV2 no length", WithStdCF(StandardDict(4, 4), "AESV2", std::nullopt), TPDFCipherKind::AES128,
       128, 16},
      {"V4 V2 crypt filter", WithStdCF(StandardDict(4, 4), "V2", 16), TPDFCipherKind::RC4, 128, 16},
      {"V4 V2 no length", WithStdCF(StandardDict(4, 4), "V2", std::nullopt), TPDFCipherKind::RC4, 40, 5},
      {"V5 R5 AESV3", WithStdCF(StandardDict(5, 5), "AESV3", 32), TPDFCipherKind::AES256, 256, 32},
      {"V5 R6 AESV3", WithStdCF(StandardDict(5, 6), "AESV3", 32), TPDFCipherKind::AES256, 256, 32},
      // Combinations that set up nothing.
      {"other filter", otherFilter, TPDFCipherKind::None, 0, 16},
      {"V4 unknown method", WithStdCF(StandardDict(4, 4), "None", 16), TPDFCipherKind::None, 0, 16},
      {"V4 identity streams", identityStreams, TPDFCipherKind::None, 0, 16},
      {"V4 without /StdCF", noStdCF, TPDFCipherKind::None, 0, 16},
      {"V5 with AESV2", WithStdCF(StandardDict(5, 6), "AESV2", 16), TPDFCipherKind::None, 0, 16},
      {"V4 R3", WithStdCF(StandardDict(4, 3), "AESV2", 16), TPDFCipherKind::None, 0, 16},
      {"V3", StandardDict(3, 3), TPDFCipherKind::None, 0, 16},
      {"V1 R4", StandardDict(1, 4), TPDFCipherKind::None, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TPDFEncryptionRecord rec = ReadEncryptionRecord(c.dict);
    EXPECT_EQ(rec.CipherKind, c.kind);
    EXPECT_EQ(rec.KeyBits, c.keyBits);
    // KeyBytesFor falls back to 16 when KeyBits is 0, so a key size of 16 is no sign that a cipher
    // was set up; CipherKind tells that.
    EXPECT_EQ(KeyBytesFor(rec), c.keyBytes);
    EXPECT_EQ(DocumentEncryptionState(true, rec), c.kind == TPDFCipherKind::None ? 2 : 1);
  }
}

TEST(cryptRecord, FieldDefaultsAndConversions) {
  EncryptDictValues d = WithStdCF(StandardDict(4, 4), "AESV2", 16);
  d.P = 4294967292;  // -4 written unsigned
  d.EncryptMetadata = false;
  TPDFEncryptionRecord rec = ReadEncryptionRecord(d);
  EXPECT_EQ(rec.Permissions, -4);
  EXPECT_FALSE(rec.EncryptMetadata);
  EXPECT_EQ(rec.Version, 4);
  EXPECT_EQ(rec.Revision, 4);

  // /EncryptMetadata only counts from V4 on; /P absent counts 0.
  EncryptDictValues rc4 = StandardDict(2, 3);
  rc4.EncryptMetadata = false;
  rc4.P.reset();
  rec = ReadEncryptionRecord(rc4);
  EXPECT_TRUE(rec.EncryptMetadata);
  EXPECT_EQ(rec.Permissions, 0);

  EncryptDictValues noV;
  noV.Filter = "Standard";
  EXPECT_EQ(EncryptedStateOf(noV), 2);
  EXPECT_EQ(EncryptedStateOf(StandardDict(1, 2)), 1);
  EXPECT_EQ(ReadEncryptionRecord(noV).Version, 0);
  EXPECT_EQ(DocumentEncryptionState(false, TPDFEncryptionRecord{}), 0);

  // Absurd lengths from a file do not overflow.
  EncryptDictValues huge = WithStdCF(StandardDict(4, 4), "V2", INT64_MAX);
  // A filter length in bytes is worth 8 bits each, and INT64_MAX times 8 does not fit, so it has
  // to be limited before it is converted. The exact KeyBits is left open; the key in bytes stays
  // at 16.
  EXPECT_GT(ReadEncryptionRecord(huge).KeyBits, 0);
  EXPECT_EQ(KeyBytesFor(ReadEncryptionRecord(huge)), 16);
}

TEST(cryptRecord, KindText) {
  EncryptDictValues r = StandardDict(2, 3);
  r.Length = 40;
  EXPECT_EQ(EncryptionKindText(ReadEncryptionRecord(r)), "RC4-40");
  r.Length = 56;
  EXPECT_EQ(EncryptionKindText(ReadEncryptionRecord(r)), "RC4-56");
  r.Length = 128;
  EXPECT_EQ(EncryptionKindText(ReadEncryptionRecord(r)), "RC4-128");
  EXPECT_EQ(EncryptionKindText(ReadEncryptionRecord(WithStdCF(StandardDict(4, 4), "AESV2", 16))), "AES-128");
  EXPECT_EQ(EncryptionKindText(ReadEncryptionRecord(WithStdCF(StandardDict(5, 6), "AESV3", 32))), "AES-256");
  EXPECT_EQ(EncryptionKindText(ReadEncryptionRecord(StandardDict(3, 3))), "");
}

TEST(cryptHandler, PasswordConversion) {
  EXPECT_EQ(PasswordBytesSingleByte(u"abc"), "abc");
  EXPECT_EQ(PasswordBytesSingleByte(u"p\u00e4\u00ff"), "p\xe4\xff");
  // Beyond Latin-1: one '?' per character, also for a surrogate pair.
  EXPECT_EQ(PasswordBytesSingleByte(u"\u20ac\U0001F600x"), "??x");
  EXPECT_EQ(PasswordBytesUTF8(u"p\u00e4\u20ac\U0001F600"), "p\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80");
  // A lone surrogate has no UTF-8 form and becomes U+FFFD, ef bf bd, instead of failing.
  EXPECT_EQ(PasswordBytesUTF8(std::u16string(1, u'\xD800')), "\xef\xbf\xbd");
  // AES-256 passwords count 127 bytes at most, so the rest of the 200 is dropped and the password
  // is not refused.
  EXPECT_EQ(PasswordBytesUTF8(std::u16string(200, u'a')).size(), 127u);
}

TEST(cryptHandler, StreamTransformRule) {
  EXPECT_TRUE(ShouldTransformStream("", true));
  EXPECT_TRUE(ShouldTransformStream("XObject", false));
  // A cross-reference stream must be readable before /Encrypt has been found, so it stays plain
  // whatever the flag says. The flag matters for Metadata: when false it still leaves XObject and
  // ObjStm to be transformed.
  EXPECT_FALSE(ShouldTransformStream("XRef", true));
  EXPECT_FALSE(ShouldTransformStream("XRef", false));
  EXPECT_TRUE(ShouldTransformStream("Metadata", true));
  EXPECT_FALSE(ShouldTransformStream("Metadata", false));
  EXPECT_TRUE(ShouldTransformStream("ObjStm", false));
}

TEST(cryptHandler, KnownFilesGiveQpdfKeys) {
  for (const KnownFile& f : KnownFiles()) {
    SCOPED_TRACE(f.name);
    TPDFSecurityHandler crypt = CryptFor(f.dict);
    EXPECT_EQ(crypt.Record().CipherKind, f.kind);
    EXPECT_EQ(crypt.Record().KeyBits, f.keyBits);

    EXPECT_EQ(crypt.CheckUserPassword(f.user), true);
    EXPECT_EQ(BytesToHex(crypt.FileKey()), f.keyHex);
    // A fresh handler makes sure the key comes from the owner password and not from the user check
    // above.
    TPDFSecurityHandler byOwner = CryptFor(f.dict);
    EXPECT_TRUE(byOwner.CheckOwnerPassword(f.owner));
    EXPECT_EQ(BytesToHex(byOwner.FileKey()), f.keyHex);

    TPDFSecurityHandler wrong = CryptFor(f.dict);
    for (const std::u16string& pw : {std::u16string(u"wrong"), f.user + u"x", f.owner + u"x"}) {
      EXPECT_FALSE(wrong.CheckUserPassword(pw));
      EXPECT_FALSE(wrong.CheckOwnerPassword(pw));
    }
    EXPECT_FALSE(wrong.CheckOwnerPassword(f.user));
    EXPECT_FALSE(wrong.ApplyPassword(u"wrong"));
    // Refusal must leave no key behind. The byte transforms pass data through unchanged under an
    // empty key, so a caller has to check for acceptance first.
    EXPECT_TRUE(wrong.FileKey().empty());
    EXPECT_TRUE(wrong.ObjectKey(1, 0).empty());

    // The load rule: a wrong password fails even when the empty one opens.
    TPDFSecurityHandler doc = CryptFor(f.dict);
    TPasswordOutcome out = AcceptDocumentPassword(doc, u"wrong");
    EXPECT_FALSE(out.Accepted());
    // The empty password is tried as well and reported, but its success does not count as
    // acceptance.
    EXPECT_EQ(out.EmptyPasswordOpens, f.user.empty());
    EXPECT_FALSE(doc.HasAcceptedPassword());
    out = AcceptDocumentPassword(doc, f.owner);
    EXPECT_TRUE(out.OwnerAccepted);
    EXPECT_FALSE(out.UserAccepted);
    EXPECT_EQ(BytesToHex(doc.FileKey()), f.keyHex);
    EXPECT_EQ(doc.SecurityInfo(0), 1);
    // Item 1 is 2 when the empty password opens the file and 3 when one has to be given.
    EXPECT_EQ(doc.SecurityInfo(1), f.user.empty() ? 2 : 3);
    EXPECT_EQ(doc.SecurityInfo(2), 2);  // the accepted password is the owner's
    EXPECT_EQ(doc.SecurityInfo(10), f.cipherCode);
    // Items 11 and 12 stand for the user and the owner password, 3 for accepted and 2 for not.
    // Here the owner's was given, so they are 2 and 3; after the user password below they swap.
    EXPECT_EQ(doc.SecurityInfo(11), 2);
    EXPECT_EQ(doc.SecurityInfo(12), 3);
    EXPECT_EQ(doc.SecurityInfo(13), 0);

    out = AcceptDocumentPassword(doc, f.user);
    EXPECT_TRUE(out.UserAccepted);
    EXPECT_EQ(BytesToHex(doc.FileKey()), f.keyHex);
    EXPECT_EQ(doc.SecurityInfo(2), 3);  // neither empty nor accepted password is the owner's
    EXPECT_EQ(doc.SecurityInfo(11), 3);
    EXPECT_EQ(doc.SecurityInfo(12), 2);

    // Object keys: n + 5 bytes up to 16 for RC4 and AES-128, the file key for
    // AES-256, nothing for the object holding /Encrypt.
    const std::size_t n = doc.FileKey().size();
    const std::string key = doc.ObjectKey(7, 0);
    // RC4-40 has n = 5 and gives 10 bytes; with n = 16, the sum of 21 is cut to 16.
    EXPECT_EQ(key.size(), f.kind == TPDFCipherKind::AES256 ? 32u : std::min<std::size_t>(n + 5, 16));
    if (f.kind != TPDFCipherKind::AES256) {
      EXPECT_NE(key, doc.ObjectKey(8, 0));
      EXPECT_NE(key, doc.ObjectKey(7, 1)) << "generation must count";
    }
    // The strings in /Encrypt are what the key is derived from, so they are stored unencrypted.
    // The mark takes effect at once, even though a key for object 7 was given out before.
    doc.SetEncryptObjectNumber(7);
    EXPECT_TRUE(doc.ObjectKey(7, 0).empty());
  }
}

TEST(cryptHandler, RawPasswordBytesOverload) {
  const std::vector<KnownFile> files = KnownFiles();
  // AES-256 revision 5 user password as its UTF-8 bytes.
  TPDFSecurityHandler r5 = CryptFor(files[3].dict);
  // This overload skips the UTF-16 conversion and uses the bytes as given, so the caller must
  // supply UTF-8 for AES-256.
  EXPECT_TRUE(r5.ApplyPassword(std::string_view("p\xc3\xa4ssw\xc3\xb6rd")));
  EXPECT_EQ(BytesToHex(r5.FileKey()), files[3].keyHex);
  // Bytes past the 32 that the padding keeps do not matter for RC4.
  TPDFSecurityHandler r3 = CryptFor(files[1].dict);
  EXPECT_TRUE(r3.ApplyPassword(std::string_view("u3")));
  // The explicit length keeps the zero byte, which would otherwise end the literal. It takes the
  // place of the first padding byte, so "u3" with a zero is another password.
  EXPECT_FALSE(r3.ApplyPassword(std::string_view("u3\0", 3)));
  // The failed try also cancels the acceptance that "u3" had gained on this handler.
  EXPECT_FALSE(r3.HasAcceptedPassword());
}

TEST(cryptHandler, PermsEntryIsAuthoritativeForAES256) {
  const KnownFile r6 = KnownFiles()[4];
  EncryptDictValues tampered = r6.dict;
  tampered.P = 0;
  TPDFSecurityHandler crypt = CryptFor(tampered);
  // Until a password is accepted there is no key to open /Perms with, so the altered /P of 0 is
  // what counts. Acceptance then brings -4 out of /Perms and into the record.
  EXPECT_FALSE(crypt.Permissions().Print);
  ASSERT_TRUE(crypt.CheckOwnerPassword(r6.owner));
  EXPECT_EQ(crypt.Record().Permissions, -4);
  EXPECT_TRUE(crypt.Permissions().Print);
  EXPECT_TRUE(crypt.Permissions().HighQualityPrint);

  // A /Perms that does not decrypt to a valid block leaves /P alone.
  tampered.Perms->at(0) ^= 0x55;
  TPDFSecurityHandler bad = CryptFor(tampered);
  ASSERT_TRUE(bad.CheckOwnerPassword(r6.owner));
  EXPECT_EQ(bad.Record().Permissions, 0);
  EXPECT_FALSE(bad.Permissions().Print);
}

TEST(cryptHandler, EmptyUserPasswordOpensAES256AsUserOnly) {
  // (The empty owner password rule is checked on a qpdf file in the qpdf suite.)
  const KnownFile r6 = KnownFiles()[4];
  TPDFSecurityHandler crypt = CryptFor(r6.dict);
  TPasswordOutcome out = AcceptDocumentPassword(crypt, u"");
  EXPECT_TRUE(out.UserAccepted);
  EXPECT_FALSE(out.OwnerAccepted);
  EXPECT_TRUE(out.EmptyPasswordOpens);
  EXPECT_EQ(BytesToHex(crypt.FileKey()), r6.keyHex);
}

TEST(cryptHandler, UnrecognisedHandlerNeverMatches) {
  EncryptDictValues d = StandardDict(3, 3);
  // /O and /U have the usual 32 bytes, so the refusal comes from the unrecognised V3 and not from
  // a short value.
  d.O = std::string(32, 'o');
  d.U = std::string(32, 'u');
  TPDFSecurityHandler crypt = CryptFor(d);
  EXPECT_FALSE(crypt.ApplyPassword(u""));
  EXPECT_FALSE(crypt.CheckOwnerPassword(u""));
  EXPECT_FALSE(AcceptDocumentPassword(crypt, u"").Accepted());
  EXPECT_EQ(crypt.SecurityInfo(0), 1);
  EXPECT_EQ(crypt.SecurityInfo(1), 3);
}

TEST(cryptHandler, SecurityInfoWithoutEncryptionOrWithoutV) {
  TPDFSecurityHandler plain(TPDFEncryptionRecord{}, "", 0);
  // A plain document reports full permissions: 4 for printing and 6 for items 4 to 9. From item 10
  // on, and for -1, the answer is 11.
  const int expected[] = {0, 2, 2, 4, 6, 6, 6, 6, 6, 6, 11, 11, 11, 11, 11};
  for (int item = 0; item < 15; ++item) EXPECT_EQ(plain.SecurityInfo(item), expected[item]) << item;
  EXPECT_EQ(plain.SecurityInfo(-1), 11);

  EncryptDictValues noV;
  noV.Filter = "Standard";
  TPDFSecurityHandler withoutV = CryptFor(noV);
  // Without /V the answer is 9 even for items out of range. A V that is there but not recognised,
  // such as 3 in the test above, still gives 1 for item 0.
  for (int item = -1; item < 16; ++item) EXPECT_EQ(withoutV.SecurityInfo(item), 9) << item;
}

TEST(cryptHandler, SecurityInfoPermissionItems) {
  struct Case {
    const char* name;
    EncryptDictValues dict;
    std::int32_t p;
    int expected[7];  // items 3 to 9
    int keyBitsItem;  // item 13
  };
  EncryptDictValues rc4_40 = StandardDict(1, 2);
  EncryptDictValues rc4_56 = StandardDict(2, 3);
  rc4_56.Length = 56;
  EncryptDictValues rc4_128 = StandardDict(2, 3);
  rc4_128.Length = 128;
  const EncryptDictValues aes128 = WithStdCF(StandardDict(4, 4), "AESV2", 16);
  const EncryptDictValues aes256 = WithStdCF(StandardDict(5, 6), "AESV3", 32);
  const std::int32_t all = -4;      // every bit from 3 up
  const std::int32_t none = -3904;  // bits 3-6 and 9-12 clear (0xFFFFF0C0)
  // 2048 is bit 12, high quality printing. With bit 3 still set, printing is permitted at low
  // quality, code 10 in item 3, except at revision 2, which does not look at bit 12.
  const std::int32_t lowPrint = -4 & ~2048;
  // Items 3 to 9 run print, modify, copy, annotate, fill forms, accessibility, assemble; from item
  // 4 on, 6 is permitted and 5 is not. At revision 2, clearing 8 turns items 4 and 9 to 5, and
  // setting just 256, 512 and 1024 permits nothing.
  const Case cases[] = {
      // Revision 2: forms follow annotating, accessibility copying and
      // assembly modifying.
      {"RC4-40 all", rc4_40, all, {4, 6, 6, 6, 6, 6, 6}, 0},
      {"RC4-40 low print only", rc4_40, lowPrint, {4, 6, 6, 6, 6, 6, 6}, 0},
      {"RC4-40 no modify", rc4_40, all & ~8, {4, 5, 6, 6, 6, 6, 5}, 0},
      {"RC4-40 no copy or annotate", rc4_40, all & ~16 & ~32, {4, 6, 5, 5, 5, 5, 6}, 0},
      {"RC4-40 only the later bits", rc4_40, none | 256 | 512 | 1024, {5, 5, 5, 5, 5, 5, 5}, 0},
      {"RC4-56 all", rc4_56, all, {4, 6, 6, 6, 6, 6, 6}, 56},
      {"RC4-56 low print", rc4_56, lowPrint, {10, 6, 6, 6, 6, 6, 6}, 56},
      {"RC4-128 all", rc4_128, all, {4, 6, 6, 6, 6, 6, 6}, 0},
      {"RC4-128 none", rc4_128, none, {5, 5, 5, 5, 5, 5, 5}, 0},
      {"AES-128 low print", aes128, lowPrint, {10, 6, 6, 6, 6, 6, 6}, 0},
      {"AES-128 only forms", aes128, none | 256, {5, 5, 5, 5, 6, 5, 5}, 0},
      {"AES-256 all", aes256, all, {4, 6, 6, 6, 6, 6, 6}, 0},
      {"AES-256 copy+assemble", aes256, none | 16 | 1024, {5, 5, 6, 5, 5, 5, 6}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncryptDictValues d = c.dict;
    d.P = c.p;
    TPDFSecurityHandler crypt = CryptFor(d);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(crypt.SecurityInfo(3 + i), c.expected[i]) << "item " << 3 + i;
    EXPECT_EQ(crypt.SecurityInfo(13), c.keyBitsItem);
  }
  // RC4 with 40 and 128 bits has codes of its own, 7 and 8. 56 bits has none, so item 10 gives 14
  // and item 13 carries the number.
  EXPECT_EQ(CryptFor(rc4_56).SecurityInfo(10), 14);
}

TEST(cryptHandler, AESByteTransforms) {
  const KnownFile aes = KnownFiles()[2];
  TPDFSecurityHandler crypt = CryptFor(aes.dict);
  ASSERT_TRUE(crypt.ApplyPassword(aes.user));
  const std::string key = crypt.ObjectKey(4, 0);
  ASSERT_EQ(key.size(), 16u);

  for (std::size_t len : {0u, 1u, 16u, 33u}) {
    const std::string plain(len, 'z');
    const std::string a = crypt.EncryptBytes(key, plain);
    const std::string b = crypt.EncryptBytes(key, plain);
    // The IV plus the padded text: length 0 gives 16 + 16 = 32, and 33 gives 16 + 48 = 64.
    EXPECT_EQ(a.size(), 16 + (len / 16 + 1) * 16);
    EXPECT_NE(a.substr(0, 16), b.substr(0, 16)) << "IV must be fresh";
    EXPECT_EQ(crypt.DecryptBytes(key, a), plain);
    // A stray byte after the last block (an end-of-line counted in /Length)
    // does not spoil the whole blocks before it.
    EXPECT_EQ(crypt.DecryptBytes(key, a + "\n"), plain);
  }
  // The IV, then one block: "Hello" and eleven padding bytes of 11.
  const std::string sealed = crypt.EncryptBytes(key, "Hello");
  ASSERT_EQ(sealed.size(), 32u);
  // A wrong key or a changed block gives bytes that look random: their
  // padding is refused, except by chance (about 1 in 256), so only the
  // plain text coming back would be a fault.
  EXPECT_NE(crypt.DecryptBytes(crypt.ObjectKey(5, 0), sealed), "Hello") << "wrong key";
  std::string garbled = sealed;
  garbled[16] ^= 1;
  EXPECT_NE(crypt.DecryptBytes(key, garbled), "Hello");
  // 15 bytes do not even hold an IV, and 16 hold one with no block after it. Both give empty text,
  // as refused padding does, so an empty result does not tell a failure from an empty string.
  EXPECT_EQ(crypt.DecryptBytes(key, sealed.substr(0, 15)), "");
  EXPECT_EQ(crypt.DecryptBytes(key, sealed.substr(0, 16)), "");
  // Changing the IV's last byte changes the last plain byte alike: 11
  // becomes 0, a padding length that is always refused.
  std::string badPadding = sealed;
  badPadding[15] ^= 11;
  EXPECT_EQ(crypt.DecryptBytes(key, badPadding), "");
  // An empty key (the /Encrypt object) leaves data untouched.
  EXPECT_EQ(crypt.DecryptBytes("", "abc"), "abc");
  EXPECT_EQ(crypt.EncryptBytes("", "abc"), "abc");

  const KnownFile r6 = KnownFiles()[4];
  TPDFSecurityHandler crypt256 = CryptFor(r6.dict);
  ASSERT_TRUE(crypt256.ApplyPassword(u""));
  const std::string key256 = crypt256.ObjectKey(4, 0);
  EXPECT_EQ(key256, crypt256.FileKey());
  EXPECT_EQ(crypt256.DecryptBytes(key256, crypt256.EncryptBytes(key256, "stream body")), "stream body");
}

TEST(cryptHandler, RC4ByteTransformsAreSymmetric) {
  const KnownFile rc4 = KnownFiles()[0];
  TPDFSecurityHandler crypt = CryptFor(rc4.dict);
  ASSERT_TRUE(crypt.ApplyPassword(rc4.user));
  const std::string key = crypt.ObjectKey(3, 0);
  EXPECT_EQ(key.size(), 10u);
  const std::string sealed = crypt.EncryptBytes(key, "Hello");
  // RC4 adds neither IV nor padding: "Hello" stays five bytes, and the same object key gives the
  // same bytes again.
  EXPECT_EQ(sealed, RC4Transform(key, "Hello"));
  EXPECT_EQ(crypt.DecryptBytes(key, sealed), "Hello");
}
