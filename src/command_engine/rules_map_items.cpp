// Rules that change what stands on a map and the balances that go with it. Each reads all of
// its arguments first, prints its first message, then makes its changes in the game's order.
#include <string>

#include "command_engine/balances.hpp"
#include "command_engine/entry_index.hpp"
#include "command_engine/gift_counts.hpp"
#include "command_engine/item_entries.hpp"
#include "command_engine/names_in_messages.hpp"
#include "command_engine/rules.hpp"
#include "common/console.hpp"
#include "common/errors.hpp"
#include "common/text.hpp"
#include "game_config/get_game_config.hpp"
#include "json/arithmetic.hpp"
#include "json/checked_access.hpp"
#include "json/values.hpp"
#include "village_store/village_record.hpp"

namespace tarnholm::command_engine {

using json::array_member;
using json::array_position;
using json::member;
using village_store::array_field;
using village_store::Balance;
using village_store::balance_name;
using village_store::cash;
using village_store::charge;
using village_store::Field;
using village_store::field;
using village_store::gifts;
using village_store::map_at;
using village_store::map_balance;
using village_store::map_names;
using village_store::player_info;
using village_store::private_state;
using village_store::raise;

namespace {

using boost::json::value;
using json::plain_text;

// Positions count from 0 in id, x, y, orientation, collected_at, level, units. An entry made by
// append_new_item_entry has six elements, so position 6 exists only once a unit has been housed.
constexpr std::size_t orientation_field = 3;
constexpr std::size_t units_field = 6;

// What the client pays an expansion with: the map's coins or the player's cash.
constexpr std::string_view paid_in_gold = "gold";
constexpr std::string_view paid_in_cash = "cash";

boost::json::array& items_of(boost::json::object& map) { return array_field(map, Field::items); }

// Items bought with cash are never refunded; everything else gives back 5% of its cost.
void sale_refund(value& save, const value& id, const value& town_id) {
  // A null cost_type is not treated as cash, so such an item goes on to the refund. The minus sign
  // in the multiplier turns apply_cost from a charge into a gain.
  const auto* cost_type = game_config::get_attribute_from_item_id(id, "cost_type");
  if (cost_type && json::json_equal(*cost_type, value("c"))) return;
  apply_cost(player_info(save), map_at(save, town_id), id, value(-0.05));
}

// Takes the result of first_matching_entry directly: a miss is items.size(), which becomes null
// here, as does an element that is not an array. Callers test one pointer instead of two
// conditions.
boost::json::array* entry_at(boost::json::array& items, std::size_t position) {
  return position < items.size() ? items[position].if_array() : nullptr;
}

}  // namespace

namespace rules {

// With dont_modify_resources set, the entry is placed without cost or experience; otherwise both
// are applied first and the entry comes last.
void buy(value& save, const Arguments& args) {
  const value& id = args.at(0);
  const value& x = args.at(1);
  const value& y = args.at(2);
  // Read although unused, as are the other bare args.at calls in these rules, so a failure to read
  // it comes before the message and before any change to the save.
  args.at(3);  // frame
  const value& town_id = args.at(4);
  const bool dont_modify_resources = args.flag_at(5);
  const value& price_multiplier = args.at(6);
  args.at(7);  // type
  console::print_line("Add " + item_name(id) + " at " + position_text(x, y));
  auto& map = map_at(save, town_id);
  if (!dont_modify_resources) {
    apply_cost(player_info(save), map, id, price_multiplier);
    apply_buy_xp(map, id);
  }
  append_new_item_entry(items_of(map), id, x, y);
}

void move(value& save, const Arguments& args) {
  const value& ix = args.at(0);
  const value& iy = args.at(1);
  const value& id = args.at(2);
  const value& newx = args.at(3);
  const value& newy = args.at(4);
  args.at(5);  // frame
  const value& town_id = args.at(6);
  args.at(7);  // reason
  console::print_line("Move " + item_name(id) + " from " + position_text(ix, iy) + " to " +
                      position_text(newx, newy));
  auto& items = items_of(map_at(save, town_id));
  // The id is part of the match because several entries may share a position. When none matches,
  // the move changes nothing. The new position goes through set_entry_position, since writing x
  // and y directly would leave the batch's index pointing at the old place.
  const std::size_t found = first_matching_entry(items, &id, ix, iy);
  if (found != items.size()) set_entry_position(items, found, newx, newy);
}

// No entry is looked up: x and y are read and dropped, and the yield depends on the item id and
// the multiplier alone. The collect is applied before the cash charge.
void collect_new(value& save, const Arguments& args) {
  args.at(0);  // x
  args.at(1);  // y
  const value& town_id = args.at(2);
  const value& id = args.at(3);
  args.at(4);  // num_units_contained_when_harvested
  const value& resource_multiplier = args.at(5);
  const value& cash_to_substract = args.at(6);
  console::print_line("Collect " + item_name(id));
  apply_collect(player_info(save), map_at(save, town_id), id, resource_multiplier);
  charge(cash(save), cash_to_substract);
}

void sell(value& save, const Arguments& args) {
  const value& x = args.at(0);
  const value& y = args.at(1);
  const value& id = args.at(2);
  const value& town_id = args.at(3);
  const bool dont_modify_resources = args.flag_at(4);
  const value& reason = args.at(5);
  console::print_line("Remove " + item_name(id) + " from " + position_text(x, y) +
                      ". Reason: " + plain_text(reason));
  // Of two entries with the same id and position only the first goes, so one sale removes one
  // entry.
  remove_first_matching_entry(items_of(map_at(save, town_id)), id, x, y);
  if (!dont_modify_resources) sale_refund(save, id, town_id);
}

void kill(value& save, const Arguments& args) {
  const value& x = args.at(0);
  const value& y = args.at(1);
  const value& id = args.at(2);
  const value& town_id = args.at(3);
  args.at(4);  // type
  console::print_line("Kill " + item_name(id) + " from " + position_text(x, y) + ".");
  auto& map = map_at(save, town_id);
  auto& items = items_of(map);
  // The position is looked up once and serves both as the test and as the place to erase.
  // Experience is given only when the entry stands on the map, so killing the same single entry
  // twice rewards once.
  const std::size_t found = first_matching_entry(items, &id, x, y);
  if (found == items.size()) return;
  apply_collect_xp(map, id);
  erase_entry(items, found);
}

void orient(value& save, const Arguments& args) {
  const value& x = args.at(0);
  const value& y = args.at(1);
  const value& new_orientation = args.at(2);
  const value& town_id = args.at(3);
  console::print_line("Item at " + position_text(x, y) + " changed to orientation " +
                      plain_text(new_orientation));
  auto& items = items_of(map_at(save, town_id));
  // The client sends no id here, so the first entry at the position is turned, whatever it is. The
  // orientation can be written directly because lookups compare only id, x and y, and the index
  // has nothing to update.
  auto* entry = entry_at(items, first_matching_entry(items, nullptr, x, y));
  if (!entry) return;
  // An entry of 3 elements ends at y; writing position 3 would run past its end, so at least 4 are
  // required.
  if (entry->size() <= orientation_field) throw RequestFailure("the item entry has no orientation");
  (*entry)[orientation_field] = new_orientation;
}

// Moves a unit from the map into a building: its id joins the building's list, then its own entry
// is removed. Only the id is kept, so the unit's orientation, time and level are lost, and
// pop_unit places it as a new entry.
void push_unit(value& save, const Arguments& args) {
  const value& unit_x = args.at(0);
  const value& unit_y = args.at(1);
  const value& unit_id = args.at(2);
  const value& b_x = args.at(3);
  const value& b_y = args.at(4);
  const value& town_id = args.at(5);
  console::print_line("Push " + item_name(unit_id) + " to " + position_text(b_x, b_y) + ".");
  auto& items = items_of(map_at(save, town_id));
  // `building` points into `items` and must be used up before the removal below. Erasing an
  // earlier entry shifts the later ones, and the pointer would then name another entry.
  if (auto* building = entry_at(items, first_matching_entry(items, nullptr, b_x, b_y))) {
    if (building->size() < units_field)
      throw RequestFailure("the building's item entry is too short");
    // An entry of exactly 6 elements gets an empty list at position 6. A shorter one is refused
    // above, since the list would land at a position meant for another value. A longer one already
    // has something there, which must be an array.
    if (building->size() == units_field) building->push_back(boost::json::array());
    // Taken after the push_back, which may move the building's elements to new storage.
    auto* units = (*building)[units_field].if_array();
    if (!units) throw RequestFailure("the building's units are not an array");
    units->push_back(unit_id);
  }
  remove_first_matching_entry(items, unit_id, unit_x, unit_y);
}

void pop_unit(value& save, const Arguments& args) {
  const value& b_x = args.at(0);
  const value& b_y = args.at(1);
  const value& town_id = args.at(2);
  const value& unit_id = args.at(3);
  // Four arguments only take the unit out of the building. A fifth means that it is also placed on
  // the map, and then x, y and the frame are all read, so seven are needed.
  const bool placing = args.size() > 4;
  const value* unit_x = placing ? &args.at(4) : nullptr;
  const value* unit_y = placing ? &args.at(5) : nullptr;
  if (placing) args.at(6);  // unit_frame
  console::print_line("Pop " + item_name(unit_id) + " from " + position_text(b_x, b_y) + ".");
  auto& items = items_of(map_at(save, town_id));
  auto* building = entry_at(items, first_matching_entry(items, nullptr, b_x, b_y));
  if (building && building->size() > units_field) {
    auto* units = (*building)[units_field].if_array();
    if (!units) throw RequestFailure("the building's units are not an array");
    // Stops at the first equal id, so one of several identical units leaves: popping 5 from
    // [5,5,8] gives [5,8].
    auto it = units->begin();
    while (it != units->end() && !json::json_equal(*it, unit_id)) ++it;
    // Erasing at end() is undefined, so a unit that is not in the list must fail here. The throw
    // also comes before the append, and no entry is made for it.
    if (it == units->end()) {
      throw RequestFailure("the unit " + plain_text(unit_id) + " is not in the building at " +
                           position_text(b_x, b_y));
    }
    units->erase(it);
  }
  // The append may move the storage of `items`, which would leave `building` dangling, so it comes
  // after the last use of that pointer. unit_x and unit_y are non-null exactly when placing is
  // true.
  if (placing) append_new_item_entry(items, unit_id, *unit_x, *unit_y);
}

void resurrect_hero(value& save, const Arguments& args) {
  const value& unit_id = args.at(0);
  const value& x = args.at(1);
  const value& y = args.at(2);
  const value& town_id = args.at(3);
  // Only the text "1" uses a potion; the number 1 does not.
  const bool potion_used =
      args.size() > 4 && args.at(4).is_string() && args.at(4).get_string() == "1";
  console::print_line("Resurrect " + item_name(unit_id) + " from graveyard");
  if (potion_used) {
    // Changed through a reference into the private state, so the assignment below is the write to
    // the save.
    auto& potion = field(private_state(save), Field::potion);
    potion = json::reduced_truncated_not_below_zero(potion, value(1));
  }
  append_new_item_entry(items_of(map_at(save, town_id)), unit_id, x, y);
}

void store_item(value& save, const Arguments& args) {
  const value& x = args.at(0);
  const value& y = args.at(1);
  // Read as an integer, where most rules here pass the town on as a JSON value; a failed
  // conversion comes before the message.
  const std::int64_t town_id = args.integer_at(2);
  const value& item_id = args.at(3);
  console::print_line("Store " + item_name(item_id) + " from " + position_text(x, y));
  // The item leaves the map before it is counted as a gift. If gift_increment refuses the id, the
  // removal has already happened, and it is the batch's rollback that restores the entry.
  remove_first_matching_entry(items_of(map_at(save, town_id)), item_id, x, y);
  gift_increment(gifts(save), item_id);
}

void place_gift(value& save, const Arguments& args) {
  const value& item_id = args.at(0);
  const value& x = args.at(1);
  const value& y = args.at(2);
  const value& town_id = args.at(3);
  args.at(4);
  console::print_line("Add " + item_name(item_id) + " at " + position_text(x, y));
  // The reverse of store_item: the entry is made first and the count lowered after. A throw from
  // gift_decrement therefore leaves an entry that only the batch's rollback takes away.
  append_new_item_entry(items_of(map_at(save, town_id)), item_id, x, y);
  gift_decrement(gifts(save), item_id);
}

void sell_gift(value& save, const Arguments& args) {
  const value& item_id = args.at(0);
  const value& town_id = args.at(1);
  console::print_line("Gift " + item_name(item_id) + " sold on town: " + plain_text(town_id));
  // The count is lowered before the refund, so an id that gift_decrement cannot use fails before
  // any balance changes. The town matters only for the refund, as gifts belong to the player and
  // not to a map.
  gift_decrement(gifts(save), item_id);
  sale_refund(save, item_id, town_id);
}

void buy_super_offer_pack(value& save, const Arguments& args) {
  const value& town_id = args.at(0);
  args.at(1);
  const value& items = args.at(2);
  const value& cash_used = args.at(3);
  // The result is dropped; the call matters only for failing on a town that cannot be found,
  // before any gift is counted.
  map_at(save, town_id);
  if (!items.is_string()) throw RequestFailure("the offer pack's items are not a text");
  auto& counts = gifts(save);
  std::string_view rest = items.get_string();
  // "12,7,7" gives the pieces 12, 7 and 7, adding one to count 12 and two to count 7. The last
  // piece has no comma: find returns npos, substr then takes all that remains, and the loop ends
  // after counting it. A trailing comma leaves an empty piece, which is parsed like the others.
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    const auto id = json::parse_whole_number(piece);
    if (!id)
      throw RequestFailure("the offer pack item '" + std::string(piece) +
                           "' is not a whole number");
    gift_increment(counts, value(*id));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Charged once for the whole pack, after every piece has been counted. The message comes last,
  // so unlike in the other rules it appears only when nothing has thrown.
  charge(cash(save), cash_used);
  console::print_line("Used " + plain_text(cash_used) + " cash to buy super offer pack!");
}

void expand(value& save, const Arguments& args) {
  const value& land_id = args.at(0);
  const value& resource = args.at(1);
  const std::int64_t town_id = args.integer_at(2);
  console::print_line("Expansion " + plain_text(land_id) + " purchased");
  auto& map = map_at(save, town_id);
  auto& expansions = array_field(map, Field::expansions);
  // Land already owned returns before the price lookup, so a repeated command neither charges
  // again nor lengthens the list. The length matters because it chooses the next price.
  for (const auto& owned : expansions) {
    if (json::json_equal(owned, land_id)) return;
  }
  const auto* prices = game_config::get_game_config().if_contains("expansion_prices");
  if (!prices || !prices->is_array())
    throw RequestFailure("the game configuration has no expansion_prices");
  // A map pays the entry before its count of expansions; an empty map wraps to the last entry.
  const auto& table = prices->get_array();
  // With 4 expansions and 10 prices this is position 3; with none, -1 becomes position 9.
  const auto& entry =
      table[array_position(table.size(), static_cast<std::int64_t>(expansions.size()) - 1)];
  const auto* price = entry.if_object();
  if (!price) throw RequestFailure("an expansion price entry is not an object");
  // A price entry names its balances as a save does.
  if (json::json_equal(resource, value(paid_in_gold))) {
    auto& coins = map_balance(map, Balance::coins);
    charge(coins, member(*price, balance_name(Balance::coins)));
  } else if (json::json_equal(resource, value(paid_in_cash))) {
    const auto& price_in_cash = member(*price, balance_name(Balance::cash));
    charge(cash(save), price_in_cash);
  }
  // Added only after the price was chosen and charged: the choice uses the count before this
  // purchase, and a failed charge leaves the land unowned.
  expansions.push_back(land_id);
}

void name_map(value& save, const Arguments& args) {
  const std::int64_t town_id = args.integer_at(0);
  const value& new_name = args.at(1);
  console::print_line("Map name changed to '" + console_value(plain_text(new_name)) + "'.");
  auto& names = map_names(save);
  // Names are kept apart from the maps, in an array indexed by town. The value is stored as the
  // client sent it; only the printed copy goes through plain_text and console_value.
  names[array_position(names.size(), town_id)] = new_name;
}

void exchange_cash_new(value& save, const Arguments& args) {
  const value& town_id = args.at(0);
  console::print_line("Exchange cash -> coins.");
  // A fixed rate of 500 coins for each unit of cash. The cash belongs to the player, while the
  // coins go to the map of the given town.
  charge(cash(save), value(5));
  raise(map_balance(map_at(save, town_id), Balance::coins), value(2500));
}

}  // namespace rules
}  // namespace tarnholm::command_engine
