// Random values of the store: new village ids and the client's darts seed. Drawn from the
// system's cryptographic generator; any thread may call.
#pragma once
#include <cstdint>
#include <string>

namespace tarnholm::village_store {

// A version-4 UUID in canonical form: 36 lowercase characters, groups of 8-4-4-4-12.
std::string new_uuid4();

// floor(65535 * u) for a uniform u in [0, 1): a whole number from 0 to 65534.
std::int64_t darts_random_seed();

}  // namespace tarnholm::village_store
