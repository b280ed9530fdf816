// Save summaries, the friend list and the neighbour list, built anew from the store's tables on
// each call. The neighbour list writes six members into every listed record's playerInfo.
// Every function here expects the store lock to be held by the caller.
#pragma once
#include <boost/json.hpp>
#include <string_view>

namespace tarnholm::village_store {

boost::json::object save_info(std::string_view userid);
boost::json::array all_saves_info();
boost::json::array fb_friends_str(std::string_view userid);
// The listed playerInfo objects, as they stand after the six members were set.
boost::json::array neighbors(std::string_view userid);

}  // namespace tarnholm::village_store
