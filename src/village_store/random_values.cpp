/*
 * Both values start from a fresh draw of the platform's random bytes: the UUID overwrites six bits
 * and prints all 16 bytes as hex, the seed scales 53 of its 64 bits. A std::runtime_error from the
 * draw reaches the caller as a RequestFailure.
 */
#include "village_store/random_values.hpp"

#include <array>
#include <cmath>

#include "common/errors.hpp"
#include "platform/crypto.hpp"

namespace tarnholm::village_store {
namespace {

template <std::size_t N>
std::array<unsigned char, N> random_bytes() {
  std::array<unsigned char, N> bytes{};
  try {
    platform::random_bytes(bytes);
  } catch (const std::runtime_error& e) {
    throw RequestFailure(e.what());
  }
  return bytes;
}

}  // namespace

std::string new_uuid4() {
  auto bytes = random_bytes<16>();
  // The high half of byte 6 becomes the version digit 4 (0xff gives 0x4f), and the top two bits of
  // byte 8 become 10 (0xff gives 0xbf).
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 0x0f];
  }
  return text;
}

std::int64_t darts_random_seed() {
  auto bytes = random_bytes<8>();
  std::uint64_t bits = 0;
  for (unsigned char b : bytes) bits = (bits << 8) | b;
  // 53 random bits give every double of [0, 1) on the grid of 2^-53, as a uniform draw does.
  double fraction = static_cast<double>(bits >> 11) * 0x1p-53;
  return static_cast<std::int64_t>(std::floor(65535.0 * fraction));
}

}  // namespace tarnholm::village_store
