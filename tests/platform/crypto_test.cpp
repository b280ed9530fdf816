/*
 * Checks the cryptographic helpers: HMAC-SHA-256 against known answers, the constant-time
 * comparison for its result, and the random source for filling its buffer. MACs are compared as
 * lowercase hex, so a mismatch prints readably. The comparison test looks at results and does not
 * measure time, and the random checks are statistical, with bounds far from what chance would
 * reach.
 */
#include "platform/crypto.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace tarnholm::platform {
namespace {

// `bytes` may be less than 32 to spell just the start of the MAC, but not more, since it indexes
// the array directly.
std::string hex(const Sha256Mac& mac, std::size_t bytes = 32) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    // High half first: 0xb0 gives "b0".
    out += digits[mac[i] >> 4];
    out += digits[mac[i] & 0x0f];
  }
  return out;
}

std::string bytes_from(unsigned char first, unsigned char last) {
  std::string out;
  // Both ends are included, so 1 to 25 gives 25 bytes. The counter is wider than a byte so that a
  // `last` of 255 still ends the loop.
  for (unsigned c = first; c <= last; ++c) out += static_cast<char>(c);
  return out;
}

struct MacCase {
  const char* name;
  std::string key;
  std::string message;
  const char* expected;  // hex; test case 5 checks only the first 16 bytes (a truncated MAC)
};

// RFC 4231's HMAC-SHA-256 test cases 1 to 7, and the empty key with the empty message.
TEST(HmacSha256, GivesTheKnownAnswers) {
  // Longer than SHA-256's 64-byte block, so HMAC must hash the key before using it.
  const std::string long_key(131, '\xaa');
  const MacCase cases[] = {
      {"rfc4231 1", std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"rfc4231 2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"rfc4231 3", std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"rfc4231 4", bytes_from(1, 25), std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"rfc4231 5", std::string(20, '\x0c'), "Test With Truncation",
       "a3b6167473100ee06e0c796c2955552b"},
      {"rfc4231 6", long_key, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"rfc4231 7", long_key,
       "This is a test using a larger than block-size key and a larger than block-size data. "
       "The key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      {"empty key and message", "", "",
       "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) {
    const std::string expected = c.expected;
    // Two hex digits per byte: 64 digits compare all 32 bytes, while the 32 digits of case 5
    // compare the first 16.
    EXPECT_EQ(hex(hmac_sha256(c.key, c.message), expected.size() / 2), expected) << c.name;
  }
}

TEST(ConstantTimeComparison, IsTrueExactlyForEqualBytes) {
  using Bytes = std::basic_string<unsigned char>;
  // The cases differ from this at either end or in length. The longer one adds a zero byte, which
  // a comparison that padded the shorter side with zeros would wrongly accept.
  const Bytes base = {1, 2, 3, 4};
  const struct {
    const char* name;
    Bytes other;
    bool equal;
  } cases[] = {
      {"same", {1, 2, 3, 4}, true},          {"first differs", {9, 2, 3, 4}, false},
      {"last differs", {1, 2, 3, 9}, false}, {"shorter", {1, 2, 3}, false},
      {"longer", {1, 2, 3, 4, 0}, false},    {"empty", {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equal_in_constant_time(base, c.other), c.equal) << c.name;
  }
  EXPECT_TRUE(equal_in_constant_time(Bytes{}, Bytes{}));
}

TEST(RandomBytes, FillsTheWholeBufferDifferentlyEachTime) {
  std::array<unsigned char, 32> first{}, second{};
  random_bytes(first);
  random_bytes(second);
  // Two equal draws of 32 random bytes have a chance of 1 in 2^256.
  EXPECT_NE(first, second);
  EXPECT_NE(first, (std::array<unsigned char, 32>{}));
  // More than the system gives in one call: every part of the buffer is filled, the last
  // kilobyte included.
  std::vector<unsigned char> large(std::size_t{40} << 20, 0);
  random_bytes(large);
  EXPECT_NE(std::count(large.end() - 1024, large.end(), 0), 1024);
  // About one random byte in 256 is zero, some 163840 of these 40 MiB. The bound is twice that, so
  // an unfilled stretch of more than about 160 KiB would exceed it.
  EXPECT_LT(std::count(large.begin(), large.end(), 0), large.size() / 128);
  // An empty buffer is a valid request and must simply return.
  random_bytes(std::span<unsigned char>());
}

}  // namespace
}  // namespace tarnholm::platform
