#include "platform/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <stdexcept>

namespace tarnholm::platform {

// Straight from the kernel's generator, which OpenSSL's own is seeded from: setting OpenSSL's
// up takes 10-40 ms, and the first start makes its key while the player waits.
void random_bytes(std::span<unsigned char> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("The system's random generator failed.");
    filled += static_cast<std::size_t>(n);
  }
}

namespace {

// OpenSSL linked into the program would otherwise read the system's openssl.cnf (or the file
// OPENSSL_CONF names) at its first use: a configuration made for another OpenSSL, or a broken
// one, then fails every signature with no word of why. The program needs nothing from it.
void start_openssl() {
  static std::once_flag started;
  std::call_once(started, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr); });
}

}  // namespace

Sha256Mac hmac_sha256(std::string_view key, std::string_view message) {
  start_openssl();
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
