/*
 * Answers from one constant table, with a row for each save member: lookups by field, the values
 * migration steps put in, and the contract check that says in one sentence why a record cannot be
 * taken. The check has two entry points, each choosing a set of reliance bits and a format
 * version. From there contract_problem walks from the record to playerInfo and on to the maps, and
 * member_problem compares each object with its rows. The walk stops at the first problem. Its
 * order matters, because later steps unwrap JSON that earlier steps have proved to be there and of
 * the right kind.
 */
#include "village_store/save_schema.hpp"

#include <algorithm>

#include "common/clock.hpp"
#include "json/json_text.hpp"
#include "json/values.hpp"
#include "village_store/random_values.hpp"

namespace tarnholm::village_store {
namespace {

using V = FormatVersion;
namespace r = relies;

// clang-format off
constexpr SchemaRow rows[] = {
    // field                          owner                 name                        kind                    added      fill              default relied on by
    {Field::version,                  Owner::record,        "version",                  JsonKind::any,          V::v0_01a, Fill::none,       "",     r::none},
    {Field::playerInfo,               Owner::record,        "playerInfo",               JsonKind::object,       V::v0_01a, Fill::none,       "",     r::shape},
    {Field::maps,                     Owner::record,        "maps",                     JsonKind::array,        V::v0_01a, Fill::none,       "",     r::shape},
    {Field::privateState,             Owner::record,        "privateState",             JsonKind::object,       V::v0_01a, Fill::none,       "",     r::shape},
    {Field::pid,                      Owner::player_info,   "pid",                      JsonKind::any,          V::v0_01a, Fill::none,       "",     r::shape},
    {Field::map_names,                Owner::player_info,   "map_names",                JsonKind::array,        V::v0_01a, Fill::none,       "",     r::summary | r::rules},
    {Field::default_map,              Owner::player_info,   "default_map",              JsonKind::whole_number, V::v0_01a, Fill::none,       "",     r::summary},
    {Field::cash,                     Owner::player_info,   "cash",                     JsonKind::number,       V::v0_01a, Fill::none,       "",     r::rules},
    {Field::completed_tutorial,       Owner::player_info,   "completed_tutorial",       JsonKind::whole_number, V::v0_01a, Fill::none,       "",     r::none},
    {Field::last_logged_in,           Owner::player_info,   "last_logged_in",           JsonKind::whole_number, V::v0_01a, Fill::none,       "",     r::none},
    {Field::items,                    Owner::map,           "items",                    JsonKind::array,        V::v0_01a, Fill::none,       "",     r::shape | r::rules},
    {Field::stone,                    Owner::map,           "stone",                    JsonKind::any,          V::v0_01a, Fill::none,       "",     r::shape | r::lists | r::rules},
    {Field::food,                     Owner::map,           "food",                     JsonKind::any,          V::v0_01a, Fill::none,       "",     r::shape | r::lists | r::rules},
    {Field::coins,                    Owner::map,           "coins",                    JsonKind::any,          V::v0_01a, Fill::none,       "",     r::lists | r::rules},
    {Field::wood,                     Owner::map,           "wood",                     JsonKind::any,          V::v0_01a, Fill::none,       "",     r::lists | r::rules},
    {Field::xp,                       Owner::map,           "xp",                       JsonKind::any,          V::v0_01a, Fill::none,       "",     r::lists | r::summary | r::rules},
    {Field::level,                    Owner::map,           "level",                    JsonKind::any,          V::v0_01a, Fill::none,       "",     r::lists | r::summary | r::rules},
    {Field::expansions,               Owner::map,           "expansions",               JsonKind::array,        V::v0_01a, Fill::none,       "",     r::rules},
    // A map of an older game that the client cannot show.
    {Field::oil,                      Owner::map,           "oil",                      JsonKind::absent,       V::v0_01a, Fill::none,       "",     r::shape},
    {Field::steel,                    Owner::map,           "steel",                    JsonKind::absent,       V::v0_01a, Fill::none,       "",     r::shape},
    {Field::gifts,                    Owner::private_state, "gifts",                    JsonKind::array,        V::v0_01a, Fill::none,       "",     r::rules},
    {Field::completedMissions,        Owner::private_state, "completedMissions",        JsonKind::array,        V::v0_01a, Fill::none,       "",     r::rules},
    {Field::rewardedMissions,         Owner::private_state, "rewardedMissions",         JsonKind::array,        V::v0_01a, Fill::none,       "",     r::rules},
    {Field::unlockedQuestIndex,       Owner::private_state, "unlockedQuestIndex",       JsonKind::number,       V::v0_01a, Fill::none,       "",     r::rules},
    {Field::potion,                   Owner::private_state, "potion",                   JsonKind::number,       V::v0_01a, Fill::none,       "",     r::rules},
    {Field::bonusNextId,              Owner::private_state, "bonusNextId",              JsonKind::number,       V::v0_01a, Fill::none,       "",     r::rules},
    {Field::timestampLastBonus,       Owner::private_state, "timestampLastBonus",       JsonKind::whole_number, V::v0_01a, Fill::none,       "",     r::none},
    {Field::dragonNestActive,         Owner::private_state, "dragonNestActive",         JsonKind::whole_number, V::v0_01a, Fill::none,       "",     r::rules},
    {Field::stepNumber,               Owner::private_state, "stepNumber",               JsonKind::number,       V::v0_01a, Fill::none,       "",     r::rules},
    {Field::dragonNumber,             Owner::private_state, "dragonNumber",             JsonKind::number,       V::v0_01a, Fill::none,       "",     r::rules},
    {Field::timeStampTakeCare,        Owner::private_state, "timeStampTakeCare",        JsonKind::whole_number, V::v0_01a, Fill::none,       "",     r::none},
    {Field::monsterNestActive,        Owner::private_state, "monsterNestActive",        JsonKind::whole_number, V::v0_01a, Fill::none,       "",     r::rules},
    {Field::stepMonsterNumber,        Owner::private_state, "stepMonsterNumber",        JsonKind::number,       V::v0_01a, Fill::none,       "",     r::rules},
    {Field::monsterNumber,            Owner::private_state, "monsterNumber",            JsonKind::number,       V::v0_01a, Fill::none,       "",     r::rules},
    {Field::timeStampTakeCareMonster, Owner::private_state, "timeStampTakeCareMonster", JsonKind::whole_number, V::v0_01a, Fill::none,       "",     r::none},
    {Field::riderNumber,              Owner::private_state, "riderNumber",              JsonKind::whole_number, V::v0_01a, Fill::none,       "",     r::rules},
    {Field::riderStepNumber,          Owner::private_state, "riderStepNumber",          JsonKind::number,       V::v0_01a, Fill::none,       "",     r::rules},
    {Field::riderTimeStamp,           Owner::private_state, "riderTimeStamp",           JsonKind::whole_number, V::v0_01a, Fill::none,       "",     r::rules},
    // The steps, in the order each adds its members.
    {Field::timestamp,                Owner::home_map,      "timestamp",                JsonKind::whole_number, V::v0_02a, Fill::now,        "",     r::none},
    {Field::dartsRandomSeed,          Owner::private_state, "dartsRandomSeed",          JsonKind::whole_number, V::v0_02a, Fill::darts_seed, "",     r::none},
    {Field::arrayAnimals,             Owner::private_state, "arrayAnimals",             JsonKind::object,       V::v0_03a, Fill::if_absent,  "{}",   r::rules},
    {Field::strategy,                 Owner::private_state, "strategy",                 JsonKind::whole_number, V::v0_03a, Fill::if_absent,  "8",    r::none},
    {Field::universAttackWin,         Owner::home_map,      "universAttackWin",         JsonKind::array,        V::v0_03a, Fill::if_absent,  "[]",   r::none},
    {Field::questTimes,               Owner::home_map,      "questTimes",               JsonKind::array,        V::v0_03a, Fill::if_absent,  "[]",   r::none},
    {Field::lastQuestTimes,           Owner::home_map,      "lastQuestTimes",           JsonKind::array,        V::v0_03a, Fill::if_absent,  "[]",   r::none},
    {Field::pic,                      Owner::player_info,   "pic",                      JsonKind::any,          V::v0_04a, Fill::if_absent,  "\"\"", r::lists},
    {Field::survivalVidaTimeStamp,    Owner::private_state, "survivalVidaTimeStamp",    JsonKind::array,        V::v0_04a, Fill::if_absent,  "[]",   r::none},
    {Field::survivalVidasExtra,       Owner::private_state, "survivalVidasExtra",       JsonKind::whole_number, V::v0_04a, Fill::if_absent,  "0",    r::none},
    {Field::survivalMaps,           Owner::private_state, "survivalMaps",             JsonKind::object,      V::v0_04a, Fill::if_absent,
     R"({"100000035":{"ts":0,"tp":0},"100000036":{"ts":0,"tp":0},"100000037":{"ts":0,"tp":0}})", r::none},
};
// clang-format on

constexpr auto field_count = static_cast<std::size_t>(Field::count);
// Field::count stands after the last real field, so its value is the number of fields. A field
// added to the enum without a row stops the build here.
static_assert(std::size(rows) == field_count, "one row for every field");

// Row positions by field, for the accessors.
constexpr std::array<std::size_t, field_count> row_positions = [] {
  // Zero-filled, so a field without a row would quietly point at row 0, the version row. The
  // static_asserts before and after this table rule that out.
  std::array<std::size_t, field_count> positions{};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    // The rows follow the migration steps while the enum groups members by object, so the two
    // positions differ: cash is enumerator 8 but row 7, which makes positions[8] equal 7.
    positions[static_cast<std::size_t>(rows[i].field)] = i;
  }
  return positions;
}();

// Finds a field used by two rows. Together with the row count above this proves that rows and
// fields match one to one: with as many rows as fields and none repeated, none can be left out.
constexpr bool every_field_once() {
  std::array<bool, field_count> seen{};
  for (const auto& row : rows) {
    auto& mark = seen[static_cast<std::size_t>(row.field)];
    if (mark) return false;
    mark = true;
  }
  return true;
}
static_assert(every_field_once(), "a field has two rows");

// ---- The contract ----

// Why each kind of reliance needs a member, as the player reads it.
struct RelianceReason {
  unsigned bit;
  std::string_view reason;
};
constexpr RelianceReason reliance_reasons[] = {
    {relies::shape, "a village needs it"},
    {relies::lists, "the neighbour list shows it to every other village"},
    {relies::summary, "the login page shows it"},
};

// The first entry that shares a bit gives the reason, so the order of the table is the priority:
// bits 6 (shape and lists) answer with the shape sentence. Bits outside the table, such as rules
// alone, get the general words at the end.
std::string_view reason_of(unsigned relied_on_by) {
  for (const auto& entry : reliance_reasons) {
    if (relied_on_by & entry.bit) return entry.reason;
  }
  return "the server reads it";
}

// The words for what a row asks for, used after "must be". The kinds any and absent share the
// fallback because neither reaches a mismatch message: any accepts every value, and member_problem
// deals with absent before it compares kinds.
std::string_view kind_words(JsonKind kind) {
  switch (kind) {
    case JsonKind::whole_number: return "a whole number";
    case JsonKind::number: return "a number";
    case JsonKind::array: return "an array";
    case JsonKind::object: return "an object";
    case JsonKind::any:
    case JsonKind::absent: break;
  }
  return "a value";
}

std::string kind_of(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "a boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64: return "a whole number";
    case boost::json::kind::double_: return "a number with a fraction";
    case boost::json::kind::string: return "a text";
    case boost::json::kind::array: return "an array";
    case boost::json::kind::object: return "an object";
  }
  return "a value";
}

