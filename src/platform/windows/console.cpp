#include "platform/console.hpp"

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/windows/system_text.hpp"

namespace tarnholm::platform {

void use_utf8_console() { SetConsoleOutputCP(CP_UTF8); }

namespace {

std::wstring wide_from_utf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

// The console's own calls, not the shell's "color" and "title" commands: those started two
// cmd.exe processes at every start. Like a run of "color" did, the console is left reading
// escape sequences in the output as such; its colours are left as they are.
bool set_console_title(std::string_view title) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  SetConsoleTitleW(wide_from_utf8(title).c_str());
  return true;
}

// Only a console handle has a console mode; a file or a pipe has none.
bool output_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// The shell may hand the address to a handler that needs COM on this thread.
void open_in_browser(const std::string& url) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ShellExecuteW(nullptr, L"open", wide_from_utf8(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (SUCCEEDED(com)) CoUninitialize();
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
