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

// Largest item id that the increment grows the counts to. The game's item ids stay below 51,000;
// twice that leaves room for the items of mods. Every id below it is a count in the save (and in
// each history copy after it), so the bound is what one hostile command can add: about 100,000
// counts, 1.5 MB of a written save, where 1,000,000 added 15 MB.
inline constexpr std::int64_t max_gift_item_id = 100'000;

}  // namespace tarnholm::command_engine
