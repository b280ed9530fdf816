// The console: every line the server prints goes through here, so that each piece leaves at
// once (flushed, or queued for the writer thread), also a line left open for its outcome. Inside a
// section the owner's pieces are gathered instead and leave in one write: when the section ends,
// when the owner flushes before a step that may wait, or before anything another thread writes (and
// before any error line on std::cerr), so the order on screen is always the order of the calls.
// Lines quote request values, which any web page can make the player's browser send: control
// characters in a piece are written as visible escapes, so that no request can recolour,
// retitle or move the cursor of the player's terminal.
// Once start-up has started the writer thread, callers only queue their text and one thread
// writes it, in the order of the calls, so that a console that does not take it (paused with
// Ctrl+S or a click into a Windows console, or a terminal nobody reads) holds up no request:
// text beyond a bound of a few MB is then dropped and counted, and one line says how many lines
// were not shown once the console takes text again. std::cerr goes the same way while the
// module lives. Without the writer thread (tests; the last line and the errors that end
// start-up) each piece is written by its caller.
// Any thread may call; one call's text is never interleaved with another's.
#pragma once
#include <string>
#include <string_view>

namespace tarnholm::console {

// Writes `text` followed by a line feed.
void print_line(std::string_view text);

// Writes `text` without a line break: the line stays open for its outcome.
void print_open(std::string_view text);

// Writes `text` as a line of its own: a line another thread left open, or a section another
// thread holds, is given a moment (up to a second) to end first, and a line still open (its
// outcome never came) is ended before it.
void print_line_on_its_own(std::string_view text);

// A section: lines that belong together (one request's output up to its access-log line). While
// the calling thread holds one, other threads' print_line_on_its_own waits for its end. A batch
// prints a few hundred pieces: one system write each cost more than its commands.
void begin_section();
void end_section();

// Writes what the calling thread's section has gathered so far: before a step that may keep the
// section waiting (the disk), so that its open line is on screen meanwhile.
void flush();

// Sets the terminal's window title: the one control sequence the server writes on purpose.
void print_title(std::string_view title);

// Starts the writer thread; from here on no call waits for the console.
void start_writer();

// Writes everything queued, then ends the writer thread: the text that follows (the last line,
// an error before the process waits for the player or exits) is written by its caller. Waits as
// long as the console makes it wait.
void stop_writer();

// Waits until the writer thread has written everything queued so far (tests).
void wait_until_written();

// `text` with each control character (below 32, and 127) as "\x" and two lowercase hex digits;
// everything else, UTF-8 included, as it is.
std::string visible_controls(std::string_view text);

}  // namespace tarnholm::console
