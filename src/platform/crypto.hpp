// The system's cryptography: random bytes and HMAC-SHA256 (OpenSSL on POSIX systems, CNG on
// Windows), and a comparison whose time does not depend on where two byte strings differ.
// Any thread may call.
#pragma once
#include <array>
#include <span>
#include <string_view>

namespace tarnholm::platform {

// Fills `out` from the system's cryptographic generator; throws std::runtime_error when the
// generator fails.
void random_bytes(std::span<unsigned char> out);

using Sha256Mac = std::array<unsigned char, 32>;

// HMAC-SHA256 of `message` under `key` (any length, empty included). Throws std::runtime_error
// when the system refuses.
Sha256Mac hmac_sha256(std::string_view key, std::string_view message);

// Whether `a` and `b` hold the same bytes, looking at every byte whatever the first difference:
// a signature check must not tell an attacker how much of a forged signature was right.
bool equal_in_constant_time(std::span<const unsigned char> a, std::span<const unsigned char> b);

}  // namespace tarnholm::platform
