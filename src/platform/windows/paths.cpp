#include <windows.h>

#include <string>

#include "platform/checkout.hpp"
#include "platform/paths.hpp"

namespace tarnholm::platform {

NameRules native_name_rules() { return NameRules::windows; }

// Grows the buffer until the whole name fits: a folder with a long path is no reason to guess.
std::filesystem::path program_file() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    name.resize(name.size() * 2);
  }
}

std::string_view start_in_folder_advice() {
  return "Unpack the whole zip first (right-click \xE2\x86\x92 Extract All), then start "
         "tarnholm-server.exe in the unpacked folder.";
}

std::string_view writable_folder_advice() {
  return "The server keeps your villages in its own folder, so that folder must be one you may "
         "change: move the whole tarnholm-server folder somewhere of your own, such as your "
         "Documents folder (not Program Files), and start it there.";
}

}  // namespace tarnholm::platform
