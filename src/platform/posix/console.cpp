#include "platform/console.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace tarnholm::platform {

// Terminals take UTF-8 as it comes.
void use_utf8_console() {}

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
