// Save summaries, the friend list and the neighbour list: the store's methods save_info,
// all_saves_info, fb_friends_str and neighbors build them anew from its tables on each call,
// under its lock (lists.cpp). Here: which villages the lists leave out, for any thread.
#pragma once
#include <boost/json.hpp>
#include <string>
#include <string_view>

#include "village_store/store_object.hpp"
#include "village_store/village_record.hpp"  // village_summary, describe_village

namespace tarnholm::village_store {

// The tutorial villages: served like any neighbour, left out of both lists.
bool is_tutorial_neighbour(std::string_view id);

}  // namespace tarnholm::village_store
