// get_player_info_response takes the store lock for its whole run: the records it answers are
// the store's own objects, and the neighbour list writes into other villages.
#include "common/console.hpp"
#include "common/errors.hpp"
#include "common/text.hpp"
#include "json/values.hpp"
#include "server/handlers.hpp"
#include "server/quests.hpp"
#include "village_store/lists.hpp"
#include "village_store/player_info.hpp"
#include "village_store/replaced_villages.hpp"

namespace tarnholm::server {

namespace {

bool is_quest_id(std::string_view user) { return user.starts_with("100000"); }

std::optional<std::int64_t> read_map_value(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  if (auto number = json::parse_whole_number(*text)) return number;
  throw RequestFailure("map is not a whole number: " + *text);
}

}  // namespace

void get_player_info_response(Exchange& ex, village_store::VillageStore& store) {
  const village_store::StoreLock& lock = hold_store_lock(ex, store);
  const RequestValues& values = ex.values;
  const std::string USERID = read_client_identity(values);
  values.get("neighbors");
  values.required("client_id");
  const std::optional<std::string> user = values.get("user");
  const std::optional<std::int64_t> map = read_map_value(values.get("map"));

  console::print_line("get_player_info: USERID: " + console_value(USERID) +
                      ". user: " + console_value(user.value_or("None")) + " -- " + values.dump());

  if (!user) {
    answer_json_bytes(ex.response, store.get_player_info(lock, USERID));
    // The game now holds the village as it is: batches after this one apply again.
    store.mark_read_by_game(lock, USERID);
  } else if (village_store::is_tutorial_neighbour(*user)) {
    // Tutorial villages have quest-like ids but are villages.
    answer_json_bytes(ex.response, store.get_neighbor_info(lock, *user, map));
  } else if (is_quest_id(*user)) {
    QuestMap quest = get_quest_map(*user);
    if (quest.status == 200) {
      answer_json(ex.response, quest.body);
    } else {
      answer_empty(ex.response, quest.status);
    }
  } else {
    answer_json_bytes(ex.response, store.get_neighbor_info(lock, *user, map));
  }
}

}  // namespace tarnholm::server
