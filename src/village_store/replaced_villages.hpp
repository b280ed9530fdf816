// Villages that a restore or an import replaced while a game may still hold them open. Such a
// game knows the village as it was and would send its batches on top of the new one (a mix of
// both); until it has read the village again (the client's own get_player_info), its batches
// are refused, which makes the client reload. Kept in memory over every reload of the store and
// in ".replaced-villages.json" of the saves folder, so that a game tab left open across a
// restart of the server is refused as well. Held by the store, under its lock.
#pragma once
#include <string_view>

#include "village_store/save_file.hpp"  // replaced_villages_file
#include "village_store/store_object.hpp"

namespace tarnholm::village_store {

// The store's methods mark_replaced, mark_read_by_game and awaits_read_by_game keep them.

}  // namespace tarnholm::village_store
