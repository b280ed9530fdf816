#include "common/file_names.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "common/text.hpp"

namespace tarnholm {
namespace {

using Kind = NameProblem::Kind;

// Windows opens these as devices in every folder, whatever extension follows the name: a save
// named "nul.save.json" would be written nowhere. The superscript digits count as digits there.
constexpr std::array<std::string_view, 6> device_words = {"con", "prn",    "aux",
                                                          "nul", "conin$", "conout$"};
constexpr std::array<std::string_view, 2> numbered_devices = {"com", "lpt"};
constexpr std::array<std::string_view, 12> device_numbers = {
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};

bool is_device_name(std::string_view name) {
  // The part before the first dot, without the blanks Windows drops before a dot ("CON .txt").
  std::string stem = lower(name.substr(0, name.find('.')));
  stem.erase(stem.find_last_not_of(' ') + 1);
  if (std::find(device_words.begin(), device_words.end(), stem) != device_words.end()) return true;
  if (stem.size() < 4) return false;
  const std::string_view prefix = std::string_view(stem).substr(0, 3);
  const std::string_view number = std::string_view(stem).substr(3);
  return std::find(numbered_devices.begin(), numbered_devices.end(), prefix) !=
             numbered_devices.end() &&
         std::find(device_numbers.begin(), device_numbers.end(), number) != device_numbers.end();
}

bool is_forbidden(unsigned char c, NameRules rules) {
  if (c == '/' || c == '\\' || c == '\0') return true;
  if (rules == NameRules::posix) return false;
  // A drive ("C:"), a data stream ("a:b"), wildcards and control characters.
  return c < 0x20 ||
         std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos;
}

// Well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate, nothing past
// U+10FFFF.
bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

// The system's own reading of one checked entry: exactly one relative name, no drive, no step.
bool reads_as_one_entry(const std::filesystem::path& entry) {
  return !entry.has_root_path() && !entry.has_parent_path() && entry.has_filename() &&
         entry != "." && entry != "..";
}

}  // namespace

std::optional<NameProblem> file_name_problem(std::string_view name, NameRules rules) {
  if (name.empty() || name == "." || name == "..") return NameProblem{Kind::empty_or_dot};
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_forbidden(byte, rules)) return NameProblem{Kind::forbidden_character, byte};
  }
  if (rules == NameRules::windows && !is_utf8(name)) return NameProblem{Kind::not_utf8};
  if (is_device_name(name)) return NameProblem{Kind::device_name};
  if (rules == NameRules::windows && (name.back() == '.' || name.back() == ' ')) {
    return NameProblem{Kind::trailing_dot_or_space};
  }
  return std::nullopt;
}

bool is_plain_file_name(std::string_view name, NameRules rules) {
  return !file_name_problem(name, rules);
}

std::optional<std::filesystem::path> path_inside(const std::filesystem::path& folder,
                                                 std::string_view name, Reach reach,
                                                 NameRules rules) {
  std::filesystem::path joined = folder;
  while (true) {
    const std::size_t slash = reach == Reach::subfolders ? name.find('/') : std::string_view::npos;
    const std::string_view entry = name.substr(0, slash);
    if (file_name_problem(entry, rules)) return std::nullopt;
    std::filesystem::path part;
    try {
      part = platform::path_from_utf8(entry);
      // The system's name must read back as the name that was checked.
      if (platform::utf8_text(part) != entry) return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;  // bytes the system cannot turn into a name and back
    }
    if (!reads_as_one_entry(part)) return std::nullopt;
    joined /= part;
    if (slash == std::string_view::npos) return joined;
    name.remove_prefix(slash + 1);
  }
}

std::string name_key(std::string_view name, NameRules rules) {
  return rules == NameRules::windows ? platform::upper_case_name(name) : std::string(name);
}

bool same_name(std::string_view a, std::string_view b, NameRules rules) {
  return a == b || (rules == NameRules::windows && name_key(a, rules) == name_key(b, rules));
}

bool name_ends_with(std::string_view name, std::string_view suffix, NameRules rules) {
  if (name.ends_with(suffix)) return true;
  if (rules != NameRules::windows || name.size() < suffix.size()) return false;
  // A suffix that starts inside a letter's bytes is no suffix of its letters.
  const std::string_view tail = name.substr(name.size() - suffix.size());
  return is_utf8(tail) && is_utf8(name.substr(0, name.size() - suffix.size())) &&
         same_name(tail, suffix, rules);
}

}  // namespace tarnholm
