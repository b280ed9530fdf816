// Save migration: brings a loaded save up to version_code in place, step by step.
// Called only by the store's loader, under the store lock or at start-up.
#pragma once
#include <boost/json.hpp>
#include <string_view>

namespace tarnholm::village_store {

inline constexpr std::string_view version_code = "0.04a";
inline constexpr std::string_view version_name = "alpha 0.04";

// Gives back false when the save was already current and nothing changed, true otherwise.
// Throws RequestFailure when the save lacks what a step needs (no map 0, privateState not an
// object).
bool migrate_loaded_save(boost::json::value& save);

}  // namespace tarnholm::village_store
