#include "village_store/replaced_villages.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <iostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/file_names.hpp"
#include "json/json_text.hpp"
#include "village_store/save_file.hpp"
#include "village_store/store_object.hpp"

namespace tarnholm::village_store {
namespace {

std::filesystem::path marks_path(const std::filesystem::path& saves_dir) {
  return saves_dir / std::string(replaced_villages_file);
}

// The marks a server before this one left. A file that cannot be read marks nothing: the
// marks protect against an old game tab, and a broken file must not stop every game.
void read_marks(platform::FileSystem& files, const std::filesystem::path& saves_dir,
                std::unordered_set<std::string>& marks) {
  if (files.kind_of(marks_path(saves_dir)) != platform::EntryKind::file) return;
  try {
    const auto ids = json::read_json_file(files, marks_path(saves_dir));
    for (const auto& id : ids.as_array()) marks.emplace(id.as_string());
  } catch (const std::exception& e) {
    std::cerr << "Could not read which villages were replaced while a game was open: " << e.what()
              << std::endl;
  }
}

void write_marks(platform::FileSystem& files, const std::filesystem::path& saves_dir,
                 const std::unordered_set<std::string>& marks) {
  std::vector<std::string> sorted(marks.begin(), marks.end());
  std::sort(sorted.begin(), sorted.end());
  boost::json::array ids;
  for (auto& id : sorted) ids.emplace_back(std::move(id));
  try {
    replace_file(files, saves_dir, replaced_villages_file, boost::json::serialize(ids));
  } catch (const std::exception& e) {
    // The mark still holds in memory until the server stops.
    std::cerr << "Could not keep on disk which villages were replaced while a game was open: "
              << e.what() << std::endl;
  }
}

}  // namespace

// Holds only villages replaced since their game last read them; the marks belong to the saves
// folder and are read from it at the first use.
std::unordered_set<std::string>& VillageStore::replaced(const StoreLock&) {
  if (!replaced_read_) {
    replaced_read_ = true;
    read_marks(files(), paths_.saves_dir, replaced_);
  }
  return replaced_;
}

void VillageStore::mark_replaced(const StoreLock& lock, std::string_view userid) {
  if (awaits_read_by_game(lock, userid)) return;
  replaced(lock).emplace(userid);
  write_marks(files(), paths_.saves_dir, replaced_);
}

void VillageStore::mark_read_by_game(const StoreLock& lock, std::string_view userid) {
  const auto erased = std::erase_if(
      replaced(lock), [&](const std::string& marked) { return same_name(marked, userid); });
  if (erased != 0) write_marks(files(), paths_.saves_dir, replaced_);
}

// A game may name its village in another case than the import that replaced it (one village on
// Windows): ids compare as the saves' file names do.
bool VillageStore::awaits_read_by_game(const StoreLock& lock, std::string_view userid) {
  const auto& marks = replaced(lock);
  return std::any_of(marks.begin(), marks.end(),
                     [&](const std::string& marked) { return same_name(marked, userid); });
}

}  // namespace tarnholm::village_store
