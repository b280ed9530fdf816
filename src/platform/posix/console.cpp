#include "platform/console.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace tarnholm::platform {

// Terminals take UTF-8 as it comes.
void use_utf8_console() {}

// Ctrl+S pauses a terminal; the console module's writer thread is what keeps that from the game.
void turn_off_quick_edit() {}

void write_output(Output to, std::string_view bytes) {
  const int fd = to == Output::standard ? STDOUT_FILENO : STDERR_FILENO;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Output another program left non-blocking: wait for room instead of losing the text.
      pollfd room{fd, POLLOUT, 0};
      ::poll(&room, 1, -1);
    } else {
      return;
    }
  }
}

// A terminal takes the title as an escape sequence in its output; a log file would only keep it
// as noise.
bool set_console_title(std::string_view) { return !output_is_terminal(); }

bool output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

// A terminal's player has a prompt and the address on screen.
void open_in_browser(const std::string&) {}

// A terminal outlives the program: the player reads the error there.
bool console_closes_with_process() { return false; }

void kill_this_process() {
  std::raise(SIGKILL);
  std::_Exit(137);  // not reached: SIGKILL cannot be caught
}

std::string environment_text(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace tarnholm::platform
