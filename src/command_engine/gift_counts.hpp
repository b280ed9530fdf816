// Gift counts: privateState.gifts, an array of counts indexed by item id. Callers hold the store
// lock (they change a save in place). Failures throw RequestFailure.
#pragma once
#include <boost/json.hpp>
#include <cstdint>

namespace tarnholm::command_engine {

// The increment grows the array with zeros up to the id; the decrement has no lower bound and,
// on reaching exactly 0, trims zeros from the end.
void gift_increment(boost::json::array& gifts, const boost::json::value& item_id);
void gift_decrement(boost::json::array& gifts, const boost::json::value& item_id);

// Largest item id that the increment grows the counts to; item ids of the game stay far below.
inline constexpr std::int64_t max_gift_item_id = 1'000'000;

}  // namespace tarnholm::command_engine
