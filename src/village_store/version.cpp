#include "village_store/version.hpp"

#include <array>
#include <string>

#include "common/clock.hpp"
#include "common/console.hpp"
#include "common/errors.hpp"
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

bool version_is(const object& save, std::string_view version) {
  const auto* member = save.if_contains("version");
  return member && member->is_string() && member->as_string() == version;
}

}  // namespace

bool migrate_loaded_save(value& save_value) {
  if (!save_value.is_object()) throw RequestFailure("The save cannot be migrated: not an object.");
  auto& save = save_value.as_object();
  if (version_is(save, version_code)) return false;
  if (const auto* version = save.if_contains("version"); !version || version->is_null()) {
    save["version"] = oldest_version;
  }
  // A version none of the steps starts from passes through unchanged but is still written
  // back, in the current file format.
  for (const auto& step : steps) {
    if (!version_is(save, step.from)) continue;
    step.apply(save_value);
    save["version"] = step.to;
    console::print_line("   > migrated to " + std::string(step.to));
  }
  return true;
}

}  // namespace tarnholm::village_store
