// The claim of one server process on its saves folder: a lock file inside the folder, held open
// for the life of the process, so that a second server on the same folder stops before it reads,
// removes or writes anything there. The system drops the lock when the process ends, crash
// included. The held lock file is the store's, under its lock.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "village_store/store_object.hpp"

namespace tarnholm::village_store {

// The lock file's name: neither a save ("*.save.json") nor a leftover temporary, so loads and
// clean-ups pass it by.
inline constexpr std::string_view folder_lock_name = ".server.lock";

// " " and the player's remedy when the saves folder cannot be made or written (the server
// unpacked into a folder the player may not change); empty when run from a checkout.
std::string writable_folder_advice();

// The store's methods lock_saves_folder and relock_saves_folder take it (folder_lock.cpp).

}  // namespace tarnholm::village_store
