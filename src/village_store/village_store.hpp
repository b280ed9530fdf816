// The village store: the object (store_object.hpp) with its records, the village template,
// loading, new villages and writing saves, and what a record is (village_record.hpp). Records are
// handed out through a RecordHandle and changed in place by the callers; a handle and what it
// leads to are good while the lock that found it is held.
#pragma once
#include <boost/json.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "village_store/record_handle.hpp"
#include "village_store/store_object.hpp"
#include "village_store/village_record.hpp"

namespace tarnholm::village_store {

// The village template's file in the villages folder.
inline constexpr std::string_view template_file_name = "initial.json";

}  // namespace tarnholm::village_store
