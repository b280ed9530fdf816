#include "village_store/version.hpp"

#include <array>
#include <charconv>
#include <compare>
#include <string>

#include "common/clock.hpp"
#include "common/console.hpp"
#include "common/errors.hpp"
#include "common/text.hpp"
#include "village_store/random_values.hpp"
#include "village_store/village_record.hpp"

namespace tarnholm::village_store {
namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

constexpr std::string_view oldest_version = version_text(FormatVersion::v0_01a);

// The object of `save` that a member of `owner` lives in. Throws when the save lacks it.
object& owner_object(value& save, Owner owner) {
  switch (owner) {
    case Owner::player_info: return player_info(save);
    case Owner::private_state: return private_state(save);
    case Owner::home_map: return map_at(save, 0);
    case Owner::record:
    case Owner::map: break;
  }
  throw RequestFailure("no migration step adds a member there");
}

FormatVersion next_version(FormatVersion v) {
  return static_cast<FormatVersion>(static_cast<std::uint8_t>(v) + 1);
}

// The step to `to`: every member of the schema added in that version, in the schema's order. An
// existing member keeps its value, whatever it is, unless the row renews it always; a missing one
// goes at the end of its object.
void step_to(value& save, FormatVersion to) {
  for (const auto& row : save_schema()) {
    if (row.added_in != to || row.fill == Fill::none) continue;
    auto& owner = owner_object(save, row.owner);
    if (row.fill == Fill::if_absent && owner.contains(row.name)) continue;
    owner[row.name] = fill_value(row);
  }
}

bool version_is(const value& save, std::string_view version) {
  const auto* member = version_of(save);
  return member && member->is_string() && member->as_string() == version;
}

// A version text of the form "0.04a": two whole numbers and a suffix of letters, ordered in that
// order. Other texts have no parts and are never newer than anything.
struct VersionParts {
  long major = 0;
  long minor = 0;
  std::string suffix;
  auto operator<=>(const VersionParts&) const = default;
};

std::optional<VersionParts> version_parts(std::string_view text) {
  VersionParts parts;
  const char* const end = text.data() + text.size();
  auto [after_major, major_error] = std::from_chars(text.data(), end, parts.major);
  if (major_error != std::errc{} || after_major == end || *after_major != '.') return {};
  auto [after_minor, minor_error] = std::from_chars(after_major + 1, end, parts.minor);
  if (minor_error != std::errc{}) return {};
  parts.suffix.assign(after_minor, end);
  for (char c : parts.suffix) {
    if (c < 'a' || c > 'z') return {};
  }
  return parts;
}

bool is_known_version(std::string_view text) { return format_version(text).has_value(); }

// A version as the player sees it in a message: a text as it is, anything else as JSON; cut short
// (on a character boundary), since it comes from a file and ends up on a page.
std::string shown_version(const value& version) {
  return shortened(
      version.is_string() ? std::string(version.get_string()) : boost::json::serialize(version),
      24);
}

}  // namespace

std::optional<std::string> unknown_version_reason(const value& save) {
  const auto* version = version_of(save);
  if (!version || version->is_null()) return std::nullopt;
  if (version->is_string() && is_known_version(version->get_string())) return std::nullopt;
  const std::string reads = "; this server reads up to " + std::string(version_code);
  const auto parts = version->is_string() ? version_parts(version->get_string()) : std::nullopt;
  if (parts && *parts > *version_parts(version_code)) {
    return "made by a newer version " + shown_version(*version) + reads;
  }
  return "made by a version this server does not know (" + shown_version(*version) + ")" + reads;
}

Migration migrate_loaded_save(value& save_value) {
  if (!save_value.is_object()) throw RequestFailure("The save cannot be migrated: not an object.");
  if (version_is(save_value, version_code)) return Migration::current;
  const auto* version = version_of(save_value);
  const bool unversioned = !version || version->is_null();
  if (unversioned) set_version(save_value, oldest_version);
  bool stepped = unversioned;
  const auto* now = version_of(save_value);
  auto from = now->is_string() ? format_version(now->get_string()) : std::nullopt;
  for (; from && *from != current_format; from = next_version(*from)) {
    const FormatVersion to = next_version(*from);
    step_to(save_value, to);
    set_version(save_value, version_text(to));
    console::print_line("   > migrated to " + std::string(version_text(to)));
    stepped = true;
  }
  return stepped ? Migration::stepped : Migration::unknown_version;
}

}  // namespace tarnholm::village_store
