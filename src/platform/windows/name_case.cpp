/*
 * Upper-cases a UTF-8 name by converting it to UTF-16, mapping that and converting back; a name
 * that fails on the way in or in the mapping comes back unchanged.
 */
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/paths.hpp"
#include "platform/windows/system_text.hpp"

namespace tarnholm::platform {

std::string upper_case_name(std::string_view name) {
  if (name.empty()) return {};
  const int size = static_cast<int>(name.size());
  // With no buffer this call only measures; malformed UTF-8 gives 0 because of
  // MB_ERR_INVALID_CHARS.
  const int wide_size =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
  if (wide_size <= 0) return std::string(name);
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), size, wide.data(), wide_size);
  // The invariant locale's simple mapping: no language's special rules (a Turkish dotted I).
  std::wstring upper(wide.size(), L'\0');
  const int mapped = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), wide_size,
                                   upper.data(), wide_size, nullptr, nullptr, 0);
  // 0 means the mapping failed, so `upper` is not used.
  if (mapped != wide_size) return std::string(name);
  return windows::utf8_from_wide(upper);
}

}  // namespace tarnholm::platform
