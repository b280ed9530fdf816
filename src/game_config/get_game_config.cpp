/*
 * Holds the installed game configuration and answers lookups in it. An install builds a complete
 * new state, with its indexes and the answer's bytes, and puts it in place only as the last step.
 * Lookups turn an id into an integer, the integer into an array position through an index, and the
 * position into a pointer into the kept document. Such pointers and references last until the next
 * install, so installing belongs before serving.
 */
#include "game_config/get_game_config.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "common/errors.hpp"
#include "json/values.hpp"
#include "json/writers.hpp"

namespace tarnholm::game_config {
namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

using Index = std::unordered_map<std::int64_t, std::size_t>;

// Every attribute the rules look up by item or mission id, and the tables they read whole.
constexpr std::string_view item_attributes[] = {"id",   "subcat_functional", "name",
                                                "xp",   "cost_type",         "collect_type",
                                                "cost", "collect",           "collect_xp"};
constexpr std::string_view mission_attributes[] = {"id", "reward", "title"};
constexpr std::string_view whole_tables[] = {"levels", "globals", "expansion_prices"};
constexpr json::KeptArray kept_arrays[] = {{"items", item_attributes},
                                           {"missions", mission_attributes}};
// The same attribute lists decide what is kept and what attribute() accepts, so a new lookup by
// item or mission id needs its attribute added there first.
constexpr json::KeptParts kept_parts{whole_tables, kept_arrays};

// Constant after start-up: written by install_game_config on the start-up thread, then only read.
struct ConfigState {
  // The state before any install: an empty object with empty indexes, so id lookups find nothing.
  ConfigState() = default;
  // Move-constructed so the document keeps its own memory resource: assigning across
  // resources would copy the whole configuration.
  explicit ConfigState(value&& doc) : document(std::move(doc)) {}
  // An object rather than the default null, because get_game_config takes it with get_object.
  value document = object();  // the kept parts
  json::SharedBytes answer = json::share_bytes("{}\n");
  // Set only when the answer could not be written; game_config_answer then throws it instead of
  // returning the placeholder in answer.
  std::exception_ptr answer_failure;
  // Points into document, as missions does, so the document must not be changed or moved once
  // build_indexes has run.
  const array* items = nullptr;
  const array* missions = nullptr;
  Index items_dict_id_to_items_index;
  Index items_dict_subcat_functional_to_items_index;
  Index missions_dict_id_to_missions_index;
};

// Replaced whole by install_game_config; the heap object keeps the document in one place, so
// the array pointers taken while indexing stay valid.
std::unique_ptr<ConfigState>& current_state() {
  static std::unique_ptr<ConfigState> config = std::make_unique<ConfigState>();
  return config;
}

const ConfigState& state() { return *current_state(); }

// The returned reference points into doc and lives no longer than it.
const array& required_array(const object& doc, std::string_view name) {
  const value* found = doc.if_contains(name);
  if (!found || !found->is_array()) {
    throw StartupFailure("The game configuration has no \"" + std::string(name) +
                         "\" array. Check the configuration file and its patches and mods.");
  }
  return found->get_array();
}

// Later elements replace earlier ones with the same key, so each key leads to the last of them.
Index build_index(const array& elements, std::string_view array_name, std::string_view key) {
  Index index;
  index.reserve(elements.size());
  for (std::size_t position = 0; position < elements.size(); ++position) {
    const object* element = elements[position].if_object();
    // An element that is not an object gives null here and so fails with the same message as one
    // without the key.
    const value* field = element ? element->if_contains(key) : nullptr;
    auto number = field ? json::try_read_as_integer(*field) : std::nullopt;
    if (!number) {
      throw StartupFailure("Element " + std::to_string(position) +
                           " of the game configuration's \"" + std::string(array_name) +
                           "\" has no \"" + std::string(key) +
                           "\" that reads as a whole number. Fix it in the configuration file or "
                           "the patch or mod that wrote it.");
    }
    // For the ids 5, 7, 5 the key 5 ends at position 2; emplace would have left it at 0.
    index[*number] = position;
  }
  return index;
}

const value* lookup(const Index& index, const array* elements, const value& key) {
  auto found = index.find(json::read_as_integer(key));
  if (found == index.end()) return nullptr;
  // elements is null before the first install, but the index is empty then too, so this line is
  // reached only with a real array.
  return &(*elements)[found->second];
}

const value* attribute(const value* element, std::span<const std::string_view> kept,
                       std::string_view attribute_name) {
  // Checked before the element, so that asking for an attribute outside the list fails even when
  // the id is unknown, rather than passing for a missing value.
  if (std::find(kept.begin(), kept.end(), attribute_name) == kept.end()) {
    throw std::logic_error("the attribute \"" + std::string(attribute_name) +
                           "\" is looked up but not kept from the game configuration");
  }
  if (!element) return nullptr;
  // as_object cannot fail for elements found by lookup: build_index refuses an array with an
  // element that is not an object.
  const value* found = element->as_object().if_contains(attribute_name);
  // A stored JSON null counts as no attribute, so callers have one case to test.
  if (!found || found->is_null()) return nullptr;
  return found;
}

// build_indexes does not require "levels", so its absence fails the request that needs it, not
// start-up.
const array& levels() {
  const value* found = get_game_config().if_contains("levels");
  if (!found || !found->is_array()) {
    throw RequestFailure("the game configuration has no \"levels\" array");
  }
  return found->get_array();
}

// position must be below the table's size; the element access does not check it.
const value& exp_required(const array& table, std::size_t position) {
  const object* level = table[position].if_object();
  const value* found = level ? level->if_contains("exp_required") : nullptr;
  if (!found) {
    throw RequestFailure("level " + std::to_string(position) +
                         " of the game configuration has no "
                         "\"exp_required\"");
  }
  return *found;
}

// Exact comparison of a stored requirement with a whole number, whatever the number's kind.
bool greater_than(const value& requirement, std::int64_t xp, std::size_t position) {
  if (requirement.is_int64()) return requirement.get_int64() > xp;
  // A value above the int64 maximum exceeds every possible xp, and ruling it out first keeps the
  // cast below from changing the number.
  if (requirement.is_uint64()) {
    return requirement.get_uint64() >
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
           static_cast<std::int64_t>(requirement.get_uint64()) > xp;
  }
  if (requirement.is_double()) {
    double d = requirement.get_double();
    // NaN must leave before the cast to an integer, which is undefined for it; it counts as not
    // greater.
    if (std::isnan(d)) return false;
    // 2^63 is the first double past the int64 range. These two exits leave only values whose floor
    // fits, as the cast needs.
    if (d >= 0x1p63) return true;
    if (d < -0x1p63) return false;
    auto whole = static_cast<std::int64_t>(std::floor(d));
    // Comparing whole parts avoids turning xp into a double, which rounds above 2^53. A
    // requirement of 100.5 is greater than 100, where the whole parts are equal and a fraction
    // remains, but not greater than 101.
    return whole > xp || (whole == xp && d > std::floor(d));
  }
  throw RequestFailure("the \"exp_required\" of level " + std::to_string(position) +
                       " of the game configuration is not a number");
}

// Runs on a state not yet installed, whose document already has its final place. A failure here
// therefore leaves the current configuration as it was.
void build_indexes(ConfigState& fresh) {
  if (!fresh.document.is_object()) {
    throw StartupFailure(
        "The game configuration is not a JSON object. Check the configuration "
        "file and its patches and mods.");
  }
  const object& root = fresh.document.get_object();
  fresh.items = &required_array(root, "items");
  fresh.items_dict_id_to_items_index = build_index(*fresh.items, "items", "id");
  // Every item needs a whole-number "subcat_functional" as well as an id, or start-up fails. Items
  // sharing one are found by the last of them.
  fresh.items_dict_subcat_functional_to_items_index =
      build_index(*fresh.items, "items", "subcat_functional");
  fresh.missions = &required_array(root, "missions");
  fresh.missions_dict_id_to_missions_index = build_index(*fresh.missions, "missions", "id");
}

}  // namespace

