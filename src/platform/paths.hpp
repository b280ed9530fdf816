// Paths as UTF-8 text and back, the same on every system: the server keeps names and messages
// as UTF-8, while std::filesystem::path::string() on Windows converts through the ANSI code page
// and mangles or refuses a Cyrillic or accented name. Pure functions; any thread may call.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace tarnholm::platform {

// `path` as UTF-8 text, with the system's own separators.
std::string utf8_text(const std::filesystem::path& path);

// The path named by UTF-8 text.
std::filesystem::path path_from_utf8(std::string_view text);

// Which system's file names a name taken from outside must be valid on. Windows refuses more
// (drive letters, device names, trailing dots); the rules of both can be checked on any system.
enum class NameRules { posix, windows };

// The rules of the system this program runs on.
NameRules native_name_rules();

// `name` (UTF-8) with its letters in upper case the way Windows compares file names: each letter
// of the basic plane by its one-to-one upper-case form, the rest as it is. Text that is not UTF-8
// comes back unchanged. common/file_names.hpp builds the comparison of names on it.
std::string upper_case_name(std::string_view name);

// `folder_text` and `name` joined with the system's separator ("\" on Windows), for messages
// that show where a file lies.
std::string joined_text(std::string_view folder_text, std::string_view name);

}  // namespace tarnholm::platform
