#include <cstddef>

#include "platform/crypto.hpp"

namespace tarnholm::platform {

bool equal_in_constant_time(std::span<const unsigned char> a, std::span<const unsigned char> b) {
  if (a.size() != b.size()) return false;
  // Every byte is read whatever the earlier ones held; volatile keeps the compiler from turning
  // the loop into an early-exit comparison.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace tarnholm::platform
