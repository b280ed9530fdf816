// Item entries: the arrays id, x, y, orientation, collected_at, level (and the housed units) that
// stand on a map's `items`. Creating, finding and removing them. Callers hold the store lock
// (they change a save in place).
#pragma once
#include <boost/json.hpp>
#include <cstddef>

namespace tarnholm::command_engine {

// The item entry id, x, y, 0, now, 0, appended at the end of `items`.
void append_new_item_entry(boost::json::array& items, const boost::json::value& id,
                           const boost::json::value& x, const boost::json::value& y);

// Position of the first entry of `items` whose x and y (and id, when given) equal the values;
// items.size() when none does. Entries too short to compare never match. Within a batch it is
// answered from the entry index, so rules change `items` only through these functions and
// those of entry_index.hpp.
std::size_t first_matching_entry(const boost::json::array& items, const boost::json::value* id,
                                 const boost::json::value& x, const boost::json::value& y);
// Removes the first entry matching id, x and y, if any; true when one was removed.
bool remove_first_matching_entry(boost::json::array& items, const boost::json::value& id,
                                 const boost::json::value& x, const boost::json::value& y);

}  // namespace tarnholm::command_engine
