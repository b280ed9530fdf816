// Text from Windows for our UTF-8 world: UTF-16 to UTF-8, and the system's message for an error
// code. Used by the Windows sources of this folder only; any thread may call.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

namespace tarnholm::platform::windows {

std::string utf8_from_wide(std::wstring_view text);

// The system's own message for `error` (from GetLastError), without its trailing line break.
std::string error_message(DWORD error);

}  // namespace tarnholm::platform::windows
