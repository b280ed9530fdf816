/*
 * Keeps a running length of the written configuration by adding and subtracting the bytes of each
 * edit, so the document need not be written again to measure it. The edit methods only move the
 * count; passing the limit shows when check() is called after them.
 */
#include "game_config/config_size.hpp"

#include <algorithm>

#include "game_config/json_patch.hpp"
#include "json/wire_size.hpp"

namespace tarnholm::game_config {
namespace {

constexpr std::size_t growth_factor = 8;
constexpr std::size_t smallest_limit = std::size_t{32} << 20;

// `"key":` before a member's value.
std::size_t key_size(std::string_view key) { return json::wire_text_size(key) + 1; }

// The comma between this and its neighbour, when it has one.
std::size_t separator(std::size_t others) { return others > 0 ? 1 : 0; }

}  // namespace

std::size_t config_size_limit(std::size_t original) {
  // The floor decides for originals below 4 MiB: 1 MiB may grow to 32 MiB, while 10 MiB may grow
  // to 80 MiB.
  return std::max(original * growth_factor, smallest_limit);
}

ConfigSize::ConfigSize(std::size_t original)
    : current_(original), limit_(config_size_limit(original)) {}

void ConfigSize::grow(std::size_t bytes) { current_ += bytes; }

// Stops at zero, because an unsigned count that wrapped round would look far past the limit.
void ConfigSize::shrink(std::size_t bytes) { current_ -= std::min(bytes, current_); }

void ConfigSize::insert_member(std::string_view key, std::size_t value_size, std::size_t before) {
  // Putting "id" with the value 42 into an object of two members adds 5 + 2 + 1 bytes: the key
  // with its colon, the value and a comma.
  grow(key_size(key) + value_size + separator(before));
}

void ConfigSize::erase_member(std::string_view key, std::size_t value_size, std::size_t before) {
  // The comma goes only if other members remain: one for before = 3, none for before = 1. The min
  // keeps before = 0 from wrapping.
  shrink(key_size(key) + value_size + separator(before - std::min<std::size_t>(before, 1)));
}

void ConfigSize::insert_element(std::size_t value_size, std::size_t before) {
  grow(value_size + separator(before));
}

void ConfigSize::erase_element(std::size_t value_size, std::size_t before) {
  shrink(value_size + separator(before - std::min<std::size_t>(before, 1)));
}

void ConfigSize::replace(std::size_t old_size, std::size_t new_size) {
  shrink(old_size);
  grow(new_size);
}

void ConfigSize::check() const {
  // A configuration of exactly the limit still passes.
  if (current_ <= limit_) return;
  throw JsonPatchError("it makes the configuration larger than " + std::to_string(limit_) +
                       " bytes, the most that patches and mods may build (" +
                       std::to_string(growth_factor) +
                       " times the original configuration, and at least " +
                       std::to_string(smallest_limit >> 20) + " MiB)");
}

}  // namespace tarnholm::game_config
