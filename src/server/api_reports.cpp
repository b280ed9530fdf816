// Reporting, configuration and ranking endpoints. None touches the village store, so none takes
// the store lock; the configuration answer is made once at start-up, with the configuration.
#include <array>
#include <string_view>

#include "common/console.hpp"
#include "common/text.hpp"
#include "game_config/get_game_config.hpp"
#include "json/writers.hpp"
#include "server/handlers.hpp"

namespace tarnholm::server {

namespace {

struct ReloadReason {
  std::string_view category;
  std::string_view reason;
};

constexpr std::array<ReloadReason, 3> reload_reasons{{
    {"flash_sync_error", "reload On Sync Error"},
    {"flash_reload_quest", "reload On End Quest"},
    {"flash_reload_attack", "reload On End Attack"},
}};

// An unknown category still sends the player back to the game, and the console shows what came.
std::string reload_reason(const std::string& category) {
  for (const auto& entry : reload_reasons) {
    if (entry.category == category) return std::string(entry.reason);
  }
  return console_value(category);
}

// The ranking is fixed: the client only needs a well-formed answer.
boost::json::value continent_ranking() {
  boost::json::array continent;
  for (int posicion = 0; posicion < 8; ++posicion) {
    boost::json::object entry;
    entry["posicion"] = posicion;
    entry["nivel"] = posicion == 0 ? 1 : 0;
    if (posicion == 0) entry["user_id"] = 1111;
    continent.push_back(std::move(entry));
  }
  boost::json::object ranking;
  ranking["world_id"] = 0;
  ranking["continent"] = std::move(continent);
  return ranking;
}

}  // namespace

void track_game_status_response(Exchange& ex) {
  const RequestValues& values = ex.values;
  const std::string status = values.required("status");
  const std::string installId = values.required("installId");
  const std::string user_id = values.required("user_id");
  console::print_line("track_game_status: status=" + console_value(status) +
                      ", installId=" + console_value(installId) +
                      ", user_id=" + console_value(user_id) + ". -- " + values.dump());
  answer_empty(ex.response, 200);
}

void get_game_config_response(Exchange& ex) {
  const RequestValues& values = ex.values;
  const std::string USERID = read_client_identity(values);
  console::print_line("get_game_config: USERID: " + console_value(USERID) + ". -- " +
                      values.dump());
  // The shared bytes themselves: copying megabytes into each answer costs more than everything
  // else the request does.
  ex.response.status = 200;
  ex.response.set_shared_content(game_config::game_config_answer(), "application/json");
}

void sync_error_track_response(Exchange& ex) {
  const RequestValues& values = ex.values;
  const std::string USERID = read_client_identity(values);
  const std::string error = values.required("error");
  values.required("current_failed");
  const std::optional<std::string> tries = values.get("tries");
  values.required("survival");
  values.required("previous_failed");
  values.required("description");
  values.required("user_id");
  console::print_line(
      "sync_error_track: USERID: " + console_value(USERID) + ". [Error: " + console_value(error) +
      "] tries: " + console_value(tries.value_or("None")) + ". -- " + values.dump());
  answer_empty(ex.response, 200);
}

void flash_sync_error_response(Exchange& ex) {
  const std::string qz_ref_cat = ex.values.required("qz_ref_cat");
  console::print_line("flash_sync_error " + reload_reason(qz_ref_cat) + " . -- " +
                      ex.values.dump());
  redirect(ex.response, "/play.html");
}

void get_continent_ranking_response(Exchange& ex) {
  const RequestValues& values = ex.values;
  values.required("USERID");
  values.required("worldChange");
  values.get("qzdebug");
  values.required("map");
  values.required("user_key");
  static const std::string answer = json::dump_wire(continent_ranking());
  answer_json_bytes(ex.response, answer);
}

}  // namespace tarnholm::server
