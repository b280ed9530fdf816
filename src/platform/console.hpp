// The console window and the process's surroundings: UTF-8 output, the window title, the
// environment, opening the login page in the browser. Called by start-up on its one thread,
// except environment_text and opens_browser (any thread) and write_output (the console module,
// one call at a time).
#pragma once
#include <string>
#include <string_view>

namespace tarnholm::platform {

// Makes the console show the UTF-8 that the server prints (Windows: output code page 65001).
void use_utf8_console();

// Keeps a click in the console window from pausing the server's output (Windows: QuickEdit off
// on the console's input, so a click selects nothing); nothing elsewhere.
void turn_off_quick_edit();

// Where a piece of console text goes.
enum class Output { standard, error };

// Writes `bytes` (UTF-8) to standard output or standard error in full, waiting as long as the
// console makes it wait (a paused terminal holds it). Windows writes a console window's text
// through the console's own UTF-16 call and a file's or a pipe's with CR LF line ends, as the C
// runtime did. A failed write (a closed pipe) loses the bytes: nobody is left to tell.
void write_output(Output to, std::string_view bytes);

// Sets the console window's title where the system has a call for it (Windows) and gives true.
// Elsewhere the title is an escape sequence in the terminal's output, which the console module
// writes when this gives false: only when standard output is a terminal, never into a log file
// or a pipe (then this gives true, with nothing left to do).
bool set_console_title(std::string_view title);

// True when standard output is the console window or terminal the player looks at, false when
// it goes to a file or a pipe.
bool output_is_terminal();

// True when the console window is this process's own and closes with it: the program was
// started by a double-click in the file manager, not from a terminal that stays open.
bool console_closes_with_process();

// What decides whether a start opens the login page in the player's default browser.
struct BrowserStart {
  bool owns_console = false;        // console_closes_with_process(): started by a double-click
  bool output_is_terminal = false;  // output_is_terminal(): not redirected
  std::string setting;              // TARNHOLM_OPEN_BROWSER; "" when it is not set
};

// The decision alone: only a double-clicked start whose output shows in its own window opens
// the browser, unless the setting is one of "0", "false", "no", "off" (any case, blanks around
// ignored). A start from a terminal already has a player at a prompt; redirected output means a
// script or a service started it.
bool opens_browser(const BrowserStart& start);

// This process's own BrowserStart.
BrowserStart browser_start();

// Opens `url` in the player's default browser (Windows); nothing elsewhere. A failure is not
// reported: the address is on the console for the player to open.
void open_in_browser(const std::string& url);

// Waits until the player presses Enter (or standard input ends).
void wait_for_enter();

// Ends the process at once, as kill -9 does: no handler, destructor or buffer flush runs.
[[noreturn]] void kill_this_process();

// The environment variable `name` as UTF-8 text; "" when it is not set. Windows keeps the
// environment as UTF-16 and the narrow form loses every character outside the ANSI code page.
std::string environment_text(const char* name);

}  // namespace tarnholm::platform
