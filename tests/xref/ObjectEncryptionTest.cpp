// The crypt glue: /Encrypt values and the object walks.
#include <gtest/gtest.h>

#include "engine/objects/CryptoPrimitives.h"
#include "engine/objects/ObjectEncryption.h"

namespace leafcutter::engine {
namespace {

// Checks how /Encrypt entries are read from a dictionary and how encryption and decryption rewrite
// an object graph in place. Dictionaries come from parsed text and the security handlers from
// records filled in by hand, so no file is involved. The walk tests pass the object key themselves
// and work as a round trip: note the plain state, encrypt, compare with a direct cipher call or an
// expected size, then decrypt and compare with the start.
TPDFSecurityHandler Rc4Crypt(bool encryptMetadata) {
  TPDFEncryptionRecord record;
  record.Version = 2;
  record.Revision = 3;
  record.KeyBits = 128;
  record.CipherKind = TPDFCipherKind::RC4;
  record.EncryptMetadata = encryptMetadata;
  return TPDFSecurityHandler(record, "", 1);
}

TEST(XRefCryptObjects, ReadsEncryptValuesThroughReferences) {
  TPDFStructure pool;
  TPDFObject* five = pool.ParseText("(owner-bytes)");
  // Object 5 is the one number that resolves, so /O 5 0 R must arrive as the string's bytes; other
  // numbers give null.
  pool.OnResolveReference = [&](TPDFIndRef&, std::int32_t n, std::int32_t) -> TPDFObject* {
    return n == 5 ? five : nullptr;
  };
  auto* dict = As<TPDFDictionary>(
      pool.ParseText("<< /Filter /Standard /V 4 /R 4 /Length 128 /O 5 0 R /U <0001ff> /P -3904 "
                     "/EncryptMetadata false /StmF /StdCF /StrF /StdCF "
                     "/CF << /StdCF << /CFM /AESV2 /Length 16 /AuthEvent /DocOpen >> >> >>"));
  ASSERT_NE(dict, nullptr);
  EncryptDictValues v = ReadEncryptDictValues(*dict);
  EXPECT_EQ(v.Filter, "Standard");
  EXPECT_EQ(v.V, 4);
  EXPECT_EQ(v.R, 4);
  EXPECT_EQ(v.Length, 128);
  EXPECT_EQ(v.O, "owner-bytes");
  // The length is given because the value begins with a zero byte, where a plain C string would
  // end.
  EXPECT_EQ(v.U, std::string("\x00\x01\xff", 3));
  EXPECT_EQ(v.P, -3904);
  EXPECT_EQ(v.EncryptMetadata, false);
  EXPECT_EQ(v.StmF, "StdCF");
  EXPECT_TRUE(v.HasStdCF);
  EXPECT_EQ(v.StdCFMethod, "AESV2");
  EXPECT_EQ(v.StdCFLength, 16);
  EXPECT_FALSE(v.OE.has_value());
  EXPECT_EQ(ReadEncryptionRecord(v).CipherKind, TPDFCipherKind::AES128);
  // Wrong types stay empty.
  auto* odd = As<TPDFDictionary>(pool.ParseText("<< /Filter (Standard) /V /Four /CF 3 >>"));
  // /Filter is a string instead of a name, /V a name instead of a number, and /CF a number instead
  // of a dictionary.
  EncryptDictValues w = ReadEncryptDictValues(*odd);
  EXPECT_FALSE(w.Filter.has_value());
  EXPECT_FALSE(w.V.has_value());
  EXPECT_FALSE(w.HasStdCF);
}

TEST(XRefCryptObjects, WalkTransformsStringsAndBodiesOnly) {
  const std::string key = "0123456789abcdef";
  for (bool encryptMetadata : {true, false}) {
    SCOPED_TRACE(encryptMetadata);
    TPDFSecurityHandler crypt = Rc4Crypt(encryptMetadata);
    TPDFStructure pool;
    auto* dict = As<TPDFDictionary>(
        pool.ParseText("<< /Title (secret) /Kids [(a) [(b) /Name 12] 3 0 R] /Nested << /S <414243> >> >>"));
    TPDFStream* plainStream =
        pool.NewStreamWith(As<TPDFDictionary>(pool.ParseText("<< /Length 4 /Note (dict string) >>")), "body");
    TPDFStream* xrefStream = pool.NewStreamWith(
        As<TPDFDictionary>(pool.ParseText("<< /Type /XRef /Length 4 /ID [(x)] >>")), "xref");
    TPDFStream* metadata =
        pool.NewStreamWith(As<TPDFDictionary>(pool.ParseText("<< /Type /Metadata /Length 3 >>")), "xmp");
    dict->SetItem("S1", plainStream);
    dict->SetItem("S2", xrefStream);
    dict->SetItem("S3", metadata);
    auto* array = As<TPDFArray>(dict->Lookup("Kids"));
    // A walk that followed this entry without remembering where it has been would not end.
    array->Add(array);  // a cycle
    // Building the graph counts as editing, so the flags are cleared first; otherwise the
    // Modified() checks below would say nothing about the transform.
    dict->SetModified(false);
    for (auto* s : {plainStream, xrefStream, metadata}) s->SetModified(false);
    const std::string before = dict->Text();

    EncryptObject(crypt, key, dict);
    EXPECT_EQ(As<TPDFString>(dict->Lookup("Title"))->Value(), RC4Transform(key, "secret"));
    EXPECT_EQ(plainStream->RawData(), RC4Transform(key, "body"));
    // A cross-reference stream stays plain, its body as well as the strings in its dictionary.
    EXPECT_EQ(xrefStream->RawData(), "xref");
    EXPECT_EQ(As<TPDFString>(As<TPDFArray>(xrefStream->Dictionary()->Lookup("ID"))->Item(0))->Value(), "x");
    EXPECT_EQ(metadata->RawData(), encryptMetadata ? RC4Transform(key, "xmp") : "xmp");
    // A transform is no edit: parsed values keep their cleared flags.
    EXPECT_FALSE(dict->Lookup("Title")->Modified());
    EXPECT_FALSE(plainStream->Modified());

    DecryptObject(crypt, key, dict);
    EXPECT_EQ(dict->Text(), before);
    EXPECT_EQ(plainStream->RawData(), "body");
    // This holds for both settings: with EncryptMetadata false neither direction touches the body.
    EXPECT_EQ(metadata->RawData(), "xmp");
    // An empty key changes nothing.
    DecryptObject(crypt, "", dict);
    EXPECT_EQ(dict->Text(), before);
  }
}

// RC4 keeps the byte count, AES does not, so /Length has to follow the body both ways. Here 5
// bytes are padded by 11 to a block of 16, and a 16-byte initialization vector brings the body to
// 32.
TEST(XRefCryptObjects, AesBodiesUpdateLength) {
  TPDFEncryptionRecord record;
  record.Version = 4;
  record.Revision = 4;
  record.KeyBits = 128;
  record.CipherKind = TPDFCipherKind::AES128;
  TPDFSecurityHandler crypt(record, "", 1);
  TPDFStructure pool;
  TPDFStream* s = pool.NewStreamWith(As<TPDFDictionary>(pool.ParseText("<< /Length 5 >>")), "hello");
  const std::string key(16, 'k');
  EncryptObject(crypt, key, s);
  EXPECT_EQ(s->RawData().size(), 32u);  // IV and one padded block
  EXPECT_EQ(s->Dictionary()->GetInteger("Length", 0), 32);
  DecryptObject(crypt, key, s);
  EXPECT_EQ(s->RawData(), "hello");
  EXPECT_EQ(s->Dictionary()->GetInteger("Length", 0), 5);
}

}  // namespace
}  // namespace leafcutter::engine