const json::KeptParts& kept_config_parts() { return kept_parts; }

void install_game_config(const value& doc) {
  // Only the kept parts stay here; the caller still owns doc and may drop it after this call.
  auto fresh = std::make_unique<ConfigState>(json::kept_parts_of(doc, kept_parts));
  build_indexes(*fresh);
  try {
    // Written from the whole doc, not the kept parts, because the client receives the full
    // configuration.
    fresh->answer = json::share_bytes(json::dump_wire(doc));
  } catch (const json::NonFiniteNumber&) {
    // Start-up goes on as it always has; the client's request for the answer fails instead.
    fresh->answer_failure = std::current_exception();
  }
  // Comes last, so an exception above leaves the old state in use. The old state is destroyed
  // here, with everything pointers into it led to.
  current_state() = std::move(fresh);
}

// The answer arrives already written, so there is no failure to store. kept still has to hold the
// "items" and "missions" arrays, or build_indexes throws.
void install_game_config(value kept, json::SharedBytes answer) {
  auto fresh = std::make_unique<ConfigState>(std::move(kept));
  build_indexes(*fresh);
  fresh->answer = std::move(answer);
  current_state() = std::move(fresh);
}

json::SharedBytes game_config_answer() {
  const ConfigState& config = state();
  if (config.answer_failure) std::rethrow_exception(config.answer_failure);
  return config.answer;
}

