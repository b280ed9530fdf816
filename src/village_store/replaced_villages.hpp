// Villages that a restore or an import replaced while a game may still hold them open. Such a
// game knows the village as it was and would send its batches on top of the new one (a mix of
// both); until it has read the village again (the client's own get_player_info), its batches
// are refused, which makes the client reload. Kept in memory over every reload of the store and
// in ".replaced-villages.json" of the saves folder, so that a game tab left open across a
// restart of the server is refused as well. Held by the store: every function needs its lock.
#pragma once
#include <string_view>

#include "village_store/save_file.hpp"  // replaced_villages_file
#include "village_store/store_object.hpp"

namespace tarnholm::village_store {

// After `userid` was replaced: its next batches wait for the game to read it again. Called
// before the new village is written, so that no crash can leave it written and unmarked.
void mark_replaced(const StoreLock& lock, std::string_view userid) TARNHOLM_REQUIRES_STORE;

// The game has read `userid` again: its batches apply as usual.
void mark_read_by_game(const StoreLock& lock, std::string_view userid) TARNHOLM_REQUIRES_STORE;

// Whether a batch for `userid` would land on a village its game has not read since a replace.
bool awaits_read_by_game(const StoreLock& lock, std::string_view userid) TARNHOLM_REQUIRES_STORE;

}  // namespace tarnholm::village_store
