// Save migration: brings a loaded save up to version_code in place, step by step; each step adds
// the members that the save schema says its version added, with their defaults.
// Called only by the store's loader, under the store lock or at start-up.
#pragma once
#include <boost/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "village_store/save_schema.hpp"

namespace tarnholm::village_store {

// The version the server writes into new villages and migrates saves to.
inline constexpr std::string_view version_code = version_text(current_format);
inline constexpr std::string_view version_name = "alpha 0.04";

// What a migration did to a save.
enum class Migration {
  current,          // it was at version_code already: nothing changed
  stepped,          // one step or more ran (a save without a version starts at the oldest)
  unknown_version,  // no step starts from its version: nothing changed
};
// Throws RequestFailure when the save lacks what a step needs (no map 0, privateState not an
// object); the steps that ran before stay applied.
Migration migrate_loaded_save(boost::json::value& save);

// Whether the loader writes a save back after its migration: when a step changed it, and for an
// unknown version, which is rewritten in the current file format with its saving line on the
// console while its record stays as it was.
constexpr bool written_back(Migration migration) { return migration != Migration::current; }

// Why a save's version is not one this server knows (none, null, or a format version up to
// version_code), for the player: "made by a newer version 0.09z; this server reads up to 0.04a".
// Nothing when the version is known. The loader keeps such a save as it is (migration passes it
// through); an import refuses it with this reason.
std::optional<std::string> unknown_version_reason(const boost::json::value& save);

}  // namespace tarnholm::village_store