// get_object holds for every installed state, since build_indexes refuses a document that is not
// an object.
const object& get_game_config() { return state().document.get_object(); }

const value* get_item_from_id(const value& id) {
  const ConfigState& config = state();
  return lookup(config.items_dict_id_to_items_index, config.items, id);
}

// Null means an unknown id, an item without the attribute or one whose attribute is null; callers
// cannot tell these apart.
const value* get_attribute_from_item_id(const value& id, std::string_view attribute_name) {
  return attribute(get_item_from_id(id), item_attributes, attribute_name);
}

const value* get_name_from_item_id(const value& id) {
  return get_attribute_from_item_id(id, "name");
}

const value* get_item_from_subcat_functional(const value& subcat_functional) {
  const ConfigState& config = state();
  return lookup(config.items_dict_subcat_functional_to_items_index, config.items,
                subcat_functional);
}

const value* get_mission_from_id(const value& id) {
  const ConfigState& config = state();
  return lookup(config.missions_dict_id_to_missions_index, config.missions, id);
}

const value* get_attribute_from_mission_id(const value& id, std::string_view attribute_name) {
  return attribute(get_mission_from_id(id), mission_attributes, attribute_name);
}

const value& get_xp_from_level(const value& level) {
  const array& table = levels();
  const std::int64_t asked = json::read_as_integer(level);
  const auto position = json::resolve_position(table.size(), asked);
  if (!position) {
    // A position outside the table fails the request, whereas get_level_from_xp answers the
    // table's size for xp beyond the last requirement.
    throw RequestFailure("level position " + std::to_string(asked) +
                         " is outside the game configuration's " + std::to_string(table.size()) +
                         " levels");
  }
  return exp_required(table, *position);
}

// The level is the position of the first requirement greater than xp. With requirements 0, 100,
// 300, an xp of 50 gives 1, exactly 100 gives 2 and 300 gives 3. The scan stops at the first hit,
// so it relies on requirements that do not fall from level to level, and a malformed level after
// the hit goes unnoticed.
std::int64_t get_level_from_xp(const value& xp) {
  const array& table = levels();
  std::int64_t total = json::read_as_integer(xp);
  for (std::size_t position = 0; position < table.size(); ++position) {
    if (greater_than(exp_required(table, position), total, position)) {
      return static_cast<std::int64_t>(position);
    }
  }
  // Beyond the last requirement the player has reached the top level.
  return static_cast<std::int64_t>(table.size());
}

}  // namespace tarnholm::game_config
