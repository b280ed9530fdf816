#include "village_store/version.hpp"

#include <array>
#include <charconv>
#include <compare>
#include <string>

#include "common/clock.hpp"
#include "common/console.hpp"
#include "common/errors.hpp"
#include "common/text.hpp"
#include "village_store/random_values.hpp"
#include "village_store/village_record.hpp"

namespace tarnholm::village_store {
namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

constexpr std::string_view oldest_version = "0.01a";

// An existing member keeps its value, whatever it is; a missing one goes at the end.
void add_if_absent(object& o, std::string_view name, value v) {
  if (!o.contains(name)) o.emplace(name, std::move(v));
}

value survival_maps() {
  object maps;
  for (const char* quest : {"100000035", "100000036", "100000037"}) {
    maps.emplace(quest, object{{"ts", 0}, {"tp", 0}});
  }
  return maps;
}

void to_0_02a(value& save) {
  auto& map = map_at(save, 0);
  auto& state = private_state(save);
  map["timestamp"] = timestamp_now();
  state["dartsRandomSeed"] = darts_random_seed();
}

void to_0_03a(value& save) {
  auto& state = private_state(save);
  auto& map = map_at(save, 0);
  add_if_absent(state, "arrayAnimals", object{});
  add_if_absent(state, "strategy", 8);
  add_if_absent(map, "universAttackWin", array{});
  add_if_absent(map, "questTimes", array{});
  add_if_absent(map, "lastQuestTimes", array{});
}

void to_0_04a(value& save) {
  auto& info = player_info(save);
  auto& state = private_state(save);
  add_if_absent(info, "pic", "");
  add_if_absent(state, "survivalVidaTimeStamp", array{});
  add_if_absent(state, "survivalVidasExtra", 0);
  add_if_absent(state, "survivalMaps", survival_maps());
}

struct Step {
  std::string_view from;
  std::string_view to;
  void (*apply)(value&);
};

constexpr std::array<Step, 3> steps{{
    {"0.01a", "0.02a", to_0_02a},
    {"0.02a", "0.03a", to_0_03a},
    {"0.03a", "0.04a", to_0_04a},
}};

bool version_is(const value& save, std::string_view version) {
  const auto* member = version_of(save);
  return member && member->is_string() && member->as_string() == version;
}

// A version text of the form "0.04a": two whole numbers and a suffix of letters, ordered in that
// order. Other texts have no parts and are never newer than anything.
struct VersionParts {
  long major = 0;
  long minor = 0;
  std::string suffix;
  auto operator<=>(const VersionParts&) const = default;
};

std::optional<VersionParts> version_parts(std::string_view text) {
  VersionParts parts;
  const char* const end = text.data() + text.size();
  auto [after_major, major_error] = std::from_chars(text.data(), end, parts.major);
  if (major_error != std::errc{} || after_major == end || *after_major != '.') return {};
  auto [after_minor, minor_error] = std::from_chars(after_major + 1, end, parts.minor);
  if (minor_error != std::errc{}) return {};
  parts.suffix.assign(after_minor, end);
  for (char c : parts.suffix) {
    if (c < 'a' || c > 'z') return {};
  }
  return parts;
}

bool is_known_version(std::string_view text) {
  if (text == oldest_version) return true;
  for (const auto& step : steps) {
    if (text == step.to) return true;
  }
  return false;
}

// A version as the player sees it in a message: a text as it is, anything else as JSON; cut short
// (on a character boundary), since it comes from a file and ends up on a page.
std::string shown_version(const value& version) {
  return shortened(
      version.is_string() ? std::string(version.get_string()) : boost::json::serialize(version),
      24);
}

}  // namespace

std::optional<std::string> unknown_version_reason(const value& save) {
  const auto* version = version_of(save);
  if (!version || version->is_null()) return std::nullopt;
  if (version->is_string() && is_known_version(version->get_string())) return std::nullopt;
  const std::string reads = "; this server reads up to " + std::string(version_code);
  const auto parts = version->is_string() ? version_parts(version->get_string()) : std::nullopt;
  if (parts && *parts > *version_parts(version_code)) {
    return "made by a newer version " + shown_version(*version) + reads;
  }
  return "made by a version this server does not know (" + shown_version(*version) + ")" + reads;
}

Migration migrate_loaded_save(value& save_value) {
  if (!save_value.is_object()) throw RequestFailure("The save cannot be migrated: not an object.");
  if (version_is(save_value, version_code)) return Migration::current;
  const auto* version = version_of(save_value);
  const bool unversioned = !version || version->is_null();
  if (unversioned) set_version(save_value, oldest_version);
  bool stepped = unversioned;
  for (const auto& step : steps) {
    if (!version_is(save_value, step.from)) continue;
    step.apply(save_value);
    set_version(save_value, step.to);
    console::print_line("   > migrated to " + std::string(step.to));
    stepped = true;
  }
  return stepped ? Migration::stepped : Migration::unknown_version;
}

}  // namespace tarnholm::village_store
