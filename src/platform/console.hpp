// The console window and the process's surroundings: UTF-8 output, the window title, the
// environment. Called by start-up on its one thread, except environment_text (any thread).
#pragma once
#include <string>
#include <string_view>

namespace tarnholm::platform {

// Makes the console show the UTF-8 that the server prints (Windows: output code page 65001).
void use_utf8_console();

// Sets the console window's title where the system has commands for it (Windows: the shell's
// "color" and "title {title}") and gives true; false where the title is an escape sequence in
// the terminal's output, which the console module writes.
bool set_console_title(std::string_view title);

// True when the console window is this process's own and closes with it: the program was
// started by a double-click in the file manager, not from a terminal that stays open.
bool console_closes_with_process();

// Waits until the player presses Enter (or standard input ends).
void wait_for_enter();

// Ends the process at once, as kill -9 does: no handler, destructor or buffer flush runs.
[[noreturn]] void kill_this_process();

// The environment variable `name` as UTF-8 text; "" when it is not set. Windows keeps the
// environment as UTF-16 and the narrow form loses every character outside the ANSI code page.
std::string environment_text(const char* name);

}  // namespace tarnholm::platform
