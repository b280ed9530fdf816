/*
 * Converts paths to and from UTF-8 by copying bytes through char8_t strings, and joins names as
 * plain text.
 */
#include "platform/paths.hpp"

namespace tarnholm::platform {

std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string joined_text(std::string_view folder_text, std::string_view name) {
  std::string text(folder_text);
  // The separator is a wchar_t on Windows, hence the cast; it is added unconditionally, so "a/"
  // and "b" give "a//b" on POSIX.
  text += static_cast<char>(std::filesystem::path::preferred_separator);
  text += name;
  return text;
}

}  // namespace tarnholm::platform
