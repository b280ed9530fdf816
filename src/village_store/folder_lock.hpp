// The claim of one server process on its saves folder: a lock file inside the folder, held open
// for the life of the process, so that a second server on the same folder stops before it reads,
// removes or writes anything there. The system drops the lock when the process ends, crash
// included. Both functions need the store lock: the held lock file is the store's.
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

// Takes the lock on `folder` (which must exist) for this process, keeping it until the process
// ends; nothing when this process holds it already. Throws StartupFailure naming `folder_text`
// when another process holds it, or when the lock file cannot be opened.
void lock_saves_folder(const StoreLock& lock, const std::filesystem::path& folder,
                       const std::string& folder_text) TARNHOLM_REQUIRES_STORE;

// Takes the lock again after the folder was created anew (the old lock file went with the old
// folder). Best effort: a failure leaves the process without a lock, as before the call.
void relock_saves_folder(const StoreLock& lock,
                         const std::filesystem::path& folder) TARNHOLM_REQUIRES_STORE;

}  // namespace tarnholm::village_store
