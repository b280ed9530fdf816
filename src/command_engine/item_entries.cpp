/*
 * Keeps changes and searches of `items` on the path through the entry index, so a batch's lookups
 * stay true to the array.
 */
#include "command_engine/item_entries.hpp"

#include "command_engine/entry_index.hpp"
#include "common/clock.hpp"

namespace tarnholm::command_engine {

void append_new_item_entry(boost::json::array& items, const boost::json::value& id,
                           const boost::json::value& x, const boost::json::value& y) {
  // Six elements, with no list of housed units; push_unit adds that list when first needed.
  push_entry(items, boost::json::array{id, x, y, 0, timestamp_now(), 0});
}

std::size_t first_matching_entry(const boost::json::array& items, const boost::json::value* id,
                                 const boost::json::value& x, const boost::json::value& y) {
  return indexed_first_match(items, id, x, y);
}

bool remove_first_matching_entry(boost::json::array& items, const boost::json::value& id,
                                 const boost::json::value& x, const boost::json::value& y) {
  const std::size_t found = first_matching_entry(items, &id, x, y);
  // A miss is items.size(), which is no position to erase.
  if (found == items.size()) return false;
  erase_entry(items, found);
  return true;
}

}  // namespace tarnholm::command_engine
