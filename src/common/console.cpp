#include "common/console.hpp"

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

namespace tarnholm::console {
namespace {

// Gives std::cerr's tie a flush that writes the section's gathered pieces first.
class FlushesConsole : public std::streambuf {
 protected:
  int sync() override {
    flush();
    return 0;
  }
};

// Guarded by `mutex`: whether the last piece (written or gathered) left its line open, and by
// which thread; the section and the pieces its owner has gathered but not written yet (the
// buffer keeps its capacity from section to section).
struct Console {
  Console() {
    // An error line on std::cerr (tied to std::cout until now) must not overtake the pieces
    // gathered before it.
    std::cerr.tie(&flushes_console);
  }
  ~Console() { std::cerr.tie(&std::cout); }
  std::mutex mutex;
  std::condition_variable line_closed;
  bool open = false;
  std::thread::id opened_by;
  bool in_section = false;
  std::thread::id section_owner;
  std::string gathered;
  FlushesConsole flusher;
  std::ostream flushes_console{&flusher};
};

Console& state() {
  static Console console;
  return console;
}

void write_raw(std::string_view text, bool line_feed) {
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (line_feed) std::cout.put('\n');
  std::cout.flush();
}

// What a section's buffer may keep between sections: a giant batch's lines are not held forever.
constexpr std::size_t kKeptCapacity = 1 << 20;

void write_gathered(Console& c) {
  if (c.gathered.empty()) return;
  write_raw(c.gathered, false);
  if (c.gathered.capacity() > kKeptCapacity) {
    std::string().swap(c.gathered);
  } else {
    c.gathered.clear();
  }
}

// Written under the lock, so a line left open is visible while its outcome is still being
// worked out, and no other thread's text can land inside one piece; the section owner's pieces
// are gathered and written whole before anything of another thread.
void write_locked(Console& c, std::string_view text, bool line_feed) {
  if (c.in_section && c.section_owner == std::this_thread::get_id()) {
    c.gathered.append(text);
    if (line_feed) c.gathered.push_back('\n');
  } else {
    write_gathered(c);
    write_raw(text, line_feed);
  }
  c.open = !line_feed;
  c.opened_by = std::this_thread::get_id();
  if (line_feed) c.line_closed.notify_all();
}

bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

bool has_control(std::string_view text) {
  for (char c : text) {
    if (is_control(c)) return true;
  }
  return false;
}

void write_visible(std::string_view text, bool line_feed) {
  const std::string visible = has_control(text) ? visible_controls(text) : std::string();
  Console& c = state();
  std::lock_guard lock(c.mutex);
  write_locked(c, visible.empty() ? text : std::string_view(visible), line_feed);
}

// How long a line of its own waits for another thread's open line or section to end: a batch
// takes far less; a giant one lets the waiting lines through rather than hold their answers.
constexpr std::chrono::milliseconds kWaitForOthers{1000};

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

void print_line_on_its_own(std::string_view text) {
  const std::string visible = visible_controls(text);
  Console& c = state();
  std::unique_lock lock(c.mutex);
  const auto me = std::this_thread::get_id();
  c.line_closed.wait_for(lock, kWaitForOthers, [&] {
    return (!c.open || c.opened_by == me) && (!c.in_section || c.section_owner == me);
  });
  if (c.open) write_locked(c, "", true);
  write_locked(c, visible, true);
}

void begin_section() {
  Console& c = state();
  std::lock_guard lock(c.mutex);
  c.in_section = true;
  c.section_owner = std::this_thread::get_id();
}

void end_section() {
  Console& c = state();
  std::lock_guard lock(c.mutex);
  write_gathered(c);
  c.in_section = false;
  c.line_closed.notify_all();
}

void flush() {
  Console& c = state();
  std::lock_guard lock(c.mutex);
  write_gathered(c);
}

// Not a line: the one control sequence the server writes on purpose, which leaves the state of
// the line as it was.
void print_title(std::string_view title) {
  Console& c = state();
  std::lock_guard lock(c.mutex);
  write_gathered(c);
  write_raw("\x1b]2;" + std::string(title) + "\x07", false);
}

}  // namespace tarnholm::console