// Whether a value that is present satisfies a row. The kind any accepts null too, so such a row
// only asks that the member exists.
bool has_kind(const boost::json::value& v, JsonKind kind) {
  switch (kind) {
    case JsonKind::any: return true;
    // Only int64 counts, because contract_problem later reads default_map with get_int64, which
    // throws on any other kind. A 2.0 in a save is parsed as a double and is refused here.
    case JsonKind::whole_number: return v.is_int64();
    case JsonKind::number: return v.is_number();
    case JsonKind::array: return v.is_array();
    case JsonKind::object: return v.is_object();
    case JsonKind::absent: return false;
  }
  return false;
}

// The contract of one kind of record: which reliances count and which version it is of.
struct Contract {
  // relies:: bits; rows that share none of them are passed over, however the check was called.
  unsigned reliances;
  FormatVersion version;  // a member added later may be missing: the migration adds it
};

// Checks the rows of `owner` that `contract` relies on in `object`, reached by `path`.
std::optional<std::string> member_problem(const boost::json::object& object, std::string_view path,
                                          Owner owner, unsigned only, const Contract& contract) {
  for (const auto& row : rows) {
    // A row counts only when one bit is set in all three masks. For a neighbour, default_map gives
    // 8 & 14 & 6 = 0 and is skipped; for a save it gives 8 & 14 & 14 = 8 and is checked. A member
    // that only the rules read has bit 1, which is not among the door bits, so its absence does
    // not keep a village out.
    if (row.owner != owner || !(row.relied_on_by & only & contract.reliances)) continue;
    const std::string where = std::string(path) + std::string(row.name);
    const auto* found = object.if_contains(row.name);
    // Here the member's presence is the problem, so this comes before the test for missing
    // members, which would otherwise complain that oil or steel is not there.
    if (row.kind == JsonKind::absent) {
      if (found) return where + ": a village may not have it (a map of another game).";
      continue;
    }
    if (!found) {
      // A later migration step adds this member, so an older save may lack it. A 0.03a save
      // without pic passes, because pic came with 0.04a; a 0.04a save without it is refused. A
      // member of the first version is excused for no save.
      if (row.added_in > contract.version) continue;
      // The reason is taken from the bits of this call only. A missing xp is thus explained by the
      // neighbour list when map 0 is checked for lists, and by the login page when the default map
      // is checked for the summary.
      return where + ": missing; " + std::string(reason_of(row.relied_on_by & only)) + ".";
    }
    // The version excuses only a missing member. One that is present must have the row's kind,
    // whatever version the save is of.
    if (!has_kind(*found, row.kind)) {
      return where + ": must be " + std::string(kind_words(row.kind)) + ", not " + kind_of(*found) +
             ".";
    }
  }
  return std::nullopt;
}

