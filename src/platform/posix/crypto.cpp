#include "platform/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace tarnholm::platform {

void random_bytes(std::span<unsigned char> out) {
  if (out.size() > INT_MAX || RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    throw std::runtime_error("The system's random generator failed.");
  }
}

Sha256Mac hmac_sha256(std::string_view key, std::string_view message) {
  // OpenSSL wants a valid pointer even for an empty key.
  static const unsigned char no_key = 0;
  const void* key_bytes = key.empty() ? &no_key : static_cast<const void*>(key.data());
  Sha256Mac mac{};
  unsigned int length = 0;
  if (key.size() > INT_MAX ||
      HMAC(EVP_sha256(), key_bytes, static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(),
           &length) == nullptr ||
      length != mac.size()) {
    throw std::runtime_error("HMAC-SHA256 failed.");
  }
  return mac;
}

}  // namespace tarnholm::platform
