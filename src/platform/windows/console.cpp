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

// The extended flag is what makes the console take the change of the QuickEdit bit.
void turn_off_quick_edit() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) return;
  SetConsoleMode(in, (mode | ENABLE_EXTENDED_FLAGS) & ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE));
}

namespace {

std::wstring wide_from_utf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

// A console window takes its text as UTF-16 (WriteConsoleW), whatever the code page and however
// the C runtime would have turned it; a file or a pipe gets the bytes.
void write_wide(HANDLE out, std::string_view bytes) {
  const std::wstring wide = wide_from_utf8(bytes);
  const wchar_t* rest = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    // Older consoles take at most 64 KiB through one call.
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
    DWORD done = 0;
    if (!WriteConsoleW(out, rest, part, &done, nullptr) || done == 0) return;
    rest += done;
    left -= done;
  }
}

void write_bytes(HANDLE out, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    DWORD done = 0;
    if (!WriteFile(out, bytes.data(), part, &done, nullptr) || done == 0) return;
    bytes.remove_prefix(done);
  }
}

// What the C runtime's text mode wrote for a line feed, so that a log file stays as it was.
std::string with_crlf(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 32);
  for (char c : bytes) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace

void write_output(Output to, std::string_view bytes) {
  const HANDLE out = GetStdHandle(to == Output::standard ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE || bytes.empty()) return;
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    write_wide(out, bytes);
  } else {
    write_bytes(out, with_crlf(bytes));
  }
}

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
