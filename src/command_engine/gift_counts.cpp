/*
 * Changes one count at a time in an array whose positions are item ids. The id is read as a whole
 * number before anything changes, and array_position then turns it into a position.
 */
#include "command_engine/gift_counts.hpp"

#include <string>

#include "common/errors.hpp"
#include "json/arithmetic.hpp"
#include "json/checked_access.hpp"
#include "json/values.hpp"

namespace tarnholm::command_engine {
namespace {

const boost::json::value zero = 0;
const boost::json::value one = 1;

}  // namespace

void gift_increment(boost::json::array& gifts, const boost::json::value& item_id) {
  const std::int64_t id = json::whole_number(item_id, "a gift's item id");
  if (id > max_gift_item_id) {
    throw RequestFailure("the item id " + std::to_string(id) + " is beyond the gift counts' range");
  }
  // With 3 counts, id 5 grows the array to 6. A negative id skips the growth.
  if (id >= 0 && static_cast<std::size_t>(id) >= gifts.size()) {
    gifts.resize(static_cast<std::size_t>(id) + 1, zero);
  }
  auto& count = gifts[json::array_position(gifts.size(), id)];
  count = json::add_numbers(count, one);
}

void gift_decrement(boost::json::array& gifts, const boost::json::value& item_id) {
  const std::int64_t id = json::whole_number(item_id, "a gift's item id");
  auto& count = gifts[json::array_position(gifts.size(), id)];
  count = json::subtract_numbers(count, one);
  // A count that lands on -1 or 2 leaves the array's length alone; [2,0,1] less one at id 2
  // becomes [2].
  if (json::compare_numbers(count, zero) != 0) return;
  while (!gifts.empty() && json::json_equal(gifts.back(), zero)) gifts.pop_back();
}

}  // namespace tarnholm::command_engine
