#include "common/console.hpp"

#include <iostream>
#include <mutex>

namespace tarnholm::console {
namespace {

std::mutex& console_mutex() {
  static std::mutex m;
  return m;
}

// Flushed under the lock, so a line left open is visible while its outcome is still being
// worked out, and no other thread's text can land inside one piece.
void write_flushed(std::string_view text, bool line_feed) {
  std::lock_guard lock(console_mutex());
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (line_feed) std::cout.put('\n');
  std::cout.flush();
}

}  // namespace

void print_line(std::string_view text) { write_flushed(text, true); }

void print_open(std::string_view text) { write_flushed(text, false); }

}  // namespace tarnholm::console
