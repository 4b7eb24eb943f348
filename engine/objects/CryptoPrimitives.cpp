#include "engine/objects/CryptoPrimitives.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>

namespace leafcutter::engine {

namespace {

std::string Digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outSize = 0;
  if (md == nullptr || EVP_Digest(data.data(), data.size(), out, &outSize, md, nullptr) != 1) {
    throw std::runtime_error("Message digest failed");
  }
  return std::string(reinterpret_cast<const char*>(out), outSize);
}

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
  if (cipher == nullptr || iv.size() != kAESBlockSize || data.size() % kAESBlockSize != 0 ||
      data.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::nullopt;
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::runtime_error("Cipher context allocation failed");
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, v, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    throw std::runtime_error("Cipher initialisation failed");
  }
  std::string out(data.size(), '\0');
  int written = 0;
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

std::string MD5Digest(std::string_view data) { return Digest(EVP_md5(), data); }
std::string SHA256Digest(std::string_view data) { return Digest(EVP_sha256(), data); }
std::string SHA384Digest(std::string_view data) { return Digest(EVP_sha384(), data); }
std::string SHA512Digest(std::string_view data) { return Digest(EVP_sha512(), data); }

TRC4::TRC4(std::string_view key) {
  if (key.empty()) {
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
  const std::size_t pad = kAESBlockSize - data.size() % kAESBlockSize;
  std::string padded;
  padded.reserve(data.size() + pad);
  padded.append(data);
  padded.append(pad, static_cast<char>(pad));
  return RunCBC(true, key, iv, padded);
}

std::optional<std::string> AESDecryptCBCPadded(std::string_view key, std::string_view iv,
                                               std::string_view data) {
  if (data.empty()) return std::nullopt;
  auto plain = RunCBC(false, key, iv, data);
  if (!plain) return std::nullopt;
  const auto pad = static_cast<std::uint8_t>(plain->back());
  if (pad < 1 || pad > kAESBlockSize) return std::nullopt;
  const bool consistent = std::all_of(plain->end() - pad, plain->end(),
                                      [pad](char c) { return static_cast<std::uint8_t>(c) == pad; });
  if (!consistent) return std::nullopt;
  plain->resize(plain->size() - pad);
  return plain;
}

std::string RandomBytes(std::size_t count) {
  std::string out(count, '\0');
  if (count > static_cast<std::size_t>(INT_MAX) ||
      (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)) {
    throw std::runtime_error("No secure random bytes available");
  }
  return out;
}

std::string BytesToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace leafcutter::engine
