/*
 * Turns byte strings into digests, cipher text, random bytes and hex text, each result being a new
 * std::string. The SHA-2 digests and AES go through libcrypto's EVP calls, while MD5 and RC4 are
 * computed here on plain integer state. All four AES entry points meet in one CBC routine that
 * accepts whole blocks only, so the padded pair adds or strips padding around it. Input of the
 * wrong length or with bad padding comes back as nullopt, whereas a failing library or system call
 * throws. TRC4 and TMD5 objects change as they work, so the one-shot functions build a fresh one
 * for each call.
 */
#include "engine/objects/CryptoPrimitives.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace leafcutter::engine {

namespace {

// The buffer has room for the largest digest, and outSize says how much of it was filled: SHA-384
// leaves 48 bytes, and only those are returned.
std::string Digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outSize = 0;
  if (md == nullptr || EVP_Digest(data.data(), data.size(), out, &outSize, md, nullptr) != 1) {
    throw std::runtime_error("Message digest failed");
  }
  return std::string(reinterpret_cast<const char*>(out), outSize);
}

// MD5 as RFC 1321 gives it. Done here rather than through libcrypto, whose
// first digest sets up its whole provider machinery (milliseconds on a run
// that otherwise needs no cryptography but a new file identifier).
class TMD5 {
 public:
  // Works from state_ as it stands and never resets it, so one object serves one message;
  // MD5Digest creates a new one each time.
  std::string Digest(std::string_view data) {
    const std::size_t whole = data.size() - data.size() % 64;
    for (std::size_t at = 0; at < whole; at += 64) Block(reinterpret_cast<const std::uint8_t*>(data.data() + at));
    // The rest, a one bit, zeros up to 56 bytes in a block, then the length
    // in bits, least significant byte first.
    std::uint8_t tail[128] = {};
    const std::size_t rest = data.size() - whole;
    std::copy_n(data.data() + whole, rest, reinterpret_cast<char*>(tail));
    tail[rest] = 0x80;
    // The 0x80 byte and the 8-byte length must both fit after the rest. With rest = 55 the mark
    // sits at index 55 and the length at 56 to 63, so one block is enough; with rest = 56 the mark
    // would take the length's first byte, so a second block is used.
    const std::size_t tailSize = rest < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    for (int i = 0; i < 8; ++i) tail[tailSize - 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    for (std::size_t at = 0; at < tailSize; at += 64) Block(tail + at);
    std::string out(16, '\0');
    // State words are written out least significant byte first: out[5] is bits 8 to 15 of
    // state_[1].
    for (int i = 0; i < 16; ++i) out[i] = static_cast<char>(state_[i / 4] >> (8 * (i % 4)));
    return out;
  }

 private:
  static const std::array<std::uint32_t, 64>& Sines() {
    // The integer part of 2^32 times |sin(i + 1)|, i in radians.
    static const std::array<std::uint32_t, 64> table = [] {
      std::array<std::uint32_t, 64> t{};
      // No sine of a whole number of radians reaches 1, so each product stays below 2^32 and fits
      // the cast. For i = 0, 0.84147 times 2^32 gives 0xd76aa478.
      for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<std::uint32_t>(std::floor(std::fabs(std::sin(static_cast<double>(i + 1))) * 4294967296.0));
      return t;
    }();
    return table;
  }

  void Block(const std::uint8_t* block) {
    static constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    std::uint32_t words[16];
    // Words are put together byte by byte, so the result does not depend on the host's byte order.
    // The widening casts keep a high byte shifted by 24 out of the sign bit of an int.
    for (int i = 0; i < 16; ++i)
      words[i] = static_cast<std::uint32_t>(block[4 * i]) | static_cast<std::uint32_t>(block[4 * i + 1]) << 8 |
                 static_cast<std::uint32_t>(block[4 * i + 2]) << 16 | static_cast<std::uint32_t>(block[4 * i + 3]) << 24;
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    const std::array<std::uint32_t, 64>& sines = Sines();
    for (int i = 0; i < 64; ++i) {
      const int round = i / 16;
      std::uint32_t f = 0;
      int word = 0;
      // Each round mixes b, c and d differently and visits all 16 words in its own order: round 1
      // starts with words 1, 6, 11, round 2 with 5, 8, 11 and round 3 with 0, 7, 14.
      switch (round) {
        case 0: f = (b & c) | (~b & d); word = i; break;
        case 1: f = (b & d) | (c & ~d); word = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; word = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); word = (7 * i) % 16; break;
      }
      // Taken before the variables rotate, because a is overwritten next; the additions wrap
      // modulo 2^32, as MD5 needs.
      const std::uint32_t sum = a + f + sines[static_cast<std::size_t>(i)] + words[word];
      a = d;
      d = c;
      c = b;
      b += std::rotl(sum, kShifts[round][i % 4]);
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
  }

  std::uint32_t state_[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
};

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

const EVP_CIPHER* CBCCipherForKey(std::string_view key) {
  if (key.size() == 16) return EVP_aes_128_cbc();
  if (key.size() == 32) return EVP_aes_256_cbc();
  return nullptr;
}

// AES-CBC over whole blocks with libcrypto's own padding switched off; the
// PDF padding is handled by the callers so that its check stays explicit.
std::optional<std::string> RunCBC(bool encrypt, std::string_view key, std::string_view iv,
                                  std::string_view data) {
  const EVP_CIPHER* cipher = CBCCipherForKey(key);
  // EVP_CipherUpdate takes its length as an int, hence the upper bound on the data size.
  if (cipher == nullptr || iv.size() != kAESBlockSize || data.size() % kAESBlockSize != 0 ||
      data.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::nullopt;
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::runtime_error("Cipher context allocation failed");
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
  // With padding left on, encryption would emit one block more than the input, and out has room
  // for exactly data.size() bytes.
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, v, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    throw std::runtime_error("Cipher initialisation failed");
  }
  std::string out(data.size(), '\0');
  int written = 0;
  // Empty data skips the update and yields an empty string, though the key and IV lengths have
  // been checked by then.
  if (!data.empty() && EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                                        reinterpret_cast<const unsigned char*>(data.data()),
                                        static_cast<int>(data.size())) != 1) {
    throw std::runtime_error("Cipher update failed");
  }
  int tail = 0;
  if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &tail) != 1) {
    throw std::runtime_error("Cipher finalisation failed");
  }
  out.resize(static_cast<std::size_t>(written + tail));
  return out;
}

}  // namespace

