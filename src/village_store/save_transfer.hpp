// Moving villages between computers: a save file handed out for download as it is on disk, and
// a save file taken in, checked exactly as the loader checks a save.
// Both functions need the store lock: they read and change the store.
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

struct SaveDownload {
  std::string file_name;
  std::string bytes;
};
// The save file of a loaded village as it is on disk (as the store would write it, when the
// village was loaded from a file under another name). Throws NotFound for an id without a save.
SaveDownload export_save(const StoreLock& lock, std::string_view userid) TARNHOLM_REQUIRES_STORE;

struct ImportOutcome {
  enum class Kind { imported, refused, asks_to_replace };
  Kind kind = Kind::refused;
  std::string text;         // for the player
  std::string userid = {};  // the village imported, or asked about
};
// Takes in the save `text`. A refused file writes nothing. A save whose village already exists
// is written only with `replace`, after the file it replaces went to history.
ImportOutcome import_save(const StoreLock& lock, std::string_view text,
                          bool replace) TARNHOLM_REQUIRES_STORE;

}  // namespace tarnholm::village_store
