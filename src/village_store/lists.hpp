// Save summaries, the friend list and the neighbour list, built anew from the store's tables on
// each call. The neighbour list writes six members into every listed record's playerInfo.
// Every function that reads the tables needs the store lock and takes the StoreLock as proof.
#pragma once
#include <boost/json.hpp>
#include <string>
#include <string_view>

#include "village_store/store_object.hpp"
#include "village_store/village_record.hpp"  // village_summary, describe_village

namespace tarnholm::village_store {

boost::json::object save_info(const StoreLock& lock,
                              std::string_view userid) TARNHOLM_REQUIRES_STORE;
boost::json::array all_saves_info(const StoreLock& lock) TARNHOLM_REQUIRES_STORE;
boost::json::array fb_friends_str(const StoreLock& lock,
                                  std::string_view userid) TARNHOLM_REQUIRES_STORE;
// The listed playerInfo objects, as they stand after the six members were set.
boost::json::array neighbors(const StoreLock& lock,
                             std::string_view userid) TARNHOLM_REQUIRES_STORE;

// The tutorial villages: served like any neighbour, left out of both lists.
bool is_tutorial_neighbour(std::string_view id);

}  // namespace tarnholm::village_store
