// Moving villages between computers: a save file handed out for download as it is on disk, and
// a save file taken in, checked exactly as the loader checks a save.
// The store's methods export_save and import_save do both, under its lock (save_transfer.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "village_store/store_object.hpp"

namespace tarnholm::village_store {

// "{village name} {YYYY-MM-DD}.save.json" (local date). Characters that a file name cannot hold
// on common systems become "_"; a village without a usable name is named by its id.
std::string download_name(const std::string& userid, const boost::json::value& record,
                          std::int64_t now);

// What VillageStore::export_save hands out.
struct SaveDownload {
  std::string file_name;
  std::string bytes;
};

// What VillageStore::import_save did with a save file.
struct ImportOutcome {
  enum class Kind { imported, refused, asks_to_replace };
  Kind kind = Kind::refused;
  std::string text;         // for the player
  std::string userid = {};  // the village imported, or asked about
};

}  // namespace tarnholm::village_store