// Ends in a dot so that member_problem can append the member's name directly: position 0 and xp
// give "maps[0].xp".
std::string map_path(std::size_t position) { return "maps[" + std::to_string(position) + "]."; }

// Gives the first broken rule, or nothing when the contract holds. The record is only read. Both
// contracts must include relies::shape, since the unwrapping below depends on the shape rows
// having been checked.
std::optional<std::string> contract_problem(const boost::json::value& record,
                                            const Contract& contract) {
  const auto* top = record.if_object();
  if (!top) return std::string("the save: must be an object, not ") + kind_of(record) + ".";
  if (auto problem = member_problem(*top, "", Owner::record, relies::doors, contract)) {
    return problem;
  }
  // These cannot throw: the check above has proved that playerInfo is an object and maps an array.
  // Their rows carry the shape bit and date from the first version, so neither a narrower contract
  // nor an old save gets past without them.
  const auto& info = top->at("playerInfo").get_object();
  const auto& maps = top->at("maps").get_array();
  if (auto problem =
          member_problem(info, "playerInfo.", Owner::player_info, relies::doors, contract)) {
    return problem;
  }
  // An empty array satisfies the row's kind, but maps[0] is read below as the home map.
  if (maps.empty()) return "maps: a village needs at least its home map.";
  // Every map must pass the shape rows, not just the home map. The loop also proves that each
  // element is an object, which the get_object calls after it rely on.
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const auto* map = maps[i].if_object();
    if (!map) {
      return "maps[" + std::to_string(i) + "]: must be an object, not " + kind_of(maps[i]) + ".";
    }
    if (auto problem = member_problem(*map, map_path(i), Owner::map, relies::shape, contract)) {
      return problem;
    }
  }
  // The lists show map 0 only, so coins, wood, xp and level are asked of that map and not of the
  // others.
  if (auto problem =
          member_problem(maps[0].get_object(), map_path(0), Owner::map, relies::lists, contract)) {
    return problem;
  }
  // A contract without the summary bit ends here. Its default_map and map_names were not checked
  // above, so the reads below could throw for it.
  if (!(contract.reliances & relies::summary)) return std::nullopt;
  const std::int64_t default_map = info.at("default_map").get_int64();
  const auto names = info.at("map_names").get_array().size();
  // The same number has to fit both the maps and their names, which may differ in length. With two
  // maps, one name and a default_map that does not fit both, the sentence ends "(it has 2 maps and
  // 1 name)".
  const auto map = json::resolve_position(maps.size(), default_map);
  if (!map || !json::resolve_position(names, default_map)) {
    return "playerInfo.default_map: " + std::to_string(default_map) +
           " must name one of the village's maps and its name (it has " +
           std::to_string(maps.size()) + (maps.size() == 1 ? " map" : " maps") + " and " +
           std::to_string(names) + (names == 1 ? " name" : " names") + ").";
  }
  // The summary shows the default map, which need not be map 0. If default_map resolves to map 2
  // of three, xp and level must be in maps[0] for the lists and in maps[2] for the summary, while
  // maps[1] may lack them.
  return member_problem(maps[*map].get_object(), map_path(*map), Owner::map, relies::summary,
                        contract);
}

