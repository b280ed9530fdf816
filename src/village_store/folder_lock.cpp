#include "village_store/folder_lock.hpp"

#include "common/errors.hpp"
#include "platform/checkout.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace tarnholm::village_store {
namespace {

HeldFolderLock& held_lock(const StoreLock& lock) TARNHOLM_REQUIRES_STORE {
  return VillageStore::instance().folder_lock(lock);
}

void hold(const StoreLock& lock, std::intptr_t handle,
          const std::filesystem::path& folder) TARNHOLM_REQUIRES_STORE {
  HeldFolderLock& held = held_lock(lock);
  if (held.handle >= 0) platform::close_lock(held.handle);
  held = {handle, folder};
}

}  // namespace

std::string writable_folder_advice() {
  if (platform::run_from_checkout()) return {};
  return " " + std::string(platform::writable_folder_advice());
}

void lock_saves_folder(const StoreLock& lock, const std::filesystem::path& folder,
                       const std::string& folder_text) {
  // A lock file opened a second time is locked on its own: it would refuse us our own lock.
  const HeldFolderLock& held = held_lock(lock);
  if (held.handle >= 0 && held.folder == folder) return;
  const auto path = folder / std::string(folder_lock_name);
  const platform::LockAttempt attempt = platform::try_lock_file(path);
  switch (attempt.outcome) {
    case platform::LockOutcome::taken: hold(lock, attempt.handle, folder); return;
    case platform::LockOutcome::held_elsewhere:
      throw StartupFailure("Another server is using the saves folder '" + folder_text +
                           "'. Stop it first, or start this one from another folder.");
    case platform::LockOutcome::failed: break;
  }
  throw StartupFailure("Could not lock the saves folder '" + folder_text + "' (" +
                       platform::utf8_text(path) + "): " + attempt.cause +
                       writable_folder_advice());
}

void relock_saves_folder(const StoreLock& lock, const std::filesystem::path& folder) {
  const auto attempt = platform::try_lock_file(folder / std::string(folder_lock_name));
  if (attempt.outcome == platform::LockOutcome::taken) hold(lock, attempt.handle, folder);
}

}  // namespace tarnholm::village_store
