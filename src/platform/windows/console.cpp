#include "platform/console.hpp"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/windows/system_text.hpp"

namespace tarnholm::platform {

void use_utf8_console() { SetConsoleOutputCP(CP_UTF8); }

// The shell's own commands, as players of the original know the window: "color" without
// arguments also brings the console's default colours back.
bool set_console_title(std::string_view title) {
  std::system("color");
  std::system(("title " + std::string(title)).c_str());
  return true;
}

// A console opened for a double-clicked program has that program as its only process; a
// terminal's console also holds the shell.
bool console_closes_with_process() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

void kill_this_process() {
  TerminateProcess(GetCurrentProcess(), 137);
  std::_Exit(137);  // not reached
}

std::string environment_text(const char* name) {
  const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wide_name.c_str());
  return value != nullptr ? windows::utf8_from_wide(value) : "";
}

}  // namespace tarnholm::platform
