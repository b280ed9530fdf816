#include "village_store/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/errors.hpp"

namespace tarnholm::village_store {
namespace {

enum class LockOutcome { taken, held_elsewhere, failed };

struct LockAttempt {
  LockOutcome outcome;
  int handle = -1;    // the open lock file when taken
  std::string cause;  // the system's words when failed
};

// The only system-specific part: opens `path` (creating it) and takes an exclusive lock on it
// without waiting.
LockAttempt try_lock_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {LockOutcome::failed, -1, std::strerror(errno)};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {LockOutcome::taken, fd, {}};
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) return {LockOutcome::held_elsewhere, -1, {}};
  return {LockOutcome::failed, -1, std::strerror(error)};
}

// The held lock file, kept open until the process ends. Guarded by the store lock after start-up.
int& held_handle() {
  static int handle = -1;
  return handle;
}

void hold(int handle) {
  if (held_handle() >= 0) ::close(held_handle());
  held_handle() = handle;
}

}  // namespace

void lock_saves_folder(const std::filesystem::path& folder, const std::string& folder_text) {
  const auto path = folder / std::string(folder_lock_name);
  const LockAttempt attempt = try_lock_file(path);
  switch (attempt.outcome) {
    case LockOutcome::taken:
      hold(attempt.handle);
      return;
    case LockOutcome::held_elsewhere:
      throw StartupFailure("Another server is using the saves folder '" + folder_text +
                           "'. Stop it first, or start this one from another folder.");
    case LockOutcome::failed:
      break;
  }
  throw StartupFailure("Could not lock the saves folder '" + folder_text + "' (" + path.string() +
                       "): " + attempt.cause);
}

void relock_saves_folder(const std::filesystem::path& folder) {
  const LockAttempt attempt = try_lock_file(folder / std::string(folder_lock_name));
  if (attempt.outcome == LockOutcome::taken) hold(attempt.handle);
}

}  // namespace tarnholm::village_store
