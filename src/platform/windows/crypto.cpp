/*
 * Gets random bytes and HMAC-SHA256 codes from CNG, the Windows cryptography interface. A failed
 * call becomes a std::runtime_error, so callers never receive a partial result as if it were
 * whole.
 */
#include "platform/crypto.hpp"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <climits>
#include <stdexcept>

namespace tarnholm::platform {
namespace {

// NTSTATUS is signed: zero and above mean success or information, negative values warnings and
// errors.
bool succeeded(NTSTATUS status) { return status >= 0; }

// Closes what CNG opened on every way out.
struct Algorithm {
  BCRYPT_ALG_HANDLE handle = nullptr;
  ~Algorithm() {
    if (handle) BCryptCloseAlgorithmProvider(handle, 0);
  }
};
struct Hash {
  BCRYPT_HASH_HANDLE handle = nullptr;
  ~Hash() {
    if (handle) BCryptDestroyHash(handle);
  }
};

}  // namespace

void random_bytes(std::span<unsigned char> out) {
  // The size is checked before the cast to 32 bits, which would turn 4294967296 into 0 and leave
  // the buffer unfilled.
  if (out.size() > ULONG_MAX ||
      !succeeded(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                 BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    throw std::runtime_error("The system's random generator failed.");
  }
}

Sha256Mac hmac_sha256(std::string_view key, std::string_view message) {
  // CNG wants a valid pointer even for an empty key.
  static unsigned char no_key = 0;
  auto* key_bytes = key.empty() ? &no_key : reinterpret_cast<PUCHAR>(const_cast<char*>(key.data()));
  // CNG declares its input pointers without const, though it only reads this data.
  auto* message_bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(message.data()));
  Sha256Mac mac{};
  // Declared before the hash, so that it is destroyed after it: the provider stays open until the
  // hash is gone.
  Algorithm algorithm;
  Hash hash;
  if (key.size() > ULONG_MAX || message.size() > ULONG_MAX ||
      !succeeded(BCryptOpenAlgorithmProvider(&algorithm.handle, BCRYPT_SHA256_ALGORITHM, nullptr,
                                             BCRYPT_ALG_HANDLE_HMAC_FLAG)) ||
      !succeeded(BCryptCreateHash(algorithm.handle, &hash.handle, nullptr, 0, key_bytes,
                                  static_cast<ULONG>(key.size()), 0)) ||
      !succeeded(
          BCryptHashData(hash.handle, message_bytes, static_cast<ULONG>(message.size()), 0)) ||
      !succeeded(BCryptFinishHash(hash.handle, mac.data(), static_cast<ULONG>(mac.size()), 0))) {
    throw std::runtime_error("HMAC-SHA256 failed.");
  }
  return mac;
}

}  // namespace tarnholm::platform
