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

bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

void write_visible(std::string_view text, bool line_feed) {
  for (char c : text) {
    if (is_control(c)) return write_flushed(visible_controls(text), line_feed);
  }
  write_flushed(text, line_feed);
}

}  // namespace

std::string visible_controls(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!is_control(c)) {
      out.push_back(c);
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out.push_back(hex[byte >> 4]);
    out.push_back(hex[byte & 0xF]);
  }
  return out;
}

void print_line(std::string_view text) { write_visible(text, true); }

void print_open(std::string_view text) { write_visible(text, false); }

void print_title(std::string_view title) {
  write_flushed("\x1b]2;" + std::string(title) + "\x07", false);
}

}  // namespace tarnholm::console
