// Save migration: brings a loaded save up to version_code in place, step by step.
// Called only by the store's loader, under the store lock or at start-up.
#pragma once
#include <boost/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tarnholm::village_store {

inline constexpr std::string_view version_code = "0.04a";
inline constexpr std::string_view version_name = "alpha 0.04";

// Gives back false when the save was already current and nothing changed, true otherwise.
// Throws RequestFailure when the save lacks what a step needs (no map 0, privateState not an
// object).
bool migrate_loaded_save(boost::json::value& save);

// Why a save's version is not one this server knows (none, null, or a format version up to
// version_code), for the player: "made by a newer version 0.09z; this server reads up to 0.04a".
// Nothing when the version is known. The loader keeps such a save as it is (migration passes it
// through); an import refuses it with this reason.
std::optional<std::string> unknown_version_reason(const boost::json::value& save);

}  // namespace tarnholm::village_store
