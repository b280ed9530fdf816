#include "server/quests.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "common/file_names.hpp"
#include "json/json_text.hpp"
#include "server/settings.hpp"

namespace tarnholm::server {

QuestMap get_quest_map(std::string_view questid) {
  // The id comes straight from the client; it must name a file inside QUESTS_DIR and nothing else.
  const auto path =
      path_inside(settings().QUESTS_DIR, std::string(questid) + ".json", Reach::one_entry);
  if (!path) return {nullptr, 404};
  std::error_code ec;
  // A folder of that name, or a name the file system refuses (too long), is no quest map either.
  if (!std::filesystem::is_regular_file(*path, ec)) return {nullptr, 404};
  return {json::read_json_file(*path), 200};
}

}  // namespace tarnholm::server
