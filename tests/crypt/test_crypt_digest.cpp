// Digest and cipher primitives against published test vectors, and the PDF
// AES padding rules.
#include "engine/objects/CryptoPrimitives.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/crypt/CryptTestUtil.h"

using namespace leafcutter::engine;
using crypttest::Hex;

// Holds digests and ciphers to fixed answers, then checks round trips and the arguments and
// padding that must be refused. Results are compared as lower-case hex through BytesToHex, while
// Hex goes the other way to build keys and blocks. The raw AES calls take whole blocks as they are
// and the padded ones add and strip padding, which lets the padding test forge bad endings with a
// raw call and feed them to the padded decryptor.
TEST(cryptDigest, HashesMatchPublishedVectors) {
  // RFC 1321's suite and lengths around the block's tail.
  const std::pair<std::string, const char*> md5[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // Either side of the length that no longer fits a block's tail, and a
      // whole block.
      {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
      {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
      {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
  };
  // MD5 closes a message with one marker byte and an eight-byte length. 55 + 1 + 8 = 64 still fits
  // one block, 56 needs a second, and 64 puts the whole closing in a block of its own.
  for (const auto& [text, digest] : md5) EXPECT_EQ(BytesToHex(MD5Digest(text)), digest) << text;
  EXPECT_EQ(BytesToHex(SHA256Digest("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(BytesToHex(SHA384Digest("abc")),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded163"
            "1a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
  EXPECT_EQ(BytesToHex(SHA512Digest("abc")),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(cryptDigest, RC4MatchesPublishedVectorsAndIsItsOwnInverse) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipherHex;
  };
  const Case cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string cipher = RC4Transform(c.key, c.plain);
    EXPECT_EQ(BytesToHex(cipher), c.cipherHex);
    EXPECT_EQ(RC4Transform(c.key, cipher), c.plain);
  }
  // The keystream continues across calls on one generator.
  TRC4 rc4("Secret");
  std::string text = "Attack at dawn";
  // Works in place. The second call must carry on at keystream byte 6; a generator that started
  // over would get the last eight bytes wrong.
  rc4.Transform(text.data(), 6);
  rc4.Transform(text.data() + 6, text.size() - 6);
  EXPECT_EQ(BytesToHex(text), "4543cb48deea40ac797757fb1333");
  // An empty key leaves data as it is.
  EXPECT_EQ(RC4Transform("", "abc"), "abc");
}

TEST(cryptDigest, AESCBCMatchesPublishedVectors) {
  const std::string iv = Hex("000102030405060708090a0b0c0d0e0f");
  // Two blocks, so the second also proves the chaining: it is mixed with the first cipher block,
  // not with the IV.
  const std::string plain = Hex("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51");
  struct Case {
    const char* keyHex;
    const char* cipherHex;
  };
  const Case cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyHex);
    const std::string key = Hex(c.keyHex);
    auto cipher = AESEncryptCBCRaw(key, iv, plain);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(BytesToHex(*cipher), c.cipherHex);
    auto back = AESDecryptCBCRaw(key, iv, *cipher);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, plain);
  }
}

TEST(cryptDigest, AESRefusesUnsuitableArguments) {
  const std::string key16(16, 'k'), iv(16, 'i');
  EXPECT_FALSE(AESEncryptCBCRaw(std::string(15, 'k'), iv, std::string(16, 'x')));
  // 24 bytes is a legal AES key length in general, but it is refused here; the vectors above use
  // 16 and 32.
  EXPECT_FALSE(AESEncryptCBCRaw(std::string(24, 'k'), iv, std::string(16, 'x')));
  EXPECT_FALSE(AESEncryptCBCRaw(key16, std::string(8, 'i'), std::string(16, 'x')));
  EXPECT_FALSE(AESEncryptCBCRaw(key16, iv, std::string(17, 'x')));
  // Padding adds at least one byte, so even empty text encrypts to a full block and empty cipher
  // text cannot be valid.
  EXPECT_FALSE(AESDecryptCBCPadded(key16, iv, ""));
  EXPECT_FALSE(AESDecryptCBCPadded(key16, iv, std::string(20, 'x')));
}

TEST(cryptDigest, PaddedAESRoundTripsEveryLengthAroundABlock) {
  const std::string key = RandomBytes(32), iv = RandomBytes(16);
  // The lengths sit on both sides of a block edge: 15 bytes grow to 16, but 16 grow to 32 because
  // a full block of padding is added, and 100 grow to 112.
  for (std::size_t len : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 100u}) {
    SCOPED_TRACE(len);
    const std::string plain(len, 'a');
    auto cipher = AESEncryptCBCPadded(key, iv, plain);
    ASSERT_TRUE(cipher);
    // Always 1 to 16 bytes of padding.
    EXPECT_EQ(cipher->size(), (len / 16 + 1) * 16);
    auto back = AESDecryptCBCPadded(key, iv, *cipher);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, plain);
  }
}

TEST(cryptDigest, BadPaddingIsRefused) {
  const std::string key(16, 'k'), iv(16, '\0');
  auto encryptRaw = [&](const std::string& lastBlock) {
    return AESEncryptCBCRaw(key, iv, std::string(16, 'x') + lastBlock).value();
  };
  std::string inconsistent(16, 'y');
  // The last byte claims three bytes of padding, so the final three must all be 3, and [13] is
  // still 'y'. A check of the last byte alone would let it through.
  inconsistent[15] = 3;
  inconsistent[14] = 3;  // [13] should be 3 too
  const std::string cases[] = {
      std::string(15, 'y') + '\0',    // zero
      std::string(15, 'y') + '\x11',  // 17 is more than a block
      inconsistent,
  };
  for (const std::string& last : cases) {
    EXPECT_FALSE(AESDecryptCBCPadded(key, iv, encryptRaw(last)));
  }
  // A full block of 16s is valid and leaves the first block.
  auto ok = AESDecryptCBCPadded(key, iv, encryptRaw(std::string(16, '\x10')));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, std::string(16, 'x'));
}

TEST(cryptDigest, RandomBytesAreFreshEachCall) {
  const std::string a = RandomBytes(16), b = RandomBytes(16);
  EXPECT_EQ(a.size(), 16u);
  // Two independent draws of 16 bytes agree by chance once in 2^128, so a match means the
  // generator repeated itself.
  EXPECT_NE(a, b);
  EXPECT_TRUE(RandomBytes(0).empty());
}
