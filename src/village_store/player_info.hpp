// Player info: the answer the client gets for the player's own village and for a visited
// neighbour (the store's methods get_player_info and get_neighbor_info, player_info.cpp). Each is
// written under the store lock straight from the store's objects, without a copy, and comes back
// as the bytes of the answer.
#pragma once
#include "village_store/store_object.hpp"
