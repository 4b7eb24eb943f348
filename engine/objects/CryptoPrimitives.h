// Hashes, stream ciphers and block ciphers used by the standard security
// handler. Byte data is carried in std::string (8-bit bytes), like every
// other PDF byte string inside the engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace leafcutter::engine {

// Message digests (libcrypto). Each returns the raw digest bytes
// (16, 32, 48 or 64 bytes); throws std::runtime_error only if libcrypto
// itself fails.
std::string MD5Digest(std::string_view data);
std::string SHA256Digest(std::string_view data);
std::string SHA384Digest(std::string_view data);
std::string SHA512Digest(std::string_view data);

// RC4 keystream generator. Written here rather than taken from libcrypto
// because OpenSSL 3 keeps RC4 in the legacy provider, which a machine may
// not have. Keys of 1 to 256 bytes are used as given; longer keys are cut
// to 256 bytes (only the first 256 take part in the key schedule anyway).
// An empty key yields a keystream of zeros, so data passes unchanged.
class TRC4 {
 public:
  explicit TRC4(std::string_view key);
  // Transforms data in place; encryption and decryption are the same.
  void Transform(char* data, std::size_t size);

 private:
  std::array<std::uint8_t, 256> State_{};
  std::uint8_t I_ = 0;
  std::uint8_t J_ = 0;
  bool Identity_ = false;
};

// One-shot RC4 of data under key (see TRC4).
std::string RC4Transform(std::string_view key, std::string_view data);

inline constexpr std::size_t kAESBlockSize = 16;

// AES-CBC with a 16- or 32-byte key (AES-128 or AES-256) and a 16-byte IV,
// without padding: data must be a whole number of blocks. Returns nullopt
// when the key, IV or data length is unsuitable.
std::optional<std::string> AESEncryptCBCRaw(std::string_view key, std::string_view iv, std::string_view data);
std::optional<std::string> AESDecryptCBCRaw(std::string_view key, std::string_view iv, std::string_view data);

// AES-CBC with padding: p bytes of value p are appended (p = 1 to 16) before
// encryption. Returns nullopt for an unsuitable key or IV.
std::optional<std::string> AESEncryptCBCPadded(std::string_view key, std::string_view iv,
                                               std::string_view data);

// AES-CBC decryption that checks and strips the padding. Returns nullopt for
// an unsuitable key or IV, data that is not a whole number of blocks, empty
// data, or bad padding.
std::optional<std::string> AESDecryptCBCPadded(std::string_view key, std::string_view iv,
                                               std::string_view data);

// Count bytes from the system's cryptographically secure generator; throws
// std::runtime_error if none can be had.
std::string RandomBytes(std::size_t count);

// Lower-case hexadecimal form of bytes (for messages and tests).
std::string BytesToHex(std::string_view bytes);

}  // namespace leafcutter::engine
