#include "common/console.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

#include "platform/console.hpp"

namespace tarnholm::console {
namespace {

using platform::Output;

// std::cerr's buffer while the console lives: an error line must neither overtake the pieces
// written or gathered before it nor, once a writer thread runs, wait for a paused console.
class ErrorStream : public std::streambuf {
 protected:
  int sync() override {
    flush();
    return 0;
  }
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
};

// What the writer thread has still to write: the pieces in the order they were made, those for
// the same stream joined.
struct Piece {
  Output to;
  std::string bytes;
};

struct Console;
void stop_writer_of(Console& c);

// Guarded by `mutex`: whether the last piece (written or gathered) left its line open, and by
// which thread; the section and the pieces its owner has gathered but not written yet (the
// buffer keeps its capacity from section to section); the writer thread's queue and what it
// dropped.
struct Console {
  Console() { saved_error_buffer = std::cerr.rdbuf(&error_stream); }
  ~Console() {
    stop_writer_of(*this);
    std::cerr.rdbuf(saved_error_buffer);
  }
  std::mutex mutex;
  std::condition_variable line_closed;
  bool open = false;
  std::thread::id opened_by;
  bool in_section = false;
  std::thread::id section_owner;
  std::string gathered;

  // The writer thread, while it runs: callers only queue their pieces.
  std::thread writer;
  std::condition_variable queue_changed;
  std::deque<Piece> queue;
  std::size_t queued_bytes = 0;
  bool writing = false;  // the writer holds pieces taken off the queue
  bool stopping = false;
  bool ends_open = false;  // the last piece queued did not end its line
  // While the console does not keep up: pieces are dropped and their lines counted until the
  // queue has drained and the last dropped piece ended its line.
  bool dropping = false;
  bool dropped_open = false;
  std::uint64_t dropped_lines = 0;

  ErrorStream error_stream;
  std::streambuf* saved_error_buffer = nullptr;
};

Console& state() {
  static Console console;
  return console;
}

// How much text may wait for a console that does not keep up before pieces are dropped: a
// giant batch's lines fit, and memory stays bounded however long the console is paused.
constexpr std::size_t kQueueBound = 4 << 20;

std::uint64_t lines_in(std::string_view text) {
  std::uint64_t lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

void append_to_queue(Console& c, Output to, std::string_view text) {
  if (c.queue.empty() || c.queue.back().to != to) c.queue.push_back({to, {}});
  c.queue.back().bytes.append(text);
  c.queued_bytes += text.size();
  c.ends_open = text.back() != '\n';
  c.queue_changed.notify_all();
}

// The one line that tells of dropped lines, once the console has caught up: on a line of its
// own, and never inside a dropped line's remains.
void resume_if_caught_up(Console& c) {
  if (!c.dropping || c.dropped_open || !c.queue.empty() || c.writing) return;
  const std::uint64_t n = c.dropped_lines;
  std::string notice = c.ends_open ? "\n" : "";
  notice += " * The console did not keep up: " + std::to_string(n) +
            (n == 1 ? " line was" : " lines were") + " not shown.\n";
  c.dropping = false;
  c.dropped_lines = 0;
  append_to_queue(c, Output::standard, notice);
}

void drop(Console& c, std::string_view text) {
  c.dropped_lines += lines_in(text);
  c.dropped_open = text.back() != '\n';
}

// Hands a piece to the writer thread, or writes it at once when none runs (tests, and before
// start-up starts one). A piece that would take the queue past its bound is dropped unless the
// queue is empty: nothing is dropped while the console keeps up.
void emit(Console& c, Output to, std::string_view text) {
  if (text.empty()) return;
  if (!c.writer.joinable()) {
    platform::write_output(to, text);
    return;
  }
  resume_if_caught_up(c);
  if (c.dropping) {
    drop(c, text);
    resume_if_caught_up(c);
    return;
  }
  if (c.queued_bytes > 0 && c.queued_bytes + text.size() > kQueueBound) {
    c.dropping = true;
    drop(c, text);
    return;
  }
  append_to_queue(c, to, text);
}

// What a section's buffer may keep between sections: a giant batch's lines are not held forever.
constexpr std::size_t kKeptCapacity = 1 << 20;

void write_gathered(Console& c) {
  if (c.gathered.empty()) return;
  emit(c, Output::standard, c.gathered);
  if (c.gathered.capacity() > kKeptCapacity) {
    std::string().swap(c.gathered);
  } else {
    c.gathered.clear();
  }
}

void write_raw(Console& c, std::string_view text, bool line_feed) {
  if (!line_feed) {
    emit(c, Output::standard, text);
    return;
  }
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  emit(c, Output::standard, line);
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
    write_raw(c, text, line_feed);
  }
  c.open = !line_feed;
  c.opened_by = std::this_thread::get_id();
  if (line_feed) c.line_closed.notify_all();
}

void write_error(std::string_view text) {
  Console& c = state();
  std::lock_guard lock(c.mutex);
  write_gathered(c);
  emit(c, Output::error, text);
}

ErrorStream::int_type ErrorStream::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char one = traits_type::to_char_type(ch);
  write_error(std::string_view(&one, 1));
  return ch;
}

std::streamsize ErrorStream::xsputn(const char* text, std::streamsize count) {
  write_error(std::string_view(text, static_cast<std::size_t>(count)));
  return count;
}

// The writer thread: takes everything queued at once, so a console that is slow per write (a
// Windows console window) gets few large writes, and writes it outside the lock.
void write_queue(Console& c) {
  std::unique_lock lock(c.mutex);
  for (;;) {
    c.queue_changed.wait(lock, [&] { return !c.queue.empty() || c.stopping; });
    if (c.queue.empty()) return;
    std::deque<Piece> taken;
    taken.swap(c.queue);
    c.queued_bytes = 0;
    c.writing = true;
    lock.unlock();
    for (const Piece& piece : taken) platform::write_output(piece.to, piece.bytes);
    taken.clear();
    lock.lock();
    c.writing = false;
    resume_if_caught_up(c);
    c.queue_changed.notify_all();
  }
}

// Everything queued is written first, and the line that tells of dropped lines (even when the
// outcome of a dropped open line never came) before whatever the caller prints next.
void stop_writer_of(Console& c) {
  std::thread writer;
  {
    std::unique_lock lock(c.mutex);
    if (!c.writer.joinable()) return;
    c.queue_changed.wait(lock, [&] {
      if (!c.queue.empty() || c.writing) return false;
      c.dropped_open = false;
      resume_if_caught_up(c);
      return c.queue.empty();
    });
    c.stopping = true;
    c.queue_changed.notify_all();
    writer.swap(c.writer);
  }
  writer.join();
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
  emit(c, Output::standard, "\x1b]2;" + std::string(title) + "\x07");
}

void start_writer() {
  Console& c = state();
  std::lock_guard lock(c.mutex);
  if (c.writer.joinable()) return;
  c.stopping = false;
  c.writer = std::thread([&c] { write_queue(c); });
}

void wait_until_written() {
  Console& c = state();
  std::unique_lock lock(c.mutex);
  c.queue_changed.wait(lock,
                       [&] { return !c.writer.joinable() || (c.queue.empty() && !c.writing); });
}

void stop_writer() { stop_writer_of(state()); }

}  // namespace tarnholm::console
