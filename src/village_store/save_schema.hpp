// The save schema: every member of a village record that the server reads or writes, in one
// table, with where it lives, its JSON kind, the format version that added it, its migration
// default and who relies on it. The table drives the record module's accessors (the member
// names), the migration's steps (the defaults) and the contract every door checks (what the
// pages and the lists rely on). A new save member is a row here, its migration step (the row's
// version and default) and its tests. Constant data and pure functions; any thread may call.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/json.hpp>

namespace tarnholm::village_store {

// The format versions of saves, oldest first; the last is the one the server writes.
enum class FormatVersion : std::uint8_t { v0_01a, v0_02a, v0_03a, v0_04a };
inline constexpr std::array<std::string_view, 4> format_version_texts{"0.01a", "0.02a", "0.03a",
                                                                      "0.04a"};
inline constexpr FormatVersion current_format = FormatVersion::v0_04a;
constexpr std::string_view version_text(FormatVersion v) {
  return format_version_texts[static_cast<std::size_t>(v)];
}
// The version of a version text, when it is one of ours.
std::optional<FormatVersion> format_version(std::string_view text);

// The object a member lives in. `map` is every element of maps; `home_map` is map 0 only.
enum class Owner : std::uint8_t { record, player_info, map, home_map, private_state };

// The JSON a member holds, as far as anything of ours relies on it.
enum class JsonKind : std::uint8_t { any, whole_number, number, array, object, absent };

// Who relies on a member being there (and of its kind), as bits.
namespace relies {
// Carried for the client.
inline constexpr unsigned none = 0;
// Command rules read it: without it the village's own batches fail, nobody else's.
inline constexpr unsigned rules = 1;
// The load test of the record and of every map.
inline constexpr unsigned shape = 2;
// The neighbour and friend lists, which show every village to the others (map 0 for a map
// member), and the player info answer.
inline constexpr unsigned lists = 4;
// The save's summary on the login and check pages (the default map for a map member).
inline constexpr unsigned summary = 8;
// What every door checks: a village missing one of these would break a page for others.
inline constexpr unsigned doors = shape | lists | summary;
}  // namespace relies

// How a migration step fills the member.
enum class Fill : std::uint8_t {
  none,        // no step adds it
  if_absent,   // `default_json` when the member is missing; a present one keeps its value
  now,         // the current time, always (a present one is replaced in its place)
  darts_seed,  // a fresh random seed for the client, always
};

// Every member, one row each, by the name the code uses for it.
enum class Field : std::uint8_t {
  version,
  playerInfo,
  maps,
  privateState,
  pid,
  map_names,
  default_map,
  pic,
  cash,
  completed_tutorial,
  last_logged_in,
  items,
  coins,
  wood,
  stone,
  food,
  xp,
  level,
  expansions,
  oil,
  steel,
  timestamp,
  universAttackWin,
  questTimes,
  lastQuestTimes,
  gifts,
  completedMissions,
  rewardedMissions,
  unlockedQuestIndex,
  strategy,
  arrayAnimals,
  potion,
  bonusNextId,
  timestampLastBonus,
  dragonNestActive,
  stepNumber,
  dragonNumber,
  timeStampTakeCare,
  monsterNestActive,
  stepMonsterNumber,
  monsterNumber,
  timeStampTakeCareMonster,
  riderNumber,
  riderStepNumber,
  riderTimeStamp,
  dartsRandomSeed,
  survivalVidaTimeStamp,
  survivalVidasExtra,
  survivalMaps,
  count
};

struct SchemaRow {
  Field field;
  Owner owner;
  std::string_view name;  // as saves spell it
  JsonKind kind;
  FormatVersion added_in;
  Fill fill;
  std::string_view default_json;  // for Fill::if_absent
  unsigned relied_on_by;          // relies:: bits
};

// The table, in the order each step adds its members (a member a step adds goes at the end of
// its object, so the order is part of the save format).
std::span<const SchemaRow> save_schema();
const SchemaRow& schema_row(Field field);
std::string_view field_name(Field field);

// The value a migration step puts in for `row` (Fill::if_absent, now, darts_seed).
boost::json::value fill_value(const SchemaRow& row);

// The contract of a save at every door (start-up load, the login page's reload, import,
// restore): what the pages, the lists and the migration rely on, given the save's own version
// (a member a later step adds may be missing from an older save). A sentence naming the member
// and the rule, e.g. "maps: a village needs at least its home map.", or nothing when it holds.
std::optional<std::string> save_contract_problem(const boost::json::value& record);
// The same for a static neighbour, which is never migrated nor summarised: what the lists and
// the player info rely on.
std::optional<std::string> neighbour_contract_problem(const boost::json::value& record);

}  // namespace tarnholm::village_store