// The version a save is of for the contract: none or null is the oldest (every step will run);
// a version no step starts from is taken as it stands, as current.
FormatVersion contract_version(const boost::json::value& record) {
  // A record that is not an object counts as having no version; contract_problem then refuses it
  // before the version matters.
  const auto* version = record.is_object() ? record.get_object().if_contains("version") : nullptr;
  if (!version || version->is_null()) return FormatVersion::v0_01a;
  if (!version->is_string()) return current_format;
  // The text "0.02a" gives v0_02a, so a missing pic is excused. An unknown text gives the current
  // format, which excuses nothing.
  return format_version(version->get_string()).value_or(current_format);
}

}  // namespace

// The position of the text is the enum value, so format_version_texts and FormatVersion must keep
// the same order: "0.03a" is found at position 2, which is v0_03a. The match is exact, and any
// other text gives nothing.
std::optional<FormatVersion> format_version(std::string_view text) {
  const auto* found = std::find(format_version_texts.begin(), format_version_texts.end(), text);
  if (found == format_version_texts.end()) return std::nullopt;
  return static_cast<FormatVersion>(found - format_version_texts.begin());
}

// The span looks into the constant table, so it stays good for the whole run.
std::span<const SchemaRow> save_schema() { return rows; }

// Looks the row up by position instead of searching. Field::count is not a field: it would index
// one past the end of row_positions.
const SchemaRow& schema_row(Field field) {
  return rows[row_positions[static_cast<std::size_t>(field)]];
}

std::string_view field_name(Field field) { return schema_row(field).name; }

// Only makes the value. Whether a member that is already there keeps its own or is replaced is for
// the caller to decide from row.fill.
boost::json::value fill_value(const SchemaRow& row) {
  switch (row.fill) {
    case Fill::now: return timestamp_now();
    case Fill::darts_seed: return darts_random_seed();
    // Parsed anew on each call, so every save gets a value of its own. For strategy the text 8
    // becomes the number 8.
    case Fill::if_absent: return json::parse_json(row.default_json);
    case Fill::none: break;
  }
  // Fill::none has no value to give, so its rows yield a JSON null.
  return nullptr;
}

// Uses all the door bits and the save's own version, so it can run before migration: members that
// a later step adds may still be missing.
std::optional<std::string> save_contract_problem(const boost::json::value& record) {
  return contract_problem(record, {relies::doors, contract_version(record)});
}

// Leaves out the summary bit and takes the current format whatever version the record states. No
// migration will fill a gap in a neighbour, so a missing pic is refused even in an old file.
std::optional<std::string> neighbour_contract_problem(const boost::json::value& record) {
  return contract_problem(record, {relies::shape | relies::lists, current_format});
}

}  // namespace tarnholm::village_store
