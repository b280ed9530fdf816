/*
 * Claims the saves folder for this process through a lock file inside it. A first claim or a move
 * to another folder goes through lock_saves_folder, which throws StartupFailure when the claim
 * fails; relock_saves_folder tries again without reporting a failure. Both record a lock they took
 * through hold_folder_lock, so the store holds one handle at a time.
 */
#include "village_store/folder_lock.hpp"

#include "common/errors.hpp"
#include "platform/checkout.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace tarnholm::village_store {
void VillageStore::hold_folder_lock(const StoreLock&, std::intptr_t handle,
                                    const std::filesystem::path& folder) {
  // A negative handle means no lock is held. The old lock is given up once the new one is taken,
  // so a failed attempt leaves the earlier claim standing.
  if (folder_lock_.handle >= 0) platform::close_lock(folder_lock_.handle);
  folder_lock_ = {handle, folder};
}

std::string writable_folder_advice() {
  if (platform::run_from_checkout()) return {};
  return " " + std::string(platform::writable_folder_advice());
}

void VillageStore::lock_saves_folder(const StoreLock& lock, const std::filesystem::path& folder,
                                     const std::string& folder_text) {
  // A lock file opened a second time is locked on its own: it would refuse us our own lock.
  if (folder_lock_.handle >= 0 && folder_lock_.folder == folder) return;
  const auto path = folder / std::string(folder_lock_name);
  const platform::LockAttempt attempt = files().try_lock_file(path);
  switch (attempt.outcome) {
    case platform::LockOutcome::taken: hold_folder_lock(lock, attempt.handle, folder); return;
    case platform::LockOutcome::held_elsewhere:
      throw StartupFailure("Another server is using the saves folder '" + folder_text +
                           "'. Stop it first, or start this one from another folder.");
    case platform::LockOutcome::failed: break;
  }
  throw StartupFailure("Could not lock the saves folder '" + folder_text + "' (" +
                       platform::utf8_text(path) + "): " + attempt.cause +
                       writable_folder_advice());
}

void VillageStore::relock_saves_folder(const StoreLock& lock, const std::filesystem::path& folder) {
  // No check for the same folder here: the lock file is opened afresh even if this folder is
  // already recorded.
  const auto attempt = files().try_lock_file(folder / std::string(folder_lock_name));
  if (attempt.outcome == platform::LockOutcome::taken)
    hold_folder_lock(lock, attempt.handle, folder);
}

}  // namespace tarnholm::village_store
