// Reporting, configuration and ranking endpoints. None touches the village store, so none takes
// the store lock; the configuration answer is prepared once at start-up and only read afterwards.
#include <array>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "common/console.hpp"
#include "game_config/get_game_config.hpp"
#include "json/writers.hpp"
#include "server/handlers.hpp"

namespace tarnholm::server {

namespace {

using AnswerBytes = std::shared_ptr<const std::string>;

// The wire bytes of the configuration document, or their making in progress. Set by
// prepare_game_config_answer (start-up, or a test installing a fixture) and read by request
// threads; the mutex only guards the swap.
std::mutex config_answer_mutex;
std::shared_future<AnswerBytes> config_answer;

AnswerBytes serialise_game_config() {
  return std::make_shared<const std::string>(json::dump_wire(game_config::get_game_config()));
}

void publish(std::shared_future<AnswerBytes> answer) {
  std::lock_guard<std::mutex> lock(config_answer_mutex);
  config_answer = std::move(answer);
}

AnswerBytes prepared_config_answer() {
  std::shared_future<AnswerBytes> answer;
  {
    std::lock_guard<std::mutex> lock(config_answer_mutex);
    answer = config_answer;
  }
  if (!answer.valid()) {
    prepare_game_config_answer();
    return prepared_config_answer();
  }
  return answer.get();  // waits while start-up's serialisation is still running
}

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
  return category;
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

void prepare_game_config_answer() {
  std::promise<AnswerBytes> done;
  done.set_value(serialise_game_config());
  publish(done.get_future().share());
}

std::jthread prepare_game_config_answer_in_background() {
  // The document is read-only from here on, so its megabytes of wire bytes are written while
  // start-up goes on loading the villages; a request that comes first waits for them.
  std::promise<AnswerBytes> making;
  publish(making.get_future().share());
  return std::jthread([done = std::move(making)]() mutable {
    try {
      done.set_value(serialise_game_config());
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
}

void track_game_status_response(Exchange& ex) {
  const RequestValues& values = ex.values;
  const std::string status = values.required("status");
  const std::string installId = values.required("installId");
  const std::string user_id = values.required("user_id");
  console::print_line("track_game_status: status=" + status + ", installId=" + installId +
                      ", user_id=" + user_id + ". -- " + values.dump());
  answer_empty(ex.response, 200);
}

void get_game_config_response(Exchange& ex) {
  const RequestValues& values = ex.values;
  const std::string USERID = read_client_identity(values);
  console::print_line("get_game_config: USERID: " + USERID + ". -- " + values.dump());
  // The shared bytes themselves: copying megabytes into each answer costs more than everything
  // else the request does.
  ex.response.status = 200;
  ex.response.set_shared_content(prepared_config_answer(), "application/json");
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
  console::print_line("sync_error_track: USERID: " + USERID + ". [Error: " + error +
                      "] tries: " + tries.value_or("None") + ". -- " + values.dump());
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