std::string MD5Digest(std::string_view data) { return TMD5().Digest(data); }
std::string SHA256Digest(std::string_view data) { return Digest(EVP_sha256(), data); }
std::string SHA384Digest(std::string_view data) { return Digest(EVP_sha384(), data); }
std::string SHA512Digest(std::string_view data) { return Digest(EVP_sha512(), data); }

TRC4::TRC4(std::string_view key) {
  if (key.empty()) {
    // Returning here also keeps the key schedule from computing i % 0.
    Identity_ = true;
    return;
  }
  key = key.substr(0, 256);
  for (std::size_t i = 0; i < 256; ++i) State_[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    j = static_cast<std::uint8_t>(j + State_[i] + static_cast<std::uint8_t>(key[i % key.size()]));
    std::swap(State_[i], State_[j]);
  }
}

// I_, J_ and State_ carry on between calls, so data may be passed in consecutive pieces.
// Decrypting needs a new object with the same key, to start the keystream over.
void TRC4::Transform(char* data, std::size_t size) {
  if (Identity_) return;
  for (std::size_t n = 0; n < size; ++n) {
    I_ = static_cast<std::uint8_t>(I_ + 1);
    J_ = static_cast<std::uint8_t>(J_ + State_[I_]);
    std::swap(State_[I_], State_[J_]);
    const std::uint8_t k = State_[static_cast<std::uint8_t>(State_[I_] + State_[J_])];
    data[n] = static_cast<char>(static_cast<std::uint8_t>(data[n]) ^ k);
  }
}

std::string RC4Transform(std::string_view key, std::string_view data) {
  std::string out(data);
  TRC4(key).Transform(out.data(), out.size());
  return out;
}

std::optional<std::string> AESEncryptCBCRaw(std::string_view key, std::string_view iv,
                                            std::string_view data) {
  return RunCBC(true, key, iv, data);
}

std::optional<std::string> AESDecryptCBCRaw(std::string_view key, std::string_view iv,
                                            std::string_view data) {
  return RunCBC(false, key, iv, data);
}

std::optional<std::string> AESEncryptCBCPadded(std::string_view key, std::string_view iv,
                                               std::string_view data) {
  // Always 1 to 16: 20 bytes get 12 more, while 16 bytes or none get a full block of 16, so the
  // decrypting side always finds a padding length in the last byte.
  const std::size_t pad = kAESBlockSize - data.size() % kAESBlockSize;
  std::string padded;
  padded.reserve(data.size() + pad);
  padded.append(data);
  padded.append(pad, static_cast<char>(pad));
  return RunCBC(true, key, iv, padded);
}

std::optional<std::string> AESDecryptCBCPadded(std::string_view key, std::string_view iv,
                                               std::string_view data) {
  // RunCBC accepts empty data and would return an empty string, on which back() below is
  // undefined.
  if (data.empty()) return std::nullopt;
  auto plain = RunCBC(false, key, iv, data);
  if (!plain) return std::nullopt;
  const auto pad = static_cast<std::uint8_t>(plain->back());
  // Must come before the scan: the plain text holds at least one block, so a pad of at most 16
  // keeps plain->end() - pad inside it. A final byte of 3 then requires the last three bytes to be
  // 3.
  if (pad < 1 || pad > kAESBlockSize) return std::nullopt;
  const bool consistent = std::all_of(plain->end() - pad, plain->end(),
                                      [pad](char c) { return static_cast<std::uint8_t>(c) == pad; });
  if (!consistent) return std::nullopt;
  plain->resize(plain->size() - pad);
  return plain;
}

// The kernel's generator: the library's own would first be set up, which
// costs a few milliseconds on every run that writes a file.
std::string RandomBytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    // getrandom may deliver fewer bytes than asked for, so each pass continues at done. A call
    // interrupted by a signal is simply repeated.
    const ssize_t got = ::getrandom(out.data() + done, count - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error("No secure random bytes available");
    done += static_cast<std::size_t>(got);
  }
  return out;
}

std::string BytesToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Unsigned before the shift, since a negative char would index before kDigits; 0xA7 gives
    // "a7".
    const auto b = static_cast<std::uint8_t>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace leafcutter::engine
