#include "platform/console.hpp"

#include <csignal>
#include <cstdlib>

namespace tarnholm::platform {

// Terminals take UTF-8 as it comes.
void use_utf8_console() {}

bool set_console_title(std::string_view) { return false; }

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
